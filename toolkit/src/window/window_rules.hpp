// What a window's navigations, new windows and downloads are judged by, the same in every
// backend: the hooks the client gave the window and the judge of its top-level loads. A popup
// stays under its opener's hooks, with a judge of its own (its loads are its own).
#pragma once

#include <memory>

#include "policy/hand_off_gate.hpp"
#include "policy/top_level_judge.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

struct WindowRules {
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadHook on_download;
  std::unique_ptr<TopLevelNavigationJudge> judge;

  // A client window's: the hooks of its configuration (moved out of it).
  void take_hooks(WindowConfig& config, std::shared_ptr<HandOffGate> gate);
  // A popup's: its opener's hooks.
  void inherit(const WindowRules& opener, std::shared_ptr<HandOffGate> gate);
};

}  // namespace toolkit
