// What the web view runtime's loader takes as its inputs besides the application's own
// arguments, and what they mean: the environment variables and the administrator policies that
// Microsoft documents for CreateCoreWebView2EnvironmentWithOptions (WebView2 Win32 reference,
// "Globals", CreateCoreWebView2EnvironmentWithOptions) and for the fixed-version runtime
// ("Distribute your app and the WebView2 Runtime"; "Microsoft Edge WebView2 - Policies", Loader
// Override Settings). The client reads no setting of its own here: it reads the runtime's inputs
// the way the runtime's loader does, so that an administrator's or a developer's setting for
// every WebView2 application reaches this one too.
//
// The reading (environment, registry, the executable's path) is the backend's; the precedence,
// the parsing of each value, the resolution of relative paths and the channel search order are
// here, so they are tested everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit {

// The settings, each an environment variable and a policy of the same meaning.
enum class LoaderSetting {
  browser_executable_folder,     // a fixed-version runtime: the folder it was unpacked into
  user_data_folder,              // the profile's folder, in place of the application's
  additional_browser_arguments,  // appended to the application's browser arguments
  release_channel_preference,    // 1: search the channels least stable first
};

struct LoaderSettingNames {
  LoaderSetting setting;
  std::string_view variable;  // WEBVIEW2_...
  std::string_view policy;    // the key below kWebViewPolicyKey
};

// Every setting, in the order the reference lists the variables.
std::span<const LoaderSettingNames> loader_settings();

// Below HKLM and HKCU; each setting's policy is the key kWebViewPolicyKey\<policy>, whose value
// names are an application user model id, an executable's file name, or "*" for every
// application, and whose values are the setting's value for those applications.
inline constexpr std::string_view kWebViewPolicyKey = "Software\\Policies\\Microsoft\\Edge\\WebView2";

enum class PolicyRoot { machine, user };  // HKLM, HKCU

// A value read under a setting's policy key. A value of a type other than text or a number is
// `std::monostate`.
struct PolicyValue {
  PolicyRoot root;
  LoaderSetting setting;
  std::string name;
  std::variant<std::monostate, std::string, std::uint32_t> data;
};

// What the backend read for the loader: each variable that is set to a non-empty value, every
// value under the policy keys, the process's application user model id (when it has one) and
// the full path of its executable.
struct LoaderReadings {
  std::vector<std::pair<LoaderSetting, std::string>> variables;
  std::vector<PolicyValue> policies;
  std::optional<std::string> app_user_model_id;
  std::string executable_path;
};

// The loader's inputs once every setting is decided.
struct LoaderInputs {
  std::optional<std::string> browser_executable_folder;  // absolute
  std::optional<std::string> user_data_folder;           // absolute
  std::string additional_browser_arguments;              // empty: none
  bool least_stable_first = false;
  // Where each setting in force came from ("browser executable folder from
  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), and each value passed over as malformed, with why.
  std::vector<std::string> sources;
  std::vector<std::string> ignored;
  // A setting the loader refuses outright (a browser's own folder as the fixed-version folder),
  // which ends the start.
  std::optional<std::string> refused;
};

// Decides every setting. For each, the environment variable comes first; without it, the
// policies: machine (HKLM) before user (HKCU), and under each the value named by the
// application user model id, then by the executable's file name, then "*". A malformed value
// is passed over (noted in `ignored`) as if it were not there. Relative folders are taken
// relative to the executable's folder.
LoaderInputs decide_loader_inputs(const LoaderReadings& readings);

// The release channels the loader searches for an installed runtime, most stable first: the
// WebView2 Runtime, then the Beta, Dev and Canary channels of the browser. Each is recorded by
// its installer under its client key (below HKLM\SOFTWARE\WOW6432Node\ per machine and
// HKCU\Software\ per user); the ids are the browser's update ids ("Microsoft Edge - Update
// policies": Install{...} per channel).
struct RuntimeChannel {
  std::string_view name;
  std::string_view client_key;
};

// The channels in the order to search them: most stable first, or reversed.
std::vector<RuntimeChannel> runtime_channel_search_order(bool least_stable_first);

// The client library of a fixed-version runtime unpacked into `folder`.
std::string fixed_runtime_client_library(std::string_view folder);

// `path` as an absolute path: an absolute one (drive or UNC) as it is, a rooted one on the
// executable's drive, any other relative to the executable's folder; '/' taken for '\', "." and
// ".." parts resolved. Nullopt for a path that names a drive without a folder ("C:x").
std::optional<std::string> resolve_against_executable(std::string_view path, std::string_view executable_path);

// The file name part of a path ("quillmark.exe").
std::string_view file_name_of(std::string_view path);

}  // namespace toolkit
