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
    Send,    // not the top document's, or inside the scope
    Refuse,  // the top document's, outside the scope: sent to kStoppedRequestAddress instead,
             // and reported to the window
    Drop,    // a hyperlink ping: cancelled, nothing reported
  };
  Verdict request(const Request& request) const;

 private:
  NavigationScope scope_;
};

}  // namespace toolkit
