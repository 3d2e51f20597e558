// Runs in the web engine's page (content) process, before each request of a page is sent:
// stops a request of the top-level document to an address outside the scope, and every
// plain-http request to a host that is not potentially trustworthy outside the scope.
//
// The engine tells what a request is for by its fetch destination (the request's
// Sec-Fetch-Dest header, which the engine sets and a page cannot): "document" for the top
// document's navigations and their server redirects, "iframe" for frames, and others for
// subresources and the page's own fetches. Such a request outside the scope is refused (and
// reported to the window, which judges it and hands it on).
//
// The engine sets no fetch destination on requests to addresses that are not potentially
// trustworthy (plain http to a host other than the local one). For those the rule rests on
// another fact of the engine: a secure page cannot load active plain-http content at all
// (mixed-content blocking: scripts, frames, fetches, stylesheets are blocked before they are
// sent). The scope's pages are all secure, so such a request can only be a navigation or a
// passive resource (an image, audio, video); it is stopped, whatever it carries, never
// reported as the top document's: if it was the main frame's load, the engine fails that
// load at the stopped request's address, which names it, and the window judges it there.
// A passive image of another host over plain http does not show; browsers warn about it.
//
// Hyperlink pings (a link's "ping" attribute) are never sent: the engine sends them when a
// link is followed, before the navigation is judged, so a refused link would still reach
// another site. The engine marks its pings with the body type "text/ping" and the link's
// target in "Ping-To".
#pragma once

#include <optional>
#include <string_view>

#include "toolkit/window.hpp"

namespace toolkit {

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
    Send,    // inside the scope, or a secure request that is not the top document's
    Refuse,  // the top document's, outside the scope: sent to its stopped request's address
             // (stopped_request_address) instead, and reported to the window
    Stop,    // plain http to a host outside the scope that is not potentially trustworthy,
             // not said to be the top document's: sent to its stopped request's address,
             // not reported
    Drop,    // a hyperlink ping: cancelled, nothing reported
  };
  Verdict request(const Request& request) const;

 private:
  NavigationScope scope_;
};

}  // namespace toolkit
