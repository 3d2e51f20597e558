#include "log_address.hpp"

#include "toolkit/url.hpp"

namespace toolkit {

std::string address_for_log(std::string_view uri) {
  auto url = Url::parse(uri);
  if (!url) return "(an address that does not parse)";
  std::string text = url->protocol();
  if (url->has_host()) text += "//" + url->host();
  return text + url->pathname();
}

}  // namespace toolkit
