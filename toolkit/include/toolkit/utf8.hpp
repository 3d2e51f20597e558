// Strict UTF-8 decoding shared by every part that reads untrusted text.
#pragma once

#include <cstddef>
#include <string_view>

namespace toolkit {

// One step of decoding at a byte position.
struct Utf8Decoded {
  // The code point; U+FFFD when the bytes are not well formed.
  char32_t code_point = 0;
  // Bytes taken. For a well-formed sequence its length (1-4). For an ill-formed one the
  // maximal subpart: the lead byte plus the continuation bytes that were still acceptable
  // for it, which is what a decoder with replacement turns into one U+FFFD (at least 1).
  // 0 only when `pos` is at or past the end.
  std::size_t length = 0;
  bool valid = false;
};

// Decodes the code point that starts at `s[pos]`, following the well-formedness table of
// the Unicode Standard: no overlong forms, no surrogates (U+D800-U+DFFF), nothing above
// U+10FFFF, no stray continuation byte, no sequence cut short.
Utf8Decoded decode_utf8(std::string_view s, std::size_t pos);

// Whether all of `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

}  // namespace toolkit
