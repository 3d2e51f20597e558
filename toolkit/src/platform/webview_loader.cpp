/*
 * Turns what the backend read (environment variables, policy registry values, the executable's
 * path and its app user model id) into the loader's decided inputs. decide_loader_inputs walks the
 * settings table and tries each setting's variables first, then its policy candidates as ordered
 * by policy_candidates. It parses each value through parse_text or parse_policy and keeps the
 * first that parses, with a label of where it came from; each rejected value tried before it goes
 * to ignored with its reason. Folder values go through resolve_against_executable, which uses
 * file_name_of to find the executable's folder. The channel table and fixed_runtime_client_library
 * tell the runtime search where to look.
 */
#include "platform/webview_loader.hpp"

#include <array>
#include <cstddef>

namespace toolkit {
namespace {

// Ties each setting to its variable name and its policy key name. decide_loader_inputs walks this
// table in this order, so sources and ignored list the settings in this order too.
constexpr std::array<LoaderSettingNames, 4> kSettings{{
    {LoaderSetting::browser_executable_folder, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "BrowserExecutableFolder"},
    {LoaderSetting::user_data_folder, "WEBVIEW2_USER_DATA_FOLDER", "UserDataFolder"},
    {LoaderSetting::additional_browser_arguments, "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "AdditionalBrowserArguments"},
    {LoaderSetting::release_channel_preference, "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "ReleaseChannelPreference"},
}};

// Most stable first. The WebView2 Runtime's id is the one its installer documents ("Distribute
// your app and the WebView2 Runtime": the pv value under EdgeUpdate\Clients\{F3017226-...});
// the preview channels' are the browser's update ids.
constexpr std::array<RuntimeChannel, 4> kChannels{{
    {"WebView2 Runtime", "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"Beta", "Microsoft\\EdgeUpdate\\Clients\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"Dev", "Microsoft\\EdgeUpdate\\Clients\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"Canary", "Microsoft\\EdgeUpdate\\Clients\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};

// Lowercases only ASCII letters. Bytes of UTF-8 multi-byte characters fall outside 'A'..'Z' and
// pass through unchanged, so non-ASCII names compare byte for byte.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Registry value names and file names compare without regard to ASCII case, as Windows does.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Slides a window of the needle's length along the haystack and compares each window case-folded.
// The size check first keeps the unsigned loop bound meaningful, and an empty needle matches at
// offset 0.
bool contains_folded(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (same_name(haystack.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

const LoaderSettingNames& names_of(LoaderSetting setting) {
  for (const LoaderSettingNames& names : kSettings) {
    if (names.setting == setting) return names;
  }
  return kSettings[0];
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Builds the label used in both sources and ignored, e.g. policy HKLM UserDataFolder "app.exe".
std::string policy_label(const PolicyValue& value) {
  return std::string("policy ") + (value.root == PolicyRoot::machine ? "HKLM" : "HKCU") + " " +
         std::string(names_of(value.setting).policy) + " " + quoted(value.name);
}

// A setting's value as the loader takes it, or why it is passed over.
struct Parsed {
  // When why_not is empty, text is set for the folder and argument settings and flag for the
  // channel preference; decide_loader_inputs dereferences whichever one matches the setting.
  std::optional<std::string> text;  // folders and arguments
  std::optional<bool> flag;         // the channel preference
  std::string why_not;              // empty when parsed
};

// Folders become absolute through resolve_against_executable, and arguments are kept verbatim. The
// channel preference accepts exactly "0" or "1", so " 1" or "01" is reported as not 0 or 1.
Parsed parse_text(std::string_view text, LoaderSetting setting, std::string_view executable) {
  Parsed parsed;
  switch (setting) {
    case LoaderSetting::browser_executable_folder:
    case LoaderSetting::user_data_folder:
      if (auto path = resolve_against_executable(text, executable)) {
        parsed.text = std::move(*path);
      } else {
        parsed.why_not = "not a folder path";
      }
      break;
    case LoaderSetting::additional_browser_arguments:
      parsed.text = std::string(text);
      break;
    case LoaderSetting::release_channel_preference:
      // The reference: "set to 1" reverses the order; 0 is the default order.
      if (text == "1" || text == "0") {
        parsed.flag = text == "1";
      } else {
        parsed.why_not = "not 0 or 1";
      }
      break;
  }
  return parsed;
}

// An empty string is passed over for every setting, including arguments, which parse_text would
// otherwise accept as empty. A DWORD of 1 becomes "1" and parses like text, while a DWORD of 2
// becomes "2" and is rejected as not 0 or 1.
Parsed parse_policy(const PolicyValue& value, std::string_view executable) {
  if (const auto* text = std::get_if<std::string>(&value.data)) {
    if (text->empty()) return Parsed{{}, {}, "empty"};
    return parse_text(*text, value.setting, executable);
  }
  if (const auto* number = std::get_if<std::uint32_t>(&value.data)) {
    // The policies are strings; the reference's earlier registry layout gave the channel
    // preference as a number, which the loader still takes.
    if (value.setting == LoaderSetting::release_channel_preference) {
      return parse_text(std::to_string(*number), value.setting, executable);
    }
    return Parsed{{}, {}, "a number, not text"};
  }
  return Parsed{{}, {}, "neither text nor a number"};
}

// The policy values of one setting in the order the loader looks for them.
std::vector<const PolicyValue*> policy_candidates(const LoaderReadings& readings, LoaderSetting setting) {
  // Value names to match, most specific first: the app user model id when it is non-empty, then
  // the executable's file name, then "*".
  std::vector<std::string_view> names;
  if (readings.app_user_model_id && !readings.app_user_model_id->empty()) names.push_back(*readings.app_user_model_id);
  const std::string_view executable_name = file_name_of(readings.executable_path);
  if (!executable_name.empty()) names.push_back(executable_name);
  names.push_back("*");
  std::vector<const PolicyValue*> found;
  // Nesting root, then name, then values puts every HKLM match before every HKCU match, so HKCU
  // "app.exe" comes after HKLM "*". Within a root the names keep the order above, and matching
  // values keep their reading order.
  for (PolicyRoot root : {PolicyRoot::machine, PolicyRoot::user}) {
    for (std::string_view name : names) {
      for (const PolicyValue& value : readings.policies) {
        if (value.root == root && value.setting == setting && same_name(value.name, name)) found.push_back(&value);
      }
    }
  }
  return found;
}

}  // namespace

std::span<const LoaderSettingNames> loader_settings() { return kSettings; }

// Splits at the last backslash or slash. A path ending in a separator gives an empty name, and a
// path with neither separator is returned whole.
std::string_view file_name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Normalizes the separators in both paths and splits off a root: the drive, the UNC prefix, or the
// executable's drive for rooted and relative paths. It then rebuilds the rest with "." and empty
// parts dropped and each ".." popping one part. Example: "..\data" with executable
// C:\apps\x\run.exe gives rest "\apps\x\..\data" and the result C:\apps\data.
std::optional<std::string> resolve_against_executable(std::string_view path, std::string_view executable_path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::string exe(executable_path);
  for (char& c : exe) {
    if (c == '/') c = '\\';
  }
  std::string root;  // "C:" or "\\server\share" kept as it is
  std::string rest;
  // A bare "C:" is accepted with an empty rest and comes out as "C:\".
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') {
    if (text.size() > 2 && text[2] != '\\') return std::nullopt;  // "C:x": relative to a drive's own folder
    root = text.substr(0, 2);
    rest = text.substr(2);
  } else if (text.rfind("\\\\", 0) == 0) {
    // Server and share are resolved as ordinary parts, so ".." can remove them, and they must
    // survive as at least two parts.
    root = "\\\\";
    rest = text.substr(2);
  } else {
    // Rooted and relative paths need the executable to sit on a drive letter. An executable given
    // as a UNC path or a bare name makes them unresolvable.
    if (text.empty()) return std::nullopt;
    const std::string_view name = file_name_of(exe);
    // folder keeps its trailing separator, e.g. "C:\apps\" from "C:\apps\run.exe", so the relative
    // text can be appended without adding one.
    std::string folder = exe.substr(0, exe.size() - name.size());
    if (text[0] == '\\') {
      // Rooted: on the executable's drive.
      if (folder.size() < 2 || folder[1] != ':') return std::nullopt;
      root = folder.substr(0, 2);
      rest = text;
    } else {
      if (folder.size() < 2 || folder[1] != ':') return std::nullopt;
      root = folder.substr(0, 2);
      rest = folder.substr(2) + text;
    }
  }
  // Resolve the parts after the root.
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= bound makes the last component after the final backslash (possibly empty) get read;
  // start = end + 1 then passes size and ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      // A ".." at the top stays at the root instead of failing, so "C:\..\x" resolves to "C:\x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  if (root == "\\\\" && parts.size() < 2) return std::nullopt;  // a share needs a server and a name
  std::string resolved = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A drive root gets a backslash before every part. The UNC root already ends in two
    // backslashes, so the first part follows it directly, giving "\\srv\share".
    if (i > 0 || root != "\\\\") resolved += '\\';
    resolved += parts[i];
  }
  // A path that resolves to the drive itself, like "C:\.", becomes "C:\". A UNC path never reaches
  // here empty because of the check above.
  if (parts.empty()) resolved += '\\';
  return resolved;
}

// For each setting, the first non-empty variable entry that parses wins, and the policy candidates
// are tried only if none does. Malformed values tried before the winner go to ignored; values
// after the winner are never examined.
LoaderInputs decide_loader_inputs(const LoaderReadings& readings) {
  LoaderInputs inputs;
  for (const LoaderSettingNames& names : kSettings) {
    Parsed chosen;
    std::string source;
    for (const auto& [setting, value] : readings.variables) {
      // An empty variable counts as unset and is not reported.
      if (setting != names.setting || value.empty()) continue;
      Parsed parsed = parse_text(value, setting, readings.executable_path);
      if (!parsed.why_not.empty()) {
        inputs.ignored.push_back(std::string(names.variable) + " " + quoted(value) + " (" + parsed.why_not + ")");
        continue;
      }
      chosen = std::move(parsed);
      source = std::string(names.variable);
      break;
    }
    // source is set together with chosen, so an empty source means no variable served.
    if (source.empty()) {
      for (const PolicyValue* value : policy_candidates(readings, names.setting)) {
        Parsed parsed = parse_policy(*value, readings.executable_path);
        if (!parsed.why_not.empty()) {
          inputs.ignored.push_back(policy_label(*value) + " (" + parsed.why_not + ")");
          continue;
        }
        chosen = std::move(parsed);
        source = policy_label(*value);
        break;
      }
    }
    // A setting with no valid value keeps its default in inputs and adds nothing to sources.
    if (source.empty()) continue;
    switch (names.setting) {
      case LoaderSetting::browser_executable_folder:
        inputs.browser_executable_folder = chosen.text;
        inputs.sources.push_back("fixed-version folder " + *chosen.text + " from " + source);
        // The reference: a browser's own folder is not a runtime to use; the creation fails
        // with ERROR_NOT_SUPPORTED.
        if (contains_folded(*chosen.text + "\\", "\\Edge\\Application\\")) {
          inputs.refused = "fixed-version folder " + *chosen.text + " from " + source +
                           " is a browser's own folder (\\Edge\\Application\\), which the runtime does not support";
        }
        break;
      case LoaderSetting::user_data_folder:
        inputs.user_data_folder = chosen.text;
        inputs.sources.push_back("user data folder " + *chosen.text + " from " + source);
        break;
      case LoaderSetting::additional_browser_arguments:
        inputs.additional_browser_arguments = *chosen.text;
        inputs.sources.push_back("browser arguments from " + source);
        break;
      case LoaderSetting::release_channel_preference:
        inputs.least_stable_first = *chosen.flag;
        inputs.sources.push_back(std::string(*chosen.flag ? "least" : "most") + " stable channel first from " + source);
        break;
    }
  }
  return inputs;
}

// Copies the stable-first table, or replaces it with its reverse: Canary, Dev, Beta, then the
// WebView2 Runtime.
std::vector<RuntimeChannel> runtime_channel_search_order(bool least_stable_first) {
  std::vector<RuntimeChannel> order(kChannels.begin(), kChannels.end());
  if (least_stable_first) order.assign(kChannels.rbegin(), kChannels.rend());
  return order;
}

// Trailing separators are stripped first, so "C:\rt\" and "C:\rt" both give
// C:\rt\EBWebView\x64\EmbeddedBrowserWebView.dll. No version folder is inserted, unlike the
// evergreen runtime's path.
std::string fixed_runtime_client_library(std::string_view folder) {
  std::string path(folder);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

}  // namespace toolkit
