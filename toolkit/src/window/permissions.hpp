// Permissions a page asks the user for: which kinds there are, the prompt's text, the choices
// kept in the web view's profile, and the order of the questions (one at a time). Only the
// scope's sites may ask (may_ask_for_notifications, webview_defaults.hpp, says which); every
// other site is refused without asking. Plain C++: a backend feeds what its engine reports.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/webview_defaults.hpp"

namespace toolkit {

enum class PermissionKind {
  Notifications,
  ClipboardRead,
  Geolocation,
  Camera,
  Microphone,
  ScreenCapture,
};

// A request's kinds, in the enum's order, each once (a page may ask for camera and microphone
// in one request).
std::vector<PermissionKind> permission_kinds(std::span<const PermissionKind> kinds);

// The kind's name in the profile's file: "notifications", "clipboard-read", "geolocation",
// "camera", "microphone", "screen-capture".
std::string_view permission_key(PermissionKind kind);

// The prompt's text: "<host> wants to " and what the kinds let it do, joined by "and"
// ("localhost wants to use your camera and microphone"); for notifications alone the same as
// notification_prompt_text. Empty for an origin without a host or no kinds.
std::string permission_prompt_text(std::string_view origin, std::span<const PermissionKind> kinds);

// Whether the page that asks stands still until the user answers: the engine's page process
// waits for the answer to a clipboard read, so that page takes no key meanwhile and cannot hand
// one back. Such a question must be answerable without the page: its bar takes the keyboard
// while it is shown and gives it back after the answer. For the other kinds the page goes on
// and keys reach it first, as always.
bool permission_holds_page(std::span<const PermissionKind> kinds);

enum class PermissionAnswer { Allow, Deny, Ask };

// What the user chose per kind and site, kept in the profile as one JSON object
// {"<kind>": {"allowed": [...], "blocked": [...]}, ...}.
struct PermissionChoices {
  std::map<PermissionKind, NotificationChoices> kinds;

  // Blocked for any of the kinds: Deny; allowed for all of them: Allow; otherwise Ask.
  PermissionAnswer answer(std::string_view origin, std::span<const PermissionKind> kinds) const;
  // Records the user's answer for every one of the kinds.
  void choose(std::string_view origin, std::span<const PermissionKind> kinds, bool allow);
  std::string to_json() const;
  // Anything that is not such an object, and any unknown kind, reads as no choice.
  static PermissionChoices from_json(std::string_view text);
};

// The questions of one window, asked one at a time in the order they came. The backend keeps
// the engine's request under each id and answers those the queue names.
class PermissionQueue {
 public:
  struct Request {
    std::uint64_t id = 0;
    std::string origin;
    std::vector<PermissionKind> kinds;
  };

  // A new question. True when it is now the one shown (nothing was shown).
  bool add(Request request);
  // The question shown, if any.
  const Request* shown() const { return waiting_.empty() ? nullptr : &waiting_.front(); }
  // Whether a page stands still waiting for one of the questions, the shown one or one behind
  // it (permission_holds_page): the keys must then reach the bar without the page.
  bool page_waits() const;
  // The user answered the shown question: it, and every waiting one of the same origin whose
  // kinds it covers (asked again meanwhile), get the answer. Their ids; the next becomes shown.
  std::vector<std::uint64_t> answered();
  // The document changed or the window goes: every question is refused unremembered. Their ids.
  std::vector<std::uint64_t> clear();

 private:
  std::deque<Request> waiting_;
};

}  // namespace toolkit
