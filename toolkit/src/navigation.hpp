// Keeps a web view's top-level document under the navigation hook, given the events a web
// engine reports, when the engine tells the main frame apart only at some of them.
//
// The engine this serves reports a navigation action for every frame without saying which
// frame it is for, but reports the response of the main frame's main resource, the main
// frame's server redirects and the main frame's failed loads as such. So:
//  - http and https navigations start freely (iframes must load); the main frame's are judged
//    at each server redirect and at the response of the main resource, where refusing keeps
//    the current page. The request to a refused address has then been sent already.
//  - a main-frame load of http(s) that fails before any response (the host does not resolve,
//    the connection is refused) is judged at the failure, so a refused address is still
//    handed on and the current page stays instead of an error page.
//  - every other scheme is judged when the navigation starts, in any frame, except the inert
//    documents "about:blank" and "about:srcdoc" (see navigation.cpp).
//  - an address that does not parse is refused without asking the hook.
#pragma once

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

// A page's request for a new window at `uri`: the hook decides; an address that does not
// parse is denied without asking. No hook allows.
bool new_window_allowed(const NewWindowHook& hook, std::string_view uri);

// A download the engine started from `uri`: the hook decides whether it proceeds; a download
// whose address does not parse is refused without asking. No hook lets it proceed.
bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination);

class TopLevelNavigationJudge {
 public:
  explicit TopLevelNavigationJudge(NavigationHook hook);

  // A navigation is about to start in some frame. True lets it start.
  bool navigation_action(std::string_view uri);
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

  NavigationHook hook_;
  // The address judged last in the current provisional load, and the answer.
  std::optional<std::pair<std::string, bool>> last_;
};

}  // namespace toolkit
