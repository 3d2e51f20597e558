// Finding an installed web view runtime (the evergreen one) from what its installer recorded
// in the registry. The registry reading is the backend's; the choice among what it read, the
// client library's path and the missing-runtime text are here, so they are tested everywhere.
//
// The installer records the runtime under its client key, per machine and per user, with the
// installed version in the value "pv" (absent, empty or "0.0.0.0" when it is not installed)
// and the installation folder in "location". The runtime's client library lies in
// <location>\<pv>\EBWebView\x64\EmbeddedBrowserWebView.dll.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/webview_loader.hpp"

namespace toolkit {

// The client key of the evergreen runtime, below HKLM\SOFTWARE\WOW6432Node\ (per machine, on
// 64-bit Windows) and below HKCU\Software\ (per user).
inline constexpr std::string_view kWebViewRuntimeClientKey =
    "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The values read from one client key, UTF-8; nullopt where the key or value is missing.
struct RuntimeRegistration {
  std::optional<std::string> version;   // "pv"
  std::optional<std::string> location;  // "location"
  std::string place = {};               // where it was read ("per machine", "per user"), for texts
};

struct RuntimeInstall {
  std::string version;
  std::string client_library;  // full path of the client library
  std::string place = {};
};

// The runtime to load, from the registrations in the order they are to be tried (per machine
// first, then per user): the first whose version is an installed one (four dot-separated
// decimal numbers, not all zero) and whose location is an absolute folder (drive letter or
// UNC). Nullopt when there is none.
std::optional<RuntimeInstall> choose_webview_runtime(std::span<const RuntimeRegistration> found);

// Why an installed runtime does not serve (its client library is missing, does not load, has
// no entry point), or nothing when it serves.
using RuntimeFault = std::function<std::optional<std::string>(const RuntimeInstall&)>;

// The runtime to use: each registration in order whose version and location are an installed
// runtime's, tried with `fault_of` until one serves. A registration left behind by a runtime
// that is gone (a stale per-machine entry beside a working per-user runtime) is passed over.
// The error is the start-up failure's description (missing_webview_runtime_text), naming every
// registration and why it did not serve.
std::expected<RuntimeInstall, std::string> find_webview_runtime(std::span<const RuntimeRegistration> found,
                                                                const RuntimeFault& fault_of);

// The runtime the loader's inputs select (webview_loader.hpp). With a fixed-version folder,
// that folder's runtime and no other (the reference: the folder takes precedence over any
// channel). Otherwise `found`, read from each channel's client key in
// runtime_channel_search_order, per machine then per user, is searched as above. The error is
// the start-up failure's description: what was tried, the search order, where each input came
// from and every input passed over as malformed.
std::expected<RuntimeInstall, std::string> find_webview_runtime(const LoaderInputs& inputs,
                                                                std::span<const RuntimeRegistration> found,
                                                                const RuntimeFault& fault_of);

// The description of the start-up failure when no runtime is installed or it does not load:
// says that the runtime is missing and where to get it. `detail` (may be empty) tells what
// went wrong.
std::string missing_webview_runtime_text(std::string_view detail);

}  // namespace toolkit
