// WHATWG URL Standard parser and serialiser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// A parsed URL. Getters follow the URL Standard's API (the `URL` interface):
// protocol() includes the trailing ':', search() is "" or "?...", hash() is "" or "#...".
class Url {
 public:
  // Parses `input` (UTF-8; bytes that are not valid UTF-8 read as U+FFFD) against an optional
  // base URL. The error text describes the failure.
  static std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

  std::string href() const;
  std::string protocol() const;
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname plus ":port" when a port is set
  std::string hostname() const;  // "" when the URL has no host
  std::string port() const;      // "" when the port is the scheme's default or absent
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;  // "null" for opaque origins

  // The scheme without ':' (always lower case).
  const std::string& scheme() const { return scheme_; }
  // True when the URL has a host (possibly the empty host of file:///).
  bool has_host() const { return host_.has_value(); }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host (IPv6 in brackets)
  std::optional<std::uint16_t> port_;  // never the scheme's default port
  bool opaque_path_ = false;
  // The serialised path: each segment preceded by '/' ("" is the empty path, "/" one empty
  // segment), or the whole opaque path. Kept serialised so parsing appends and shortens in place.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  friend class UrlParser;
};

}  // namespace toolkit
