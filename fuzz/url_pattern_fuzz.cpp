// The URL pattern parser and matcher on any pattern and any address: neither crashes, and
// matching stays fast (libFuzzer's -timeout catches a pattern that makes it blow up).
//
// Input: the pattern's constructor string, then a line feed and the address to test; without
// a line feed only the pattern is parsed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "toolkit/url.hpp"
#include "toolkit/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  auto pattern = toolkit::UrlPattern::parse(text.substr(0, newline));
  if (!pattern || newline == std::string_view::npos) return 0;
  if (pattern->source() != text.substr(0, newline)) {
    std::fprintf(stderr, "pattern does not keep its source text\n");
    std::abort();
  }
  auto url = toolkit::Url::parse(text.substr(newline + 1));
  if (!url) return 0;
  const bool first = pattern->test(*url);
  // A pattern holds no state between tests: the same address gets the same answer.
  if (pattern->test(*url) != first) {
    std::fprintf(stderr, "pattern answers the same address differently\n");
    std::abort();
  }
  return 0;
}
