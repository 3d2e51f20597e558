#include "platform/webview_runtime.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using toolkit::RuntimeRegistration;

constexpr const char* kDll = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

struct ChoiceCase {
  const char* name;
  std::vector<RuntimeRegistration> found;  // per machine, then per user
  std::optional<std::string> library;      // expected client library, nullopt: none
};

class ChooseWebViewRuntime : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseWebViewRuntime, TakesTheFirstInstalledRegistration) {
  auto chosen = toolkit::choose_webview_runtime(GetParam().found);
  if (!GetParam().library) {
    EXPECT_FALSE(chosen.has_value());
    return;
  }
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->client_library, *GetParam().library);
}

const std::string kMachine = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
const std::string kUser = "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

INSTANTIATE_TEST_SUITE_P(
    Registrations, ChooseWebViewRuntime,
    testing::Values(
        ChoiceCase{"nothing_registered", {{}, {}}, std::nullopt},
        ChoiceCase{"per_machine",
                   {{"120.0.2210.91", kMachine}, {}},
                   kMachine + "\\120.0.2210.91" + kDll},
        ChoiceCase{"per_user_only",
                   {{}, {"121.0.1.0", kUser}},
                   kUser + "\\121.0.1.0" + kDll},
        ChoiceCase{"per_machine_before_per_user",
                   {{"120.0.2210.91", kMachine}, {"121.0.1.0", kUser}},
                   kMachine + "\\120.0.2210.91" + kDll},
        // An uninstalled runtime leaves "0.0.0.0" or an empty version behind.
        ChoiceCase{"zero_version_skipped",
                   {{"0.0.0.0", kMachine}, {"121.0.1.0", kUser}},
                   kUser + "\\121.0.1.0" + kDll},
        ChoiceCase{"empty_version", {{"", kMachine}, {}}, std::nullopt},
        ChoiceCase{"version_without_location", {{"120.0.2210.91", std::nullopt}, {}}, std::nullopt},
        ChoiceCase{"location_without_version", {{std::nullopt, kMachine}, {}}, std::nullopt},
        // The version becomes a path part: nothing but four decimal numbers.
        ChoiceCase{"three_parts", {{"120.0.2210", kMachine}, {}}, std::nullopt},
        ChoiceCase{"five_parts", {{"1.2.3.4.5", kMachine}, {}}, std::nullopt},
        ChoiceCase{"traversal", {{"..\\..\\x.1.2.3", kMachine}, {}}, std::nullopt},
        ChoiceCase{"empty_part", {{"120..1.2", kMachine}, {}}, std::nullopt},
        ChoiceCase{"relative_location", {{"120.0.2210.91", "EdgeWebView"}, {}}, std::nullopt},
        ChoiceCase{"trailing_separator",
                   {{"120.0.2210.91", kMachine + "\\"}, {}},
                   kMachine + "\\120.0.2210.91" + kDll},
        ChoiceCase{"unc_location",
                   {{"120.0.2210.91", "\\\\server\\share\\wv"}, {}},
                   "\\\\server\\share\\wv\\120.0.2210.91" + std::string(kDll)}),
    [](const testing::TestParamInfo<ChoiceCase>& param) { return param.param.name; });

TEST(MissingWebViewRuntimeText, SaysWhatIsMissingAndWhereToGetIt) {
  for (const char* detail : {"", "not installed"}) {
    std::string text = toolkit::missing_webview_runtime_text(detail);
    EXPECT_NE(text.find("WebView2 Runtime is missing"), std::string::npos) << text;
    EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
    EXPECT_EQ(text.find("()"), std::string::npos) << text;
    if (*detail != '\0') {
      EXPECT_NE(text.find(detail), std::string::npos) << text;
    }
  }
}

}  // namespace

namespace {

// Each registration is tried in order until one serves: a stale entry whose client library is
// gone, or does not load, gives way to the next, and the failure names every one tried.
TEST(FindWebViewRuntime, FallsBackToTheNextRegistrationThatServes) {
  const std::string machine_dll = kMachine + "\\120.0.2210.91" + kDll;
  const std::string user_dll = kUser + "\\121.0.1.0" + kDll;
  struct Case {
    const char* name;
    std::vector<RuntimeRegistration> found;
    std::vector<std::string> serving;          // client libraries that serve
    std::optional<std::string> chosen;         // nullopt: the failure
    std::vector<std::string> failure_names;    // parts of the failure text
  };
  const std::vector<Case> cases = {
      {"stale per machine, working per user",
       {{"120.0.2210.91", kMachine, "per machine"}, {"121.0.1.0", kUser, "per user"}},
       {user_dll},
       user_dll,
       {}},
      {"both serve: the first in order",
       {{"120.0.2210.91", kMachine, "per machine"}, {"121.0.1.0", kUser, "per user"}},
       {machine_dll, user_dll},
       machine_dll,
       {}},
      {"neither serves: both named with their fault",
       {{"120.0.2210.91", kMachine, "per machine"}, {"121.0.1.0", kUser, "per user"}},
       {},
       std::nullopt,
       {"per machine: version 120.0.2210.91: fault of " + machine_dll,
        "per user: version 121.0.1.0: fault of " + user_dll}},
      {"an uninstalled entry and a stale one",
       {{"0.0.0.0", kMachine, "per machine"}, {"121.0.1.0", kUser, "per user"}},
       {},
       std::nullopt,
       {"per machine: no installed version", "per user: version 121.0.1.0: fault of " + user_dll}},
      {"nothing registered", {{{}, {}, "per machine"}, {{}, {}, "per user"}}, {}, std::nullopt, {"(not installed)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    auto found = toolkit::find_webview_runtime(
        c.found, [&](const toolkit::RuntimeInstall& install) -> std::optional<std::string> {
          asked.push_back(install.client_library);
          for (const std::string& s : c.serving) {
            if (s == install.client_library) return std::nullopt;
          }
          return "fault of " + install.client_library;
        });
    if (c.chosen) {
      ASSERT_TRUE(found.has_value()) << found.error();
      EXPECT_EQ(found->client_library, *c.chosen);
      EXPECT_EQ(asked.back(), *c.chosen);
      continue;
    }
    ASSERT_FALSE(found.has_value());
    EXPECT_NE(found.error().find("WebView2 Runtime is missing"), std::string::npos) << found.error();
    for (const std::string& part : c.failure_names) {
      EXPECT_NE(found.error().find(part), std::string::npos) << found.error() << " lacks " << part;
    }
  }
}

}  // namespace
