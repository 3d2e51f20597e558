// Page-first accelerators: a key that matches a menu accelerator goes to the page first, and the
// accelerator runs only when the engine says the page left that very press alone. Plain C++, no
// GUI dependency; every backend feeds it the same KeyPress and the same kinds of answers.
//
// The rules, and the engine fact each rests on
// --------------------------------------------
//  - No timer. A page that is merely slow (a keydown handler busy for 400 ms) is still answering;
//    its answer decides, however late. Running the accelerator on a guess would paste twice,
//    reload a page that cancelled Ctrl+R, or hide a window whose page kept Ctrl+H.
//  - A press runs its menu item when the engine says the page left it unhandled:
//      WebKitGTK: the engine hands the very key event back to the window (answer(seq, Unhandled));
//      WebView2:  the page's key report says the keydown was not cancelled once its dispatch was
//                 over (report(..., Unhandled)).
//    It is dropped when the page handled it: on WebKitGTK a key report arriving for a press the
//    engine did not hand back (the engine's own editing, e.g. undo in a text field, is handling
//    too, and only the engine knows it); on WebView2 a report that says "cancelled".
//  - Each press has its own sequence number. A report answers exactly one press: the oldest press
//    of the same accelerator that no report has answered yet (engines dispatch key events to the
//    page one at a time, in the order they were pressed). So two quick presses of one shortcut
//    get two answers, and the first press's late report never settles the second.
//  - Only the engine's own word that the page is unresponsive (WebKitGTK's
//    is-web-process-responsive turning false; WebView2's ProcessFailed of kind
//    RENDER_PROCESS_UNRESPONSIVE) lets a press run without the page's answer, and then only the
//    items a user needs to get out of a stuck page (runs_without_page: reload, close, quit, hide,
//    minimise). An edit item never runs without the page: it would act a second time when the
//    page wakes and handles the key. Reload on such a page ends the stuck page process on the
//    engine's unresponsive state, never on a key that went unanswered.
//  - Shortcuts match by key position as browsers do: the character the key types when it is an
//    accelerator key (a Latin letter, digit, bracket, function key), otherwise the key the US
//    layout has at that position (KeyboardEvent.code), so Ctrl+R under a Cyrillic layout (the key
//    types "к") is still Ctrl+R, and still goes to the page first.
//  - A key repeat (a held key) never runs a menu item; it goes on to the page as usual.
//
// What engines do not report, and the safe side taken
//  - WebKitGTK reports no "handled" for a key press; the key report stands in for it. A press
//    that the page never sees as a DOM event (no document, an engine dialog) gets no report and
//    waits: its item does not run. GTK 3 reports no key-repeat flag either.
//  - WebView2 never hands a key back: its accelerator-key event fires before the page sees the
//    key, so the page's report is the only answer. A frame's document posts its report to its
//    own frame object (ICoreWebView2Frame2), where the Windows glue hears it too; but the runtime
//    announces only the top document's own iframes (ICoreWebView2_4's FrameCreated), so a
//    shortcut typed inside a nested frame gets no answer, waits, and its item does not run.
//  - No engine says which document a key went to, so any document of the page, a hostile
//    frame's too, can post a report the key never caused. A report only settles a press that
//    waits (one the user made, of the same shortcut); it is never kept for a press to come. A
//    forged "not cancelled" can run the item of such a press although the document that had the
//    key cancelled it; a forged "cancelled" can drop it; neither runs anything the user did not
//    press.
//  - Neither engine says which press a DOM keydown belongs to; the in-order dispatch above is
//    what ties them.
//
// How a backend uses it (one gate per window)
//  1. A key press, while the web view has the keyboard focus: build a KeyPress, take
//     accelerator_of(press); if the menu uses it and the press is no repeat, call
//        Sequence s = gate.pressed(accelerator, runs_without_page(item));
//     keep what is needed to run the item under `s`, and let the key go on to the page. Then carry
//     out gate.without_page() (non-empty only while the engine says the page is unresponsive).
//  2. The engine's answer: answer(s, Unhandled) for a hand-back; report(accelerator, answer) for
//     the page's key report. Each returns the Decision to carry out, or nothing for a press that
//     is already decided.
//  3. The engine's responsiveness: engine_responsive(bool) returns the presses that now run.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/menu.hpp"

namespace toolkit {

// A key press as an engine delivers it, the same for every backend.
struct KeyPress {
  std::string code;       // the key's position, as KeyboardEvent.code names it: "KeyR", "BracketLeft", "F5"
  std::string character;  // what the active layout types, as KeyboardEvent.key: "r", "к", "F5"
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  bool repeat = false;  // the key is held and the system repeats it
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The key a shortcut is matched by, in the menu's form (see the top of this file): the character
// when accelerator_key_name names it, otherwise the US layout's key at `code`; nullopt if neither.
std::optional<std::string> accelerator_key_of(std::string_view code, std::string_view character);
std::optional<Accelerator> accelerator_of(const KeyPress& press);

// The KeyboardEvent.code of the key that types `character` on the US layout (letters either case,
// digits, "[" and "]", function keys by name), and the inverse (the unshifted character, letters
// upper-case, or the function key's name). nullopt for other keys.
std::optional<std::string> key_code_of_us_key(std::string_view character);
std::optional<std::string> us_key_of_key_code(std::string_view code);

// A menu item, as a key binding names it: a custom item's id or a predefined kind.
using MenuItemRef = std::variant<std::string, PredefinedKind>;

// Whether a press of the item's shortcut may run without the page's answer once the engine says
// the page is unresponsive: the ways out of a stuck page (reload, close, quit, hide, minimise).
// "reload" is the custom item whose handler calls WebWindow::reload().
bool runs_without_page(const MenuItemRef& item);

class AcceleratorGate {
 public:
  using Sequence = std::uint64_t;

  enum class Answer { Handled, Unhandled };
  enum class Verdict { Run, Drop };
  struct Decision {
    Sequence sequence;
    Verdict verdict;
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  // A press of `accelerator` went to the page; its sequence number (never 0, always growing).
  Sequence pressed(Accelerator accelerator, bool may_run_without_page);
  // The engine's answer for one press.
  std::optional<Decision> answer(Sequence sequence, Answer answer);
  // A page's key report: answers the oldest press of its accelerator that no report has answered.
  std::optional<Decision> report(const Accelerator& accelerator, Answer answer);
  // The engine says whether the page responds; returns the presses that now run without it.
  std::vector<Decision> engine_responsive(bool responsive);
  // While the engine says the page is unresponsive: the waiting presses that may run without it.
  std::vector<Decision> without_page();
  bool page_unresponsive() const { return unresponsive_; }

  bool waiting(Sequence sequence) const;
  // Forget every press (the window is going away).
  void clear();

  // Presses remembered for their report after they were decided, and undecided presses kept
  // (a bound on memory, not a timer: the oldest beyond it are forgotten and never run).
  static constexpr std::size_t reports_kept = 64;

 private:
  struct Press {
    Sequence sequence;
    Accelerator accelerator;
    bool may_run_without_page;
  };
  static Decision decide(Sequence sequence, Answer answer);

  Sequence last_ = 0;
  bool unresponsive_ = false;
  std::deque<Press> pending_;    // undecided, in press order
  std::deque<Press> unreported_; // no report yet, in press order (decided or not)
};

// An ASCII letter (upper-cased), a digit, "[" or "]", or "F1".."F24"; nullopt for any other key.
std::optional<std::string> accelerator_key_name(std::string_view key);

// Whether any item of `menu`, custom or predefined (with the menu facility's accelerator for its
// kind), has `accelerator`; and the first such item.
bool menu_uses_accelerator(const Menu& menu, const Accelerator& accelerator);
std::optional<MenuItemRef> menu_item_of_accelerator(const Menu& menu, const Accelerator& accelerator);

// What the page's key report says.
struct KeyReport {
  KeyPress press;
  Accelerator accelerator;  // accelerator_of(press)
  bool prevented = false;
  friend bool operator==(const KeyReport&, const KeyReport&) = default;
};

// Script for every frame, before the page's own scripts: for each trusted keydown with Ctrl, Alt
// or Meta held, and of each function key, once the event's dispatch is over, calls
// `post_function` (a script expression naming a function that takes one string) with a JSON
// object {"key", "code", "ctrl", "shift", "alt", "meta", "repeat", "prevented"}.
// Its listener is the first capture listener on the window, so no page handler can stop it.
std::string key_report_script(std::string_view post_function);

// Reads one report of key_report_script. A key that names no accelerator key either by its
// character or by its position is an error, as is any malformed report. "code" and "repeat" may
// be missing (an older report): then the character alone names the key and it is no repeat.
std::expected<KeyReport, std::string> parse_key_report(std::string_view json);

}  // namespace toolkit
