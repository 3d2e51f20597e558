// Finding an installed web view runtime (the evergreen one) from what its installer recorded
// in the registry. The registry reading is the backend's; the choice among what it read, the
// client library's path and the missing-runtime text are here, so they are tested everywhere.
//
// The installer records the runtime under its client key, per machine and per user, with the
// installed version in the value "pv" (absent, empty or "0.0.0.0" when it is not installed)
// and the installation folder in "location". The runtime's client library lies in
// <location>\<pv>\EBWebView\x64\EmbeddedBrowserWebView.dll.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace toolkit {

// The client key of the evergreen runtime, below HKLM\SOFTWARE\WOW6432Node\ (per machine, on
// 64-bit Windows) and below HKCU\Software\ (per user).
inline constexpr std::string_view kWebViewRuntimeClientKey =
    "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The values read from one client key, UTF-8; nullopt where the key or value is missing.
struct RuntimeRegistration {
  std::optional<std::string> version;   // "pv"
  std::optional<std::string> location;  // "location"
};

struct RuntimeInstall {
  std::string version;
  std::string client_library;  // full path of the client library
};

// The runtime to load, from the registrations in the order they are to be tried (per machine
// first, then per user): the first whose version is an installed one (four dot-separated
// decimal numbers, not all zero) and whose location is an absolute folder (drive letter or
// UNC). Nullopt when there is none.
std::optional<RuntimeInstall> choose_webview_runtime(std::span<const RuntimeRegistration> found);

// The description of the start-up failure when no runtime is installed or it does not load:
// says that the runtime is missing and where to get it. `detail` (may be empty) tells what
// went wrong.
std::string missing_webview_runtime_text(std::string_view detail);

}  // namespace toolkit
