// What every backend's application holds besides its platform objects, and how it is filled
// from the builder's registrations: the same on every platform.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "policy/hand_off_gate.hpp"
#include "toolkit/app.hpp"
#include "toolkit/bridge.hpp"

namespace toolkit {

struct AppCore {
  Context context;
  CommandHandler command_handler;
  std::vector<MenuEventHandler> menu_event_handlers;
  SetupHook setup_hook;
  Menu menu;
  BridgeContext bridge;
  // Hand-offs of every window of the app count against one gate: the top document's
  // navigations, or a user's gesture for the rest, a few a second. None without a navigation
  // scope.
  std::shared_ptr<HandOffGate> hand_off_gate;
  unsigned popup_count = 0;
  int exit_code = 0;
  bool loop_running = false;
};

// Moves `context` and the builder's registrations into `core`, calls the menu factory once
// (with `handle`, the application being built), points the bridge at the policy, the command
// handler and the backend's `builtin` commands, and makes the hand-off gate.
std::expected<void, std::string> assemble_app(AppCore& core, AppHandle& handle, Builder&& builder, Context context,
                                              std::function<std::optional<CommandResult>(const CommandCall&)> builtin);

}  // namespace toolkit
