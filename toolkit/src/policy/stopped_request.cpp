#include "policy/stopped_request.hpp"

#include "toolkit/url.hpp"

namespace toolkit {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_stopped_request(std::string_view uri) {
  auto url = Url::parse(uri);
  return url && url->scheme() == kStoppedRequestScheme;
}

std::string stopped_request_address(std::string_view uri) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kStoppedRequestAddress);
  out += '?';
  for (unsigned char c : uri) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> stopped_request_names(std::string_view stopped) {
  const std::string_view prefix = kStoppedRequestAddress;
  if (!stopped.starts_with(prefix) || stopped.size() <= prefix.size() + 1 || stopped[prefix.size()] != '?') {
    return std::nullopt;
  }
  const std::string_view encoded = stopped.substr(prefix.size() + 1);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out += encoded[i];
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = hex_value(encoded[i + 1]);
    const int low = hex_value(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace toolkit
