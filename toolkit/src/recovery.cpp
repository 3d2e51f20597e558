// Recovery from the loss of a window's page process: which address to load, or none.
#include "recovery.hpp"

#include <utility>

#include "toolkit/url.hpp"

namespace toolkit {

ProcessRecovery::ProcessRecovery(std::string start_url) : start_url_(std::move(start_url)) {}

RecoveryStep ProcessRecovery::process_ended(ProcessEnd how, std::string_view current, Clock::time_point now) {
  if (how == ProcessEnd::EndedOnPurpose) return {};
  const bool repeat = last_loss_ && now - *last_loss_ < kRepeatWindow;
  last_loss_ = now;
  // Each quick repeat goes one step further; a loss after a quiet spell starts over.
  if (!repeat) {
    next_ = RecoveryAction::ReloadCurrent;
  }
  // Reloading the shown page needs one: an address that parses. It is the address the engine
  // last committed, which the window's navigation rule let in.
  if (next_ == RecoveryAction::ReloadCurrent && (current.empty() || !Url::parse(current))) {
    next_ = RecoveryAction::LoadStart;
  }
  const RecoveryAction action = next_;
  switch (action) {
    case RecoveryAction::ReloadCurrent:
      next_ = RecoveryAction::LoadStart;
      return {action, std::string(current)};
    case RecoveryAction::LoadStart:
      next_ = RecoveryAction::GiveUp;
      return {action, start_url_};
    default:
      next_ = RecoveryAction::GiveUp;
      return {RecoveryAction::GiveUp, {}};
  }
}

}  // namespace toolkit
