#include "accelerator_gate.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <variant>

namespace toolkit {

AcceleratorGate::Ticket AcceleratorGate::pressed(Accelerator accelerator, Clock::time_point now) {
  const Ticket ticket = ++last_ticket_;
  pending_.push_back(Press{ticket, std::move(accelerator), now + deadline_});
  return ticket;
}

AcceleratorGate::Decision AcceleratorGate::decide(Ticket ticket, Answer answer) {
  return Decision{ticket, answer == Answer::Handled ? Verdict::Drop : Verdict::Run};
}

std::optional<AcceleratorGate::Decision> AcceleratorGate::answer(Ticket ticket, Answer answer) {
  stalled_ = false;
  auto it = std::ranges::find(pending_, ticket, &Press::ticket);
  if (it == pending_.end()) return std::nullopt;
  pending_.erase(it);
  return decide(ticket, answer);
}

std::optional<AcceleratorGate::Decision> AcceleratorGate::answer(const Accelerator& accelerator, Answer answer) {
  stalled_ = false;
  auto it = std::ranges::find(pending_, accelerator, &Press::accelerator);
  if (it == pending_.end()) return std::nullopt;
  const Ticket ticket = it->ticket;
  pending_.erase(it);
  return decide(ticket, answer);
}

std::vector<AcceleratorGate::Decision> AcceleratorGate::expire(Clock::time_point now) {
  // Deadlines grow with the order of the presses, so the expired ones are at the front.
  std::vector<Decision> out;
  while (!pending_.empty() && pending_.front().deadline <= now) {
    out.push_back(Decision{pending_.front().ticket, Verdict::Run});
    pending_.pop_front();
  }
  if (!out.empty()) stalled_ = true;
  return out;
}

std::optional<AcceleratorGate::Clock::time_point> AcceleratorGate::next_deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().deadline;
}

bool AcceleratorGate::waiting(Ticket ticket) const {
  return std::ranges::find(pending_, ticket, &Press::ticket) != pending_.end();
}

bool menu_uses_accelerator(const Menu& menu, const Accelerator& accelerator) {
  const auto accelerator_of = [](const MenuEntry& entry) -> std::optional<Accelerator> {
    if (const auto* custom = std::get_if<CustomItem>(&entry)) return custom->accelerator;
    return predefined_look(std::get<PredefinedItem>(entry).kind).accelerator;
  };
  for (const Submenu& submenu : menu.submenus) {
    for (const MenuEntry& entry : submenu.items) {
      if (accelerator_of(entry) == accelerator) return true;
    }
  }
  return false;
}

std::string key_report_script(std::string_view post_function) {
  std::string script = "(() => {\n  const post = ";
  script += post_function;
  script += R"JS(;
  window.addEventListener('keydown', (event) => {
    if (!event.isTrusted || !(event.ctrlKey || event.altKey || event.metaKey)) return;
    // Handlers after this one may still cancel the event: read the outcome once dispatch is over.
    setTimeout(() => {
      try {
        post(JSON.stringify({key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey,
                             meta: event.metaKey, prevented: event.defaultPrevented}));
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
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    unsigned number = 0;
    const char* end = key.data() + key.size();
    auto [ptr, ec] = std::from_chars(key.data() + 1, end, number);
    if (ec == std::errc{} && ptr == end && key[1] != '0' && number >= 1 && number <= 24) return std::string(key);
  }
  return std::nullopt;
}

std::expected<KeyReport, std::string> parse_key_report(std::string_view json) {
  const nlohmann::json report = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!report.is_object()) return std::unexpected("key report is not a JSON object");
  const auto text = report.find("key");
  if (text == report.end() || !text->is_string()) return std::unexpected("key report without a key");
  KeyReport out;
  const std::pair<const char*, bool*> flags[] = {
      {"ctrl", &out.accelerator.ctrl}, {"shift", &out.accelerator.shift}, {"alt", &out.accelerator.alt},
      {"meta", &out.accelerator.super}, {"prevented", &out.prevented},
  };
  for (const auto& [name, flag] : flags) {
    const auto field = report.find(name);
    if (field == report.end() || !field->is_boolean()) {
      return std::unexpected(std::string("key report without a true/false \"") + name + "\"");
    }
    *flag = field->get<bool>();
  }
  auto key = accelerator_key_name(text->get_ref<const std::string&>());
  if (!key) return std::unexpected("key report names a key no accelerator uses");
  out.accelerator.key = std::move(*key);
  return out;
}

}  // namespace toolkit
