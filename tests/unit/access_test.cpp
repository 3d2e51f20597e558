#include "toolkit/access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quillmark/config.hpp"
#include "toolkit/bridge.hpp"
#include "toolkit/url.hpp"

namespace {

using toolkit::AccessEntry;
using toolkit::AccessPolicy;
using toolkit::CallerOrigin;

constexpr std::string_view kOwnPermissions = R"({ "identifier": "allow-confirm-workspace", "allow": ["confirm_workspace"], "deny": [] },
    { "identifier": "allow-get-cached-company-id", "allow": ["get_cached_company_id"], "deny": [] },
    { "identifier": "deny-confirm-workspace", "allow": [], "deny": ["confirm_workspace"] },
    { "identifier": "deny-get-cached-company-id", "allow": [], "deny": ["get_cached_company_id"] })";

// The client's policy with a fixed service origin, so that the tests do not depend on the
// origin a build was configured with.
std::string policy_json(std::string_view permissions, std::string_view local = "true",
                        std::string_view remote = R"(["https://app.quillmark.example/*"])") {
  return std::string(R"({ "permissions": [)") + std::string(kOwnPermissions) +
         R"(], "policies": [ { "identifier": "main-window-access", "windows": ["main"], "webviews": [], "local": )" +
         std::string(local) + R"(, "remote": )" + std::string(remote) + R"(, "permissions": )" +
         std::string(permissions) + "} ] }";
}

constexpr std::string_view kGranted =
    R"(["allow-confirm-workspace", "allow-get-cached-company-id", "window:allow-start-drag"])";

AccessPolicy load_or_fail(const std::string& json) {
  auto policy = toolkit::load_access_policy(json);
  EXPECT_TRUE(policy.has_value()) << policy.error();
  return policy ? std::move(*policy) : AccessPolicy{};
}

// "local", "" (a remote caller without a usable address) or a URL.
CallerOrigin origin_of(std::string_view spec) {
  if (spec == "local") return CallerOrigin::make_local();
  if (spec.empty()) return CallerOrigin{};
  auto url = toolkit::Url::parse(spec);
  EXPECT_TRUE(url.has_value()) << spec;
  return url ? CallerOrigin::make_remote(std::move(*url)) : CallerOrigin{};
}

std::string describe_entry(const AccessEntry& e) {
  std::string out = e.command + " | " + (e.local ? "local" : "") + (e.remote ? "remote " + e.remote->source() : "");
  for (const auto& w : e.windows) out += " | window " + w;
  for (const auto& w : e.webviews) out += " | webview " + w;
  return out;
}

std::vector<std::string> describe_entries(const std::vector<AccessEntry>& entries) {
  std::vector<std::string> out;
  for (const AccessEntry& e : entries) out.push_back(describe_entry(e));
  return out;
}

std::vector<std::string> six_entries(const std::string& origin) {
  const std::string remote = "remote " + origin + "/*";
  return {
      "confirm_workspace | local | window main",
      "confirm_workspace | " + remote + " | window main",
      "get_cached_company_id | local | window main",
      "get_cached_company_id | " + remote + " | window main",
      "window:start_drag | local | window main",
      "window:start_drag | " + remote + " | window main",
  };
}

TEST(AccessPolicyLoad, ClientPolicyYieldsSixAllowingEntries) {
  const AccessPolicy policy = load_or_fail(policy_json(kGranted));
  EXPECT_EQ(describe_entries(policy.allow), six_entries("https://app.quillmark.example"));
  EXPECT_TRUE(policy.deny.empty());
}

TEST(AccessPolicyLoad, EmbeddedConfigurationYieldsSixEntriesForTheServiceOrigin) {
  const std::string_view text(reinterpret_cast<const char*>(quillmark_access_policy_json),
                              quillmark_access_policy_json_size);
  const AccessPolicy policy = load_or_fail(std::string(text));
  EXPECT_EQ(describe_entries(policy.allow), six_entries(std::string(quillmark::config::kServiceOrigin)));
  EXPECT_TRUE(policy.deny.empty());
}

TEST(AccessPolicyLoad, CataloguePermissionsResolveToTheirCommands) {
  const AccessPolicy policy = load_or_fail(policy_json(R"(["window:default", "opener:allow-open-path"])", "false"));
  std::vector<std::string> commands;
  for (const AccessEntry& e : policy.allow) commands.push_back(e.command);
  const auto has = [&](std::string_view c) { return std::ranges::find(commands, c) != commands.end(); };
  EXPECT_TRUE(has("window:inner_size"));
  EXPECT_TRUE(has("opener:open_path"));
  EXPECT_FALSE(has("window:start_drag")) << "start drag is not in the window group's default set";
  EXPECT_FALSE(has("opener:open_url"));
}

struct LoadErrorCase {
  std::string json;
  std::string expected_fragment;
};

class AccessPolicyLoadError : public testing::TestWithParam<LoadErrorCase> {};

TEST_P(AccessPolicyLoadError, IsAnErrorValue) {
  auto policy = toolkit::load_access_policy(GetParam().json);
  ASSERT_FALSE(policy.has_value()) << GetParam().json;
  EXPECT_NE(policy.error().find(GetParam().expected_fragment), std::string::npos) << policy.error();
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessPolicyLoadError, testing::Values(
    LoadErrorCase{policy_json(R"(["allow-open-everything"])"), "allow-open-everything"},
    LoadErrorCase{policy_json(R"(["window:allow-fly"])"), "window:allow-fly"},
    LoadErrorCase{policy_json(R"(["allow-confirm-workspace"])", "true", R"x(["https://app.quillmark.example/(a|b)"])x"),
                  "https://app.quillmark.example/(a|b)"},
    LoadErrorCase{policy_json(R"(["allow-confirm-workspace"])", "true", R"(["/relative/*"])"), "/relative/*"},
    LoadErrorCase{policy_json(R"(["allow-confirm-workspace"])", "false", "[]"), "admits no origin"},
    LoadErrorCase{policy_json(R"("allow-confirm-workspace")"), "permissions"},
    LoadErrorCase{policy_json(kGranted, "\"yes\""), "local"},
    LoadErrorCase{R"({ "policies": [ { "identifier": "p", "local": true, "permissions": [] } ] })",
                  "names no window"},
    LoadErrorCase{R"({ "policies": [ { "identifier": "p", "windows": ["main"], "local": true, "remote_urls": [] } ] })",
                  "remote_urls"},
    LoadErrorCase{R"({ "permissions": [ { "identifier": "a:b", "allow": [] } ], "policies": [] })", "a:b"},
    LoadErrorCase{R"({ "permissions": [ { "identifier": "x", "allow": [1] } ], "policies": [] })", "x"},
    LoadErrorCase{R"({ "permissions": [ { "identifier": "x" }, { "identifier": "x" } ], "policies": [] })", "twice"},
    LoadErrorCase{R"({ "permissions": [] })", "policies"},
    LoadErrorCase{R"([])", "object"},
    LoadErrorCase{R"({ "policies": [ )", "not valid JSON"}));

// --- check_command_access ---------------------------------------------------------------------

struct CheckCase {
  std::string command;
  std::string window;
  std::string webview;
  std::string origin;  // "local", "" for none, or the caller's address
  bool admitted;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.command << " from window '" << c.window << "' webview '" << c.webview << "' origin '" << c.origin << "'";
}

class CommandAccess : public testing::TestWithParam<CheckCase> {
 protected:
  static void SetUpTestSuite() { policy_ = new AccessPolicy(load_or_fail(policy_json(kGranted))); }
  static void TearDownTestSuite() {
    delete policy_;
    policy_ = nullptr;
  }
  static AccessPolicy* policy_;
};
AccessPolicy* CommandAccess::policy_ = nullptr;

TEST_P(CommandAccess, AdmitsOrRefusesWithTheRefusalText) {
  const CheckCase& c = GetParam();
  auto result = toolkit::check_command_access(*policy_, c.command, c.window, c.webview, origin_of(c.origin));
  if (c.admitted) {
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_FALSE(result->empty());
    for (const AccessEntry* e : *result) EXPECT_EQ(e->command, c.command);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
  }
}

std::vector<CheckCase> granted_command_cases() {
  std::vector<CheckCase> out;
  for (const std::string command : {"confirm_workspace", "get_cached_company_id", "window:start_drag"}) {
    const auto add = [&](std::string window, std::string webview, std::string origin, bool admitted) {
      out.push_back(CheckCase{command, std::move(window), std::move(webview), std::move(origin), admitted});
    };
    add("main", "main", "https://app.quillmark.example/desktop/start", true);
    add("main", "main", "https://app.quillmark.example/dashboard", true);
    add("main", "main", "https://app.quillmark.example/dashboard?tab=2#section", true);
    add("main", "main", "https://app.quillmark.example", true);  // an Origin header's form
    add("main", "main", "https://app.quillmark.example:443/x", true);
    add("main", "main", "local", true);
    add("main", "", "local", true);
    add("main", "main", "https://evil.example/", false);
    add("main", "main", "https://sub.app.quillmark.example/", false);
    add("main", "main", "https://app.quillmark.example.evil.example/", false);
    add("main", "main", "http://app.quillmark.example/", false);
    add("main", "main", "https://app.quillmark.example:8443/", false);
    add("main", "main", "quillmark://localhost/index.html", false);  // local scheme, but not classed local
    add("main", "main", "", false);
    add("other", "other", "https://app.quillmark.example/", false);
    add("other", "main", "https://app.quillmark.example/", false);
    add("Main", "Main", "https://app.quillmark.example/", false);
    add("main2", "main2", "local", false);
    add("", "", "local", false);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(GrantedCommands, CommandAccess, testing::ValuesIn(granted_command_cases()));

// Every other command of the toolkit's catalogue, and names that are not commands at all, are
// refused for the service's pages and the local page alike.
std::vector<CheckCase> refused_command_cases() {
  std::vector<std::string> names = {"confirm-workspace", "Confirm_workspace", "confirm_workspace ",
                                    " confirm_workspace", "", "window:start-drag", "window:start_drag2",
                                    "start_drag", "opener:open_url", "opener:open_path",
                                    "opener:reveal_item", "unknown"};
  for (const toolkit::BuiltinCommand& c : toolkit::builtin_commands()) {
    const std::string name = std::string(c.group) + ":" + std::string(c.name);
    if (name != toolkit::kStartDragCommand) names.push_back(name);
  }
  std::vector<CheckCase> out;
  for (const std::string& name : names) {
    out.push_back(CheckCase{name, "main", "main", "https://app.quillmark.example/desktop/start", false});
    out.push_back(CheckCase{name, "main", "main", "local", false});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EverythingElse, CommandAccess, testing::ValuesIn(refused_command_cases()));

TEST(CommandAccessCatalogue, CoversEveryGroupIncludingStartDragAndTheOpener) {
  std::vector<std::string> groups;
  bool has_start_drag = false;
  for (const toolkit::BuiltinCommand& c : toolkit::builtin_commands()) {
    if (std::ranges::find(groups, c.group) == groups.end()) groups.emplace_back(c.group);
    has_start_drag = has_start_drag || (std::string(c.group) + ":" + std::string(c.name) == "window:start_drag");
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"app", "event", "image", "menu", "path", "resources", "tray",
                                              "webview", "window", "opener"}));
  EXPECT_TRUE(has_start_drag);
}

TEST(CommandAccessDenial, DenyingEntryWinsOverAGrantForTheSameOrigin) {
  const AccessPolicy policy = load_or_fail(
      policy_json(R"(["allow-confirm-workspace", "allow-get-cached-company-id", "deny-confirm-workspace"])"));
  const CallerOrigin service = origin_of("https://app.quillmark.example/");
  auto denied = toolkit::check_command_access(policy, "confirm_workspace", "main", "main", service);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error(), "Command confirm_workspace not allowed by ACL");
  EXPECT_FALSE(toolkit::check_command_access(policy, "confirm_workspace", "main", "main", origin_of("local")));
  EXPECT_TRUE(toolkit::check_command_access(policy, "get_cached_company_id", "main", "main", service));
}

TEST(CommandAccessDenial, DenialOnlyAppliesToTheOriginsItAdmits) {
  // Grants for local and remote callers; a second policy denies for local callers only.
  std::string json = policy_json(R"(["allow-confirm-workspace"])");
  const std::string deny_policy =
      R"(, { "identifier": "deny-local", "windows": ["*"], "local": true, "permissions": ["deny-confirm-workspace"] } ] })";
  json.replace(json.rfind("] }"), 3, deny_policy);
  const AccessPolicy policy = load_or_fail(json);
  EXPECT_FALSE(toolkit::check_command_access(policy, "confirm_workspace", "main", "main", origin_of("local")));
  EXPECT_TRUE(toolkit::check_command_access(policy, "confirm_workspace", "main", "main",
                                            origin_of("https://app.quillmark.example/")));
}

TEST(CommandAccessLabels, WebviewPatternsAdmitWithoutAWindowMatch) {
  std::string json = policy_json(R"(["allow-confirm-workspace"])");
  json.replace(json.find(R"("webviews": [])"), 14, R"("webviews": ["panel-*"])");
  const AccessPolicy policy = load_or_fail(json);
  const CallerOrigin local = origin_of("local");
  EXPECT_TRUE(toolkit::check_command_access(policy, "confirm_workspace", "other", "panel-1", local));
  EXPECT_TRUE(toolkit::check_command_access(policy, "confirm_workspace", "main", "x", local));
  EXPECT_FALSE(toolkit::check_command_access(policy, "confirm_workspace", "other", "x", local));
}

// --- label_matches ----------------------------------------------------------------------------

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class LabelMatches : public testing::TestWithParam<GlobCase> {};

TEST_P(LabelMatches, WholeLabel) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(toolkit::label_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelMatches, testing::Values(
    GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
    GlobCase{"main", "xmain", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
    GlobCase{"", "a", false}, GlobCase{"*", "", true}, GlobCase{"*", "anything", true},
    GlobCase{"main*", "main-2", true}, GlobCase{"*-view", "side-view", true}, GlobCase{"*-view", "side-view2", false},
    GlobCase{"a*b*c", "a-b-b-c", true}, GlobCase{"a*b*c", "a-c-b", false},
    GlobCase{"m?in", "main", true}, GlobCase{"m?in", "min", false}, GlobCase{"?", "\xC3\xA9", true},
    GlobCase{"[mn]ain", "nain", true}, GlobCase{"[mn]ain", "rain", false}, GlobCase{"[!m]ain", "main", false},
    GlobCase{"[!m]ain", "rain", true}, GlobCase{"w-[0-9]", "w-5", true}, GlobCase{"w-[0-9]", "w-x", false},
    GlobCase{"\\*", "*", true}, GlobCase{"\\*", "x", false}, GlobCase{"[abc", "[abc", true}));

}  // namespace
