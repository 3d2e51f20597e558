#include "menu/accelerator_gate.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace toolkit {

namespace {

// The menu items a user needs to get away from a page that no longer answers. Everything else,
// above all the edit items, waits for the page's own answer.
constexpr std::array kEscapeKinds = {PredefinedKind::Quit, PredefinedKind::CloseWindow, PredefinedKind::Hide,
                                     PredefinedKind::Minimize};
constexpr std::array<std::string_view, 1> kEscapeIds = {"reload"};

bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] == '0') return false;
  unsigned number = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data() + 1, end, number);
  return ec == std::errc{} && ptr == end && number >= 1 && number <= 24;
}

}  // namespace

bool runs_without_page(const MenuItemRef& item) {
  if (const auto* id = std::get_if<std::string>(&item)) return std::ranges::find(kEscapeIds, *id) != kEscapeIds.end();
  return std::ranges::find(kEscapeKinds, std::get<PredefinedKind>(item)) != kEscapeKinds.end();
}

std::optional<std::string> key_code_of_us_key(std::string_view character) {
  if (character.size() == 1) {
    const char c = character[0];
    if (c >= 'a' && c <= 'z') return std::string("Key") + static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return std::string("Key") + c;
    if (c >= '0' && c <= '9') return std::string("Digit") + c;
    if (c == '[') return "BracketLeft";
    if (c == ']') return "BracketRight";
    return std::nullopt;
  }
  if (is_function_key(character)) return std::string(character);
  return std::nullopt;
}

std::optional<std::string> us_key_of_key_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return std::string(1, code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return std::string(1, code[5]);
  }
  if (code == "BracketLeft") return "[";
  if (code == "BracketRight") return "]";
  if (is_function_key(code)) return std::string(code);
  return std::nullopt;
}

std::optional<std::string> accelerator_key_of(std::string_view code, std::string_view character) {
  if (auto key = accelerator_key_name(character)) return key;
  return us_key_of_key_code(code);
}

std::optional<Accelerator> accelerator_of(const KeyPress& press) {
  auto key = accelerator_key_of(press.code, press.character);
  if (!key) return std::nullopt;
  return Accelerator{.ctrl = press.ctrl, .shift = press.shift, .alt = press.alt, .super = press.meta,
                     .key = std::move(*key)};
}

AcceleratorGate::Sequence AcceleratorGate::pressed(Accelerator accelerator, bool may_run_without_page) {
  const Sequence sequence = ++last_;
  Press press{sequence, std::move(accelerator), may_run_without_page};
  unreported_.push_back(press);
  if (unreported_.size() > reports_kept) unreported_.pop_front();
  pending_.push_back(std::move(press));
  // A press no answer ever comes for (the key reached no document) is forgotten, undecided,
  // once many newer ones wait: its item never runs.
  if (pending_.size() > reports_kept) pending_.pop_front();
  return sequence;
}

AcceleratorGate::Decision AcceleratorGate::decide(Sequence sequence, Answer answer) {
  return Decision{sequence, answer == Answer::Handled ? Verdict::Drop : Verdict::Run};
}

std::optional<AcceleratorGate::Decision> AcceleratorGate::answer(Sequence sequence, Answer answer) {
  auto it = std::ranges::find(pending_, sequence, &Press::sequence);
  if (it == pending_.end()) return std::nullopt;
  pending_.erase(it);
  return decide(sequence, answer);
}

std::optional<AcceleratorGate::Decision> AcceleratorGate::report(const Accelerator& accelerator, Answer answer) {
  auto it = std::ranges::find(unreported_, accelerator, &Press::accelerator);
  if (it == unreported_.end()) return std::nullopt;
  const Sequence sequence = it->sequence;
  unreported_.erase(it);
  return this->answer(sequence, answer);
}

std::vector<AcceleratorGate::Decision> AcceleratorGate::engine_responsive(bool responsive) {
  unresponsive_ = !responsive;
  return without_page();
}

std::vector<AcceleratorGate::Decision> AcceleratorGate::without_page() {
  std::vector<Decision> out;
  if (!unresponsive_) return out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!it->may_run_without_page) {
      ++it;
      continue;
    }
    out.push_back(Decision{it->sequence, Verdict::Run});
    it = pending_.erase(it);
  }
  return out;
}

bool AcceleratorGate::waiting(Sequence sequence) const {
  return std::ranges::find(pending_, sequence, &Press::sequence) != pending_.end();
}

void AcceleratorGate::clear() {
  pending_.clear();
  unreported_.clear();
}

std::optional<MenuItemRef> menu_item_of_accelerator(const Menu& menu, const Accelerator& accelerator) {
  for (const Submenu& submenu : menu.submenus) {
    for (const MenuEntry& entry : submenu.items) {
      if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        if (custom->accelerator == accelerator) return MenuItemRef{custom->id};
        continue;
      }
      const PredefinedKind kind = std::get<PredefinedItem>(entry).kind;
      if (predefined_look(kind).accelerator == accelerator) return MenuItemRef{kind};
    }
  }
  return std::nullopt;
}

bool menu_uses_accelerator(const Menu& menu, const Accelerator& accelerator) {
  return menu_item_of_accelerator(menu, accelerator).has_value();
}

std::string key_report_script(std::string_view post_function) {
  std::string script = "(() => {\n  const post = ";
  script += post_function;
  script += R"JS(;
  window.addEventListener('keydown', (event) => {
    if (!event.isTrusted || !(event.ctrlKey || event.altKey || event.metaKey || /^F[0-9]+$/.test(event.key))) return;
    // Handlers after this one may still cancel the event: read the outcome once dispatch is over.
    setTimeout(() => {
      try {
        post(JSON.stringify({key: event.key, code: event.code, ctrl: event.ctrlKey, shift: event.shiftKey,
                             alt: event.altKey, meta: event.metaKey, repeat: event.repeat,
                             prevented: event.defaultPrevented}));
      } catch (_) {}
    }, 0);
  }, true);
})();
)JS";
  return script;
}

std::optional<std::string> accelerator_key_name(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '[' || c == ']') return std::string(1, c);
    return std::nullopt;
  }
  if (is_function_key(key)) return std::string(key);
  return std::nullopt;
}

std::expected<KeyReport, std::string> parse_key_report(std::string_view json) {
  const nlohmann::json report = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!report.is_object()) return std::unexpected("key report is not a JSON object");
  const auto text = report.find("key");
  if (text == report.end() || !text->is_string()) return std::unexpected("key report without a key");
  KeyReport out;
  out.press.character = text->get<std::string>();
  if (const auto code = report.find("code"); code != report.end()) {
    if (!code->is_string()) return std::unexpected("key report with a code that is no text");
    out.press.code = code->get<std::string>();
  }
  const std::pair<const char*, bool*> flags[] = {
      {"ctrl", &out.press.ctrl}, {"shift", &out.press.shift}, {"alt", &out.press.alt},
      {"meta", &out.press.meta}, {"prevented", &out.prevented},
  };
  for (const auto& [name, flag] : flags) {
    const auto field = report.find(name);
    if (field == report.end() || !field->is_boolean()) {
      return std::unexpected(std::string("key report without a true/false \"") + name + "\"");
    }
    *flag = field->get<bool>();
  }
  if (const auto repeat = report.find("repeat"); repeat != report.end()) {
    if (!repeat->is_boolean()) return std::unexpected("key report with a repeat that is no true/false");
    out.press.repeat = repeat->get<bool>();
  }
  auto accelerator = accelerator_of(out.press);
  if (!accelerator) return std::unexpected("key report names a key no accelerator uses");
  out.accelerator = std::move(*accelerator);
  return out;
}

}  // namespace toolkit
