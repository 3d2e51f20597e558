// What to do when the engine's process that renders a window's pages ends while the window
// still shows them: without it the window stays blank for good.
//
// The first loss reloads the page the window showed; a loss that follows the previous one
// within a short time (the page itself may be what brings the process down) loads the window's
// start address instead; a further quick loss gives up, so that a page or start address that
// always ends its process cannot keep the client reloading. A loss after a quiet spell starts
// over. Losses the client caused on purpose are not recovered from.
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

enum class RecoveryAction { ReloadCurrent, LoadStart, GiveUp, None };

struct RecoveryStep {
  RecoveryAction action = RecoveryAction::None;
  std::string url;  // the address to load for ReloadCurrent and LoadStart; empty otherwise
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

 private:
  std::string start_url_;
  std::optional<Clock::time_point> last_loss_;
  RecoveryAction next_ = RecoveryAction::ReloadCurrent;  // for the next quick repeat
};

}  // namespace toolkit
