#include "toolkit/app.hpp"

#include "app/app_core.hpp"

namespace toolkit {

Builder& Builder::commands(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::menu(MenuFactory factory) {
  menu_factory_ = std::move(factory);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  menu_event_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

std::expected<void, std::string> assemble_app(AppCore& core, AppHandle& handle, Builder&& builder, Context context,
                                              std::function<std::optional<CommandResult>(const CommandCall&)> builtin) {
  core.context = std::move(context);
  core.command_handler = std::move(builder.command_handler_);
  core.menu_event_handlers = std::move(builder.menu_event_handlers_);
  core.setup_hook = std::move(builder.setup_hook_);
  if (builder.menu_factory_) {
    auto menu = builder.menu_factory_(handle);
    if (!menu) return std::unexpected(menu.error());
    core.menu = std::move(*menu);
  }
  core.bridge.policy = &core.context.policy;
  core.bridge.local_scheme = std::string(core.context.local_scheme);
  core.bridge.handler = &core.command_handler;
  core.bridge.builtin = std::move(builtin);
  if (!core.context.navigation_scope.empty()) {
    core.hand_off_gate = std::make_shared<HandOffGate>(core.context.navigation_scope);
  }
  return {};
}

}  // namespace toolkit
