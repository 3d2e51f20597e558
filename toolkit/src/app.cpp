#include "toolkit/app.hpp"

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

}  // namespace toolkit
