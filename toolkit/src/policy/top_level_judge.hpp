// Keeps a web view's top-level document under the navigation hook, given the navigations a
// web engine reports (NavigationEvent).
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
//  - A load of the main frame the page process stopped before sending it fails at the stopped
//    request's address, which names the address it stood for (stopped_request.hpp): that
//    address is judged as the load's, since the engine reports the failure of the main frame.
//
// Hand-offs: the hook hands a refused address to the system, launching another program. With
// a HandOffGate, an address outside the scope reaches the hook only a few times a second;
// the top document's navigations (those the engine reports as the top document's, and the
// main frame's loads) whoever started them, the others only when the user asked for them (the
// engine's gesture, a server redirect of a request that had one, or the window's own load);
// otherwise it is refused silently.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "policy/hand_off_gate.hpp"
#include "policy/navigation_actions.hpp"
#include "policy/navigation_event.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// Why the main frame's load failed, as far as the judge cares.
enum class LoadFailure {
  Network,    // no response: name resolution, connection, TLS
  Cancelled,  // stopped by the user, a new navigation or the judge itself
  Policy,     // refused by a policy decision, or handed to a download
};

class TopLevelNavigationJudge {
 public:
  // Without a gate every refused address goes to the hook (which hands it off).
  explicit TopLevelNavigationJudge(NavigationHook hook, std::shared_ptr<HandOffGate> gate = nullptr);

  // The window is about to load an address of its own accord (its start address, Home,
  // Reload, a retry): the next top-level load is its own.
  void own_load_requested();

  // The user chose `url` for the window outside the page (an item of the web view's context
  // menu): the hook is asked through the gate with the user's gesture, so a refused address
  // is handed off as for a click. True: the window may load it, as a load of its own.
  bool user_chose(const Url& url);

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
  // rule refuses the address: the engine's error page is then suppressed. At a stopped
  // request's address, the address it stands for is judged (once per load, as everywhere).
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
  // The main frame's load reached the stopped request's address `uri`: judges the web address
  // it stands for, if it names one. Always refused.
  bool judge_stopped(std::string_view uri);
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
