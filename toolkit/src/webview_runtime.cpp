#include "webview_runtime.hpp"

#include <cstddef>

namespace toolkit {
namespace {

bool is_decimal(std::string_view part) {
  if (part.empty() || part.size() > 9) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Four dot-separated decimal numbers, not all zero ("0.0.0.0" marks an uninstalled runtime).
bool is_installed_version(std::string_view version) {
  std::size_t parts = 0;
  bool nonzero = false;
  while (true) {
    std::size_t dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    if (!is_decimal(part)) return false;
    nonzero = nonzero || part.find_first_not_of('0') != std::string_view::npos;
    ++parts;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts == 4 && nonzero;
}

bool is_absolute_folder(std::string_view path) {
  bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                    (path[0] >= 'a' && path[0] <= 'z')) &&
               path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  bool unc = path.size() > 2 && path.substr(0, 2) == "\\\\";
  return drive || unc;
}

}  // namespace

std::optional<RuntimeInstall> choose_webview_runtime(std::span<const RuntimeRegistration> found) {
  for (const RuntimeRegistration& entry : found) {
    if (!entry.version || !entry.location) continue;
    if (!is_installed_version(*entry.version) || !is_absolute_folder(*entry.location)) continue;
    std::string folder = *entry.location;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return RuntimeInstall{*entry.version, folder + "\\" + *entry.version +
                                              "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"};
  }
  return std::nullopt;
}

std::string missing_webview_runtime_text(std::string_view detail) {
  std::string text = "the Microsoft Edge WebView2 Runtime is missing";
  if (!detail.empty()) {
    text += " (";
    text += detail;
    text += ")";
  }
  text += "; install the Evergreen runtime from https://developer.microsoft.com/microsoft-edge/webview2/";
  return text;
}

}  // namespace toolkit
