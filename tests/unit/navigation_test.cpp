#include "gtk/web_process/top_frame_request_filter.hpp"
#include "policy/download_rule.hpp"
#include "policy/hand_off_gate.hpp"
#include "policy/new_window.hpp"
#include "policy/sign_in_prompt.hpp"
#include "policy/stopped_request.hpp"
#include "policy/top_level_judge.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using toolkit::HandOffGate;
using toolkit::LoadFailure;
using toolkit::NavigationActions;
using toolkit::NavigationEvent;
using toolkit::NavigationScope;
using toolkit::NavigationTarget;
using toolkit::TopFrameRequestFilter;
using toolkit::TopLevelNavigationJudge;
using toolkit::Url;

// A hook like the client's: the service is https://svc.test; every question is recorded.
struct NavigationJudge : testing::Test {
  std::vector<std::string> asked;
  NavigationActions actions;  // the view's record of navigation actions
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

// A navigation the engine reports without saying which frame it is for.
NavigationEvent action(std::string_view uri, bool gesture = false) {
  return NavigationEvent{.uri = std::string(uri), .user_gesture = gesture};
}

// As the window has it: the action goes into the view's record, then to the judge.
bool reported(TopLevelNavigationJudge& judge, NavigationActions& actions, const NavigationEvent& event) {
  actions.reported(event.uri, event.user_gesture);
  return judge.navigation_starting(event);
}

TEST_P(NavigationAction, WebSchemesWaitForTheMainFrameEventsOthersAreJudgedAtOnce) {
  EXPECT_EQ(judge.navigation_starting(action(GetParam().uri)), GetParam().starts);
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
  judge.main_load_started(actions);
  EXPECT_TRUE(judge.main_response("https://svc.test/a"));
  judge.main_load_started(actions);
  EXPECT_FALSE(judge.main_response("https://other.test/b"));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/a", "https://other.test/b"}));
}

TEST_F(NavigationJudge, EachRedirectHopIsJudgedAndARefusedHopIsNotAskedAgain) {
  judge.main_load_started(actions);
  EXPECT_TRUE(judge.navigation_starting(action("https://svc.test/go")));
  EXPECT_TRUE(judge.main_redirected("https://svc.test/next"));
  EXPECT_FALSE(judge.main_redirected("https://other.test/landing"));
  // The refused hop's response, if it still arrives, and its load failure do not hand it
  // off a second time; the failure page is suppressed.
  EXPECT_FALSE(judge.main_response("https://other.test/landing"));
  EXPECT_TRUE(judge.main_load_failed("https://other.test/landing", LoadFailure::Cancelled));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/next", "https://other.test/landing"}));
}

TEST_F(NavigationJudge, AnAllowedRedirectTargetIsNotAskedAgainAtItsResponse) {
  judge.main_load_started(actions);
  EXPECT_TRUE(judge.main_redirected("https://svc.test/final"));
  EXPECT_TRUE(judge.main_response("https://svc.test/final"));
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(NavigationJudge, ANewLoadAsksAgainForTheSameAddress) {
  judge.main_load_started(actions);
  EXPECT_FALSE(judge.main_response("https://other.test/"));
  judge.main_load_started(actions);
  EXPECT_FALSE(judge.main_response("https://other.test/"));
  EXPECT_EQ(asked.size(), 2u);  // two user actions, two hand-offs
}

TEST_F(NavigationJudge, ARefusedResponseSuppressesTheErrorOfItsInterruptedLoad) {
  judge.main_load_started(actions);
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
  judge.main_load_started(actions);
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
  EXPECT_TRUE(toolkit::new_window_allowed(hook, action("https://SVC.test/popup")));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, action("about:blank")));
  EXPECT_FALSE(toolkit::new_window_allowed(hook, action("")));  // unparsable: denied, not asked
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/popup", "about:blank"}));
  EXPECT_TRUE(toolkit::new_window_allowed(nullptr, action("https://other.test/")));
  EXPECT_FALSE(toolkit::new_window_allowed(nullptr, action("https://exa mple.com/")));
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
  EXPECT_TRUE(judge.navigation_starting(action("mailto:x@y.z")));
  EXPECT_TRUE(judge.main_response("https://other.test/"));
  EXPECT_FALSE(judge.navigation_starting(action("https://exa mple.com/")));
}

// --- hand-offs: only when the user asked for the navigation, a few per second ---

NavigationScope svc_scope() { return NavigationScope{{{"https", "svc.test"}}}; }

Url url_of(std::string_view text) { return Url::parse(text).value(); }

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  HandOffGate::Clock clock() {
    return [this] { return now; };
  }
};

struct AskedCase {
  std::string_view name;
  NavigationEvent event;
  bool asked;
};

class UserAskedFor : public testing::TestWithParam<AskedCase> {};

TEST_P(UserAskedFor, GestureRedirectOfAGestureOrOwnLoad) {
  EXPECT_EQ(toolkit::user_asked_for(GetParam().event), GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(
    Events, UserAskedFor,
    testing::Values(
        AskedCase{"nothing reported", {}, false},
        AskedCase{"gesture", {.user_gesture = true}, true},
        AskedCase{"redirect of a request with a gesture", {.server_redirect = true, .redirected_request_gesture = true},
                  true},
        AskedCase{"redirect of a request without one", {.server_redirect = true}, false},
        // a gesture of a redirected request means nothing for a navigation that is no redirect
        AskedCase{"no redirect", {.redirected_request_gesture = true}, false},
        AskedCase{"own load", {.own_load = true}, true},
        AskedCase{"top document without gesture", {.target = NavigationTarget::TopDocument}, false},
        AskedCase{"frame with gesture", {.target = NavigationTarget::Frame, .user_gesture = true}, true}),
    [](const testing::TestParamInfo<AskedCase>& param) {
      std::string name;
      for (char c : param.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

struct GateCase {
  std::string_view uri;
  NavigationEvent event;
  bool admitted;
};

class HandOffGateSource : public testing::TestWithParam<GateCase> {};

TEST_P(HandOffGateSource, OutsideTheScopeTheTopDocumentOrTheUsersAsking) {
  HandOffGate gate(svc_scope());
  EXPECT_EQ(gate.admit(url_of(GetParam().uri), GetParam().event), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HandOffGateSource,
    testing::Values(
        // The scope's own addresses hand nothing off: always admitted.
        GateCase{"https://svc.test/page", {}, true}, GateCase{"https://svc.test:8443/x", {}, true},
        // The top document's navigations: whoever started them (a script, a form, a redirect).
        GateCase{"https://other.test/", {.target = NavigationTarget::TopDocument}, true},
        GateCase{"mailto:a@b.c", {.target = NavigationTarget::TopDocument}, true},
        GateCase{"http://svc.test/", {.target = NavigationTarget::TopDocument, .server_redirect = true}, true},
        // Anything else (a frame's, or of unknown target): only when the user asked.
        GateCase{"https://other.test/", {}, false}, GateCase{"mailto:a@b.c", {}, false},
        GateCase{"http://svc.test/", {}, false}, GateCase{"https://sub.svc.test/", {}, false},
        GateCase{"mailto:a@b.c", {.target = NavigationTarget::Frame}, false},
        GateCase{"tel:+1", {.target = NavigationTarget::Frame, .server_redirect = true}, false},
        GateCase{"https://other.test/", {.user_gesture = true}, true},
        GateCase{"mailto:a@b.c", {.target = NavigationTarget::Frame, .user_gesture = true}, true},
        GateCase{"https://other.test/", {.server_redirect = true, .redirected_request_gesture = true}, true},
        GateCase{"https://other.test/", {.server_redirect = true}, false},
        GateCase{"https://other.test/", {.own_load = true}, true}));

TEST(HandOffGate, AdmitsAFewPerPeriodAndDropsTheRest) {
  FakeClock time;
  HandOffGate gate(svc_scope(), time.clock());
  const NavigationEvent click{.user_gesture = true};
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

// --- the judge with a gate: navigation sources x gesture ---

// One scenario: the engine's reports to the judge, and the addresses the hook is asked about
// (each one a hand-off, since the hook refuses everything outside svc.test).
struct SourceCase {
  std::string_view name;
  std::function<void(TopLevelNavigationJudge&, NavigationActions&)> reports;
  std::vector<std::string> asked;
};

NavigationEvent top(std::string_view uri, bool gesture) {
  return NavigationEvent{.uri = std::string(uri), .target = NavigationTarget::TopDocument, .user_gesture = gesture};
}

NavigationEvent top_redirect(std::string_view uri) {
  return NavigationEvent{.uri = std::string(uri), .target = NavigationTarget::TopDocument, .server_redirect = true};
}

NavigationEvent frame(std::string_view uri, bool gesture) {
  return NavigationEvent{.uri = std::string(uri), .target = NavigationTarget::Frame, .user_gesture = gesture};
}

class NavigationSources : public testing::TestWithParam<SourceCase> {};

TEST_P(NavigationSources, TheTopDocumentsNavigationsAreHandedOffOthersOnlyWhenTheUserAsked) {
  FakeClock time;
  std::vector<std::string> asked;
  TopLevelNavigationJudge judge{[&](const Url& url) {
                                  if (url.hostname() != "svc.test") asked.push_back(url.href());
                                  return url.scheme() == "https" && url.hostname() == "svc.test";
                                },
                                std::make_shared<HandOffGate>(svc_scope(), time.clock())};
  NavigationActions actions;
  // The window shows a service page, as the user left it.
  judge.navigation_starting(top("https://svc.test/dashboard", true));
  GetParam().reports(judge, actions);
  EXPECT_EQ(asked, GetParam().asked);
}

const std::vector<std::string> kOther{"https://other.test/x"};
const std::vector<std::string> kLanding{"https://other.test/landing"};
const std::vector<std::string> kMail{"mailto:a@b.c"};
const std::vector<std::string> kNone{};

INSTANTIATE_TEST_SUITE_P(
    Sources, NavigationSources,
    testing::Values(
        // Engines that report the top document's navigations as such (WebView2).
        SourceCase{"top_with_gesture", [](auto& j, auto&) { EXPECT_FALSE(j.navigation_starting(top("https://other.test/x", true))); },
                   kOther},
        // A script of a service page (a location change, a form it submits, after an awaited
        // request), or a frame the engine lets navigate the top window: the top document's.
        SourceCase{"top_without_gesture",
                   [](auto& j, auto&) { EXPECT_FALSE(j.navigation_starting(top("https://other.test/x", false))); }, kOther},
        SourceCase{"top_redirect_of_a_gesture",
                   [](auto& j, auto&) {
                     EXPECT_TRUE(j.navigation_starting(top("https://svc.test/go", true)));
                     EXPECT_FALSE(j.navigation_starting(top_redirect("https://other.test/landing")));
                   },
                   kLanding},
        SourceCase{"top_redirect_without_a_gesture",
                   [](auto& j, auto&) {
                     EXPECT_TRUE(j.navigation_starting(top("https://svc.test/go", false)));
                     EXPECT_FALSE(j.navigation_starting(top_redirect("https://other.test/landing")));
                   },
                   kLanding},
        // An item of the web view's context menu the user chose: a gesture, through the gate.
        SourceCase{"context_menu_choice_outside_the_scope",
                   [](auto& j, auto&) { EXPECT_FALSE(j.user_chose(url_of("https://other.test/x"))); }, kOther},
        SourceCase{"context_menu_choice_of_the_service",
                   [](auto& j, auto&) { EXPECT_TRUE(j.user_chose(url_of("https://svc.test/report"))); }, kNone},
        SourceCase{"frame_mailto_with_gesture",
                   [](auto& j, auto&) { EXPECT_FALSE(j.navigation_starting(frame("mailto:a@b.c", true))); }, kMail},
        SourceCase{"frame_mailto_without_gesture",
                   [](auto& j, auto&) { EXPECT_FALSE(j.navigation_starting(frame("mailto:a@b.c", false))); }, kNone},
        SourceCase{"frame_web_page_starts_unjudged",
                   [](auto& j, auto&) { EXPECT_TRUE(j.navigation_starting(frame("https://other.test/x", true))); }, kNone},
        SourceCase{"own_start_address_outside_the_scope",
                   [](auto& j, auto&) {
                     j.own_load_requested();
                     EXPECT_FALSE(j.navigation_starting(top("https://other.test/x", false)));
                   },
                   kOther},
        SourceCase{"own_load_redirected_elsewhere",
                   [](auto& j, auto&) {
                     j.own_load_requested();
                     EXPECT_TRUE(j.navigation_starting(top("https://svc.test/go", false)));
                     EXPECT_FALSE(j.navigation_starting(top_redirect("https://other.test/landing")));
                   },
                   kLanding},
        SourceCase{"a_scripts_navigation_after_an_own_load",
                   [](auto& j, auto&) {
                     j.own_load_requested();
                     EXPECT_TRUE(j.navigation_starting(top("https://svc.test/", false)));
                     EXPECT_FALSE(j.navigation_starting(top("https://other.test/x", false)));
                   },
                   kOther},
        // Engines that report the gesture at a navigation of unknown target and the top
        // document's loads apart (WebKitGTK with the page-process filter).
        SourceCase{"unknown_target_then_top_request_with_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/x", true)));
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/x", false);
                   },
                   kOther},
        SourceCase{"unknown_target_then_top_request_without_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/x", false)));
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/x", false);
                   },
                   kOther},
        // A frame's own navigation of unknown target reaches no main-frame event: nothing.
        SourceCase{"unknown_target_frame_page_alone",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/frame-page", true)));
                     EXPECT_TRUE(reported(j, actions, action("http://elsewhere.test/frame-page", false)));
                   },
                   kNone},
        // A plain-http load of the main frame the page process stopped unreported: judged at
        // the main frame's failure, at the stopped request's address; asked once also when
        // the engine reports the failure twice or the page process reported it.
        SourceCase{"unknown_target_stopped_plain_http_load",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("http://elsewhere.test/x?a=1#f", false)));
                     j.main_load_started(actions);
                     const std::string stopped = toolkit::stopped_request_address("http://elsewhere.test/x?a=1");
                     EXPECT_TRUE(j.main_load_failed(stopped, LoadFailure::Network));
                     EXPECT_TRUE(j.main_load_failed(stopped, LoadFailure::Cancelled));
                   },
                   std::vector<std::string>{"http://elsewhere.test/x?a=1"}},
        SourceCase{"unknown_target_stopped_plain_http_redirect",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://svc.test/go", false)));
                     j.main_load_started(actions);
                     const std::string stopped = toolkit::stopped_request_address("http://elsewhere.test/landing");
                     EXPECT_FALSE(j.main_redirected(stopped));
                     EXPECT_TRUE(j.main_load_failed(stopped, LoadFailure::Cancelled));
                   },
                   std::vector<std::string>{"http://elsewhere.test/landing"}},
        SourceCase{"a_reported_stop_and_its_failure_ask_once",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/x", false)));
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/x", false);
                     EXPECT_TRUE(j.main_load_failed(toolkit::stopped_request_address("https://other.test/x"),
                                                    LoadFailure::Network));
                   },
                   kOther},
        // A blob: or data: link the download rules let go on never reaches the judge: the
        // load that follows is not its navigation's.
        SourceCase{"a_link_to_a_possible_download_is_not_the_loads_navigation",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/x", true)));
                     actions.reported("data:text/plain,x", false);
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/x", false);
                   },
                   kOther},
        SourceCase{"unknown_target_redirect_of_a_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://svc.test/go", true)));
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/landing", true);
                     EXPECT_FALSE(j.main_redirected("https://other.test/landing"));  // asked once
                   },
                   kLanding},
        SourceCase{"unknown_target_redirect_without_a_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://svc.test/go", false)));
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/landing", true);
                   },
                   kLanding},
        SourceCase{"unknown_target_response_after_a_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("http://other.test/x", true)));
                     j.main_load_started(actions);
                     EXPECT_FALSE(j.main_response("http://other.test/x"));
                   },
                   std::vector<std::string>{"http://other.test/x"}},
        SourceCase{"unknown_target_failed_load_without_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/x", false)));
                     j.main_load_started(actions);
                     EXPECT_TRUE(j.main_load_failed("https://other.test/x", LoadFailure::Network));
                   },
                   kOther},
        SourceCase{"unknown_target_own_start_address",
                   [](auto& j, auto& actions) {
                     j.own_load_requested();
                     EXPECT_TRUE(reported(j, actions, action("https://other.test/x", false)));
                     j.main_load_started(actions);
                     j.top_level_refused("https://other.test/x", false);
                   },
                   kOther},
        // WebKitGTK does not say which frame a mail or telephone navigation is for: a frame's
        // may be, so it needs the user's gesture (the top document's script too).
        SourceCase{"unknown_target_mailto_with_and_without_gesture",
                   [](auto& j, auto& actions) {
                     EXPECT_FALSE(reported(j, actions, action("mailto:a@b.c", false)));
                     EXPECT_FALSE(reported(j, actions, action("mailto:a@b.c", true)));
                   },
                   kMail}),
    [](const testing::TestParamInfo<SourceCase>& param) { return std::string(param.param.name); });

// The judge with a gate: what the hook is asked depends on who asked for the address.
struct GatedJudge : testing::Test {
  FakeClock time;
  std::vector<std::string> asked;
  NavigationActions actions;
  TopLevelNavigationJudge judge{[this](const Url& url) {
                                  asked.push_back(url.href());
                                  return url.scheme() == "https" && url.hostname() == "svc.test";
                                },
                                std::make_shared<HandOffGate>(svc_scope(), time.clock())};
};

TEST_F(GatedJudge, AStoppedTopLevelRequestIsAskedOncePerLoad) {
  reported(judge, actions, action("https://other.test/?from=link", true));
  judge.main_load_started(actions);
  judge.top_level_refused("https://other.test/?from=link", false);
  // The engine's report of the stopped load neither asks again nor shows an error page.
  EXPECT_TRUE(judge.main_load_failed("https://other.test/?from=link", LoadFailure::Cancelled));
  judge.top_level_refused("https://other.test/?from=link", false);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://other.test/?from=link"}));
}

TEST_F(GatedJudge, TheScopesOwnAddressesAreAskedWhateverTheSource) {
  judge.main_load_started(actions);
  EXPECT_TRUE(judge.main_response("https://svc.test/back"));
  EXPECT_TRUE(judge.navigation_starting(top("https://svc.test/other", false)));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://svc.test/back", "https://svc.test/other"}));
}

TEST_F(GatedJudge, ABurstOfTopLevelHandOffsIsCutToAFew) {
  // (with the user's gesture or without: a script of the top document loops as fast)
  for (int i = 0; i < 6; ++i) judge.navigation_starting(top("https://other.test/" + std::to_string(i), i % 2 == 0));
  EXPECT_EQ(asked.size(), HandOffGate::kBurst);
}

TEST_F(NavigationJudge, TheStoppedRequestsStandInIsRefusedSilentlyAndKeepsThePage) {
  const std::string stopped(toolkit::kStoppedRequestAddress);
  judge.main_load_started(actions);
  EXPECT_FALSE(judge.navigation_starting(action(stopped)));  // a redirect to it is judged as a navigation
  EXPECT_FALSE(judge.navigation_starting(top(stopped, true)));
  EXPECT_FALSE(judge.main_redirected(stopped));
  EXPECT_TRUE(judge.main_load_failed(stopped, LoadFailure::Network));  // no error page
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(toolkit::is_stopped_request(stopped));
  EXPECT_FALSE(toolkit::is_stopped_request("https://svc.test/toolkit-stopped:refused"));
}

TEST(StoppedRequestAddress, NamesTheStoppedAddressAndParses) {
  for (std::string_view uri : {"http://elsewhere.test:8080/a b?q=1&r=%20#f", "https://other.test/", ""}) {
    const std::string stopped = toolkit::stopped_request_address(uri);
    EXPECT_TRUE(toolkit::is_stopped_request(stopped)) << stopped;
    EXPECT_EQ(Url::parse(stopped).value().href(), stopped);  // the engine keeps it as it is
    EXPECT_EQ(toolkit::stopped_request_names(stopped), uri.empty() ? std::nullopt : std::optional<std::string>(uri));
  }
  EXPECT_EQ(toolkit::stopped_request_names(toolkit::kStoppedRequestAddress), std::nullopt);
  EXPECT_EQ(toolkit::stopped_request_names("toolkit-stopped:refused?http%3"), std::nullopt);
  EXPECT_EQ(toolkit::stopped_request_names("toolkit-stopped:refused?%zz"), std::nullopt);
  EXPECT_EQ(toolkit::stopped_request_names("https://other.test/?x"), std::nullopt);
}

// --- new windows: the user's gesture, whatever the address, and a few per second ---

struct WindowCase {
  NavigationEvent event;
  bool allowed;
  bool asked;
};

class NewWindowWithGate : public testing::TestWithParam<WindowCase> {};

TEST_P(NewWindowWithGate, EveryNewWindowNeedsTheUsersGesture) {
  std::vector<std::string> asked;
  toolkit::NewWindowHook hook = [&](const Url& url, const toolkit::NewWindowFeatures&) {
    asked.push_back(url.href());
    return url.hostname() == "svc.test";
  };
  HandOffGate gate(svc_scope());
  EXPECT_EQ(toolkit::new_window_allowed(hook, GetParam().event, &gate), GetParam().allowed);
  EXPECT_EQ(asked.size(), GetParam().asked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, NewWindowWithGate,
    testing::Values(WindowCase{action("https://svc.test/popup", true), true, true},
                    WindowCase{action("https://svc.test/popup", false), false, false},
                    WindowCase{action("https://other.test/", true), false, true},
                    WindowCase{action("https://other.test/", false), false, false},
                    WindowCase{action("mailto:a@b.c", true), false, true},
                    WindowCase{action("mailto:a@b.c", false), false, false},
                    WindowCase{action("about:blank", true), false, true},
                    WindowCase{action("", true), false, false}));

TEST(NewWindowWithGate, ServicePopupsAndHandOffsShareTheRate) {
  FakeClock time;
  HandOffGate gate(svc_scope(), time.clock());
  int opened = 0;
  for (int i = 0; i < 12; ++i) {
    opened += toolkit::new_window_allowed(nullptr, action("https://svc.test/popup?n=" + std::to_string(i), true), &gate);
  }
  EXPECT_EQ(opened, static_cast<int>(HandOffGate::kBurst));
  EXPECT_FALSE(gate.admit(url_of("mailto:a@b.c"), NavigationEvent{.user_gesture = true}));
  time.now += HandOffGate::kPeriod;
  EXPECT_TRUE(toolkit::new_window_allowed(nullptr, action("https://svc.test/popup", true), &gate));
}

// --- the page process's filter of top-level requests ---

struct RequestCase {
  TopFrameRequestFilter::Request request;
  TopFrameRequestFilter::Verdict verdict;
};

class TopFrameRequests : public testing::TestWithParam<RequestCase> {};

TEST_P(TopFrameRequests, TheTopDocumentsAndPlainHttpRequestsOutsideTheScopeAreStopped) {
  const TopFrameRequestFilter filter(svc_scope());
  EXPECT_EQ(filter.request(GetParam().request), GetParam().verdict);
}

constexpr auto kSend = TopFrameRequestFilter::Verdict::Send;
constexpr auto kRefuse = TopFrameRequestFilter::Verdict::Refuse;
constexpr auto kDrop = TopFrameRequestFilter::Verdict::Drop;
constexpr auto kStop = TopFrameRequestFilter::Verdict::Stop;

INSTANTIATE_TEST_SUITE_P(
    Requests, TopFrameRequests,
    testing::Values(
        // The top document's navigations and their redirects.
        RequestCase{{"https://svc.test/dashboard", "document", false}, kSend},
        RequestCase{{"https://other.test/?from=link", "document", false}, kRefuse},
        RequestCase{{"http://svc.test/", "document", false}, kRefuse}, RequestCase{{"https://svc.test./", "document", false}, kRefuse},
        RequestCase{{"https://exa mple.com/", "document", false}, kRefuse},
        // A page's own fetch of any address, also the address of the page or of a refused
        // navigation, and a frame's or a subresource's request: never the top document's.
        RequestCase{{"https://other.test/?from=link", "empty", false}, kSend},
        RequestCase{{"https://svc.test/dashboard", "empty", false}, kSend},
        RequestCase{{"https://other.test/embedded", "iframe", false}, kSend},
        RequestCase{{"https://other.test/logo.png", "image", false}, kSend},
        RequestCase{{"https://other.test/app.js", "script", false}, kSend},
        // Plain http to a host that is not the local one: a secure page's navigation or
        // passive resource, stopped whatever it says; the service host over plain http too.
        RequestCase{{"http://other.test/", std::nullopt, false}, kStop},
        RequestCase{{"http://other.test/logo.png", "image", false}, kStop},
        RequestCase{{"http://svc.test/", std::nullopt, false}, kStop},
        RequestCase{{"http://127.0.0.1.other.test/", std::nullopt, false}, kStop},
        RequestCase{{"http://localhost.other.test/", "empty", false}, kStop},
        // Plain http to the local host is potentially trustworthy: told by the destination.
        RequestCase{{"http://localhost:8080/", "document", false}, kRefuse},
        RequestCase{{"http://localhost:8080/", std::nullopt, false}, kSend},
        RequestCase{{"http://sub.localhost/app.js", "script", false}, kSend},
        RequestCase{{"http://127.0.0.2:8080/", "image", false}, kSend},
        RequestCase{{"http://[::1]/", std::nullopt, false}, kSend},
        // A secure request with nothing said (a redirect of a fetch): sent.
        RequestCase{{"https://other.test/", std::nullopt, false}, kSend},
        // Hyperlink pings go nowhere, to the service neither.
        RequestCase{{"https://other.test/ping", "empty", true}, kDrop},
        RequestCase{{"https://svc.test/ping", "empty", true}, kDrop},
        RequestCase{{"http://other.test/ping", std::nullopt, true}, kDrop}));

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
