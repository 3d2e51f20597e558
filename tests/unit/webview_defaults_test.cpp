/*
 * Tests the web view window's platform-neutral policy by feeding table cases to plain helpers,
 * with no engine or window created. The policy covers how page zoom steps, which keys and wheel
 * turns ask for it, and who carries out a zoom key given what the engine offers. It also covers
 * which spell-check languages follow from the locale names, and which origins may ask to show
 * notifications and how their answers are kept. Only two pieces hold state. The dictionary tracker
 * is fed editor reports in order. The notification choices are recorded, written out as JSON and
 * read back.
 */
#include "window/webview_defaults.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using toolkit::NavigationScope;
using toolkit::NotificationChoices;
using toolkit::ZoomAction;
using toolkit::ZoomKeyPress;

TEST(PageZoom, StepsThroughTheBrowserLevelsAndStopsAtTheEnds) {
  struct Case {
    double from;
    ZoomAction action;
    double to;
  };
  const Case cases[] = {
      {1.0, ZoomAction::In, 1.1},     {1.1, ZoomAction::In, 1.25},   {1.25, ZoomAction::In, 1.5},
      {2.5, ZoomAction::In, 3.0},     {3.0, ZoomAction::In, 3.0},    {1.0, ZoomAction::Out, 0.9},
      {0.9, ZoomAction::Out, 0.8},    {0.67, ZoomAction::Out, 0.5},  {0.5, ZoomAction::Out, 0.5},
      {0.75, ZoomAction::In, 0.8},    {2.0, ZoomAction::Reset, 1.0}, {0.5, ZoomAction::Reset, 1.0},
      // between two steps: the nearer step in the direction asked
      {1.05, ZoomAction::In, 1.1},    {1.05, ZoomAction::Out, 1.0},  {5.0, ZoomAction::Out, 3.0},
      {0.1, ZoomAction::In, 0.5},
      // a level read back from the engine a hair off a step counts as that step
      {1.0999999, ZoomAction::In, 1.25}, {0.9000001, ZoomAction::Out, 0.8},
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ allows a few units of rounding, so a step computed from whole percents
    // still matches a literal such as 1.1.
    EXPECT_DOUBLE_EQ(toolkit::next_zoom_level(c.from, c.action), c.to)
        << c.from << " action " << static_cast<int>(c.action);
  }
}

// kZoomSteps holds whole percents in ascending order. Walking In from the lowest must visit each
// one, and walking Out from the highest must visit each one again in reverse, with none skipped.
TEST(PageZoom, EveryStepIsReachedInAndOutInOrder) {
  std::vector<int> up{static_cast<int>(toolkit::kZoomSteps.front())};
  double level = toolkit::kZoomSteps.front() / 100.0;
  for (std::size_t i = 1; i < toolkit::kZoomSteps.size(); ++i) {
    level = toolkit::next_zoom_level(level, ZoomAction::In);
    // Adding 0.5 before the cast rounds to the nearest percent. A product such as 1.1 * 100.0 can
    // land a hair below the whole number, and truncating it would record one percent too few.
    up.push_back(static_cast<int>(level * 100.0 + 0.5));
  }
  EXPECT_EQ(up, std::vector<int>(toolkit::kZoomSteps.begin(), toolkit::kZoomSteps.end()));
  // The loop starts where the first loop ended, at the highest step. The test i-- > 0 runs i from
  // size minus 2 down to 0, so each Out is compared with the step just below.
  for (std::size_t i = toolkit::kZoomSteps.size() - 1; i-- > 0;) {
    level = toolkit::next_zoom_level(level, ZoomAction::Out);
    EXPECT_DOUBLE_EQ(level, toolkit::kZoomSteps[i] / 100.0);
  }
}

// ZoomKeyPress is filled by position. The character comes first, then ctrl, then, as the case
// comments show, shift, alt and super. Only Ctrl alone, with or without shift, zooms. The same key
// without Ctrl, or with Alt or Super added, gives no action.
TEST(PageZoom, KeysThatZoom) {
  struct Case {
    ZoomKeyPress key;
    std::optional<ZoomAction> action;
  };
  const Case cases[] = {
      {{U'=', true}, ZoomAction::In},
      {{U'+', true, true}, ZoomAction::In},  // Shift+= types "+"
      {{U'+', true}, ZoomAction::In},        // the keypad's +
      {{U'-', true}, ZoomAction::Out},
      {{U'0', true}, ZoomAction::Reset},
      {{U'=', false}, std::nullopt},  // typing, not zooming
      {{U'0', false}, std::nullopt},
      {{U'=', true, false, true}, std::nullopt},         // Ctrl+Alt
      {{U'-', true, false, false, true}, std::nullopt},  // Ctrl+Super
      {{U'9', true}, std::nullopt},
      {{U'r', true}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkit::zoom_action_of_key(c.key), c.action)
        << static_cast<unsigned>(c.key.character) << " ctrl " << c.key.ctrl << " alt " << c.key.alt;
  }
}

// Windows names a key by its virtual key: the zoom keys are the same keys there.
TEST(PageZoom, VirtualKeysThatZoom) {
  struct Case {
    unsigned virtual_key;
    std::optional<ZoomAction> action;
  };
  const Case cases[] = {
      {0xBB, ZoomAction::In},  {0x6B, ZoomAction::In},     {0xBD, ZoomAction::Out}, {0x6D, ZoomAction::Out},
      {0x30, ZoomAction::Reset}, {0x60, ZoomAction::Reset}, {0x39, std::nullopt},   {'R', std::nullopt},
      {0xBC, std::nullopt},  // the "," key
  };
  for (const auto& c : cases) {
    // The virtual key is first turned into a character and then goes through the same key rule as
    // other platforms. The zoom decision itself therefore lives in one place. A key that is not
    // for zoom, such as 'R', must map to a character that yields no action.
    const char32_t character = toolkit::zoom_character_of_virtual_key(c.virtual_key);
    EXPECT_EQ(toolkit::zoom_action_of_key({.character = character, .ctrl = true}), c.action) << c.virtual_key;
    // Without Ctrl, no virtual key zooms, whatever character it maps to.
    EXPECT_EQ(toolkit::zoom_action_of_key({.character = character, .ctrl = false}), std::nullopt) << c.virtual_key;
  }
}

// Zoom keys on every engine: its own zoom while its shortcuts are on; switched off, the key
// switched back on where the engine lets it be, else the client's own steps (never nothing).
TEST(PageZoom, ZoomKeysAreCarriedOutWhateverTheEngineOffers) {
  using toolkit::ZoomKeyHandler;
  // switched_off says whether the engine's own shortcut keys are turned off. per_key says whether
  // the engine can turn a single key back on. While the shortcuts are on, the engine zooms
  // regardless of per_key. Switched off, the key is re-enabled if the engine allows it, and
  // otherwise the client steps the zoom itself.
  struct Case {
    bool switched_off, per_key;
    ZoomKeyHandler handler;
  };
  const Case cases[] = {
      {false, false, ZoomKeyHandler::Engine},  // an engine older than the switch: its keys are on
      {false, true, ZoomKeyHandler::Engine},
      {true, true, ZoomKeyHandler::EngineForThisKey},
      {true, false, ZoomKeyHandler::Client},  // switched off, and no way to switch one back on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::zoom_key_handler(c.switched_off, c.per_key), c.handler) << c.switched_off << c.per_key;
  }
}

TEST(PageZoom, CtrlWithTheWheel) {
  // Only the first flag, Ctrl, with a vertical delta zooms. A negative delta zooms in and a
  // positive one zooms out, whatever its size. A zero delta, or either of the other two flags set,
  // gives no action.
  EXPECT_EQ(toolkit::zoom_action_of_wheel(true, false, false, -1.0), ZoomAction::In);
  EXPECT_EQ(toolkit::zoom_action_of_wheel(true, false, false, 0.25), ZoomAction::Out);
  EXPECT_EQ(toolkit::zoom_action_of_wheel(false, false, false, -1.0), std::nullopt);  // scrolls
  EXPECT_EQ(toolkit::zoom_action_of_wheel(true, false, false, 0.0), std::nullopt);    // sideways
  EXPECT_EQ(toolkit::zoom_action_of_wheel(true, true, false, -1.0), std::nullopt);
  EXPECT_EQ(toolkit::zoom_action_of_wheel(true, false, true, 1.0), std::nullopt);
}

// Encoding and modifier suffixes are stripped, so fr_FR.UTF-8@euro becomes fr_FR. C, POSIX, empty
// names and names that are not a language are dropped. Each region form is followed by its bare
// language, and repeats are removed while first order is kept. For example, pt_BR then en_GB gives
// pt_BR, pt, en_GB, en.
TEST(SpellChecking, LanguagesFromTheLocaleNamesInOrder) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"}, {"de_CH", "de"}},
      {{"fr_FR.UTF-8@euro", "fr_FR@euro", "fr_FR", "fr", "C"}, {"fr_FR", "fr"}},
      {{"pt_BR", "en_GB", "C"}, {"pt_BR", "pt", "en_GB", "en"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
      {{"", ".UTF-8", "Klingon_XX", "en_US"}, {"en_US", "en"}},  // nothing that is not a language
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkit::spelling_languages(c.names), c.languages) << testing::PrintToString(c.names);
  }
}

TEST(SpellChecking, DictionariesLoadOnceAtTheFirstEditableSelection) {
  // The engine's editor state reports in order (whether the selection is in editable content),
  // and the report at which the dictionaries load (-1: none).
  struct Case {
    // Each entry says whether the selection is in editable content. on_editor_state returns true
    // only on the report at which the dictionaries load.
    std::vector<bool> reports;
    int loads_at;
  };
  const Case cases[] = {
      {{}, -1},                                 // the page never reports: nothing loads
      {{false, false, false}, -1},              // never in an editable field
      {{true}, 0},                              // a field focused first
      {{false, false, true, false, true}, 2},   // the first field only, never again
      {{true, true, true}, 0},
  };
  for (const auto& c : cases) {
    toolkit::SpellingDictionaries dictionaries;
    int loaded_at = -1;
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      if (dictionaries.on_editor_state(c.reports[i])) {
        // A second true return would mean the dictionaries load twice. The load must happen once,
        // at the first true report, and every later report must return false.
        EXPECT_EQ(loaded_at, -1) << "loaded twice, at report " << i;
        loaded_at = static_cast<int>(i);
      }
    }
    EXPECT_EQ(loaded_at, c.loads_at) << testing::PrintToString(c.reports);
    EXPECT_EQ(dictionaries.loaded(), c.loads_at >= 0);
  }
}

TEST(Notifications, OnlyTheServiceMayAsk) {
  // The scope holds one scheme and host pair. An origin may ask only if its scheme and host match
  // exactly, with any port. A subdomain, a longer host that merely starts the same, http, the
  // opaque "null" and the empty string are all refused.
  const NavigationScope scope{{{"https", "app.example"}}};
  struct Case {
    const char* origin;
    bool may;
  };
  const Case cases[] = {
      {"https://app.example", true},
      {"https://app.example:8443", true},
      {"http://app.example", false},
      {"https://other.example", false},
      {"https://sub.app.example", false},
      {"https://app.example.evil", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkit::may_ask_for_notifications(scope, c.origin), c.may) << c.origin;
  }
  EXPECT_FALSE(toolkit::may_ask_for_notifications(NavigationScope{}, "https://app.example"))
      << "without a service no page may ask";
}

TEST(Notifications, PromptNamesTheHost) {
  // The prompt names the host alone, without scheme or port. An origin with no host, such as
  // "null", gives an empty text.
  EXPECT_EQ(toolkit::notification_prompt_text("https://localhost:8443"), "localhost wants to show notifications");
  EXPECT_EQ(toolkit::notification_prompt_text("https://app.example"), "app.example wants to show notifications");
  EXPECT_EQ(toolkit::notification_prompt_text("null"), "");
}

TEST(Notifications, ChoicesAreRememberedAndReadBack) {
  NotificationChoices choices;
  choices.choose("https://a.example", true);
  choices.choose("https://b.example", false);
  // A later choice replaces an earlier one for the same origin. a.example leaves allowed and is
  // appended after b.example in blocked, so order follows the latest choice.
  choices.choose("https://a.example", false);  // changed its mind
  choices.choose("https://c.example", true);
  const auto read = NotificationChoices::from_json(choices.to_json());
  EXPECT_EQ(read.allowed, std::vector<std::string>{"https://c.example"});
  EXPECT_EQ(read.blocked, (std::vector<std::string>{"https://b.example", "https://a.example"}));
}

TEST(Notifications, AnythingElseInTheFileIsNoChoice) {
  // Text that is not an object with array fields, including malformed JSON, reads as no choices
  // rather than an error.
  for (const char* text : {"", "[]", "{", "null", R"({"allowed": "https://a.example"})", "\x01\x02"}) {
    const auto read = NotificationChoices::from_json(text);
    EXPECT_TRUE(read.allowed.empty() && read.blocked.empty()) << text;
  }
  const auto mixed = NotificationChoices::from_json(
      R"({"allowed": ["https://a.example", 7, "https://b.example"], "blocked": ["https://b.example"]})");
  EXPECT_EQ(mixed.allowed, std::vector<std::string>{"https://a.example"});
  EXPECT_EQ(mixed.blocked, std::vector<std::string>{"https://b.example"});
}

}  // namespace
