/*
 * Turns a page's notification title and body into desktop text. The text is cut to a length in
 * code points, ill-formed UTF-8 is repaired, and the body is escaped when the notification service
 * renders markup.
 */
#include "window/desktop_notifications.hpp"

#include <algorithm>

#include "toolkit/utf8.hpp"

namespace toolkit {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

}  // namespace

std::string cut_notification_text(std::string_view text, std::size_t max_chars) {
  // A zero limit gives an empty string with no ellipsis.
  if (max_chars == 0) return {};
  std::string out;
  std::size_t chars = 0;
  std::size_t kept_before_last = 0;  // out's size before the character that would be the last
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Decoded step = decode_utf8(text, pos);
    // The cut happens only when a character exists beyond `max_chars`, so a text of exactly
    // `max_chars` characters is kept whole. For "abcd" with a limit of 3, the text reaches "abc"
    // and then meets 'd', so it is cut back to "ab" and ends as "ab…": three characters.
    if (chars == max_chars) {
      // One character too many: the last one kept gives way to the ellipsis.
      out.resize(kept_before_last);
      out += kEllipsis;
      return out;
    }
    kept_before_last = out.size();
    // Each ill-formed sequence the decoder reports becomes one U+FFFD, and the decoder's length
    // still advances `pos`.
    out += step.valid ? text.substr(pos, step.length) : kReplacement;
    ++chars;
    pos += step.length;
  }
  return out;
}

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working byte by byte is enough because these ASCII bytes never occur inside a multibyte UTF-8
  // sequence.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool notification_body_is_markup(const std::optional<std::vector<std::string>>& capabilities) {
  // Unknown capabilities count as markup, so the body gets escaped.
  if (!capabilities) return true;
  return std::ranges::find(*capabilities, "body-markup") != capabilities->end();
}

DesktopNotificationText desktop_notification_text(std::string_view title, std::string_view body, bool body_markup) {
  DesktopNotificationText out{cut_notification_text(title, kNotificationTitleMaxChars),
                              cut_notification_text(body, kNotificationBodyMaxChars)};
  // Escaping follows the cut, so an escaped body can be longer than 256 characters: each '&'
  // becomes five.
  if (body_markup) out.body = escape_notification_markup(out.body);
  return out;
}

}  // namespace toolkit
