#include "window/permissions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using toolkit::PermissionAnswer;
using toolkit::PermissionChoices;
using toolkit::PermissionKind;
using toolkit::PermissionQueue;
using enum toolkit::PermissionKind;

constexpr std::string_view kSvc = "https://svc.test";
constexpr std::string_view kOther = "https://other.test";

TEST(PermissionPrompt, SaysWhatTheSiteWantsToDo) {
  struct Case {
    std::vector<PermissionKind> kinds;
    std::string text;
  };
  const Case cases[] = {
      {{Notifications}, "svc.test wants to show notifications"},
      {{ClipboardRead}, "svc.test wants to see text and images copied to the clipboard"},
      {{Geolocation}, "svc.test wants to know your location"},
      {{Camera}, "svc.test wants to use your camera"},
      {{Microphone}, "svc.test wants to use your microphone"},
      {{Microphone, Camera}, "svc.test wants to use your camera and microphone"},
      {{ScreenCapture}, "svc.test wants to share your screen"},
      {{ScreenCapture, Microphone}, "svc.test wants to use your microphone and share your screen"},
      {{Camera, Microphone, ScreenCapture},
       "svc.test wants to use your camera and microphone and share your screen"},
      {{Geolocation, Camera, ScreenCapture},
       "svc.test wants to know your location, use your camera and share your screen"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::permission_prompt_text("https://svc.test:8443", c.kinds), c.text);
  // The notification prompt's text is the same as before.
  EXPECT_EQ(toolkit::permission_prompt_text(kSvc, std::vector{Notifications}),
            toolkit::notification_prompt_text(kSvc));
  EXPECT_EQ(toolkit::permission_prompt_text("not an origin", std::vector{Camera}), "");
  EXPECT_EQ(toolkit::permission_prompt_text("data:text/plain,x", std::vector{Camera}), "");
}

TEST(PermissionPrompt, OnlyAClipboardReadHoldsThePageUntilTheAnswer) {
  using Kinds = std::vector<PermissionKind>;
  const struct {
    Kinds kinds;
    bool holds;
  } cases[] = {
      {{ClipboardRead}, true},
      {{Notifications}, false},
      {{Geolocation}, false},
      {{Camera, Microphone}, false},
      {{ScreenCapture, Microphone}, false},
      {{Geolocation, ClipboardRead}, true},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkit::permission_holds_page(c.kinds), c.holds) << c.kinds.size() << " kinds";
  }
}

TEST(PermissionChoices, EveryKindAllowedAllowsAnyBlockedDeniesTheRestAsks) {
  PermissionChoices choices;
  choices.choose(kSvc, std::vector{Camera, Microphone}, true);
  choices.choose(kSvc, std::vector{Geolocation}, false);
  choices.choose(kOther, std::vector{ClipboardRead}, true);
  struct Case {
    std::string_view origin;
    std::vector<PermissionKind> kinds;
    PermissionAnswer answer;
  };
  const Case cases[] = {
      {kSvc, {Camera}, PermissionAnswer::Allow},
      {kSvc, {Camera, Microphone}, PermissionAnswer::Allow},
      {kSvc, {Camera, ScreenCapture}, PermissionAnswer::Ask},  // screen capture not yet asked
      {kSvc, {Geolocation}, PermissionAnswer::Deny},
      {kSvc, {Camera, Geolocation}, PermissionAnswer::Deny},   // one kind blocked
      {kSvc, {ClipboardRead}, PermissionAnswer::Ask},          // another site's choice
      {kOther, {ClipboardRead}, PermissionAnswer::Allow},
      {kOther, {Camera}, PermissionAnswer::Ask},
      {kSvc, {}, PermissionAnswer::Deny},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choices.answer(c.origin, c.kinds), c.answer) << c.origin << " " << c.kinds.size();
  }
  // A later choice replaces the earlier one.
  choices.choose(kSvc, std::vector{Geolocation}, true);
  EXPECT_EQ(choices.answer(kSvc, std::vector{Geolocation}), PermissionAnswer::Allow);
}

TEST(PermissionChoices, KeptAsJsonAndReadBackAndAnythingElseIsNoChoice) {
  PermissionChoices choices;
  choices.choose(kSvc, std::vector{Camera}, true);
  choices.choose(kSvc, std::vector{ScreenCapture}, false);
  const PermissionChoices back = PermissionChoices::from_json(choices.to_json());
  EXPECT_EQ(back.answer(kSvc, std::vector{Camera}), PermissionAnswer::Allow);
  EXPECT_EQ(back.answer(kSvc, std::vector{ScreenCapture}), PermissionAnswer::Deny);
  EXPECT_EQ(back.answer(kSvc, std::vector{Microphone}), PermissionAnswer::Ask);
  EXPECT_EQ(choices.to_json(), R"({"camera":{"allowed":["https://svc.test"],"blocked":[]},)"
                               R"("screen-capture":{"allowed":[],"blocked":["https://svc.test"]}})");
  for (std::string_view bad : {"", "[]", "null", "{\"camera\": 3}", "{\"camera\": {\"allowed\": \"x\"}}",
                               "{\"telepathy\": {\"allowed\": [\"https://svc.test\"]}}", "{not json"}) {
    const PermissionChoices read = PermissionChoices::from_json(bad);
    EXPECT_EQ(read.answer(kSvc, std::vector{Camera}), PermissionAnswer::Ask) << bad;
  }
  // In both lists: blocked, the safe side.
  const auto both = PermissionChoices::from_json(
      R"({"geolocation": {"allowed": ["https://svc.test"], "blocked": ["https://svc.test"]}})");
  EXPECT_EQ(both.answer(kSvc, std::vector{Geolocation}), PermissionAnswer::Deny);
}

TEST(PermissionQueue, OneQuestionAtATimeInOrderRepeatsAnsweredTogether) {
  PermissionQueue queue;
  EXPECT_EQ(queue.shown(), nullptr);
  EXPECT_TRUE(queue.add({1, std::string(kSvc), {Camera, Microphone}}));
  EXPECT_FALSE(queue.add({2, std::string(kSvc), {Geolocation}}));
  EXPECT_FALSE(queue.add({3, std::string(kSvc), {Camera}}));  // asked again, covered by 1
  EXPECT_FALSE(queue.add({4, std::string(kSvc), {Camera, ScreenCapture}}));
  ASSERT_NE(queue.shown(), nullptr);
  EXPECT_EQ(queue.shown()->id, 1u);
  EXPECT_EQ(queue.answered(), (std::vector<std::uint64_t>{1, 3}));
  ASSERT_NE(queue.shown(), nullptr);
  EXPECT_EQ(queue.shown()->id, 2u);
  EXPECT_EQ(queue.answered(), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(queue.shown()->id, 4u);
  EXPECT_TRUE(queue.add({5, std::string(kSvc), {Camera}}) == false);
  EXPECT_EQ(queue.clear(), (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(queue.shown(), nullptr);
  EXPECT_EQ(queue.answered(), (std::vector<std::uint64_t>{}));
  EXPECT_TRUE(queue.add({6, std::string(kSvc), {Notifications}}));
}

TEST(PermissionQueue, APageWaitsWhileItsClipboardQuestionIsShownOrBehindAnother) {
  PermissionQueue queue;
  EXPECT_FALSE(queue.page_waits());
  queue.add({1, std::string(kSvc), {Geolocation}});
  EXPECT_FALSE(queue.page_waits());
  queue.add({2, std::string(kSvc), {ClipboardRead}});
  EXPECT_TRUE(queue.page_waits());  // behind the question shown
  queue.add({3, std::string(kSvc), {Notifications}});
  queue.answered();
  EXPECT_TRUE(queue.page_waits());  // shown now
  queue.answered();
  EXPECT_FALSE(queue.page_waits());  // answered; the notifications' page goes on
  queue.add({4, std::string(kSvc), {ClipboardRead}});
  queue.clear();
  EXPECT_FALSE(queue.page_waits());
}

}  // namespace
