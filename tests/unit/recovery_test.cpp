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
    case RecoveryAction::Quit: return "quit";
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

// The browser process takes the web view with it: each loss is a new web view with the same
// steps as a renderer's loss, in the same count of quick repeats; where those give up, the
// client ends (a window without a web view shows nothing), and only there.
TEST(ProcessRecovery, TheBrowserProcessGoneMakesANewWebViewThenEndsTheClient) {
  struct Event {
    int at_seconds;
    ProcessFailure failure;
    std::string current;
    RecoveryAction action;
    std::string url;
    bool new_web_view;
  };
  constexpr auto B = ProcessFailure::BrowserExited;
  constexpr auto R = ProcessFailure::PageRendererExited;
  constexpr auto Reload = RecoveryAction::ReloadCurrent;
  constexpr auto Start = RecoveryAction::LoadStart;
  constexpr auto Quit = RecoveryAction::Quit;
  constexpr auto GiveUp = RecoveryAction::GiveUp;
  const int window = static_cast<int>(ProcessRecovery::kRepeatWindow.count());
  const std::vector<std::pair<const char*, std::vector<Event>>> sequences = {
      {"exits every time: the page, the start address, then the end",
       {{0, B, kPage, Reload, kPage, true}, {3, B, kPage, Start, kStart, true}, {6, B, kStart, Quit, "", true}}},
      {"the address was lost with the web view: the start address",
       {{0, B, "", Start, kStart, true}, {1, B, "", Quit, "", true}}},
      {"a quiet spell between exits starts over",
       {{0, B, kPage, Reload, kPage, true}, {window + 1, B, kPage, Reload, kPage, true}}},
      {"renderer and browser losses count together",
       {{0, R, kPage, Reload, kPage, false}, {1, B, kPage, Start, kStart, true}, {2, B, kStart, Quit, "", true}}},
      {"a renderer lost after the browser's give-up leaves the window as it is",
       {{0, B, kPage, Reload, kPage, true}, {1, B, kPage, Start, kStart, true}, {2, R, kStart, GiveUp, "", false}}},
  };
  for (const auto& [name, events] : sequences) {
    SCOPED_TRACE(name);
    ProcessRecovery recovery(kStart);
    const auto t0 = ProcessRecovery::Clock::time_point{} + std::chrono::hours(1);
    recovery.process_failed(ProcessFailure::PageRendererUnresponsive, kPage, t0);
    for (const Event& e : events) {
      SCOPED_TRACE(testing::Message() << "at " << e.at_seconds << "s");
      const auto step = recovery.process_failed(e.failure, e.current, t0 + std::chrono::seconds(e.at_seconds));
      EXPECT_EQ(name_of(step.action), name_of(e.action));
      EXPECT_EQ(step.url, e.url);
      EXPECT_EQ(step.new_web_view, e.new_web_view);
      // a new web view, or a renderer that restarted, answers again
      EXPECT_FALSE(recovery.page_unresponsive());
    }
  }
}

TEST(ProcessRecovery, RemembersTheLastWebPageNotTheWindowsOwnDocuments) {
  ProcessRecovery recovery(kStart);
  EXPECT_EQ(recovery.last_page(), "");
  const std::pair<const char*, const char*> loads[] = {
      {kPage, kPage},
      {"about:blank", kPage},                                   // the error page's document
      {"data:text/html;charset=utf-8;base64,PGI+", kPage},      // a document made from a string
      {"not an address", kPage},
      {"http://intranet.example/help", "http://intranet.example/help"},
      {"https://app.quillmark.example/", "https://app.quillmark.example/"},
  };
  for (const auto& [loaded, remembered] : loads) {
    recovery.page_loaded(loaded);
    EXPECT_EQ(recovery.last_page(), remembered) << loaded;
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
