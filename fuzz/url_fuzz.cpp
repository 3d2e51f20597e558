// The URL parser on any input, alone or against a base address: it never crashes, what it
// serialises is ASCII, and a serialised address parses again to the same address, component
// by component.
//
// Input: the address, optionally followed by a line feed and a base address. The parser drops
// every tab and line feed from its input anyway, so the line feed loses nothing as a separator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "toolkit/url.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_same(const char* component, const std::string& a, const std::string& b) {
  if (a != b) fail(component, a, b);
}

void check_round_trip(const toolkit::Url& url) {
  const std::string href = url.href();
  for (char c : href) {
    if (static_cast<unsigned char>(c) > 0x7F) fail("serialised address is not ASCII", href, "");
  }
  auto again = toolkit::Url::parse(href);
  if (!again) fail("serialised address does not parse", href, again.error());
  check_same("href", href, again->href());
  check_same("protocol", url.protocol(), again->protocol());
  check_same("username", url.username(), again->username());
  check_same("password", url.password(), again->password());
  check_same("host", url.host(), again->host());
  check_same("hostname", url.hostname(), again->hostname());
  check_same("port", url.port(), again->port());
  check_same("pathname", url.pathname(), again->pathname());
  check_same("search", url.search(), again->search());
  check_same("hash", url.hash(), again->hash());
  check_same("origin", url.origin(), again->origin());
  if (url.has_opaque_path() != again->has_opaque_path()) fail("opaque path", href, again->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string_view input = text.substr(0, newline);

  if (newline == std::string_view::npos) {
    if (auto url = toolkit::Url::parse(input)) check_round_trip(*url);
    return 0;
  }
  auto base = toolkit::Url::parse(text.substr(newline + 1));
  if (!base) return 0;
  check_round_trip(*base);
  if (auto url = toolkit::Url::parse(input, &*base)) check_round_trip(*url);
  return 0;
}
