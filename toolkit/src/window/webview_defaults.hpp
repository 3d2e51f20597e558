// What a browser gives every user of a web page, as rules a backend feeds with what its engine
// reports: page zoom by keys and wheel, the languages to check spelling in, and which pages may
// ask to show desktop notifications. Plain C++, no GUI dependency.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/window.hpp"

namespace toolkit {

// --- page zoom ---------------------------------------------------------------------------------

// The zoom levels of the page, in per cent, as browsers step through them.
inline constexpr std::array<int, 13> kZoomSteps = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

enum class ZoomAction { In, Out, Reset };

// The zoom level after `action`, from `current` (1.0 is 100 %). In and Out go to the next step
// above or below `current` (a level between two steps goes to the nearer step in that
// direction) and stop at the ends; Reset gives 1.0.
double next_zoom_level(double current, ZoomAction action);

// The key of a key press: the character it types (for the keypad's + - 0 as well) and the
// modifiers held.
struct ZoomKeyPress {
  char32_t character = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// Ctrl+= and Ctrl++ zoom in, Ctrl+- zooms out, Ctrl+0 resets; with Alt or Super held, or
// without Ctrl, a key does not zoom. Shift may be held: on many layouts it types the "+".
std::optional<ZoomAction> zoom_action_of_key(const ZoomKeyPress& key);

// The character a zoom key types, from a Windows virtual key code: the "=/+" key and the
// keypad's +, the "-" key and the keypad's -, the 0 key and the keypad's 0; 0 for any other key.
// Virtual keys name these keys whatever the layout, as the zoom shortcuts are matched.
char32_t zoom_character_of_virtual_key(unsigned virtual_key);

// Who carries out a zoom key, from what the engine offers: the engine itself while its own
// shortcuts are on; with them switched off (to leave the keys to the menu), the engine for this
// one key where it lets a key be switched back on one by one; else the client, which steps the
// page's zoom factor through kZoomSteps itself.
enum class ZoomKeyHandler { Engine, EngineForThisKey, Client };
ZoomKeyHandler zoom_key_handler(bool engine_keys_switched_off, bool engine_key_switch_per_key);

// Ctrl with the wheel: towards the user (a negative vertical delta, "up") zooms in, away zooms
// out; no Ctrl, Alt or Super held, or no vertical movement, no zoom.
std::optional<ZoomAction> zoom_action_of_wheel(bool ctrl, bool alt, bool super, double delta_y);

// --- spell checking ------------------------------------------------------------------------------

// The dictionaries to ask for, in order, from the user's locale names as the system lists them
// by preference ("de_CH.UTF-8@euro", "de_CH", "de", "C"): each name's language with its
// territory ("de_CH"), then the language alone ("de"), without encodings, modifiers or
// duplicates; the C and POSIX locales name no language.
std::vector<std::string> spelling_languages(std::span<const std::string> locale_names);

// The dictionary asked for when none of the user's languages has one on the system.
inline constexpr std::string_view kFallbackSpellingLanguage = "en_US";

// When the dictionaries are loaded: spell checking is on from the start, but its dictionaries
// cost start-up time and memory and only an editable field uses them, so they are loaded once,
// at the engine's first report that the selection (the caret) is in editable content, in any
// of the program's web views; never before.
class SpellingDictionaries {
 public:
  // The engine reported its editor state. True exactly once: the first time the selection is
  // in editable content, when the dictionaries are to be loaded.
  bool on_editor_state(bool in_editable_content) {
    if (loaded_ || !in_editable_content) return false;
    loaded_ = true;
    return true;
  }
  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

// --- notifications -------------------------------------------------------------------------------

// Whether a page of `origin` ("https://host:port") may ask the user to show notifications: only
// the sites of the scope may; any other is refused without asking. An empty scope lets none.
bool may_ask_for_notifications(const NavigationScope& scope, std::string_view origin);

// The prompt's text: "<host> wants to show notifications"; empty for an origin without a host.
std::string notification_prompt_text(std::string_view origin);

// What the user chose for the sites that asked, kept in the web view's profile as one small
// JSON object {"allowed": [...], "blocked": [...]} of origins.
struct NotificationChoices {
  std::vector<std::string> allowed;
  std::vector<std::string> blocked;

  // Records the choice for `origin`, replacing an earlier one.
  void choose(std::string_view origin, bool allow);
  std::string to_json() const;
  // Anything that is not such an object reads as no choice at all.
  static NotificationChoices from_json(std::string_view text);
};

}  // namespace toolkit
