#include "navigation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using toolkit::LoadFailure;
using toolkit::TopLevelNavigationJudge;
using toolkit::Url;

// A hook like the client's: the service is https://svc.test; every question is recorded.
struct NavigationJudge : testing::Test {
  std::vector<std::string> asked;
  TopLevelNavigationJudge judge{[this](const Url& url) {
    asked.push_back(url.href());
    return url.scheme() == "https" && url.hostname() == "svc.test";
  }};
};

struct ActionCase {
  std::string_view uri;
  bool starts;  // the navigation may start
  bool asked;   // the hook was asked
};

class NavigationAction : public NavigationJudge, public testing::WithParamInterface<ActionCase> {};

TEST_P(NavigationAction, WebSchemesWaitForTheMainFrameEventsOthersAreJudgedAtOnce) {
  EXPECT_EQ(judge.navigation_action(GetParam().uri), GetParam().starts);
  EXPECT_EQ(asked.size(), GetParam().asked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, NavigationAction,
    testing::Values(
        // http(s) may be an iframe: it starts; the main frame's load is judged later.
        ActionCase{"https://svc.test/dashboard", true, false}, ActionCase{"https://other.test/", true, false},
        ActionCase{"http://svc.test/", true, false}, ActionCase{"HTTPS://OTHER.TEST/x", true, false},
        // Inert documents of embedded frames pass unjudged.
        ActionCase{"about:blank", true, false}, ActionCase{"about:srcdoc", true, false},
        // Everything else is judged now, in whatever frame: the hook refuses and hands off.
        ActionCase{"mailto:someone@example.com", false, true}, ActionCase{"tel:+123", false, true},
        ActionCase{"file:///etc/hosts", false, true}, ActionCase{"data:text/html,x", false, true},
        ActionCase{"about:config", false, true}, ActionCase{"blob:https://svc.test/1234", false, true},
        ActionCase{"custom-app:open", false, true}, ActionCase{"ftp://other.test/", false, true},
        // An address that does not parse is refused without asking.
        ActionCase{"", false, false}, ActionCase{"https://exa mple.com/", false, false},
        ActionCase{"http://[::1/", false, false}));

TEST_F(NavigationJudge, MainResponseAsksTheHookOnTheFinalAddress) {
  judge.main_load_started();
  EXPECT_TRUE(judge.main_response("https://svc.test/a"));
  judge.main_load_started();
  EXPECT_FALSE(judge.main_response("https://other.test/b"));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/a", "https://other.test/b"}));
}

TEST_F(NavigationJudge, EachRedirectHopIsJudgedAndARefusedHopIsNotAskedAgain) {
  judge.main_load_started();
  EXPECT_TRUE(judge.navigation_action("https://svc.test/go"));
  EXPECT_TRUE(judge.main_redirected("https://svc.test/next"));
  EXPECT_FALSE(judge.main_redirected("https://other.test/landing"));
  // The refused hop's response, if it still arrives, and its load failure do not hand it
  // off a second time; the failure page is suppressed.
  EXPECT_FALSE(judge.main_response("https://other.test/landing"));
  EXPECT_TRUE(judge.main_load_failed("https://other.test/landing", LoadFailure::Cancelled));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/next", "https://other.test/landing"}));
}

TEST_F(NavigationJudge, AnAllowedRedirectTargetIsNotAskedAgainAtItsResponse) {
  judge.main_load_started();
  EXPECT_TRUE(judge.main_redirected("https://svc.test/final"));
  EXPECT_TRUE(judge.main_response("https://svc.test/final"));
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(NavigationJudge, ANewLoadAsksAgainForTheSameAddress) {
  judge.main_load_started();
  EXPECT_FALSE(judge.main_response("https://other.test/"));
  judge.main_load_started();
  EXPECT_FALSE(judge.main_response("https://other.test/"));
  EXPECT_EQ(asked.size(), 2u);  // two user actions, two hand-offs
}

TEST_F(NavigationJudge, ARefusedResponseSuppressesTheErrorOfItsInterruptedLoad) {
  judge.main_load_started();
  EXPECT_FALSE(judge.main_response("https://other.test/"));
  EXPECT_TRUE(judge.main_load_failed("https://other.test/", LoadFailure::Policy));
  EXPECT_EQ(asked.size(), 1u);
}

struct FailureCase {
  std::string_view uri;
  LoadFailure failure;
  bool suppressed;  // the error page is suppressed (the current page stays)
  bool asked;
};

class MainLoadFailed : public NavigationJudge, public testing::WithParamInterface<FailureCase> {};

TEST_P(MainLoadFailed, AnUnansweredWebLoadIsJudgedAtItsFailure) {
  judge.main_load_started();
  EXPECT_EQ(judge.main_load_failed(GetParam().uri, GetParam().failure), GetParam().suppressed);
  EXPECT_EQ(asked.size(), GetParam().asked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MainLoadFailed,
    testing::Values(
        // Another host that does not resolve or refuses the connection: handed off, page stays.
        FailureCase{"https://nonexistent.invalid/", LoadFailure::Network, true, true},
        FailureCase{"http://127.0.0.1:9/", LoadFailure::Network, true, true},
        // The service itself failing shows the engine's error page.
        FailureCase{"https://svc.test/down", LoadFailure::Network, false, true},
        // Cancelled and policy-interrupted loads are nobody's hand-off.
        FailureCase{"https://other.test/", LoadFailure::Cancelled, false, false},
        FailureCase{"https://other.test/", LoadFailure::Policy, false, false},
        // Other schemes were judged when they started.
        FailureCase{"mailto:x@y.z", LoadFailure::Network, false, false},
        FailureCase{"", LoadFailure::Network, false, false}));

TEST(NewWindowAllowed, TheHookDecidesOnParsedAddressesOnly) {
  std::vector<std::string> asked;
  toolkit::NewWindowHook hook = [&](const Url& url, const toolkit::NewWindowFeatures&) {
    asked.push_back(url.href());
    return url.hostname() == "svc.test";
  };
  EXPECT_TRUE(toolkit::new_window_allowed(hook, "https://SVC.test/popup"));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, "about:blank"));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, ""));  // unparsable: denied, not asked
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/popup", "about:blank"}));
  EXPECT_TRUE(toolkit::new_window_allowed(nullptr, "https://other.test/"));
  EXPECT_FALSE(toolkit::new_window_allowed(nullptr, "https://exa mple.com/"));
}

TEST(DownloadAllowed, AsksWithARequestEventAndRefusesUnparsableAddresses) {
  std::vector<toolkit::DownloadEvent> asked;
  toolkit::DownloadHook hook = [&](const toolkit::DownloadEvent& event) {
    asked.push_back(event);
    return event.url.pathname() != "/blocked";
  };
  EXPECT_TRUE(toolkit::download_allowed(hook, "https://svc.test/file.bin", "/home/u/file.bin"));
  EXPECT_FALSE(toolkit::download_allowed(hook, "https://svc.test/blocked", ""));
  EXPECT_FALSE(toolkit::download_allowed(hook, "http://[::1/", ""));  // not asked
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, toolkit::DownloadEvent::Kind::Requested);
  EXPECT_EQ(asked[0].url.href(), "https://svc.test/file.bin");
  EXPECT_EQ(asked[0].destination, "/home/u/file.bin");
  EXPECT_TRUE(toolkit::download_allowed(nullptr, "https://svc.test/x", ""));
}

TEST(NavigationJudgeWithoutHook, AllowsEverythingThatParses) {
  TopLevelNavigationJudge judge{nullptr};
  EXPECT_TRUE(judge.navigation_action("mailto:x@y.z"));
  EXPECT_TRUE(judge.main_response("https://other.test/"));
  EXPECT_FALSE(judge.navigation_action("https://exa mple.com/"));
}

}  // namespace
