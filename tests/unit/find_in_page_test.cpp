#include "window/find_in_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using toolkit::FindAction;
using toolkit::FindState;
using toolkit::HistoryStep;
using toolkit::KeyPress;

KeyPress key(std::string code, std::string character, bool ctrl = false, bool shift = false, bool alt = false) {
  return KeyPress{.code = std::move(code), .character = std::move(character), .ctrl = ctrl, .shift = shift,
                  .alt = alt, .meta = false, .repeat = false};
}

TEST(FindKeys, InThePage) {
  struct Case {
    KeyPress key;
    bool bar_open;
    std::optional<FindAction> action;
  };
  const Case cases[] = {
      {key("KeyF", "f", true), false, FindAction::Open},
      {key("KeyF", "f", true), true, FindAction::Open},
      {key("KeyA", "\u0430", true), false, std::nullopt},   // Cyrillic layout, another key
      {key("KeyF", "\u0430", true), false, FindAction::Open},  // the F key under a Cyrillic layout
      {key("", "f", true), false, FindAction::Open},           // a layout with no Latin code known
      {key("KeyF", "F", true, true), false, std::nullopt},     // Ctrl+Shift+F is not find
      {key("KeyF", "f", true, false, true), false, std::nullopt},
      {key("KeyF", "f"), false, std::nullopt},
      {key("F3", "F3"), true, FindAction::Next},
      {key("F3", "F3", false, true), true, FindAction::Previous},
      {key("F3", "F3"), false, std::nullopt},  // F3 with no bar: the page's
      {key("F3", "F3", true), true, std::nullopt},
      {key("Escape", "Escape"), true, std::nullopt},  // Escape in the page stays the page's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::find_action_in_page(c.key, c.bar_open), c.action)
        << c.key.code << " " << c.key.character << " ctrl=" << c.key.ctrl << " shift=" << c.key.shift
        << " open=" << c.bar_open;
  }
}

TEST(FindKeys, InTheBar) {
  struct Case {
    KeyPress key;
    std::optional<FindAction> action;
  };
  const Case cases[] = {
      {key("Enter", "Enter"), FindAction::Next},
      {key("NumpadEnter", "Enter"), FindAction::Next},
      {key("Enter", "Enter", false, true), FindAction::Previous},
      {key("F3", "F3"), FindAction::Next},
      {key("F3", "F3", false, true), FindAction::Previous},
      {key("Escape", "Escape"), FindAction::Close},
      {key("Escape", "Escape", false, true), std::nullopt},
      {key("KeyF", "f", true), FindAction::Open},
      {key("KeyF", "f"), std::nullopt},  // typing an f
      {key("Enter", "Enter", true), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::find_action_in_bar(c.key), c.action) << c.key.code << " shift=" << c.key.shift;
  }
}

TEST(FindKeys, TheRuntimesOwnFindKeysOnWindows) {
  EXPECT_TRUE(toolkit::is_find_virtual_key('F', true, false, false));
  EXPECT_TRUE(toolkit::is_find_virtual_key(0x72, false, false, false));  // F3
  EXPECT_TRUE(toolkit::is_find_virtual_key(0x72, false, true, false));   // Shift+F3
  EXPECT_FALSE(toolkit::is_find_virtual_key('F', false, false, false));
  EXPECT_FALSE(toolkit::is_find_virtual_key('F', true, true, false));
  EXPECT_FALSE(toolkit::is_find_virtual_key('F', true, false, true));
  EXPECT_FALSE(toolkit::is_find_virtual_key('G', true, false, false));
  EXPECT_FALSE(toolkit::is_find_virtual_key(0x73, false, false, false));  // F4
}

TEST(FindState, CountsStepsAndWrapsAtBothEnds) {
  FindState find;
  EXPECT_EQ(find.status(), "");
  find.search("fox");
  EXPECT_EQ(find.status(), "") << "no answer from the engine yet";
  find.found(3, false);
  EXPECT_EQ(find.status(), "1 of 3");
  find.next();
  find.found(3, false);  // the engine reports the count again after each step
  EXPECT_EQ(find.status(), "2 of 3");
  find.next();
  EXPECT_EQ(find.status(), "3 of 3");
  find.next();
  EXPECT_EQ(find.status(), "1 of 3");
  find.previous();
  EXPECT_EQ(find.status(), "3 of 3");
  find.previous();
  EXPECT_EQ(find.status(), "2 of 3");

  find.search("foxes");
  find.not_found();
  EXPECT_EQ(find.status(), "No matches");
  find.next();
  find.previous();
  EXPECT_EQ(find.status(), "No matches");

  find.search("");
  EXPECT_EQ(find.status(), "");
}

TEST(FindState, MoreMatchesThanCountedShowAsAPlus) {
  FindState find;
  find.search("e");
  find.found(toolkit::kMaxFindMatches, true);
  EXPECT_EQ(find.status(), "1 of 1000+");
  find.previous();  // back from the first: the last match, whose place is not known
  EXPECT_EQ(find.status(), "1000+ matches");
  find.previous();
  EXPECT_EQ(find.status(), "1000+ matches");
  find.next();
  find.next();  // from the last match on to the first
  EXPECT_EQ(find.status(), "1 of 1000+");
  for (int i = 0; i < 1000; ++i) find.next();
  EXPECT_EQ(find.status(), "1001 of 1000+") << "no wrap at the counted end when there are more";
}

TEST(HistoryButtons, ButtonsAndReports) {
  EXPECT_EQ(toolkit::history_step_of_x_button(8), HistoryStep::Back);
  EXPECT_EQ(toolkit::history_step_of_x_button(9), HistoryStep::Forward);
  for (unsigned b : {1u, 2u, 3u, 4u, 5u, 10u}) EXPECT_EQ(toolkit::history_step_of_x_button(b), std::nullopt) << b;

  EXPECT_EQ(toolkit::parse_mouseup_report(R"({"prevented":false})"), false);
  EXPECT_EQ(toolkit::parse_mouseup_report(R"({"prevented":true})"), true);
  for (const char* bad : {"", "[]", "{}", R"({"prevented":1})", R"({"prevented":"false"})"}) {
    EXPECT_EQ(toolkit::parse_mouseup_report(bad), std::nullopt) << bad;
  }
}

TEST(HistoryButtons, EachReportAnswersItsOwnReleaseInOrder) {
  toolkit::HistoryButtons buttons;
  EXPECT_EQ(buttons.page_report(false), std::nullopt) << "a report with no release steps nowhere";

  buttons.released(HistoryStep::Back);
  EXPECT_EQ(buttons.page_report(false), HistoryStep::Back);
  EXPECT_EQ(buttons.page_report(false), std::nullopt) << "one release, one step";

  buttons.released(HistoryStep::Forward);
  EXPECT_EQ(buttons.page_report(true), std::nullopt) << "the page cancelled its mouseup";

  // a main-button release, then the back button, answered in that order: the page cancelling
  // the first mouseup keeps the main button's, not the back button's
  buttons.released(std::nullopt);
  buttons.released(HistoryStep::Back);
  EXPECT_EQ(buttons.page_report(true), std::nullopt);
  EXPECT_EQ(buttons.page_report(false), HistoryStep::Back);

  // a release that got no mouseup (no document) does not shift the next document's answers
  buttons.released(HistoryStep::Forward);
  buttons.new_document();
  buttons.released(std::nullopt);
  EXPECT_EQ(buttons.page_report(false), std::nullopt);
}

}  // namespace
