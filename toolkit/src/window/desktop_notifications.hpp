// What a page's notification becomes on the desktop: plain text of a sensible length, and at
// most a few a second from one page. The desktop's notification service may render a small
// XML subset in a notification's body ("body-markup" among its capabilities); a page's text,
// often other users' words, must never become a link or an image there.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/rate_limit.hpp"

namespace toolkit {

// The longest title and body shown, in characters (Unicode code points). A notification shows
// a line or two of title and a few lines of body; browsers cut them too.
inline constexpr std::size_t kNotificationTitleMaxChars = 64;
inline constexpr std::size_t kNotificationBodyMaxChars = 256;

// `text` as well-formed UTF-8 (each ill-formed sequence one U+FFFD: the desktop's bus takes
// nothing else) of at most `max_chars` characters. A longer text is cut at a character
// boundary and ends in "…" (U+2026), which counts among the `max_chars`.
std::string cut_notification_text(std::string_view text, std::size_t max_chars);

// `&`, `<` and `>` as the entities `&amp;`, `&lt;` and `&gt;`: in the body markup of the
// desktop's notification service, the text then reads as written, with no element in it.
std::string escape_notification_markup(std::string_view text);

// Whether a notification service with these capabilities (its answer to GetCapabilities)
// renders markup in the body: it lists "body-markup". A service whose capabilities are not
// known (it did not answer) is taken as one that does, so the body is escaped: the safe side.
bool notification_body_is_markup(const std::optional<std::vector<std::string>>& capabilities);

// The summary and body to send: the page's title and body cut to their lengths; the body
// escaped (after the cut, so that no entity is cut in half) where the service renders markup.
// The summary is never markup.
struct DesktopNotificationText {
  std::string summary;
  std::string body;
};
DesktopNotificationText desktop_notification_text(std::string_view title, std::string_view body, bool body_markup);

// One page's notifications: at most kBurst within any kPeriod reach the desktop, the rest are
// dropped (as browsers throttle). Asked when the engine reports a notification to show.
class NotificationThrottle {
 public:
  static constexpr std::size_t kBurst = 3;
  static constexpr std::chrono::milliseconds kPeriod{1000};

  bool admit(std::chrono::steady_clock::time_point reported_at) { return shown_.admit(reported_at); }

 private:
  RateLimit shown_{kBurst, kPeriod};
};

}  // namespace toolkit
