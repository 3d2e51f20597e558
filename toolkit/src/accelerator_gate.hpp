// Page-first accelerators: a key that matches a menu accelerator goes to the page first, and the
// accelerator runs only when the page leaves the key unhandled, or when the page does not answer
// in time. Plain C++, no GUI dependency; every backend feeds it the same way.
//
// How a backend uses it
// ---------------------
// The gate decides; the backend owns the native key events and the menu. One gate per window.
//
//  1. A key press arrives that matches one of the window's menu accelerators
//     (menu_uses_accelerator), while the web view has the keyboard focus. Do not run the accelerator. Call
//        AcceleratorGate::Ticket t = gate.pressed(accelerator_of_the_key, now);
//     keep whatever the backend needs to run the accelerator later under `t` (a copy of the
//     native event, the menu item), and let the key go on to the web view (the page).
//     Then arm a one-shot timer for gate.next_deadline().
//  2. The page answers. Two sources, whichever the engine offers:
//     - the engine itself says the page left this key event unhandled (WebKitGTK hands the very
//       event back to the window): gate.answer(t, AcceleratorGate::Answer::Unhandled);
//     - the page's key report (key_report_script below, run in every frame before the page's own
//       scripts) says, after the key's keydown dispatch is over, whether a handler cancelled it:
//       parse it with parse_key_report and call gate.answer(report.accelerator, verdict). The
//       report names the key, not the ticket: the gate gives it to the oldest pending press of
//       the same accelerator.
//     The answer comes back as an optional Decision for the backend to carry out:
//       Verdict::Run  -> run the accelerator now (as the menu item would when clicked);
//       Verdict::Drop -> the page handled the key; the menu does nothing.
//     No decision (nullopt) when the press was already decided (a late answer): do nothing more.
//  3. Time passes. When the timer fires, call gate.expire(now) and run every Decision it returns
//     (all are Verdict::Run: a page that does not answer within the deadline, for instance one
//     stuck in a script loop, does not get to swallow the key). Re-arm for next_deadline() while
//     it has a value.
//  4. A page stuck in a loop runs no script either: WebWindow::reload() asks page_stalled() and,
//     when it is true, reloads without the page's help (GTK ends the page's web process first).
//
// Which answer means what is the backend's to say, because engines differ:
//  - WebKitGTK hands an unhandled key back to the window (Unhandled) before the key report of the
//    same key arrives, so on GTK the report's arrival alone means Handled: the engine may have
//    handled the key without any page handler cancelling it (an editing key binding in a text
//    field), and only the engine knows that.
//  - An engine that never hands keys back (WebView2's accelerator-key event fires before the page
//    sees the key; let the key through to the page by leaving it unhandled there) has only the
//    report: report.prevented ? Handled : Unhandled.
//
// The gate keeps presses in the order they were made and decides each exactly once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/menu.hpp"

namespace toolkit {

class AcceleratorGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Ticket = std::uint64_t;

  // How long the page may take to answer before the accelerator runs anyway.
  static constexpr std::chrono::milliseconds default_deadline{200};

  enum class Answer { Handled, Unhandled };
  enum class Verdict { Run, Drop };
  struct Decision {
    Ticket ticket;
    Verdict verdict;
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  explicit AcceleratorGate(std::chrono::milliseconds deadline = default_deadline) : deadline_(deadline) {}

  // A key matching `accelerator` went to the page at `now`; its ticket (never 0).
  Ticket pressed(Accelerator accelerator, Clock::time_point now);

  // The page's answer for one press, by ticket or (for a key report) by accelerator.
  std::optional<Decision> answer(Ticket ticket, Answer answer);
  std::optional<Decision> answer(const Accelerator& accelerator, Answer answer);

  // The presses whose deadline has passed at `now`, oldest first, each to be run.
  std::vector<Decision> expire(Clock::time_point now);

  // When the oldest undecided press runs out of time; nullopt when none waits.
  std::optional<Clock::time_point> next_deadline() const;
  bool waiting(Ticket ticket) const;
  // True from a press running out of time until the page's next answer of any press: the page
  // is not answering, so a script asked of it now (a reload by script) would not run either.
  bool page_stalled() const { return stalled_; }
  // Forget every undecided press (the window is going away).
  void clear() { pending_.clear(); }

 private:
  struct Press {
    Ticket ticket;
    Accelerator accelerator;
    Clock::time_point deadline;
  };
  static Decision decide(Ticket ticket, Answer answer);

  std::chrono::milliseconds deadline_;
  Ticket last_ticket_ = 0;
  bool stalled_ = false;
  std::deque<Press> pending_;
};

// A key's name in the form menu accelerators use: an ASCII letter (upper-cased), a digit, "[" or
// "]" (the character the key types), or "F1".."F24"; nullopt for any other key. Backends name a
// native key by the character it types or its function-key name and pass it through this.
std::optional<std::string> accelerator_key_name(std::string_view key);

// Whether any item of `menu`, custom or predefined (with the menu facility's accelerator for its
// kind), has `accelerator`.
bool menu_uses_accelerator(const Menu& menu, const Accelerator& accelerator);

// What the page's key report says: which key, and whether a page handler cancelled it.
struct KeyReport {
  Accelerator accelerator;
  bool prevented = false;
  friend bool operator==(const KeyReport&, const KeyReport&) = default;
};

// Script for every frame, before the page's own scripts: for each trusted keydown with Ctrl, Alt
// or Meta held, once the event's dispatch is over, calls `post_function` (a script expression
// naming a function that takes one string, e.g. the engine's message handler's postMessage
// bound to it) with a JSON object {"key", "ctrl", "shift", "alt", "meta", "prevented"}.
// Its listener is the first capture listener on the window, so no page handler can stop it.
std::string key_report_script(std::string_view post_function);

// Reads one report of key_report_script. The key becomes an Accelerator key as the menu writes
// it (letters upper-case); a key the menu cannot name (e.g. "Enter", "F5") is an error, as is
// any malformed report.
std::expected<KeyReport, std::string> parse_key_report(std::string_view json);

}  // namespace toolkit
