// What to do when the engine's process that renders a window's pages ends while the window
// still shows them: without it the window stays blank for good.
//
// The first loss reloads the page the window showed; a loss that follows the previous one
// within a short time (the page itself may be what brings the process down) loads the window's
// start address instead; a further quick loss gives up, so that a page or start address that
// always ends its process cannot keep the client reloading. A loss after a quiet spell starts
// over. Losses the client caused on purpose are not recovered from.
//
// The engine's browser process going takes the whole web view with it (the engine closes it):
// the window makes a new web view and loads in it what the same steps say, and where they give
// up, nothing is left to show and the client ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

// How the process ended, as far as recovery cares.
enum class ProcessEnd {
  Crashed,        // ended abnormally (a fault, killed by a signal, ...)
  OutOfMemory,    // ended by the engine for exceeding its memory limit
  EndedOnPurpose  // ended on the client's own request
};

// GiveUp leaves the window as it is; Quit ends the client (a window without a web view has
// nothing to show).
enum class RecoveryAction { ReloadCurrent, LoadStart, GiveUp, Quit, None };

// Which of the engine's processes failed, and how, as the engine reports it. Each backend maps
// its engine's report onto these; the answer to each is the table in recovery.cpp.
enum class ProcessFailure {
  BrowserExited,             // the engine's main process: the engine closes the web view
  PageRendererExited,        // the process rendering the top document (and its frames)
  PageRendererUnresponsive,  // that process is busy and has input waiting; reported again and
                             // again while it stays so
  FrameRendererExited,       // a process rendering only some frames: the top document stays
  HelperExited,              // a GPU, utility, sandbox or plug-in process: the engine starts
                             // another by itself
  UnknownExited              // a process the engine names no kind for
};

// What a window does about a failure.
enum class FailureResponse {
  NewWebView,        // the web view is closed: the window makes a new one, and the
                     // ProcessRecovery steps decide what to load in it
  RecoverPage,       // the page is lost: the ProcessRecovery steps decide what to load
  NoteUnresponsive,  // not a loss: the page is noted as unresponsive until it answers again
  KeepPage           // the page stays as it is (the engine shows its own placeholder in the
                     // frames concerned, or restarts the process by itself)
};

FailureResponse response_to(ProcessFailure failure);

struct RecoveryStep {
  RecoveryAction action = RecoveryAction::None;
  std::string url;  // the address to load for ReloadCurrent and LoadStart; empty otherwise
  bool new_web_view = false;  // the old web view is closed: load `url` in a new one
};

class ProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A loss within this time of the previous one counts as a repeat.
  static constexpr std::chrono::seconds kRepeatWindow{30};

  explicit ProcessRecovery(std::string start_url);

  // The process ended at `now` while the window's last committed page was `current` (empty
  // when nothing had been committed). Returns what to load.
  RecoveryStep process_ended(ProcessEnd how, std::string_view current, Clock::time_point now);

  // The engine reported `failure` at `now`: the step for a lost page (by response_to), no
  // step (None) for the others; an unresponsive page is noted. A lost browser process counts
  // as a loss of the page in the same sequence of quick repeats, with a new web view for
  // each step, and Quit where the steps give up.
  RecoveryStep process_failed(ProcessFailure failure, std::string_view current, Clock::time_point now);

  // The page is known to answer again: a new document was committed, or the page posted a
  // message (its script runs). The engine reports no end of unresponsiveness of its own.
  void page_answered() { unresponsive_ = false; }
  // The window's web view loaded `address`. Only a web page (http or https) counts as the
  // page to bring back: the documents the window makes from strings (its error page) and
  // about: pages are not.
  void page_loaded(std::string_view address);
  // The web page the window loaded last; empty before the first.
  const std::string& last_page() const { return last_page_; }
  // Whether the engine reported the page unresponsive since it last answered; for rules that
  // must not wait on a page that cannot answer (keys it would see first, for instance).
  bool page_unresponsive() const { return unresponsive_; }

 private:
  std::string start_url_;
  std::string last_page_;
  std::optional<Clock::time_point> last_loss_;
  RecoveryAction next_ = RecoveryAction::ReloadCurrent;  // for the next quick repeat
  bool unresponsive_ = false;
};

}  // namespace toolkit
