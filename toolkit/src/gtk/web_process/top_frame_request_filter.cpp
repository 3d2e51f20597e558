#include "gtk/web_process/top_frame_request_filter.hpp"

#include <utility>

namespace toolkit {

TopFrameRequestFilter::TopFrameRequestFilter(NavigationScope scope) : scope_(std::move(scope)) {}

TopFrameRequestFilter::Verdict TopFrameRequestFilter::request(const Request& request) const {
  if (request.hyperlink_ping) return Verdict::Drop;
  // Only the engine's word that the request loads the top-level document counts; without
  // it (a frame, a subresource, the page's own fetch, or nothing said) the request is sent.
  if (request.fetch_destination != "document") return Verdict::Send;
  auto url = Url::parse(request.uri);
  return url && scope_.contains(*url) ? Verdict::Send : Verdict::Refuse;
}

}  // namespace toolkit
