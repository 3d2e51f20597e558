// The compiled-in identifier tables the URL pattern parser uses for `:name` groups.
#include <gtest/gtest.h>

#include "text/unicode_id.hpp"

#if !defined(_WIN32)
#include <unicode/uchar.h>
#endif

namespace {

using toolkit::unicode::is_id_continue;
using toolkit::unicode::is_id_start;

struct IdCase {
  char32_t cp;
  bool start;
  bool cont;
};

TEST(UnicodeIdTest, KnownCodePoints) {
  const IdCase cases[] = {
      {U'a', true, true},       {U'Z', true, true},      {U'0', false, true},
      {U'_', false, true},      {U'$', false, false},    {U'-', false, false},
      {U' ', false, false},     {0x00AA, true, true},    {0x00B7, false, true},   // ª, middle dot
      {0x0300, false, true},    {0x03A9, true, true},    {0x200C, false, false},  // combining, Ω, ZWNJ
      {0x2118, true, true},     {0x309B, true, true},    {0x4E00, true, true},    // ℘, ゛, 一
      {0x1F600, false, false},  {0x20000, true, true},   {0x10FFFF, false, false},
      {0, false, false},        {0x110000, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_id_start(c.cp), c.start) << "U+" << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_id_continue(c.cp), c.cont) << "U+" << std::hex << static_cast<unsigned>(c.cp);
  }
}

#if !defined(_WIN32)
// The tables are generated from ICU; every code point must agree with the ICU the Linux build
// links, so a stale or damaged table shows here.
TEST(UnicodeIdTest, AgreesWithIcuForEveryCodePoint) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const auto cp = static_cast<char32_t>(c);
    ASSERT_EQ(is_id_start(cp), u_hasBinaryProperty(c, UCHAR_ID_START) != 0) << "U+" << std::hex << c;
    ASSERT_EQ(is_id_continue(cp), u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0)
        << "U+" << std::hex << c;
  }
}
#endif

}  // namespace
