// Page-first accelerators: the order of presses, answers and deadlines, and the page's key report.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "menu/accelerator_gate.hpp"

namespace {

using toolkit::Accelerator;
using toolkit::AcceleratorGate;
using toolkit::KeyReport;
using Answer = AcceleratorGate::Answer;
using Verdict = AcceleratorGate::Verdict;

Accelerator ctrl(std::string key, bool shift = false) {
  return Accelerator{.ctrl = true, .shift = shift, .alt = false, .super = false, .key = std::move(key)};
}

// One step of a scenario. Presses are named so that expected decisions can refer to them;
// `escape` says whether the item is one that may run without the page.
struct Press { std::string name; Accelerator accelerator; bool escape = false; };
struct Hand { std::string name; Answer answer; };          // the engine's answer for one press
struct Report { Accelerator accelerator; Answer answer; };  // a page's key report
struct Engine { bool responsive; };                          // the engine's responsiveness
using Step = std::variant<Press, Hand, Report, Engine>;

// What a step decided: press name and verdict, in order.
struct Decided {
  std::string name;
  Verdict verdict;
  friend bool operator==(const Decided&, const Decided&) = default;
};

struct Scenario {
  std::string_view what;
  std::vector<Step> steps;
  std::vector<std::vector<Decided>> decided;  // one list per step
};

std::string verdict_name(Verdict v) { return v == Verdict::Run ? "run" : "drop"; }

std::string describe(const std::vector<Decided>& list) {
  std::string out = "[";
  for (const auto& d : list) out += " " + d.name + ":" + verdict_name(d.verdict);
  return out + " ]";
}

TEST(AcceleratorGate, DecidesEachPressOnceOnWhatTheEngineReports) {
  const Scenario scenarios[] = {
      {"the engine hands the key back: run at once",
       {Press{"r", ctrl("R"), true}, Hand{"r", Answer::Unhandled}, Report{ctrl("R"), Answer::Handled}},
       {{}, {{"r", Verdict::Run}}, {}}},
      {"the page handles the key: dropped",
       {Press{"z", ctrl("Z")}, Report{ctrl("Z"), Answer::Handled}, Hand{"z", Answer::Unhandled}},
       {{}, {{"z", Verdict::Drop}}, {}}},
      {"a slow page that cancels the key: nothing runs before or after its late answer",
       {Press{"v", ctrl("V")}, Press{"h", ctrl("H"), true}, Report{ctrl("V"), Answer::Handled},
        Report{ctrl("H"), Answer::Handled}},
       {{}, {}, {{"v", Verdict::Drop}}, {{"h", Verdict::Drop}}}},
      {"two quick presses of one shortcut: each answered by its own report, both run",
       {Press{"r1", ctrl("R"), true}, Press{"r2", ctrl("R"), true}, Report{ctrl("R"), Answer::Unhandled},
        Report{ctrl("R"), Answer::Unhandled}},
       {{}, {}, {{"r1", Verdict::Run}}, {{"r2", Verdict::Run}}}},
      {"two quick presses, the engine hands both back: the first press's late report settles nothing",
       {Press{"b1", ctrl("[")}, Press{"b2", ctrl("[")}, Hand{"b1", Answer::Unhandled},
        Report{ctrl("["), Answer::Handled}, Hand{"b2", Answer::Unhandled}, Report{ctrl("["), Answer::Handled}},
       {{}, {}, {{"b1", Verdict::Run}}, {}, {{"b2", Verdict::Run}}, {}}},
      {"reports of one shortcut answer its presses in order, other shortcuts wait",
       {Press{"z1", ctrl("Z")}, Press{"r", ctrl("R"), true}, Press{"z2", ctrl("Z")},
        Report{ctrl("Z"), Answer::Handled}, Report{ctrl("Z"), Answer::Unhandled}},
       {{}, {}, {}, {{"z1", Verdict::Drop}}, {{"z2", Verdict::Run}}}},
      {"a report of a key nobody pressed decides nothing",
       {Press{"h", ctrl("H", true)}, Report{ctrl("H"), Answer::Unhandled}, Report{ctrl("B"), Answer::Handled}},
       {{}, {}, {}}},
      // Any document of the page, a frame's too, can post a report the user's key never caused.
      {"a report ahead of any press is not kept: the press after it waits for its own answer",
       {Report{ctrl("R"), Answer::Unhandled}, Press{"r", ctrl("R"), true}, Report{ctrl("R"), Answer::Handled}},
       {{}, {}, {{"r", Verdict::Drop}}}},
      {"a forged 'cancelled' drops the waiting press of its shortcut; the true report then settles nothing",
       {Press{"r", ctrl("R"), true}, Report{ctrl("R"), Answer::Handled}, Report{ctrl("R"), Answer::Unhandled}},
       {{}, {{"r", Verdict::Drop}}, {}}},
      {"forged reports of every answer run nothing while no press waits",
       {Report{ctrl("Q"), Answer::Unhandled}, Report{ctrl("Q"), Answer::Handled}, Press{"h", ctrl("H"), true},
        Report{ctrl("Q"), Answer::Unhandled}},
       {{}, {}, {}, {}}},
      {"unresponsive engine: only the ways out run without the page; edit keys keep waiting",
       {Press{"v", ctrl("V")}, Press{"r", ctrl("R"), true}, Press{"q", ctrl("Q"), true}, Engine{false},
        Report{ctrl("R"), Answer::Handled}, Report{ctrl("V"), Answer::Handled}},
       {{}, {}, {}, {{"r", Verdict::Run}, {"q", Verdict::Run}}, {}, {{"v", Verdict::Drop}}}},
      {"the engine says responsive: nothing runs without the page",
       {Press{"r", ctrl("R"), true}, Engine{true}, Report{ctrl("R"), Answer::Handled}},
       {{}, {}, {{"r", Verdict::Drop}}}},
      {"responsive again: a later press waits for its answer",
       {Engine{false}, Engine{true}, Press{"h", ctrl("H"), true}, Hand{"h", Answer::Unhandled}},
       {{}, {}, {}, {{"h", Verdict::Run}}}},
  };

  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    ASSERT_EQ(scenario.steps.size(), scenario.decided.size());
    AcceleratorGate gate;
    std::map<std::string, AcceleratorGate::Sequence> sequences;
    std::map<AcceleratorGate::Sequence, std::string> names;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      std::vector<AcceleratorGate::Decision> decisions;
      const Step& step = scenario.steps[i];
      if (const auto* press = std::get_if<Press>(&step)) {
        const auto sequence = gate.pressed(press->accelerator, press->escape);
        EXPECT_NE(sequence, 0u);
        EXPECT_FALSE(names.contains(sequence)) << "sequence number given twice";
        EXPECT_TRUE(gate.waiting(sequence));
        sequences[press->name] = sequence;
        names[sequence] = press->name;
        decisions = gate.without_page();
      } else if (const auto* hand = std::get_if<Hand>(&step)) {
        if (auto d = gate.answer(sequences.at(hand->name), hand->answer)) decisions.push_back(*d);
      } else if (const auto* report = std::get_if<Report>(&step)) {
        if (auto d = gate.report(report->accelerator, report->answer)) decisions.push_back(*d);
      } else {
        decisions = gate.engine_responsive(std::get<Engine>(step).responsive);
      }
      std::vector<Decided> got;
      for (const auto& d : decisions) {
        got.push_back({names.at(d.sequence), d.verdict});
        EXPECT_FALSE(gate.waiting(d.sequence)) << names.at(d.sequence) << " still waits after its decision";
      }
      EXPECT_EQ(got, scenario.decided[i]) << "got " << describe(got) << ", expected " << describe(scenario.decided[i]);
    }
  }
}

TEST(AcceleratorGate, PressesWhileUnresponsiveRunOnlyTheWaysOut) {
  AcceleratorGate gate;
  EXPECT_TRUE(gate.engine_responsive(false).empty());
  EXPECT_TRUE(gate.page_unresponsive());
  const auto paste = gate.pressed(ctrl("V"), false);
  EXPECT_TRUE(gate.without_page().empty()) << "an edit key ran without the page";
  const auto reload = gate.pressed(ctrl("R"), true);
  EXPECT_EQ(gate.without_page(), (std::vector{AcceleratorGate::Decision{reload, Verdict::Run}}));
  EXPECT_TRUE(gate.waiting(paste));
  EXPECT_FALSE(gate.engine_responsive(true).size());
  EXPECT_FALSE(gate.page_unresponsive());
  EXPECT_EQ(gate.answer(paste, Answer::Unhandled), (AcceleratorGate::Decision{paste, Verdict::Run}));
  gate.clear();
  EXPECT_FALSE(gate.report(ctrl("R"), Answer::Unhandled).has_value());
}

TEST(AcceleratorGate, PressesThatNeverGetAnAnswerAreForgottenUndecided) {
  AcceleratorGate gate;
  const auto first = gate.pressed(ctrl("R"), true);
  for (std::size_t i = 0; i < AcceleratorGate::reports_kept; ++i) gate.pressed(ctrl("Z"), false);
  EXPECT_FALSE(gate.waiting(first));
  EXPECT_TRUE(gate.engine_responsive(false).empty()) << "a forgotten press ran";
}

TEST(RunsWithoutPage, OnlyTheWaysOutOfAStuckPage) {
  using toolkit::PredefinedKind;
  const struct {
    toolkit::MenuItemRef item;
    bool runs;
  } cases[] = {
      {std::string("reload"), true},       {PredefinedKind::CloseWindow, true}, {PredefinedKind::Quit, true},
      {PredefinedKind::Hide, true},        {PredefinedKind::Minimize, true},    {std::string("home"), false},
      {std::string("back"), false},        {std::string("print"), false},       {std::string("Reload"), false},
      {PredefinedKind::Undo, false},       {PredefinedKind::Redo, false},       {PredefinedKind::Cut, false},
      {PredefinedKind::Copy, false},       {PredefinedKind::Paste, false},      {PredefinedKind::SelectAll, false},
      {PredefinedKind::HideOthers, false}, {PredefinedKind::Fullscreen, false}, {PredefinedKind::Maximize, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(toolkit::runs_without_page(cases[i].item), cases[i].runs);
  }
}

// The same hardware keys under several layouts: the shortcut is the Latin key at the position
// whenever the layout types no Latin letter there, and the typed letter when it does.
TEST(AcceleratorOf, MatchesByKeyPositionWhereTheLayoutHasNoLatinKey) {
  const struct {
    std::string_view layout;
    std::string_view code;
    std::string_view character;
    std::optional<std::string> key;
  } cases[] = {
      {"us", "KeyR", "r", "R"},           {"us", "KeyH", "H", "H"},          {"us", "BracketLeft", "[", "["},
      {"us", "Digit1", "1", "1"},         {"us", "F5", "F5", "F5"},          {"ru", "KeyR", "\xd0\xba", "R"},
      {"ru", "KeyH", "\xd0\xa0", "H"},    {"ru", "KeyV", "\xd0\xbc", "V"},   {"ru", "BracketLeft", "\xd1\x85", "["},
      {"ru", "BracketRight", "\xd1\x8a", "]"}, {"el", "KeyR", "\xcf\x81", "R"}, {"he", "KeyQ", "/", "Q"},
      {"fr", "KeyQ", "a", "A"},           {"fr", "KeyA", "q", "Q"},          {"de", "KeyY", "z", "Z"},
      {"de", "KeyZ", "y", "Y"},           {"dvorak", "KeyO", "r", "R"},      {"fr", "Digit1", "&", "1"},
      {"ru", "Semicolon", "\xd0\xb6", std::nullopt}, {"us", "Enter", "Enter", std::nullopt},
      {"any", "", "\xd0\xba", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::string(c.code));
    EXPECT_EQ(toolkit::accelerator_key_of(c.code, c.character), c.key);
    const toolkit::KeyPress press{.code = std::string(c.code), .character = std::string(c.character), .ctrl = true,
                                  .shift = false, .alt = false, .meta = false, .repeat = false};
    const auto accelerator = toolkit::accelerator_of(press);
    ASSERT_EQ(accelerator.has_value(), c.key.has_value());
    if (accelerator) {
      EXPECT_EQ(*accelerator, ctrl(*c.key));
    }
  }
}

TEST(KeyCodes, UsKeysAndTheirCodesRoundTrip) {
  const struct {
    std::string_view key;
    std::optional<std::string> code;
  } cases[] = {
      {"r", "KeyR"},  {"R", "KeyR"},          {"0", "Digit0"},   {"9", "Digit9"}, {"[", "BracketLeft"},
      {"]", "BracketRight"}, {"F12", "F12"},  {"{", std::nullopt}, {";", std::nullopt}, {"F0", std::nullopt},
      {"\xd0\xba", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(toolkit::key_code_of_us_key(c.key), c.code);
    if (c.code) {
      EXPECT_EQ(toolkit::us_key_of_key_code(*c.code), toolkit::accelerator_key_name(c.key));
    }
  }
  for (const std::string_view code : {"Key", "Keyr", "KeyRR", "Digit", "DigitX", "Semicolon", "F25", ""}) {
    EXPECT_EQ(toolkit::us_key_of_key_code(code), std::nullopt) << code;
  }
}

TEST(AcceleratorKeyName, NamesTheKeysAcceleratorsUse) {
  const struct {
    std::string_view key;
    std::optional<std::string> name;
  } cases[] = {
      {"r", "R"}, {"R", "R"}, {"z", "Z"}, {"7", "7"}, {"[", "["}, {"]", "]"}, {"F1", "F1"}, {"F4", "F4"},
      {"F24", "F24"}, {"F", "F"}, {"", std::nullopt}, {"{", std::nullopt}, {" ", std::nullopt}, {"Enter", std::nullopt},
      {"F0", std::nullopt}, {"F25", std::nullopt}, {"F04", std::nullopt},
      {"f4", std::nullopt}, {"F4x", std::nullopt}, {"\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(toolkit::accelerator_key_name(c.key), c.name);
  }
}

TEST(MenuUsesAccelerator, FindsCustomAndPredefinedItemsOnly) {
  toolkit::Menu menu;
  auto reload = toolkit::CustomItem::make("reload", "Reload", "CmdOrCtrl+R");
  auto home = toolkit::CustomItem::make("home", "Home", "CmdOrCtrl+Shift+H");
  auto plain = toolkit::CustomItem::make("plain", "Plain", std::nullopt);
  ASSERT_TRUE(reload && home && plain);
  menu.submenus.push_back({"View", {*reload, *plain}});
  menu.submenus.push_back({"Edit", {toolkit::PredefinedItem{toolkit::PredefinedKind::Undo},
                                    toolkit::PredefinedItem{toolkit::PredefinedKind::Separator}}});
  menu.submenus.push_back({"Go", {*home}});

  const struct {
    Accelerator accelerator;
    bool used;
  } cases[] = {
      {ctrl("R"), true},
      {ctrl("H", true), true},
      {ctrl("Z"), true},
      {ctrl("H"), false},  // Hide is not in this menu
      {ctrl("R", true), false},
      {Accelerator{.ctrl = false, .shift = false, .alt = false, .super = false, .key = "R"}, false},
      {Accelerator{.ctrl = true, .shift = false, .alt = true, .super = false, .key = "Z"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator.display());
    EXPECT_EQ(toolkit::menu_uses_accelerator(menu, c.accelerator), c.used);
  }
}

struct ReportCase {
  std::string_view json;
  Accelerator accelerator;
  bool prevented;
  bool repeat;
};

TEST(KeyReport, ReadsTheKeyInTheMenusFormByCharacterOrPosition) {
  const ReportCase cases[] = {
      {R"({"key":"r","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})", ctrl("R"), true, false},
      {R"({"key":"H","code":"KeyH","ctrl":true,"shift":true,"alt":false,"meta":false,"prevented":false})",
       ctrl("H", true), false, false},
      {R"({"key":"[","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":false})", ctrl("["), false, false},
      {R"({"prevented":true,"meta":true,"alt":true,"shift":false,"ctrl":false,"key":"7"})",
       Accelerator{.ctrl = false, .shift = false, .alt = true, .super = true, .key = "7"}, true, false},
      {R"({"key":"F4","ctrl":false,"shift":false,"alt":true,"meta":false,"prevented":false,"extra":1})",
       Accelerator{.ctrl = false, .shift = false, .alt = true, .super = false, .key = "F4"}, false, false},
      // A Cyrillic layout: the R key types "к", the report's code names the position.
      {R"({"key":"к","code":"KeyR","ctrl":true,"shift":false,"alt":false,"meta":false,"repeat":false,"prevented":false})",
       ctrl("R"), false, false},
      {R"({"key":"х","code":"BracketLeft","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
       ctrl("["), true, false},
      {R"({"key":"r","code":"KeyR","ctrl":true,"shift":false,"alt":false,"meta":false,"repeat":true,"prevented":false})",
       ctrl("R"), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto report = toolkit::parse_key_report(c.json);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->accelerator, c.accelerator);
    EXPECT_EQ(report->prevented, c.prevented);
    EXPECT_EQ(report->press.repeat, c.repeat);
    EXPECT_EQ(toolkit::accelerator_of(report->press), c.accelerator);
  }
}

TEST(KeyReport, RefusesMalformedReportsAndKeysNoAcceleratorUses) {
  const std::string_view cases[] = {
      "",
      "not json",
      R"(["r"])",
      R"({"ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":7,"ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"r","shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"r","ctrl":"yes","shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"r","ctrl":true,"shift":false,"alt":false,"meta":false})",
      R"({"key":"Enter","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"F0","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"F25","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"F05","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"é","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"ж","code":"Semicolon","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"к","code":7,"ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})",
      R"({"key":"r","code":"KeyR","ctrl":true,"shift":false,"alt":false,"meta":false,"repeat":1,"prevented":true})",
  };
  for (const auto json : cases) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(toolkit::parse_key_report(json).has_value());
  }
}

TEST(KeyReport, ScriptPostsThroughTheGivenFunction) {
  const std::string script = toolkit::key_report_script("window.__post_key__");
  EXPECT_NE(script.find("const post = window.__post_key__;"), std::string::npos) << script;
}

}  // namespace
