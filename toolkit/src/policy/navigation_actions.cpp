#include "policy/navigation_actions.hpp"

#include <algorithm>
#include <utility>

namespace toolkit {

void NavigationActions::reported(std::string uri, bool user_gesture) {
  kept_.push_back(Kept{.action = Action{.uri = std::move(uri), .user_gesture = user_gesture}});
  while (kept_.size() > kKept) kept_.pop_front();
}

std::optional<bool> NavigationActions::take_for_download(std::string_view uri) {
  auto it = std::find_if(kept_.rbegin(), kept_.rend(),
                         [&](const Kept& kept) { return !kept.downloaded && kept.action.uri == uri; });
  if (it == kept_.rend()) return std::nullopt;
  it->downloaded = true;
  return it->action.user_gesture;
}

std::optional<NavigationActions::Action> NavigationActions::take_for_load(
    const std::function<bool(std::string_view uri)>& starts_load) {
  std::optional<Action> found;
  for (auto it = kept_.rbegin(); it != kept_.rend() && !it->before_a_load; ++it) {
    if (starts_load(it->action.uri)) {
      found = it->action;
      break;
    }
  }
  for (Kept& kept : kept_) kept.before_a_load = true;
  return found;
}

}  // namespace toolkit
