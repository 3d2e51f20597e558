#include "gtk/web_process/top_frame_request_filter.hpp"

#include <utility>

namespace toolkit {

namespace {

// The hosts the engine counts as potentially trustworthy over plain http: the local host by
// name (localhost and its subdomains) and the loopback addresses.
bool is_local_host(const Url& url) {
  const std::string host = url.hostname();
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host == "[::1]") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

TopFrameRequestFilter::TopFrameRequestFilter(NavigationScope scope) : scope_(std::move(scope)) {}

TopFrameRequestFilter::Verdict TopFrameRequestFilter::request(const Request& request) const {
  if (request.hyperlink_ping) return Verdict::Drop;
  auto url = Url::parse(request.uri);
  if (url && scope_.contains(*url)) return Verdict::Send;
  // The engine's word that the request loads the top-level document.
  if (request.fetch_destination == "document") return Verdict::Refuse;
  // Plain http to a host that is not the local one, from a secure page: a navigation or a
  // passive resource, never sent, whatever it says of itself.
  if (url && url->scheme() == "http" && !is_local_host(*url)) return Verdict::Stop;
  // A frame, a subresource, the page's own fetch, or nothing said: sent.
  return Verdict::Send;
}

}  // namespace toolkit
