#include "menu_dispatch.hpp"

#include <array>

#include "main_window.hpp"
#include "quillmark/config.hpp"

namespace quillmark {

namespace {

struct ScriptCommand {
  std::string_view id;
  std::string_view script;
};

constexpr std::array<ScriptCommand, 2> kScriptCommands = {{
    {"back", "window.history.back()"},
    {"forward", "window.history.forward()"},
}};

constexpr std::string_view kHomeId = "home";
constexpr std::string_view kPrintId = "print";
// Reload is the web view's own: a script asking for it never runs in a page stuck in a loop.
constexpr std::string_view kReloadId = "reload";

// DASHBOARD_URL is a constant without quotation marks or backslashes, so it goes in unescaped.
std::string home_script() { return "window.location.href = '" + std::string(config::kDashboardUrl) + "'"; }

}  // namespace

MenuAction menu_action_for(std::string_view id) {
  for (const auto& command : kScriptCommands) {
    if (id == command.id) return RunScript{std::string(command.script)};
  }
  if (id == kHomeId) return RunScript{home_script()};
  if (id == kPrintId) return PrintPage{};
  if (id == kReloadId) return ReloadPage{};
  return std::monostate{};
}

void handle_menu_event(toolkit::AppHandle& app, std::string_view id) {
  toolkit::WebWindow* window = app.find_window(kMainWindowLabel);
  if (window == nullptr) return;

  const MenuAction action = menu_action_for(id);
  if (const auto* run = std::get_if<RunScript>(&action)) {
    (void)window->eval(run->script);  // a request that cannot be queued is dropped
  } else if (std::holds_alternative<PrintPage>(action)) {
    (void)window->print();
  } else if (std::holds_alternative<ReloadPage>(action)) {
    (void)window->reload();
  }
}

}  // namespace quillmark
