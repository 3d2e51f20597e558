// Recovery from the loss of a window's page process: which address to load, or none.
#include "window/recovery.hpp"

#include <array>
#include <utility>

#include "toolkit/url.hpp"

namespace toolkit {

namespace {

struct FailureRule {
  ProcessFailure failure;
  FailureResponse response;
};

// Only the loss of the top document's renderer takes the page with it. A frame's renderer
// leaves the top document in place; the engine restarts its helpers itself; an unresponsive
// renderer may answer again, and reloading it would throw away what the user typed. A process
// of no named kind is not the page's renderer (that loss has its own kind): the page stays.
// The browser process takes every web view with it: new ones are made.
constexpr std::array<FailureRule, 6> kFailureRules{{
    {ProcessFailure::BrowserExited, FailureResponse::NewWebView},
    {ProcessFailure::PageRendererExited, FailureResponse::RecoverPage},
    {ProcessFailure::PageRendererUnresponsive, FailureResponse::NoteUnresponsive},
    {ProcessFailure::FrameRendererExited, FailureResponse::KeepPage},
    {ProcessFailure::HelperExited, FailureResponse::KeepPage},
    {ProcessFailure::UnknownExited, FailureResponse::KeepPage},
}};

}  // namespace

FailureResponse response_to(ProcessFailure failure) {
  for (const FailureRule& rule : kFailureRules) {
    if (rule.failure == failure) return rule.response;
  }
  return FailureResponse::KeepPage;
}

RecoveryStep ProcessRecovery::process_failed(ProcessFailure failure, std::string_view current,
                                             Clock::time_point now) {
  switch (response_to(failure)) {
    case FailureResponse::RecoverPage:
      // A new renderer shows the engine's error page: the page answers again once reloaded.
      unresponsive_ = false;
      return process_ended(ProcessEnd::Crashed, current, now);
    case FailureResponse::NewWebView: {
      // The new web view's page has not been asked anything yet.
      unresponsive_ = false;
      RecoveryStep step = process_ended(ProcessEnd::Crashed, current, now);
      step.new_web_view = true;
      if (step.action == RecoveryAction::GiveUp) step.action = RecoveryAction::Quit;
      return step;
    }
    case FailureResponse::NoteUnresponsive:
      unresponsive_ = true;
      return {};
    case FailureResponse::KeepPage:
      return {};
  }
  return {};
}

ProcessRecovery::ProcessRecovery(std::string start_url) : start_url_(std::move(start_url)) {}

void ProcessRecovery::page_loaded(std::string_view address) {
  auto url = Url::parse(address);
  if (!url || (url->protocol() != "https:" && url->protocol() != "http:")) return;
  last_page_ = std::string(address);
}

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
