#include "platform/webview_runtime.hpp"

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

// The runtime a registration records, or why it records none.
std::expected<RuntimeInstall, std::string> install_of(const RuntimeRegistration& entry) {
  if (!entry.version && !entry.location) return std::unexpected("not registered");
  if (!entry.version || !is_installed_version(*entry.version)) return std::unexpected("no installed version");
  if (!entry.location || !is_absolute_folder(*entry.location)) return std::unexpected("no installation folder");
  std::string folder = *entry.location;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return RuntimeInstall{*entry.version,
                        folder + "\\" + *entry.version + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", entry.place};
}

}  // namespace

std::optional<RuntimeInstall> choose_webview_runtime(std::span<const RuntimeRegistration> found) {
  for (const RuntimeRegistration& entry : found) {
    if (auto install = install_of(entry)) return *install;
  }
  return std::nullopt;
}

std::expected<RuntimeInstall, std::string> find_webview_runtime(std::span<const RuntimeRegistration> found,
                                                                const RuntimeFault& fault_of) {
  std::string tried;
  bool any_registered = false;
  for (const RuntimeRegistration& entry : found) {
    auto install = install_of(entry);
    std::string why;
    any_registered = any_registered || entry.version || entry.location;
    if (install) {
      const std::optional<std::string> fault = fault_of(*install);
      if (!fault) return *install;
      why = "version " + install->version + ": " + *fault;
    } else {
      why = install.error();
    }
    if (!tried.empty()) tried += "; ";
    tried += (entry.place.empty() ? std::string("registration") : entry.place) + ": " + why;
  }
  if (!any_registered) return std::unexpected(missing_webview_runtime_text("not installed"));
  return std::unexpected(missing_webview_runtime_text(tried));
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
