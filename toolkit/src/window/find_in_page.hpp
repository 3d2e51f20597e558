// Find in page and the mouse's history buttons, as browsers give them: the rules a backend
// feeds with the keys, buttons and counts its engine reports. Plain C++, no GUI dependency.
#pragma once

#include <cstdint>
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

// The pointer buttons as the DOM numbers them (MouseEvent.button): 3 is the back button, 4 the
// forward button; the others step nowhere.
std::optional<HistoryStep> history_step_of_dom_button(int button);

// The X server's pointer buttons: 8 is the back button, 9 the forward button.
std::optional<HistoryStep> history_step_of_x_button(unsigned button);

// Page first, as browsers do: the step runs when the button is released, unless the page
// cancelled that release (preventDefault on mouseup). The engine's report of the release and
// the page's report of its mouseup are paired; a page's report without a release the engine
// reported (a synthetic event) runs nothing.
// The script, run in a script world of its own in every frame, that reports the page's mouseup of
// a history button once its dispatch is over, through `post_function` (a JavaScript expression
// giving a function of one string): {"button": 3, "prevented": false}.
std::string history_button_report_script(std::string_view post_function);

struct HistoryButtonReport {
  HistoryStep step;
  bool prevented;
};

// Reads one report of history_button_report_script; nothing for a malformed one or another button.
std::optional<HistoryButtonReport> parse_history_button_report(std::string_view json);

class HistoryButtons {
 public:
  // The engine reports the release of a history button.
  void released(HistoryStep step);
  // The page's report of the release's mouseup: the step to take, if any.
  std::optional<HistoryStep> page_report(HistoryStep step, bool cancelled);

 private:
  std::optional<HistoryStep> pending_;
};

}  // namespace toolkit
