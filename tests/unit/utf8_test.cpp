#include "toolkit/utf8.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using toolkit::decode_utf8;
using toolkit::is_valid_utf8;

struct DecodeCase {
  const char* name;
  std::string_view bytes;
  bool valid;
  char32_t code_point;  // what the first step yields (U+FFFD when ill formed)
  std::size_t length;   // bytes the first step takes
};

class Utf8Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, FirstStepAndWholeString) {
  const DecodeCase& c = GetParam();
  const toolkit::Utf8Decoded d = decode_utf8(c.bytes, 0);
  EXPECT_EQ(d.valid, c.valid);
  EXPECT_EQ(static_cast<std::uint32_t>(d.code_point), static_cast<std::uint32_t>(c.code_point));
  EXPECT_EQ(d.length, c.length);
  // Every case is a single sequence or a single ill-formed piece, so the whole string is
  // valid exactly when its first step is and takes all of it.
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid && c.length == c.bytes.size());
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(Table, Utf8Decode, testing::Values(
    // Well formed, at the edges of each length.
    DecodeCase{"Nul", "\0"sv, true, 0x00, 1},
    DecodeCase{"AsciiLast", "\x7F"sv, true, 0x7F, 1},
    DecodeCase{"TwoFirst", "\xC2\x80"sv, true, 0x80, 2},
    DecodeCase{"TwoLast", "\xDF\xBF"sv, true, 0x7FF, 2},
    DecodeCase{"ThreeFirst", "\xE0\xA0\x80"sv, true, 0x800, 3},
    DecodeCase{"BeforeSurrogates", "\xED\x9F\xBF"sv, true, 0xD7FF, 3},
    DecodeCase{"AfterSurrogates", "\xEE\x80\x80"sv, true, 0xE000, 3},
    DecodeCase{"ThreeLast", "\xEF\xBF\xBF"sv, true, 0xFFFF, 3},
    DecodeCase{"FourFirst", "\xF0\x90\x80\x80"sv, true, 0x10000, 4},
    DecodeCase{"FourLast", "\xF4\x8F\xBF\xBF"sv, true, 0x10FFFF, 4},
    // Overlong forms.
    DecodeCase{"OverlongTwoC0", "\xC0\xAF"sv, false, 0xFFFD, 1},
    DecodeCase{"OverlongTwoC1", "\xC1\xBF"sv, false, 0xFFFD, 1},
    DecodeCase{"OverlongThree", "\xE0\x80\xAF"sv, false, 0xFFFD, 1},
    DecodeCase{"OverlongThreeHighest", "\xE0\x9F\xBF"sv, false, 0xFFFD, 1},
    DecodeCase{"OverlongFour", "\xF0\x80\x80\xAF"sv, false, 0xFFFD, 1},
    DecodeCase{"OverlongFourHighest", "\xF0\x8F\xBF\xBF"sv, false, 0xFFFD, 1},
    // Surrogates, encoded directly.
    DecodeCase{"SurrogateFirst", "\xED\xA0\x80"sv, false, 0xFFFD, 1},
    DecodeCase{"SurrogateLast", "\xED\xBF\xBF"sv, false, 0xFFFD, 1},
    // Above U+10FFFF.
    DecodeCase{"JustAboveMax", "\xF4\x90\x80\x80"sv, false, 0xFFFD, 1},
    DecodeCase{"LeadF5", "\xF5\x80\x80\x80"sv, false, 0xFFFD, 1},
    DecodeCase{"LeadF8", "\xF8\x88\x80\x80\x80"sv, false, 0xFFFD, 1},
    DecodeCase{"LeadFF", "\xFF"sv, false, 0xFFFD, 1},
    // Cut short: the lead and the continuation bytes it still accepted form one piece.
    DecodeCase{"TwoCutAtEnd", "\xC3"sv, false, 0xFFFD, 1},
    DecodeCase{"ThreeCutAtEnd", "\xE2\x82"sv, false, 0xFFFD, 2},
    DecodeCase{"FourCutAtEnd", "\xF0\x9F\x98"sv, false, 0xFFFD, 3},
    DecodeCase{"ThreeCutByAscii", "\xE2\x82" "A"sv, false, 0xFFFD, 2},
    DecodeCase{"FourCutByLead", "\xF0\x9F\xC3\xA9"sv, false, 0xFFFD, 2},
    // Stray continuation bytes.
    DecodeCase{"StrayLow", "\x80"sv, false, 0xFFFD, 1},
    DecodeCase{"StrayHigh", "\xBF\x80"sv, false, 0xFFFD, 1}),
    [](const testing::TestParamInfo<DecodeCase>& param_info) { return std::string(param_info.param.name); });

TEST(Utf8, DecodesAtAnOffsetAndStopsAtTheEnd) {
  const std::string_view s = "a\xC3\xA9\xF0\x9F\x98\x80"sv;  // a, U+00E9, U+1F600
  const toolkit::Utf8Decoded e = decode_utf8(s, 1);
  EXPECT_TRUE(e.valid);
  EXPECT_EQ(static_cast<std::uint32_t>(e.code_point), 0xE9u);
  EXPECT_EQ(e.length, 2u);
  const toolkit::Utf8Decoded smile = decode_utf8(s, 3);
  EXPECT_TRUE(smile.valid);
  EXPECT_EQ(static_cast<std::uint32_t>(smile.code_point), 0x1F600u);
  EXPECT_EQ(smile.length, 4u);
  const toolkit::Utf8Decoded past = decode_utf8(s, s.size());
  EXPECT_FALSE(past.valid);
  EXPECT_EQ(past.length, 0u);
}

TEST(Utf8, WholeStringFailsOnAnyBadPiece) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain a\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end"sv));
  EXPECT_FALSE(is_valid_utf8("good so far \xC3\xA9 then \xED\xA0\x80"sv));
  EXPECT_FALSE(is_valid_utf8("ends cut \xE2\x82"sv));
  EXPECT_FALSE(is_valid_utf8("\x80 leads"sv));
}

}  // namespace
