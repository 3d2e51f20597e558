#include "url/log_address.hpp"

#include "toolkit/url.hpp"

namespace toolkit {

std::string address_for_log(std::string_view uri) {
  auto url = Url::parse(uri);
  if (!url) return "(an address that does not parse)";
  if (url->has_opaque_path()) return url->scheme() + ":";
  std::string out = url->scheme() + ":";
  if (url->has_host()) out += "//" + url->host();
  return out + url->pathname();
}

}  // namespace toolkit
