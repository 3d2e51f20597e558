#include "window/webview_defaults.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "toolkit/url.hpp"

namespace toolkit {

namespace {

// Levels closer than this to a step count as that step (levels read back from an engine are
// products of floating-point arithmetic).
constexpr double kSameLevel = 0.001;

}  // namespace

double next_zoom_level(double current, ZoomAction action) {
  switch (action) {
    case ZoomAction::Reset:
      return 1.0;
    case ZoomAction::In:
      for (int step : kZoomSteps) {
        if (step / 100.0 > current + kSameLevel) return step / 100.0;
      }
      return kZoomSteps.back() / 100.0;
    case ZoomAction::Out:
      for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
        if (*it / 100.0 < current - kSameLevel) return *it / 100.0;
      }
      return kZoomSteps.front() / 100.0;
  }
  return current;
}

ZoomKeyHandler zoom_key_handler(bool engine_keys_switched_off, bool engine_key_switch_per_key) {
  if (!engine_keys_switched_off) return ZoomKeyHandler::Engine;
  return engine_key_switch_per_key ? ZoomKeyHandler::EngineForThisKey : ZoomKeyHandler::Client;
}

std::optional<ZoomAction> zoom_action_of_key(const ZoomKeyPress& key) {
  if (!key.ctrl || key.alt || key.super) return std::nullopt;
  switch (key.character) {
    case U'=':
    case U'+':
      return ZoomAction::In;
    case U'-':
      return ZoomAction::Out;
    case U'0':
      return ZoomAction::Reset;
    default:
      return std::nullopt;
  }
}

char32_t zoom_character_of_virtual_key(unsigned virtual_key) {
  switch (virtual_key) {
    case 0xBB:  // the "=" and "+" key
    case 0x6B:  // the keypad's +
      return U'+';
    case 0xBD:  // the "-" key
    case 0x6D:  // the keypad's -
      return U'-';
    case 0x30:  // the 0 key
    case 0x60:  // the keypad's 0
      return U'0';
    default:
      return 0;
  }
}

std::optional<ZoomAction> zoom_action_of_wheel(bool ctrl, bool alt, bool super, double delta_y) {
  if (!ctrl || alt || super || delta_y == 0.0) return std::nullopt;
  return delta_y < 0.0 ? ZoomAction::In : ZoomAction::Out;
}

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names) {
  std::vector<std::string> out;
  auto add = [&out](std::string name) {
    if (!name.empty() && std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
  };
  for (const std::string& locale : locale_names) {
    // language[_territory][.encoding][@modifier]
    std::string_view name = locale;
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    const auto underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    const bool letters = !language.empty() && std::ranges::all_of(language, [](char c) { return c >= 'a' && c <= 'z'; });
    if (!letters) continue;
    add(std::string(name));
    add(std::string(language));
  }
  return out;
}

bool may_ask_for_notifications(const NavigationScope& scope, std::string_view origin) {
  if (scope.empty()) return false;
  auto url = Url::parse(origin);
  return url && scope.contains(*url);
}

std::string notification_prompt_text(std::string_view origin) {
  auto url = Url::parse(origin);
  if (!url || url->hostname().empty()) return {};
  return url->hostname() + " wants to show notifications";
}

void NotificationChoices::choose(std::string_view origin, bool allow) {
  std::erase(allowed, origin);
  std::erase(blocked, origin);
  (allow ? allowed : blocked).emplace_back(origin);
}

std::string NotificationChoices::to_json() const {
  return nlohmann::json{{"allowed", allowed}, {"blocked", blocked}}.dump();
}

NotificationChoices NotificationChoices::from_json(std::string_view text) {
  NotificationChoices out;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return out;
  auto read = [&json](const char* key, std::vector<std::string>& into) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return;
    for (const auto& value : *it) {
      if (value.is_string()) into.push_back(value.get<std::string>());
    }
  };
  read("allowed", out.allowed);
  read("blocked", out.blocked);
  // An origin in both lists counts as blocked: the safe side.
  std::erase_if(out.allowed, [&out](const std::string& o) { return std::ranges::find(out.blocked, o) != out.blocked.end(); });
  return out;
}

}  // namespace toolkit
