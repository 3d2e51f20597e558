#include "navigation.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using toolkit::HandOffGate;
using toolkit::HandOffSource;
using toolkit::LoadFailure;
using toolkit::NavigationScope;
using toolkit::TopFrameRequestFilter;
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

// --- hand-offs: the user's gesture or the window's own top document, a few per second ---

NavigationScope svc_scope() { return NavigationScope{{{"https", "svc.test"}}}; }

Url url_of(std::string_view text) { return Url::parse(text).value(); }

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  HandOffGate::Clock clock() {
    return [this] { return now; };
  }
};

struct GateCase {
  std::string_view uri;
  HandOffSource source;
  bool admitted;
};

class HandOffGateSource : public testing::TestWithParam<GateCase> {};

TEST_P(HandOffGateSource, OutsideTheScopeNeedsAGestureOrTheOwnTopDocument) {
  HandOffGate gate(svc_scope());
  EXPECT_EQ(gate.admit(url_of(GetParam().uri), GetParam().source), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HandOffGateSource,
    testing::Values(
        // The scope's own addresses hand nothing off: always admitted.
        GateCase{"https://svc.test/page", {}, true}, GateCase{"https://svc.test:8443/x", {}, true},
        // Anything else: only with a gesture or from the own top document.
        GateCase{"https://other.test/", {}, false}, GateCase{"mailto:a@b.c", {}, false},
        GateCase{"http://svc.test/", {}, false}, GateCase{"https://sub.svc.test/", {}, false},
        GateCase{"https://other.test/", {.user_gesture = true}, true},
        GateCase{"mailto:a@b.c", {.user_gesture = true}, true},
        GateCase{"https://other.test/", {.from_own_top_document = true}, true}));

TEST(HandOffGate, AdmitsAFewPerPeriodAndDropsTheRest) {
  FakeClock time;
  HandOffGate gate(svc_scope(), time.clock());
  const HandOffSource click{.user_gesture = true};
  std::vector<bool> admitted;
  for (int i = 0; i < 5; ++i) {
    admitted.push_back(gate.admit(url_of("mailto:a@b.c"), click));
    time.now += std::chrono::milliseconds(100);
  }
  EXPECT_EQ(admitted, (std::vector<bool>{true, true, true, false, false}));
  // Dropped requests and the scope's addresses do not count; the oldest admission leaves the
  // period 1 s after it was made.
  EXPECT_TRUE(gate.admit(url_of("https://svc.test/"), {}));
  time.now = std::chrono::steady_clock::time_point{} + HandOffGate::kPeriod;
  EXPECT_TRUE(gate.admit(url_of("tel:+1"), click));
  EXPECT_FALSE(gate.admit(url_of("tel:+1"), click));
  time.now += HandOffGate::kPeriod;
  EXPECT_TRUE(gate.admit(url_of("tel:+1"), click));
}

// The judge with a gate: what the hook is asked depends on who asked for the address.
struct GatedJudge : testing::Test {
  FakeClock time;
  std::vector<std::string> asked;
  TopLevelNavigationJudge judge{[this](const Url& url) {
                                  asked.push_back(url.href());
                                  return url.scheme() == "https" && url.hostname() == "svc.test";
                                },
                                std::make_shared<HandOffGate>(svc_scope(), time.clock())};
};

TEST_F(GatedJudge, OtherSchemesAreHandedOffOnlyWithTheUsersGesture) {
  EXPECT_FALSE(judge.navigation_action("mailto:x@y.z", false));
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(judge.navigation_action("mailto:x@y.z", true));
  EXPECT_EQ(asked, (std::vector<std::string>{"mailto:x@y.z"}));
}

TEST_F(GatedJudge, AStoppedTopLevelRequestIsAskedOnceWhenTheTopDocumentIsTheWindowsOwn) {
  judge.main_committed("https://svc.test/dashboard");
  judge.main_load_started();
  judge.top_level_refused("https://other.test/?from=link");
  // The engine's report of the stopped load neither asks again nor shows an error page.
  EXPECT_TRUE(judge.main_load_failed("https://other.test/?from=link", LoadFailure::Cancelled));
  judge.top_level_refused("https://other.test/?from=link");
  EXPECT_EQ(asked, (std::vector<std::string>{"https://other.test/?from=link"}));
}

TEST_F(GatedJudge, TheFirstLoadIsTheProgramsOwn) {
  judge.main_load_started();
  judge.top_level_refused("https://other.test/start");
  EXPECT_EQ(asked, (std::vector<std::string>{"https://other.test/start"}));
}

TEST_F(GatedJudge, ATopDocumentOutsideTheScopeHandsNothingOff) {
  judge.main_committed("about:blank");
  judge.main_load_started();
  judge.top_level_refused("https://other.test/");
  EXPECT_FALSE(judge.main_response("https://other.test/next"));
  EXPECT_TRUE(asked.empty());
}

TEST_F(GatedJudge, TheScopesOwnAddressesAreAskedWhateverTheSource) {
  judge.main_committed("about:blank");
  judge.main_load_started();
  EXPECT_TRUE(judge.main_response("https://svc.test/back"));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/back"}));
}

TEST_F(GatedJudge, ABurstOfTopLevelHandOffsIsCutToAFew) {
  judge.main_committed("https://svc.test/");
  for (int i = 0; i < 6; ++i) {
    judge.main_load_started();
    judge.top_level_refused("https://other.test/" + std::to_string(i));
  }
  EXPECT_EQ(asked.size(), HandOffGate::kBurst);
}

TEST_F(NavigationJudge, TheStoppedRequestsStandInIsRefusedSilentlyAndKeepsThePage) {
  const std::string stopped(toolkit::kStoppedRequestAddress);
  judge.main_load_started();
  EXPECT_FALSE(judge.navigation_action(stopped));  // a redirect to it is judged as a navigation
  EXPECT_FALSE(judge.main_redirected(stopped));
  EXPECT_TRUE(judge.main_load_failed(stopped, LoadFailure::Network));  // no error page
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(toolkit::is_stopped_request(stopped));
  EXPECT_FALSE(toolkit::is_stopped_request("https://svc.test/toolkit-stopped:refused"));
}

TEST(NewWindowAllowedWithGate, AddressesOutsideTheScopeNeedTheUsersGesture) {
  std::vector<std::string> asked;
  toolkit::NewWindowHook hook = [&](const Url& url, const toolkit::NewWindowFeatures&) {
    asked.push_back(url.href());
    return url.hostname() == "svc.test";
  };
  HandOffGate gate(svc_scope());
  EXPECT_TRUE(toolkit::new_window_allowed(hook, "https://svc.test/popup", &gate, false));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, "https://other.test/", &gate, false));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, "mailto:a@b.c", &gate, false));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, "mailto:a@b.c", &gate, true));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/popup", "mailto:a@b.c"}));
}

// --- the page process's filter of top-level requests ---

struct RequestStep {
  std::string_view uri;
  std::optional<std::string_view> redirected_from;
  std::string_view top_frame_uri;
  TopFrameRequestFilter::Verdict verdict;
};

struct FilterCase {
  std::string_view name;
  std::vector<RequestStep> steps;
};

class TopFrameRequests : public testing::TestWithParam<FilterCase> {};

TEST_P(TopFrameRequests, OnlyTheTopDocumentsRequestsOutsideTheScopeAreStopped) {
  TopFrameRequestFilter filter(svc_scope());
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const RequestStep& step = GetParam().steps[i];
    EXPECT_EQ(filter.request(step.uri, step.redirected_from, step.top_frame_uri), step.verdict)
        << "step " << i << ": " << step.uri;
  }
}

constexpr auto kSend = TopFrameRequestFilter::Verdict::Send;
constexpr auto kRefuse = TopFrameRequestFilter::Verdict::Refuse;

INSTANTIATE_TEST_SUITE_P(
    Sequences, TopFrameRequests,
    testing::Values(
        FilterCase{"service page and its subresources",
                   {{"https://svc.test/dashboard", {}, "https://svc.test/dashboard", kSend},
                    {"https://other.test/logo.png", {}, "https://svc.test/dashboard", kSend},
                    {"https://other.test/embedded", {}, "https://svc.test/dashboard", kSend}}},
        FilterCase{"top-level link to another site",
                   {{"https://other.test/?from=link", {}, "https://other.test/?from=link", kRefuse}}},
        FilterCase{"plain http and a trailing dot",
                   {{"http://svc.test/", {}, "http://svc.test/", kRefuse},
                    {"https://svc.test./", {}, "https://svc.test./", kRefuse}}},
        FilterCase{"the fragment does not hide the top document's request",
                   {{"https://other.test/a", {}, "https://other.test/a#frag", kRefuse}}},
        FilterCase{"a redirect chain ending on another host",
                   {{"https://svc.test/r1", {}, "https://svc.test/r1", kSend},
                    {"https://svc.test/r2", "https://svc.test/r1", "https://svc.test/r1", kSend},
                    {"https://other.test/landing", "https://svc.test/r2", "https://svc.test/r2", kRefuse}}},
        FilterCase{"a subresource's redirect to another host is not the top document's",
                   {{"https://svc.test/page", {}, "https://svc.test/page", kSend},
                    {"https://svc.test/img", {}, "https://svc.test/page", kSend},
                    {"https://other.test/img", "https://svc.test/img", "https://svc.test/page", kSend}}},
        FilterCase{"an unparsable top-level address is stopped",
                   {{"https://exa mple.com/", {}, "https://exa mple.com/", kRefuse}}}),
    [](const testing::TestParamInfo<FilterCase>& param) {
      std::string name;
      for (char c : param.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// --- sign-in prompts ---

struct PromptCase {
  std::string_view origin;
  bool for_proxy;
  bool may;
};

class CredentialPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(CredentialPrompt, OnlyTheScopesSitesMayAsk) {
  EXPECT_EQ(toolkit::may_prompt_for_credentials(svc_scope(), GetParam().origin, GetParam().for_proxy),
            GetParam().may);
}

INSTANTIATE_TEST_SUITE_P(Origins, CredentialPrompt,
                         testing::Values(PromptCase{"https://svc.test", false, true},
                                         PromptCase{"https://svc.test:8443", false, true},
                                         PromptCase{"https://other.test", false, false},
                                         PromptCase{"http://svc.test", false, false},
                                         PromptCase{"https://sub.svc.test", false, false},
                                         PromptCase{"", false, false},
                                         PromptCase{"http://proxy.local:3128", true, true}));

TEST(CredentialPromptWithoutScope, EverySiteMayAsk) {
  EXPECT_TRUE(toolkit::may_prompt_for_credentials(NavigationScope{}, "https://other.test", false));
}

}  // namespace
