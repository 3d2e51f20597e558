#include "window/find_in_page.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace toolkit {

namespace {

bool only(const KeyPress& key, bool ctrl, bool shift) {
  return key.ctrl == ctrl && key.shift == shift && !key.alt && !key.meta;
}

bool is_f_key(const KeyPress& key) {
  return key.character == "f" || key.character == "F" || key.code == "KeyF";
}

bool is_enter(const KeyPress& key) { return key.code == "Enter" || key.code == "NumpadEnter"; }

}  // namespace

std::optional<FindAction> find_action_in_page(const KeyPress& key, bool bar_open) {
  if (only(key, true, false) && is_f_key(key)) return FindAction::Open;
  if (bar_open && key.code == "F3" && !key.ctrl && !key.alt && !key.meta) {
    return key.shift ? FindAction::Previous : FindAction::Next;
  }
  return std::nullopt;
}

std::optional<FindAction> find_action_in_bar(const KeyPress& key) {
  if (key.code == "Escape" && only(key, false, false)) return FindAction::Close;
  if ((is_enter(key) || key.code == "F3") && !key.ctrl && !key.alt && !key.meta) {
    return key.shift ? FindAction::Previous : FindAction::Next;
  }
  if (only(key, true, false) && is_f_key(key)) return FindAction::Open;
  return std::nullopt;
}

bool is_find_virtual_key(unsigned virtual_key, bool ctrl, bool shift, bool alt) {
  constexpr unsigned kVirtualKeyF = 0x46;
  constexpr unsigned kVirtualKeyF3 = 0x72;
  KeyPress press{.code = {}, .character = {}, .ctrl = ctrl, .shift = shift, .alt = alt, .meta = false, .repeat = false};
  if (virtual_key == kVirtualKeyF) {
    press.code = "KeyF";
  } else if (virtual_key == kVirtualKeyF3) {
    press.code = "F3";
  } else {
    return false;
  }
  return find_action_in_page(press, /*bar_open=*/true).has_value();
}

void FindState::search(std::string text) {
  text_ = std::move(text);
  matches_ = 0;
  position_ = 0;
  more_ = false;
  answered_ = false;
}

void FindState::found(std::uint32_t matches, bool more) {
  answered_ = true;
  matches_ = matches;
  more_ = more;
  if (matches_ == 0) {
    position_ = 0;
  } else if (position_ == 0) {
    position_ = 1;
  }
}

void FindState::not_found() { found(0, false); }

void FindState::next() {
  if (matches_ == 0) return;
  if (position_ == -1 || (!more_ && position_ >= static_cast<std::int64_t>(matches_))) {
    position_ = 1;  // from the last match the engine wraps to the first
  } else {
    ++position_;
  }
}

void FindState::previous() {
  if (matches_ == 0) return;
  if (position_ == 1) {
    position_ = more_ ? -1 : static_cast<std::int64_t>(matches_);  // wraps to the last match
  } else {
    --position_;
  }
}

std::string FindState::status() const {
  if (text_.empty() || !answered_) return {};
  if (matches_ == 0) return "No matches";
  const std::string count = std::to_string(matches_) + (more_ ? "+" : "");
  if (position_ < 0) return count + " matches";
  return std::to_string(position_) + " of " + count;
}

std::optional<HistoryStep> history_step_of_x_button(unsigned button) {
  if (button == 8) return HistoryStep::Back;
  if (button == 9) return HistoryStep::Forward;
  return std::nullopt;
}

std::string mouseup_report_script(std::string_view post_function) {
  std::string script = "(() => {\n  const post = ";
  script += post_function;
  script += R"JS(;
  window.addEventListener('mouseup', (event) => {
    if (!event.isTrusted) return;
    // Handlers after this one may still cancel the event: read the outcome once dispatch is over.
    setTimeout(() => {
      try {
        post(JSON.stringify({prevented: event.defaultPrevented}));
      } catch (_) {}
    }, 0);
  }, true);
})();
)JS";
  return script;
}

std::optional<bool> parse_mouseup_report(std::string_view json) {
  const nlohmann::json report = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!report.is_object()) return std::nullopt;
  const auto prevented = report.find("prevented");
  if (prevented == report.end() || !prevented->is_boolean()) return std::nullopt;
  return prevented->get<bool>();
}

void HistoryButtons::released(std::optional<HistoryStep> step) {
  // Releases whose mouseup never comes (the page's process stuck for good) are not kept forever.
  constexpr std::size_t kKept = 32;
  waiting_.push_back(step);
  while (waiting_.size() > kKept) waiting_.pop_front();
}

std::optional<HistoryStep> HistoryButtons::page_report(bool prevented) {
  if (waiting_.empty()) return std::nullopt;
  const std::optional<HistoryStep> step = waiting_.front();
  waiting_.pop_front();
  if (prevented) return std::nullopt;
  return step;
}

}  // namespace toolkit
