#include "window/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/utf8.hpp"

namespace {

using namespace std::chrono_literals;
using toolkit::cut_notification_text;
using toolkit::desktop_notification_text;
using toolkit::escape_notification_markup;
using toolkit::NotificationThrottle;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(NotificationText, IsCutAtACharacterBoundaryWithAnEllipsis) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"short", "Invoice paid", 64, "Invoice paid"},
      {"exactly the length", repeat("a", 8), 8, repeat("a", 8)},
      {"one over", repeat("a", 9), 8, repeat("a", 7) + "\u2026"},
      // two-, three- and four-byte characters count as one each and are never split
      {"two-byte", repeat("\u00e9", 10), 4, "\u00e9\u00e9\u00e9\u2026"},
      {"three-byte", repeat("\u20ac", 5), 5, repeat("\u20ac", 5)},
      {"four-byte", repeat("\U0001F600", 6), 3, "\U0001F600\U0001F600\u2026"},
      {"mixed at the cut", "ab\U0001F600cd", 3, "ab\u2026"},
      {"ill-formed bytes become U+FFFD", "a\xff" "b\xe2\x82", 64, "a\uFFFDb\uFFFD"},
      {"a lone surrogate's bytes", "\xed\xa0\x80x", 64, "\uFFFD\uFFFD\uFFFDx"},
      {"ill-formed and cut", "\xff\xff\xff\xff", 3, "\uFFFD\uFFFD\u2026"},
      {"empty", "", 64, ""},
      {"no room", "abc", 0, ""},
      {"room for the ellipsis only", "abc", 1, "\u2026"},
  };
  for (const Case& c : cases) {
    const std::string cut = cut_notification_text(c.text, c.max);
    EXPECT_EQ(cut, c.expected) << c.name;
    EXPECT_TRUE(toolkit::is_valid_utf8(cut)) << c.name;
  }
}

TEST(NotificationText, MarkupIsEscapedInTheBodyOnlyAfterTheCut) {
  EXPECT_EQ(escape_notification_markup(R"(<a href="https://x/?a=1&b=2">Verify</a> <b>Bank</b> &amp; "q" 'q')"),
            R"(&lt;a href="https://x/?a=1&amp;b=2"&gt;Verify&lt;/a&gt; &lt;b&gt;Bank&lt;/b&gt; &amp;amp; "q" 'q')");
  EXPECT_EQ(escape_notification_markup("plain text \u00e9"), "plain text \u00e9");

  const std::string hostile = "Payment failed. <a href=\"https://evil.example/phish\">Verify</a><img src=\"file:///etc/hostname\"/>";
  const auto escaped = desktop_notification_text("<b>Mallory</b>", hostile, true);
  EXPECT_EQ(escaped.summary, "<b>Mallory</b>") << "the summary is never markup: sent as written";
  EXPECT_EQ(escaped.body, escape_notification_markup(hostile));
  EXPECT_EQ(escaped.body.find('<'), std::string::npos);
  const auto plain = desktop_notification_text("<b>Mallory</b>", hostile, false);
  EXPECT_EQ(plain.body, hostile) << "a service without body markup shows the text as it is";

  // Lengths: the title to 64 characters, the body to 256, each counted before escaping, so an
  // entity is never cut in half.
  const auto longest = desktop_notification_text(repeat("T", 100), repeat("<", 300), true);
  EXPECT_EQ(longest.summary, repeat("T", 63) + "\u2026");
  EXPECT_EQ(longest.body, repeat("&lt;", 255) + "\u2026");
  const auto fits = desktop_notification_text(repeat("T", 64), repeat("&", 256), true);
  EXPECT_EQ(fits.summary, repeat("T", 64));
  EXPECT_EQ(fits.body, repeat("&amp;", 256));
}

TEST(NotificationText, OnlyAServiceThatListsBodyMarkupIsSentPlainTextAsIs) {
  using Capabilities = std::optional<std::vector<std::string>>;
  EXPECT_TRUE(toolkit::notification_body_is_markup(Capabilities{{"actions", "body", "body-markup"}}));
  EXPECT_FALSE(toolkit::notification_body_is_markup(Capabilities{{"actions", "body", "body-hyperlinks"}}));
  EXPECT_FALSE(toolkit::notification_body_is_markup(Capabilities{std::vector<std::string>{}}));
  EXPECT_FALSE(toolkit::notification_body_is_markup(Capabilities{{"Body-Markup", "body-markup "}}));
  // No answer: taken as rendering markup, so the text is escaped.
  EXPECT_TRUE(toolkit::notification_body_is_markup(std::nullopt));
}

TEST(NotificationThrottle, AdmitsAFewASecondAndDropsTheRest) {
  NotificationThrottle throttle;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  // A loop of 300 reported within 50 ms: three are shown.
  int shown = 0;
  for (int i = 0; i < 300; ++i) shown += throttle.admit(start + std::chrono::microseconds(i * 166)) ? 1 : 0;
  EXPECT_EQ(shown, 3);
  // The next one once the first admitted one is a period old; dropped ones never count.
  EXPECT_FALSE(throttle.admit(start + 999ms));
  EXPECT_TRUE(throttle.admit(start + 1000ms));
  EXPECT_TRUE(throttle.admit(start + 1001ms));
  EXPECT_TRUE(throttle.admit(start + 1001ms));
  EXPECT_FALSE(throttle.admit(start + 1500ms));
  // A steady three a second all pass.
  NotificationThrottle steady;
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(steady.admit(start + i * 334ms)) << i;
  // Each page has its own: another one is not held back by the first.
  NotificationThrottle other;
  EXPECT_TRUE(other.admit(start + 1500ms));
}

}  // namespace
