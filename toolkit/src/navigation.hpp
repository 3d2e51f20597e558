// Keeps a web view's top-level document under the navigation hook, given the events a web
// engine reports. Every backend turns its engine's reports into the same NavigationEvent,
// with the engine's facts and nothing guessed: the address, the target (the top document or
// a frame, or unknown where the engine does not say), the engine's user gesture, whether it
// is a server redirect, and whether it is one of the window's own loads.
//
//  - A navigation whose target is the top document is judged when it starts (again for each
//    server redirect).
//  - A navigation whose target is a frame, or unknown, starts freely when it is http(s)
//    (iframes must load) or an inert document ("about:blank", "about:srcdoc"); every other
//    scheme is judged when it starts. Where the target is unknown, the top document's loads
//    are judged at the main frame's events: a top-level request the page process stopped
//    before sending it (TopFrameRequestFilter), each server redirect, the response of the
//    main resource, and a load that failed before any response.
//  - An address that does not parse is refused without asking the hook.
//
// Hand-offs: the hook hands a refused address to the system, launching another program. With
// a HandOffGate, an address outside the scope reaches the hook only when the user asked for
// the navigation (the engine's gesture for it, a server redirect of a request that had one,
// or the window's own load) and only a few times a second; otherwise it is refused silently.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "navigation_actions.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// Why the main frame's load failed, as far as the judge cares.
enum class LoadFailure {
  Network,    // no response: name resolution, connection, TLS
  Cancelled,  // stopped by the user, a new navigation or the judge itself
  Policy,     // refused by a policy decision, or handed to a download
};

// Where a navigation takes place, as the engine reports it.
enum class NavigationTarget {
  TopDocument,  // the window's top-level document
  Frame,        // an embedded frame
  Unknown,      // the engine does not say which frame
};

// One navigation as the engine reports it.
struct NavigationEvent {
  std::string uri{};
  NavigationTarget target = NavigationTarget::Unknown;
  bool user_gesture = false;                // the engine's user gesture for this navigation
  bool server_redirect = false;             // a server redirect of an earlier request ...
  bool redirected_request_gesture = false;  // ... that had the engine's user gesture
  bool own_load = false;                    // the window's own load: start address, Home, Reload
};

// The user asked for this navigation: the engine's gesture for it, a server redirect of a
// request that had one, or one of the window's own loads.
bool user_asked_for(const NavigationEvent& event);

// Admits what launches or opens something for a navigation: a hand-off of an address outside
// the scope, and a new window (of any address). Both need the user to have asked for the
// navigation, and together at most kBurst within any kPeriod; the rest are dropped. Addresses
// inside the scope hand nothing off: admit() lets them pass uncounted.
class HandOffGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kBurst = 3;
  static constexpr std::chrono::milliseconds kPeriod{1000};

  explicit HandOffGate(NavigationScope scope, Clock clock = std::chrono::steady_clock::now);

  const NavigationScope& scope() const { return scope_; }
  // True when the hook may be asked about `url` now; an admitted hand-off is counted.
  bool admit(const Url& url, const NavigationEvent& event);
  // True when a new window may be opened (or its address handed off) now; counted.
  bool admit_new_window(const NavigationEvent& event);

 private:
  bool count();

  NavigationScope scope_;
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> admitted_;
};

// A page's request for a new window, reported as `event`: the hook decides; an address that
// does not parse is denied without asking. No hook allows. With a gate, a request it does not
// admit is denied without asking.
bool new_window_allowed(const NewWindowHook& hook, const NavigationEvent& event, HandOffGate* gate = nullptr);

// Whether a site may put a sign-in prompt (HTTP authentication) over the window: only the
// sites of the scope may; an empty scope lets every site. `origin` is the asking site's
// origin ("https://host:port"); proxies, which are the user's own, always may.
bool may_prompt_for_credentials(const NavigationScope& scope, std::string_view origin, bool for_proxy);

// The name of the message the page process sends the window for each stopped top-level
// request; its parameters are the address as text and whether the request is a server
// redirect ("(sb)").
inline constexpr std::string_view kTopLevelRefusedMessage = "toolkit.top-level-refused";
// The message the page-process module sends the window when it starts serving a page: the
// window knows the module is in force there.
inline constexpr std::string_view kPageFilterReadyMessage = "toolkit.page-filter-ready";

// A stopped top-level request is sent here instead: an address of the toolkit's own scheme,
// answered with an error at once, so the load fails with no request leaving and the current
// page stays. (Cancelling the request outright makes the engine commit an empty document in
// place of the current page.) The judge refuses it, silently, wherever it shows up.
inline constexpr std::string_view kStoppedRequestScheme = "toolkit-stopped";
inline constexpr std::string_view kStoppedRequestAddress = "toolkit-stopped:refused";
bool is_stopped_request(std::string_view uri);

// Runs in the web engine's page (content) process, before each request of a page is sent:
// stops a request of the top-level document to an address outside the scope.
//
// The engine tells what a request is for by its fetch destination (the request's
// Sec-Fetch-Dest header, which the engine sets and a page cannot): "document" for the top
// document's navigations and their server redirects, "iframe" for frames, and others for
// subresources and the page's own fetches. The engine does not set it on requests to
// addresses that are not potentially trustworthy (plain http to a host other than the local
// one), nor on the redirects of a page's fetches; such requests are sent, and a top-level
// load among them is judged in the window, at its redirect, response or failure.
//
// Hyperlink pings (a link's "ping" attribute) are never sent: the engine sends them when a
// link is followed, before the navigation is judged, so a refused link would still reach
// another site. The engine marks its pings with the body type "text/ping" and the link's
// target in "Ping-To".
class TopFrameRequestFilter {
 public:
  explicit TopFrameRequestFilter(NavigationScope scope);

  // What the engine says about a request about to be sent.
  struct Request {
    std::string_view uri{};
    std::optional<std::string_view> fetch_destination{};  // Sec-Fetch-Dest, if the engine set one
    bool hyperlink_ping = false;                        // the engine's hyperlink-auditing ping
  };
  enum class Verdict {
    Send,    // not the top document's, or inside the scope
    Refuse,  // the top document's, outside the scope: sent to kStoppedRequestAddress instead,
             // and reported to the window
    Drop,    // a hyperlink ping: cancelled, nothing reported
  };
  Verdict request(const Request& request) const;

 private:
  NavigationScope scope_;
};

// A download the engine started from `uri`: the hook decides whether it proceeds; a download
// whose address does not parse is refused without asking. No hook lets it proceed.
bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination);

class TopLevelNavigationJudge {
 public:
  // Without a gate every refused address goes to the hook (which hands it off).
  explicit TopLevelNavigationJudge(NavigationHook hook, std::shared_ptr<HandOffGate> gate = nullptr);

  // The window is about to load an address of its own accord (its start address, Home,
  // Reload, a retry): the next top-level load is its own.
  void own_load_requested();

  // A navigation is about to start. True lets it start. A top-level one that is no server
  // redirect starts a new load; a server redirect belongs to the current load, whose first
  // request's gesture it carries.
  bool navigation_starting(NavigationEvent event);

  // For engines that report the main frame's loads apart from the navigation's gesture:
  // the main frame started a new load, the one of the navigation the engine has just let
  // start (its address is not reported here): the latest of the view's navigation `actions`
  // of unknown target that starts freely. The load's first request has that navigation's
  // gesture when it is for the same address (the engine's two reports of one navigation);
  // its server redirects carry that gesture as the redirected request's.
  void main_load_started(NavigationActions& actions);
  // The top-level request to `uri` was stopped before it was sent (outside the scope): the
  // hook is asked once per address and load, as for a refused redirect or response, so the
  // address is handed on.
  void top_level_refused(std::string_view uri, bool server_redirect);
  // The main frame's load followed a server redirect to `uri`. True lets it go on; false
  // means stop the load.
  bool main_redirected(std::string_view uri);
  // The response of the main frame's main resource, at `uri` (after redirects). True lets it
  // through; false means ignore it (the current page stays).
  bool main_response(std::string_view uri);
  // The main frame's load of `uri` failed. True when the failure is the rule's doing or the
  // rule refuses the address: the engine's error page is then suppressed.
  bool main_load_failed(std::string_view uri, LoadFailure failure);

 private:
  // What the engine reported about the current top-level load.
  struct Load {
    bool user_gesture = false;
    bool own = false;
    bool redirected = false;
    // Engines that report the gesture apart: the address of the navigation that started the
    // load; its first request has the gesture only at that address.
    std::optional<std::string> action_uri{};
  };
  // The current load's event for an address it reached.
  NavigationEvent event_of_load(std::string_view uri, bool server_redirect);
  // Asks the hook once per address and load.
  bool judge(const NavigationEvent& event);
  // Asks the hook about an address outside the current load's record, through the gate.
  bool ask(const Url& url, const NavigationEvent& event);

  NavigationHook hook_;
  std::shared_ptr<HandOffGate> gate_;
  bool own_load_pending_ = false;
  Load load_;
  // The address judged last in the current load, and the answer.
  std::optional<std::pair<std::string, bool>> last_;
};

}  // namespace toolkit
