// Recovery from the loss of a window's page process: reload, then the start address, then
// give up, for losses in quick succession; start over after a quiet spell.
#include "window/recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using toolkit::ProcessEnd;
using toolkit::ProcessFailure;
using toolkit::ProcessRecovery;
using toolkit::RecoveryAction;

constexpr const char* kStart = "https://app.quillmark.example/desktop/start";
constexpr const char* kPage = "https://app.quillmark.example/orders?id=7#line-2";

struct Loss {
  int at_seconds;  // since the first
  ProcessEnd how;
  std::string current;
  RecoveryAction action;
  std::string url;
};

struct Sequence {
  const char* name;
  std::vector<Loss> losses;
};

std::string name_of(RecoveryAction a) {
  switch (a) {
    case RecoveryAction::ReloadCurrent: return "reload current";
    case RecoveryAction::LoadStart: return "load start";
    case RecoveryAction::GiveUp: return "give up";
    case RecoveryAction::None: return "none";
  }
  return "?";
}

TEST(ProcessRecovery, EscalatesOnQuickRepeatsAndStartsOverAfterAQuietSpell) {
  constexpr auto C = ProcessEnd::Crashed;
  constexpr auto M = ProcessEnd::OutOfMemory;
  constexpr auto P = ProcessEnd::EndedOnPurpose;
  constexpr auto Reload = RecoveryAction::ReloadCurrent;
  constexpr auto Start = RecoveryAction::LoadStart;
  constexpr auto GiveUp = RecoveryAction::GiveUp;
  constexpr auto None = RecoveryAction::None;
  const int window = static_cast<int>(ProcessRecovery::kRepeatWindow.count());
  const Sequence sequences[] = {
      {"one loss reloads the page shown", {{0, C, kPage, Reload, kPage}}},
      {"a memory limit is recovered from too", {{0, M, kPage, Reload, kPage}}},
      {"quick repeats: reload, start, give up, and stay given up",
       {{0, C, kPage, Reload, kPage},
        {2, C, kPage, Start, kStart},
        {4, C, kStart, GiveUp, ""},
        {6, C, kStart, GiveUp, ""}}},
      {"a repeat just inside the window escalates, one at its end starts over",
       {{0, C, kPage, Reload, kPage},
        {window - 1, C, kPage, Start, kStart},
        {2 * window - 1, C, kStart, Reload, kStart}}},
      {"a quiet spell after giving up starts over",
       {{0, C, kPage, Reload, kPage},
        {1, C, kPage, Start, kStart},
        {2, C, kStart, GiveUp, ""},
        {2 + window, C, kPage, Reload, kPage}}},
      {"nothing shown yet: the start address, then give up",
       {{0, C, "", Start, kStart}, {1, C, "", GiveUp, ""}}},
      {"an address that does not parse is not reloaded",
       {{0, C, "not an address", Start, kStart}, {100, C, "https://", Start, kStart}}},
      {"an end on purpose is left alone and does not count",
       {{0, P, kPage, None, ""}, {1, C, kPage, Reload, kPage}, {2, P, kPage, None, ""},
        {3, C, kPage, Start, kStart}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    ProcessRecovery recovery(kStart);
    const auto t0 = ProcessRecovery::Clock::time_point{} + std::chrono::hours(1);
    for (const Loss& loss : s.losses) {
      SCOPED_TRACE(testing::Message() << "loss at " << loss.at_seconds << "s");
      const auto step = recovery.process_ended(loss.how, loss.current, t0 + std::chrono::seconds(loss.at_seconds));
      EXPECT_EQ(name_of(step.action), name_of(loss.action));
      EXPECT_EQ(step.url, loss.url);
    }
  }
}

// Only the loss of the top document's renderer costs the page; the other failures the engine
// reports leave it where it is, and do not count towards the quick repeats either.
TEST(ProcessRecovery, OnlyTheTopDocumentsRendererLossReloads) {
  struct Event {
    ProcessFailure failure;
    RecoveryAction action;  // what the window loads
    bool unresponsive;      // the page noted unresponsive afterwards
  };
  constexpr auto Reload = RecoveryAction::ReloadCurrent;
  constexpr auto Start = RecoveryAction::LoadStart;
  constexpr auto None = RecoveryAction::None;
  const std::vector<Event> events = {
      // a busy page is reported again and again: never a loss
      {ProcessFailure::PageRendererUnresponsive, None, true},
      {ProcessFailure::PageRendererUnresponsive, None, true},
      {ProcessFailure::PageRendererUnresponsive, None, true},
      // a third party's frame, the GPU, a utility process, a process of no named kind
      {ProcessFailure::FrameRendererExited, None, true},
      {ProcessFailure::HelperExited, None, true},
      {ProcessFailure::UnknownExited, None, true},
      // the browser process: the window's business, not a reload
      {ProcessFailure::BrowserExited, None, true},
      // the page's own renderer: the first loss of the sequence reloads, the next loads start
      {ProcessFailure::PageRendererExited, Reload, false},
      {ProcessFailure::FrameRendererExited, None, false},
      {ProcessFailure::PageRendererExited, Start, false},
  };
  ProcessRecovery recovery(kStart);
  EXPECT_FALSE(recovery.page_unresponsive());
  const auto t0 = ProcessRecovery::Clock::time_point{} + std::chrono::hours(1);
  int second = 0;
  for (const Event& e : events) {
    SCOPED_TRACE(testing::Message() << "event " << second);
    const auto step = recovery.process_failed(e.failure, kPage, t0 + std::chrono::seconds(second++));
    EXPECT_EQ(name_of(step.action), name_of(e.action));
    EXPECT_EQ(recovery.page_unresponsive(), e.unresponsive);
  }
}

TEST(ProcessRecovery, AnUnresponsivePageIsNotedUntilItAnswers) {
  ProcessRecovery recovery(kStart);
  const auto now = ProcessRecovery::Clock::time_point{} + std::chrono::hours(1);
  recovery.process_failed(ProcessFailure::PageRendererUnresponsive, kPage, now);
  EXPECT_TRUE(recovery.page_unresponsive());
  recovery.page_answered();
  EXPECT_FALSE(recovery.page_unresponsive());
}

}  // namespace
