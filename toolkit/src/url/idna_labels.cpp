// The checks of current UTS #46 processing on labels that carry the ACE prefix "xn--", which
// ICU releases built on Unicode data before 15.1 do not make, and which the URL parser's ASCII
// fast path (ASCII domains are only lower-cased) would skip altogether.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/ascii.hpp"
#include "url/idna.hpp"

namespace toolkit::idna {

namespace {

// RFC 3492 parameters for IDNA.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint64_t kMaxWeight = 1ull << 50;

std::optional<std::uint32_t> digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return std::nullopt;
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (((kBase - kTMin + 1) * delta) / (delta + kSkew));
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  // Code points before the last delimiter are copied as they are; the delimiter itself is
  // consumed only when something precedes it.
  const std::size_t delimiter = input.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      const auto c = static_cast<unsigned char>(input[j]);
      if (c >= 0x80) return std::nullopt;
      output += static_cast<char32_t>(c);
    }
    in = delimiter + 1;
  }
  std::uint32_t n = kInitialN;
  std::uint32_t bias = kInitialBias;
  std::uint64_t i = 0;
  while (in < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const auto digit = digit_value(input[in++]);
      if (!digit) return std::nullopt;
      i += *digit * w;
      // Past this the code point inserted would lie beyond U+10FFFF whatever follows.
      if (i > (kMaxCodePoint + 1ull) * (output.size() + 1)) return std::nullopt;
      const std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (*digit < t) break;
      w *= kBase - t;
      if (w > kMaxWeight) return std::nullopt;  // keeps every product far from overflowing
    }
    const auto points = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(static_cast<std::uint32_t>(i - old_i), points, old_i == 0);
    const std::uint64_t next_n = n + i / points;
    if (next_n > kMaxCodePoint) return std::nullopt;
    n = static_cast<std::uint32_t>(next_n);
    i %= points;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::optional<std::string> refused_ace_label(std::string_view ascii_domain) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = ascii_domain.find('.', start);
    const std::string_view label =
        ascii_domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.size() >= 4 && ascii::iequals(label.substr(0, 4), "xn--")) {
      const std::string_view rest = label.substr(4);
      if (rest.empty()) return "label \"" + std::string(label) + "\" has an empty Punycode part";
      // A part that does not decode is left to the caller's rules; one that decodes to
      // nothing or to ASCII only is a disguised ASCII label.
      if (const auto decoded = punycode_decode(rest)) {
        bool all_ascii = true;
        for (char32_t c : *decoded) all_ascii = all_ascii && c < 0x80;
        if (all_ascii) return "label \"" + std::string(label) + "\" decodes to ASCII only";
      }
    }
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

}  // namespace toolkit::idna
