// Page-first accelerators: the order of presses, answers and deadlines, and the page's key report.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "accelerator_gate.hpp"

namespace {

using toolkit::Accelerator;
using toolkit::AcceleratorGate;
using toolkit::KeyReport;
using Answer = AcceleratorGate::Answer;
using Verdict = AcceleratorGate::Verdict;
using std::chrono::milliseconds;

Accelerator ctrl(std::string key, bool shift = false) {
  return Accelerator{.ctrl = true, .shift = shift, .alt = false, .super = false, .key = std::move(key)};
}

// One step of a scenario, at a time in milliseconds from the start. Presses are named so that
// expected decisions can refer to them.
struct Press { std::string name; Accelerator accelerator; int at; };
struct AnswerTicket { std::string name; Answer answer; };
struct AnswerKey { Accelerator accelerator; Answer answer; };
struct Expire { int at; };
using Step = std::variant<Press, AnswerTicket, AnswerKey, Expire>;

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

TEST(AcceleratorGate, DecidesEachPressOnceByAnswerOrDeadline) {
  const Scenario scenarios[] = {
      {"the page leaves the key unhandled: run at once",
       {Press{"r", ctrl("R"), 0}, AnswerTicket{"r", Answer::Unhandled}, Expire{500}},
       {{}, {{"r", Verdict::Run}}, {}}},
      {"the page handles the key: dropped, and the deadline later runs nothing",
       {Press{"z", ctrl("Z"), 0}, AnswerTicket{"z", Answer::Handled}, Expire{500}},
       {{}, {{"z", Verdict::Drop}}, {}}},
      {"no answer: the key runs at the deadline, not before",
       {Press{"r", ctrl("R"), 0}, Expire{199}, Expire{200}},
       {{}, {}, {{"r", Verdict::Run}}}},
      {"an answer after the deadline changes nothing (no second run)",
       {Press{"r", ctrl("R"), 0}, Expire{250}, AnswerTicket{"r", Answer::Unhandled},
        AnswerKey{ctrl("R"), Answer::Handled}},
       {{}, {{"r", Verdict::Run}}, {}, {}}},
      {"a second answer for the same press changes nothing",
       {Press{"z", ctrl("Z"), 0}, AnswerTicket{"z", Answer::Unhandled}, AnswerTicket{"z", Answer::Handled}},
       {{}, {{"z", Verdict::Run}}, {}}},
      {"a report goes to the oldest waiting press of its key",
       {Press{"z1", ctrl("Z"), 0}, Press{"r", ctrl("R"), 10}, Press{"z2", ctrl("Z"), 20},
        AnswerKey{ctrl("Z"), Answer::Handled}, AnswerKey{ctrl("Z"), Answer::Unhandled}, Expire{1000}},
       {{}, {}, {}, {{"z1", Verdict::Drop}}, {{"z2", Verdict::Run}}, {{"r", Verdict::Run}}}},
      {"a report of a key nobody waits for decides nothing",
       {Press{"h", ctrl("H", true), 0}, AnswerKey{ctrl("H"), Answer::Handled}, AnswerKey{ctrl("B"), Answer::Handled},
        Expire{200}},
       {{}, {}, {}, {{"h", Verdict::Run}}}},
      {"presses run out of time in their order, each after its own deadline",
       {Press{"a", ctrl("A"), 0}, Press{"b", ctrl("["), 150}, Press{"c", ctrl("]"), 300}, Expire{360},
        Expire{500}},
       {{}, {}, {}, {{"a", Verdict::Run}, {"b", Verdict::Run}}, {{"c", Verdict::Run}}}},
      {"an answered press in the middle leaves the others waiting",
       {Press{"a", ctrl("A"), 0}, Press{"b", ctrl("["), 50}, Press{"c", ctrl("]"), 100},
        AnswerTicket{"b", Answer::Handled}, Expire{300}},
       {{}, {}, {}, {{"b", Verdict::Drop}}, {{"a", Verdict::Run}, {"c", Verdict::Run}}}},
  };

  const auto start = AcceleratorGate::Clock::time_point{} + std::chrono::hours(1);
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    ASSERT_EQ(scenario.steps.size(), scenario.decided.size());
    AcceleratorGate gate;
    std::map<std::string, AcceleratorGate::Ticket> tickets;
    std::map<AcceleratorGate::Ticket, std::string> names;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      std::vector<AcceleratorGate::Decision> decisions;
      const Step& step = scenario.steps[i];
      if (const auto* press = std::get_if<Press>(&step)) {
        const auto ticket = gate.pressed(press->accelerator, start + milliseconds(press->at));
        EXPECT_NE(ticket, 0u);
        EXPECT_FALSE(names.contains(ticket)) << "ticket given twice";
        EXPECT_TRUE(gate.waiting(ticket));
        tickets[press->name] = ticket;
        names[ticket] = press->name;
      } else if (const auto* by_ticket = std::get_if<AnswerTicket>(&step)) {
        if (auto d = gate.answer(tickets.at(by_ticket->name), by_ticket->answer)) decisions.push_back(*d);
      } else if (const auto* by_key = std::get_if<AnswerKey>(&step)) {
        if (auto d = gate.answer(by_key->accelerator, by_key->answer)) decisions.push_back(*d);
      } else {
        decisions = gate.expire(start + milliseconds(std::get<Expire>(step).at));
      }
      std::vector<Decided> got;
      for (const auto& d : decisions) {
        got.push_back({names.at(d.ticket), d.verdict});
        EXPECT_FALSE(gate.waiting(d.ticket)) << names.at(d.ticket) << " still waits after its decision";
      }
      EXPECT_EQ(got, scenario.decided[i]) << "got " << describe(got) << ", expected " << describe(scenario.decided[i]);
    }
  }
}

TEST(AcceleratorGate, NextDeadlineIsTheOldestWaitingPress) {
  const auto start = AcceleratorGate::Clock::time_point{} + std::chrono::hours(1);
  AcceleratorGate gate(milliseconds(100));
  EXPECT_FALSE(gate.next_deadline().has_value());
  const auto first = gate.pressed(ctrl("R"), start);
  gate.pressed(ctrl("Z"), start + milliseconds(30));
  EXPECT_EQ(gate.next_deadline(), start + milliseconds(100));
  gate.answer(first, Answer::Handled);
  EXPECT_EQ(gate.next_deadline(), start + milliseconds(130));
  gate.clear();
  EXPECT_FALSE(gate.next_deadline().has_value());
  EXPECT_TRUE(gate.expire(start + milliseconds(1000)).empty());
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

TEST(AcceleratorGate, PageStalledFromAMissedDeadlineUntilTheNextAnswer) {
  const auto start = AcceleratorGate::Clock::time_point{} + std::chrono::hours(1);
  AcceleratorGate gate;
  EXPECT_FALSE(gate.page_stalled());
  const auto answered = gate.pressed(ctrl("Z"), start);
  gate.answer(answered, Answer::Handled);
  EXPECT_TRUE(gate.expire(start + milliseconds(1000)).empty());
  EXPECT_FALSE(gate.page_stalled()) << "an answered press is no sign of a stuck page";

  const auto missed = gate.pressed(ctrl("R"), start + milliseconds(1000));
  gate.expire(start + milliseconds(1100));
  EXPECT_FALSE(gate.page_stalled()) << "stalled before the deadline";
  gate.expire(start + milliseconds(1200));
  EXPECT_TRUE(gate.page_stalled());
  gate.pressed(ctrl("["), start + milliseconds(1300));
  EXPECT_TRUE(gate.page_stalled()) << "a new press is no answer";
  gate.answer(missed, Answer::Unhandled);  // late, decides nothing, but the page answers again
  EXPECT_FALSE(gate.page_stalled());

  gate.expire(start + milliseconds(2000));
  EXPECT_TRUE(gate.page_stalled());
  gate.answer(ctrl("B"), Answer::Handled);  // a report of a key nobody waits for
  EXPECT_FALSE(gate.page_stalled());
}

struct ReportCase {
  std::string_view json;
  KeyReport expected;
};

TEST(KeyReport, ReadsTheKeyInTheMenusForm) {
  const ReportCase cases[] = {
      {R"({"key":"r","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":true})", {ctrl("R"), true}},
      {R"({"key":"H","ctrl":true,"shift":true,"alt":false,"meta":false,"prevented":false})",
       {ctrl("H", true), false}},
      {R"({"key":"[","ctrl":true,"shift":false,"alt":false,"meta":false,"prevented":false})", {ctrl("["), false}},
      {R"({"prevented":true,"meta":true,"alt":true,"shift":false,"ctrl":false,"key":"7"})",
       {Accelerator{.ctrl = false, .shift = false, .alt = true, .super = true, .key = "7"}, true}},
      {R"({"key":"F4","ctrl":false,"shift":false,"alt":true,"meta":false,"prevented":false,"extra":1})",
       {Accelerator{.ctrl = false, .shift = false, .alt = true, .super = false, .key = "F4"}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto report = toolkit::parse_key_report(c.json);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(*report, c.expected);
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
