#include "window/window_rules.hpp"

#include <utility>

namespace toolkit {

void WindowRules::take_hooks(WindowConfig& config, std::shared_ptr<HandOffGate> gate) {
  on_navigation = std::move(config.on_navigation);
  on_new_window = std::move(config.on_new_window);
  on_download = std::move(config.on_download);
  judge = std::make_unique<TopLevelNavigationJudge>(on_navigation, std::move(gate));
}

void WindowRules::inherit(const WindowRules& opener, std::shared_ptr<HandOffGate> gate) {
  on_navigation = opener.on_navigation;
  on_new_window = opener.on_new_window;
  on_download = opener.on_download;
  judge = std::make_unique<TopLevelNavigationJudge>(on_navigation, std::move(gate));
}

}  // namespace toolkit
