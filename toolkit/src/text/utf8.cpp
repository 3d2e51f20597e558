#include "toolkit/utf8.hpp"

namespace toolkit {

Utf8Decoded decode_utf8(std::string_view s, std::size_t pos) {
  constexpr char32_t kReplacement = 0xFFFD;
  if (pos >= s.size()) return {kReplacement, 0, false};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};

  // Lead bytes C0, C1 and F5-FF never occur. The second byte's range is narrowed after E0
  // (overlong), ED (surrogates), F0 (overlong) and F4 (above U+10FFFF).
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + length >= s.size()) return {kReplacement, length, false};
    const auto b = static_cast<unsigned char>(s[pos + length]);
    if (b < lower || b > upper) return {kReplacement, length, false};
    cp = (cp << 6) | (b & 0x3F);
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return {cp, length, true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Decoded d = decode_utf8(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

}  // namespace toolkit
