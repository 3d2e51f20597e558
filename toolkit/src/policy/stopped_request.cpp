#include "policy/stopped_request.hpp"

#include "toolkit/url.hpp"

namespace toolkit {

bool is_stopped_request(std::string_view uri) {
  auto url = Url::parse(uri);
  return url && url->scheme() == kStoppedRequestScheme;
}

}  // namespace toolkit
