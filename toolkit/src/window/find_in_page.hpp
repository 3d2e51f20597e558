// Find in page and the mouse's history buttons, as browsers give them: the rules a backend
// feeds with the keys, buttons and counts its engine reports. Plain C++, no GUI dependency.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "menu/accelerator_gate.hpp"

namespace toolkit {

// --- find in page --------------------------------------------------------------------------------

enum class FindAction { Open, Next, Previous, Close };

// A key the page left unhandled: Ctrl+F opens the find bar (by the key's character, or its
// position under a layout without Latin letters); F3 and Shift+F3 find the next and previous
// match while the bar is open. Other modifiers held, no action.
std::optional<FindAction> find_action_in_page(const KeyPress& key, bool bar_open);

// A key in the find bar's text field: Enter and F3 find the next match, Shift+Enter and
// Shift+F3 the previous one, Escape closes the bar, Ctrl+F keeps it (and selects its text).
std::optional<FindAction> find_action_in_bar(const KeyPress& key);

// On Windows the runtime's own find is one of its browser keys: whether a key, by its Windows
// virtual key code and the modifiers held, is one of the find keys above (Ctrl+F, F3,
// Shift+F3).
bool is_find_virtual_key(unsigned virtual_key, bool ctrl, bool shift, bool alt);

// How many matches the engine is asked to count at most: a single letter on a very long page
// is counted no further, so the window stays responsive; more shows as "1000+".
inline constexpr std::uint32_t kMaxFindMatches = 1000;

// Which match of how many the bar shows. The engine searches from the top of the document and
// reports the number of matches (up to kMaxFindMatches, or more than that); next and previous
// step through them, wrapping at both ends.
class FindState {
 public:
  // A new text: the search starts again from the top.
  void search(std::string text);
  // The engine's count for the current text; `more` when there are more than it counted.
  void found(std::uint32_t matches, bool more);
  // The engine found no match.
  void not_found();
  void next();
  void previous();

  const std::string& text() const { return text_; }
  // "3 of 12", "3 of 1000+", "No matches"; "1000+ matches" where the match's place from the
  // top is not known; empty while there is no text or no answer yet.
  std::string status() const;

 private:
  std::string text_;
  std::uint32_t matches_ = 0;
  // Which match is selected: 1, 2, ... from the top; -1, -2, ... from the end (where going
  // back from the first match leads when there are more than the engine counted); 0 before
  // the engine's answer or with no match.
  std::int64_t position_ = 0;
  bool more_ = false;
  bool answered_ = false;
};

// --- the mouse's back and forward buttons ------------------------------------------------------------

enum class HistoryStep { Back, Forward };

// The X server's pointer buttons: 8 is the back button, 9 the forward button.
std::optional<HistoryStep> history_step_of_x_button(unsigned button);

// The script, run in a script world of its own in every frame, that reports each trusted
// mouseup of the page once its dispatch is over, through `post_function` (a JavaScript
// expression giving a function of one string): {"prevented": false}. Every mouseup, not only
// the history buttons': WebKitGTK hands the page those buttons' events with MouseEvent.button
// 0, so the page's report cannot name the button; the engine's release does.
std::string mouseup_report_script(std::string_view post_function);

// Reads one report of mouseup_report_script: whether the page cancelled the mouseup; nothing
// for a malformed report.
std::optional<bool> parse_mouseup_report(std::string_view json);

// Page first, as browsers do: a history button steps when it is released, unless the page
// cancelled that release's mouseup (preventDefault). The engine reports every button release
// of the web view to the window, and the page's mouseups follow in the same order (the engine
// dispatches them one at a time): the n-th report answers the n-th release. A new document
// starts the count afresh (a release with no document gets no mouseup). A report with no
// release waiting (a script's synthetic event is not reported at all) steps nowhere.
class HistoryButtons {
 public:
  // The engine reports a button release: a history button's step, or none for another button.
  void released(std::optional<HistoryStep> step);
  // The page's report of the oldest waiting release's mouseup: the step to take, if any.
  std::optional<HistoryStep> page_report(bool prevented);
  // A new document in the view.
  void new_document() { waiting_.clear(); }

 private:
  std::deque<std::optional<HistoryStep>> waiting_;
};

}  // namespace toolkit
