// The web view runtime loader's documented inputs: which setting wins, how each value is read,
// where relative folders point, the channel search order, and what a failed start says.
#include "platform/webview_loader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/webview_runtime.hpp"

namespace {

using toolkit::LoaderReadings;
using toolkit::LoaderSetting;
using toolkit::PolicyRoot;
using toolkit::PolicyValue;

constexpr const char* kExe = "C:\\Program Files\\Quillmark\\quillmark.exe";
constexpr PolicyRoot kMachine = PolicyRoot::machine;
constexpr PolicyRoot kUser = PolicyRoot::user;
constexpr LoaderSetting kFolder = LoaderSetting::browser_executable_folder;
constexpr LoaderSetting kData = LoaderSetting::user_data_folder;
constexpr LoaderSetting kArgs = LoaderSetting::additional_browser_arguments;
constexpr LoaderSetting kChannel = LoaderSetting::release_channel_preference;

PolicyValue text(PolicyRoot root, LoaderSetting setting, std::string name, std::string value) {
  return {root, setting, std::move(name), std::move(value)};
}
PolicyValue number(PolicyRoot root, LoaderSetting setting, std::string name, std::uint32_t value) {
  return {root, setting, std::move(name), value};
}
PolicyValue other(PolicyRoot root, LoaderSetting setting, std::string name) {
  return {root, setting, std::move(name), std::monostate{}};
}

struct InputCase {
  const char* name;
  std::vector<std::pair<LoaderSetting, std::string>> variables;
  std::vector<PolicyValue> policies;
  std::optional<std::string> app_id;
  // Expected:
  std::optional<std::string> folder;
  std::optional<std::string> data;
  std::string args;
  bool least_stable_first;
  std::vector<std::string> sources_contain;  // each a part of one source, in order
  std::vector<std::string> ignored_contain;  // each a part of one ignored value, in order
  bool refused = false;
};

class DecideLoaderInputs : public testing::TestWithParam<InputCase> {};

TEST_P(DecideLoaderInputs, AsTheReferenceOrdersThem) {
  const InputCase& c = GetParam();
  LoaderReadings readings{c.variables, c.policies, c.app_id, kExe};
  const toolkit::LoaderInputs inputs = toolkit::decide_loader_inputs(readings);
  EXPECT_EQ(inputs.browser_executable_folder, c.folder);
  EXPECT_EQ(inputs.user_data_folder, c.data);
  EXPECT_EQ(inputs.additional_browser_arguments, c.args);
  EXPECT_EQ(inputs.least_stable_first, c.least_stable_first);
  EXPECT_EQ(inputs.refused.has_value(), c.refused) << inputs.refused.value_or("");
  ASSERT_EQ(inputs.sources.size(), c.sources_contain.size());
  for (std::size_t i = 0; i < c.sources_contain.size(); ++i) {
    EXPECT_NE(inputs.sources[i].find(c.sources_contain[i]), std::string::npos)
        << inputs.sources[i] << " lacks " << c.sources_contain[i];
  }
  ASSERT_EQ(inputs.ignored.size(), c.ignored_contain.size());
  for (std::size_t i = 0; i < c.ignored_contain.size(); ++i) {
    EXPECT_NE(inputs.ignored[i].find(c.ignored_contain[i]), std::string::npos)
        << inputs.ignored[i] << " lacks " << c.ignored_contain[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DecideLoaderInputs,
    testing::Values(
        InputCase{"nothing_set", {}, {}, {}, {}, {}, "", false, {}, {}},
        // Each variable on its own.
        InputCase{"fixed_folder_variable",
                  {{kFolder, "D:\\rt\\fixed"}}, {}, {},
                  "D:\\rt\\fixed", {}, "", false,
                  {"fixed-version folder D:\\rt\\fixed from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}, {}},
        InputCase{"fixed_folder_relative_to_the_executable",
                  {{kFolder, "runtime\\..\\fixed/x64"}}, {}, {},
                  "C:\\Program Files\\Quillmark\\fixed\\x64", {}, "", false, {"WEBVIEW2_BROWSER"}, {}},
        InputCase{"fixed_folder_rooted_on_the_executables_drive",
                  {{kFolder, "\\rt"}}, {}, {}, "C:\\rt", {}, "", false, {"WEBVIEW2_BROWSER"}, {}},
        InputCase{"user_data_folder_variable",
                  {{kData, "profile"}}, {}, {},
                  {}, "C:\\Program Files\\Quillmark\\profile", "", false, {"user data folder"}, {}},
        InputCase{"arguments_variable",
                  {{kArgs, "--disable-gpu --lang=fr"}}, {}, {},
                  {}, {}, "--disable-gpu --lang=fr", false, {"browser arguments from WEBVIEW2_ADDITIONAL"}, {}},
        InputCase{"channel_preference_1_reverses",
                  {{kChannel, "1"}}, {}, {}, {}, {}, "", true, {"least stable channel first"}, {}},
        InputCase{"channel_preference_0_keeps_the_order",
                  {{kChannel, "0"}}, {}, {}, {}, {}, "", false, {"most stable channel first"}, {}},
        // Policies: per application, then "*"; machine before user.
        InputCase{"policy_for_every_application",
                  {}, {text(kUser, kFolder, "*", "E:\\wv")}, {},
                  "E:\\wv", {}, "", false, {"policy HKCU BrowserExecutableFolder \"*\""}, {}},
        InputCase{"policy_by_executable_name_before_star",
                  {}, {text(kUser, kFolder, "*", "E:\\all"), text(kUser, kFolder, "QuillMark.EXE", "E:\\mine")}, {},
                  "E:\\mine", {}, "", false, {"\"QuillMark.EXE\""}, {}},
        InputCase{"policy_by_app_user_model_id_first",
                  {},
                  {text(kMachine, kData, "quillmark.exe", "D:\\by-exe"), text(kMachine, kData, "Orrin.Quillmark", "D:\\by-id")},
                  "Orrin.Quillmark",
                  {}, "D:\\by-id", "", false, {"\"Orrin.Quillmark\""}, {}},
        InputCase{"another_applications_policy_is_not_ours",
                  {}, {text(kMachine, kFolder, "other.exe", "E:\\other")}, {}, {}, {}, "", false, {}, {}},
        InputCase{"machine_before_user_even_for_star",
                  {}, {text(kUser, kFolder, "quillmark.exe", "E:\\user"), text(kMachine, kFolder, "*", "E:\\machine")}, {},
                  "E:\\machine", {}, "", false, {"policy HKLM"}, {}},
        InputCase{"policy_arguments_and_channel",
                  {},
                  {text(kMachine, kArgs, "*", "--a"), text(kUser, kChannel, "*", "1")}, {},
                  {}, {}, "--a", true, {"browser arguments from policy HKLM", "least stable channel first from policy HKCU"}, {}},
        // The channel preference as a number, as the reference's earlier registry layout gave it.
        InputCase{"channel_policy_as_a_number",
                  {}, {number(kMachine, kChannel, "*", 1)}, {}, {}, {}, "", true, {"policy HKLM"}, {}},
        // The variable comes before every policy, setting by setting.
        InputCase{"variable_before_policy",
                  {{kFolder, "D:\\env"}, {kChannel, "0"}},
                  {text(kMachine, kFolder, "quillmark.exe", "D:\\policy"), text(kMachine, kChannel, "*", "1"),
                   text(kMachine, kData, "*", "D:\\data")},
                  {},
                  "D:\\env", "D:\\data", "", false, {"WEBVIEW2_BROWSER", "user data folder D:\\data from policy", "WEBVIEW2_RELEASE"}, {}},
        // Malformed values are passed over, named, and the next source decides.
        InputCase{"channel_variable_not_0_or_1",
                  {{kChannel, "yes"}}, {text(kMachine, kChannel, "*", "1")}, {},
                  {}, {}, "", true, {"policy HKLM"}, {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE \"yes\" (not 0 or 1)"}},
        InputCase{"channel_policy_2",
                  {}, {number(kUser, kChannel, "*", 2)}, {}, {}, {}, "", false, {}, {"ReleaseChannelPreference \"*\" (not 0 or 1)"}},
        InputCase{"folder_policy_as_a_number_then_the_next",
                  {}, {number(kMachine, kFolder, "quillmark.exe", 7), text(kMachine, kFolder, "*", "E:\\ok")}, {},
                  "E:\\ok", {}, "", false, {"\"*\""}, {"\"quillmark.exe\" (a number, not text)"}},
        InputCase{"binary_policy",
                  {}, {other(kUser, kData, "*")}, {}, {}, {}, "", false, {}, {"(neither text nor a number)"}},
        InputCase{"empty_policy_text",
                  {}, {text(kUser, kData, "*", "")}, {}, {}, {}, "", false, {}, {"(empty)"}},
        InputCase{"drive_relative_folder",
                  {{kFolder, "D:rt"}}, {}, {}, {}, {}, "", false, {}, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER \"D:rt\" (not a folder path)"}},
        // The reference: a browser's own folder fails with ERROR_NOT_SUPPORTED.
        InputCase{"browsers_own_folder_refused",
                  {{kFolder, "C:\\Program Files (x86)\\Microsoft\\edge\\APPLICATION"}}, {}, {},
                  "C:\\Program Files (x86)\\Microsoft\\edge\\APPLICATION", {}, "", false, {"fixed-version folder"}, {}, true}),
    [](const testing::TestParamInfo<InputCase>& param) { return param.param.name; });

TEST(ResolveAgainstExecutable, AbsoluteRootedAndRelative) {
  struct Case {
    const char* path;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"D:\\a\\b", "D:\\a\\b"},
      {"D:/a//b/", "D:\\a\\b"},
      {"D:\\", "D:\\"},
      {"\\\\server\\share\\rt", "\\\\server\\share\\rt"},
      {"\\\\server", std::nullopt},
      {"rt", "C:\\Program Files\\Quillmark\\rt"},
      {".\\rt\\.\\x", "C:\\Program Files\\Quillmark\\rt\\x"},
      {"..\\..\\..\\..\\rt", "C:\\rt"},
      {"\\rt", "C:\\rt"},
      {"D:rt", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::resolve_against_executable(c.path, kExe), c.resolved) << c.path;
  }
}

TEST(RuntimeChannelSearchOrder, MostStableFirstOrReversed) {
  std::vector<std::string> names;
  for (const auto& channel : toolkit::runtime_channel_search_order(false)) names.emplace_back(channel.name);
  EXPECT_EQ(names, (std::vector<std::string>{"WebView2 Runtime", "Beta", "Dev", "Canary"}));
  names.clear();
  for (const auto& channel : toolkit::runtime_channel_search_order(true)) names.emplace_back(channel.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Canary", "Dev", "Beta", "WebView2 Runtime"}));
  // The WebView2 Runtime's client key is the one its installer documents.
  EXPECT_EQ(toolkit::runtime_channel_search_order(false).front().client_key,
            toolkit::kWebViewRuntimeClientKey);
}

// What the loader then loads, and what a failed start says.
TEST(FindWebViewRuntimeWithInputs, FixedFolderSearchAndFailureLine) {
  const std::string dll = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::vector<toolkit::RuntimeRegistration> found = {
      {"120.0.1.0", "C:\\wv", "WebView2 Runtime per machine"},
      {{}, {}, "WebView2 Runtime per user"},
      {"121.0.1.0", "C:\\beta", "Beta per user"},
  };
  struct Case {
    const char* name;
    LoaderReadings readings;
    std::vector<std::string> serving;
    std::optional<std::string> chosen;
    std::vector<std::string> failure_names;
  };
  const std::vector<Case> cases = {
      {"a fixed folder is the one runtime tried",
       {{{kFolder, "D:\\fixed\\"}}, {}, {}, kExe}, {"C:\\wv\\120.0.1.0" + dll, "D:\\fixed" + dll}, "D:\\fixed" + dll, {}},
      {"a fixed folder without a runtime: no search",
       {{{kFolder, "D:\\fixed"}}, {}, {}, kExe},
       {"C:\\wv\\120.0.1.0" + dll},
       std::nullopt,
       {"fixed version at D:\\fixed: fault of D:\\fixed" + dll, "from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}},
      {"the search in order",
       {{}, {}, {}, kExe}, {"C:\\wv\\120.0.1.0" + dll, "C:\\beta\\121.0.1.0" + dll}, "C:\\wv\\120.0.1.0" + dll, {}},
      {"a stale stable channel gives way to Beta",
       {{}, {}, {}, kExe}, {"C:\\beta\\121.0.1.0" + dll}, "C:\\beta\\121.0.1.0" + dll, {}},
      {"nothing serves: each registration tried, the order, the inputs and what was ignored",
       {{{kChannel, "x"}}, {}, {}, kExe},
       {},
       std::nullopt,
       {"WebView2 Runtime per machine: version 120.0.1.0: fault of", "Beta per user: version 121.0.1.0: fault of",
        "searched WebView2 Runtime, Beta, Dev, Canary, each per machine then per user",
        "ignored as malformed: WEBVIEW2_RELEASE_CHANNEL_PREFERENCE \"x\" (not 0 or 1)"}},
      {"the reversed order is named with its source",
       {{{kChannel, "1"}}, {}, {}, kExe},
       {},
       std::nullopt,
       {"searched Canary, Dev, Beta, WebView2 Runtime", "least stable channel first from WEBVIEW2_RELEASE"}},
      {"a browser's own folder: nothing loaded",
       {{{kFolder, "C:\\x\\Edge\\Application\\120.0.1.0"}}, {}, {}, kExe},
       {"C:\\wv\\120.0.1.0" + dll},
       std::nullopt,
       {"is a browser's own folder (\\Edge\\Application\\)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const toolkit::LoaderInputs inputs = toolkit::decide_loader_inputs(c.readings);
    // The backend reads the registrations only when there is a search.
    const bool searched = !inputs.browser_executable_folder && !inputs.refused;
    std::vector<std::string> asked;
    auto result = toolkit::find_webview_runtime(
        inputs, searched ? std::span(found) : std::span<const toolkit::RuntimeRegistration>(),
        [&](const toolkit::RuntimeInstall& install) -> std::optional<std::string> {
          asked.push_back(install.client_library);
          for (const std::string& s : c.serving) {
            if (s == install.client_library) return std::nullopt;
          }
          return "fault of " + install.client_library;
        });
    if (c.chosen) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->client_library, *c.chosen);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("WebView2 Runtime is missing"), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
    for (const std::string& part : c.failure_names) {
      EXPECT_NE(result.error().find(part), std::string::npos) << result.error() << "\nlacks " << part;
    }
    if (!searched) {
      for (const std::string& library : asked) EXPECT_EQ(library.find("C:\\wv"), std::string::npos) << library;
    }
  }
}

}  // namespace
