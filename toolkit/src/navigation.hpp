// Keeps a web view's top-level document under the navigation hook, given the events a web
// engine reports, when the engine tells the main frame apart only at some of them.
//
// The engine this serves reports a navigation action for every frame without saying which
// frame it is for, but reports the response of the main frame's main resource, the main
// frame's server redirects and the main frame's failed loads as such. So:
//  - http and https navigations start freely (iframes must load). Where the backend filters
//    requests before they are sent (TopFrameRequestFilter, with a NavigationScope), a
//    top-level request outside the scope never leaves and is reported: top_level_refused.
//    Without such a filter the main frame's loads are judged at each server redirect and at
//    the response of the main resource, where refusing keeps the current page; the request
//    to a refused address has then been sent already.
//  - a main-frame load of http(s) that fails before any response (the host does not resolve,
//    the connection is refused) is judged at the failure, so a refused address is still
//    handed on and the current page stays instead of an error page.
//  - every other scheme is judged when the navigation starts, in any frame, except the inert
//    documents "about:blank" and "about:srcdoc" (see navigation.cpp).
//  - an address that does not parse is refused without asking the hook.
//
// Hand-offs: the hook hands a refused address to the system, launching another program. With
// a HandOffGate, an address outside the scope reaches the hook only when the request carries
// the user's gesture or comes from the window's own top document (its current document lies
// in the scope), and only a few times a second; otherwise it is refused without asking.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/window.hpp"

namespace toolkit {

// Why the main frame's load failed, as far as the judge cares.
enum class LoadFailure {
  Network,    // no response: name resolution, connection, TLS
  Cancelled,  // stopped by the user, a new navigation or the judge itself
  Policy,     // refused by a policy decision, or handed to a download
};

// Who asked for an address that may be handed to another program.
struct HandOffSource {
  bool user_gesture = false;         // the engine reports a user's click or key behind it
  bool from_own_top_document = false;  // the window's top document, itself inside the scope
};

// Admits hand-offs of addresses outside the scope: only with the user's gesture or from the
// window's own top document, and at most kBurst within any kPeriod; the rest are dropped.
// Addresses inside the scope hand nothing off and always pass.
class HandOffGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kBurst = 3;
  static constexpr std::chrono::milliseconds kPeriod{1000};

  explicit HandOffGate(NavigationScope scope, Clock clock = std::chrono::steady_clock::now);

  const NavigationScope& scope() const { return scope_; }
  // True when the hook may be asked about `url` now; an admitted hand-off is counted.
  bool admit(const Url& url, HandOffSource source);

 private:
  NavigationScope scope_;
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> admitted_;
};

// A page's request for a new window at `uri`: the hook decides; an address that does not
// parse is denied without asking. No hook allows. With a gate, an address it does not admit
// is denied without asking.
bool new_window_allowed(const NewWindowHook& hook, std::string_view uri, HandOffGate* gate = nullptr,
                        bool user_gesture = true);

// Whether a site may put a sign-in prompt (HTTP authentication) over the window: only the
// sites of the scope may; an empty scope lets every site. `origin` is the asking site's
// origin ("https://host:port"); proxies, which are the user's own, always may.
bool may_prompt_for_credentials(const NavigationScope& scope, std::string_view origin, bool for_proxy);

// Runs in the web engine's page (content) process, before each request of a page is sent:
// tells the requests of the top-level document apart from those of embedded frames and
// subresources, and stops a top-level request to an address outside the scope.
//
// The engine says neither which frame a request is for nor whether it is a document; it
// gives the address the top frame is loading (its provisional document's address, set when
// the load starts and at each server redirect) and, for a redirected request, the response
// that redirected it. A request is the top document's when its address is the one the top
// frame is loading (fragments aside), or when it follows a redirect of the top document's
// previous request.
// The name of the message the page process sends the window for each stopped top-level
// request; its one parameter is the address as text.
inline constexpr std::string_view kTopLevelRefusedMessage = "toolkit.top-level-refused";

// A stopped top-level request is sent here instead: an address of the toolkit's own scheme,
// answered with an error at once, so the load fails with no request leaving and the current
// page stays. (Cancelling the request outright makes the engine commit an empty document in
// place of the current page.) The judge refuses it, silently, wherever it shows up.
inline constexpr std::string_view kStoppedRequestScheme = "toolkit-stopped";
inline constexpr std::string_view kStoppedRequestAddress = "toolkit-stopped:refused";
bool is_stopped_request(std::string_view uri);

class TopFrameRequestFilter {
 public:
  explicit TopFrameRequestFilter(NavigationScope scope);

  enum class Verdict {
    Send,    // not the top document's, or inside the scope
    Refuse,  // the top document's, outside the scope: sent to kStoppedRequestAddress instead,
             // and reported to the window
  };
  // `redirected_from`: the address whose response redirected to this request, if any.
  Verdict request(std::string_view uri, std::optional<std::string_view> redirected_from,
                  std::string_view top_frame_uri);

 private:
  NavigationScope scope_;
  std::optional<std::string> top_request_;  // the top document's last request
};

// A download the engine started from `uri`: the hook decides whether it proceeds; a download
// whose address does not parse is refused without asking. No hook lets it proceed.
bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination);

class TopLevelNavigationJudge {
 public:
  // Without a gate every refused address goes to the hook (which hands it off).
  explicit TopLevelNavigationJudge(NavigationHook hook, std::shared_ptr<HandOffGate> gate = nullptr);

  // A navigation is about to start in some frame. True lets it start.
  bool navigation_action(std::string_view uri, bool user_gesture = true);
  // The top-level request to `uri` was stopped before it was sent (outside the scope): the
  // hook is asked once per address and provisional load, as for a refused redirect or
  // response, so the address is handed on.
  void top_level_refused(std::string_view uri);
  // The main frame committed a document at `uri`.
  void main_committed(std::string_view uri);
  // The main frame started a new provisional load.
  void main_load_started();
  // The main frame's provisional load followed a server redirect to `uri`. True lets it go
  // on; false means stop the load.
  bool main_redirected(std::string_view uri);
  // The response of the main frame's main resource, at `uri` (after redirects). True lets it
  // through; false means ignore it (the current page stays).
  bool main_response(std::string_view uri);
  // The main frame's load of `uri` failed. True when the failure is the rule's doing or the
  // rule refuses the address: the engine's error page is then suppressed.
  bool main_load_failed(std::string_view uri, LoadFailure failure);

 private:
  // Asks the hook once per address and provisional load.
  bool judge(std::string_view uri);
  // Asks the hook about an address of the top frame's load, through the gate.
  bool ask_for_top_frame(const Url& url);

  NavigationHook hook_;
  std::shared_ptr<HandOffGate> gate_;
  // The address of the main frame's current document; nothing before the first commit.
  std::optional<std::string> committed_;
  // The address judged last in the current provisional load, and the answer.
  std::optional<std::pair<std::string, bool>> last_;
};

}  // namespace toolkit
