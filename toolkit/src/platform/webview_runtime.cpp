/*
 * Picks the web view runtime to load from the installer registrations the backend read, and builds
 * the text reported when none serves. install_of turns one registration into a client library path
 * after checking the shape of its version and folder. choose_webview_runtime takes the first
 * registration that passes; search also asks the caller's fault_of whether that library serves and
 * keeps an account of each failure. Both find_webview_runtime overloads build on search; the
 * second honours the loader inputs (a refusal, then a fixed-version folder, then the search) and
 * ends in missing_webview_runtime_text when nothing serves.
 */
#include "platform/webview_runtime.hpp"

#include <cstddef>

namespace toolkit {
namespace {

// At most nine digits, with no sign, space or empty part.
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

// Checks only the shape: a drive letter, a colon and a separator, or a leading double backslash
// with something after it. Whether the folder exists is left to fault_of.
bool is_absolute_folder(std::string_view path) {
  bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                    (path[0] >= 'a' && path[0] <= 'z')) &&
               path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  bool unc = path.size() > 2 && path.substr(0, 2) == "\\\\";
  return drive || unc;
}

// The runtime a registration records, or why it records none.
std::expected<RuntimeInstall, std::string> install_of(const RuntimeRegistration& entry) {
  // Both values absent means no registration at all, which search also skips as nothing there.
  // With only one absent, a more specific reason follows below.
  if (!entry.version && !entry.location) return std::unexpected("not registered");
  if (!entry.version || !is_installed_version(*entry.version)) return std::unexpected("no installed version");
  if (!entry.location || !is_absolute_folder(*entry.location)) return std::unexpected("no installation folder");
  std::string folder = *entry.location;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return RuntimeInstall{*entry.version,
                        folder + "\\" + *entry.version + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", entry.place};
}

}  // namespace

// Checks shape only and never calls fault_of, so the first well-formed registration wins even if
// its library is gone.
std::optional<RuntimeInstall> choose_webview_runtime(std::span<const RuntimeRegistration> found) {
  for (const RuntimeRegistration& entry : found) {
    if (auto install = install_of(entry)) return *install;
  }
  return std::nullopt;
}

namespace {

// The registrations tried in order: the first that serves, or what each said.
struct Search {
  std::optional<RuntimeInstall> install;
  std::string tried;
  bool any_registered = false;
};

Search search(std::span<const RuntimeRegistration> found, const RuntimeFault& fault_of) {
  Search result;
  for (const RuntimeRegistration& entry : found) {
    if (!entry.version && !entry.location) continue;  // nothing there: named by the search order
    // any_registered separates nothing anywhere from something there but unusable, which
    // find_webview_runtime words differently.
    result.any_registered = true;
    auto install = install_of(entry);
    std::string why;
    if (install) {
      const std::optional<std::string> fault = fault_of(*install);
      if (!fault) {
        result.install = *install;
        return result;
      }
      why = "version " + install->version + ": " + *fault;
    } else {
      why = install.error();
    }
    if (!result.tried.empty()) result.tried += "; ";
    result.tried += (entry.place.empty() ? std::string("registration") : entry.place) + ": " + why;
  }
  return result;
}

// Skips empty parts so the detail never gets a dangling separator.
void append(std::string& text, std::string_view part) {
  if (part.empty()) return;
  if (!text.empty()) text += "; ";
  text += part;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace

std::expected<RuntimeInstall, std::string> find_webview_runtime(std::span<const RuntimeRegistration> found,
                                                                const RuntimeFault& fault_of) {
  Search result = search(found, fault_of);
  if (result.install) return *result.install;
  if (!result.any_registered) return std::unexpected(missing_webview_runtime_text("not installed"));
  return std::unexpected(missing_webview_runtime_text(result.tried));
}

std::expected<RuntimeInstall, std::string> find_webview_runtime(const LoaderInputs& inputs,
                                                                std::span<const RuntimeRegistration> found,
                                                                const RuntimeFault& fault_of) {
  std::string detail;
  // A refusal short-circuits: neither the fixed folder nor the registrations are tried, and the
  // detail holds only the refusal plus sources and ignored.
  if (inputs.refused) {
    append(detail, *inputs.refused);
  } else if (inputs.browser_executable_folder) {
    // The fixed folder's runtime carries the version "fixed" and is the only candidate; if
    // fault_of rejects it, found is never consulted.
    RuntimeInstall fixed{"fixed", fixed_runtime_client_library(*inputs.browser_executable_folder),
                         "fixed version at " + *inputs.browser_executable_folder};
    const std::optional<std::string> fault = fault_of(fixed);
    if (!fault) return fixed;
    append(detail, fixed.place + ": " + *fault);
  } else {
    Search result = search(found, fault_of);
    if (result.install) return *result.install;
    append(detail, result.any_registered ? result.tried : "none installed");
    std::vector<std::string> order;
    // The listed order comes from inputs.least_stable_first alone, whatever found contains.
    for (const RuntimeChannel& channel : runtime_channel_search_order(inputs.least_stable_first)) {
      order.emplace_back(channel.name);
    }
    append(detail, "searched " + joined(order, ", ") + ", each per machine then per user");
  }
  // Where the inputs came from (a folder named by a variable is found there, not by the
  // search), and what was passed over.
  if (!inputs.sources.empty()) append(detail, "inputs: " + joined(inputs.sources, ", "));
  if (!inputs.ignored.empty()) append(detail, "ignored as malformed: " + joined(inputs.ignored, ", "));
  return std::unexpected(missing_webview_runtime_text(detail));
}

// A non-empty detail goes in parentheses after the fixed sentence; an empty one gives just the
// sentence and the install hint.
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
