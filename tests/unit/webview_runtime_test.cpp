#include "webview_runtime.hpp"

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
