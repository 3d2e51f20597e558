// Dispatch of the application menu's custom items into the main window's page.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "toolkit/app.hpp"

namespace quillmark {

// Run a script in the page's top-level document.
struct RunScript {
  std::string script;
  friend bool operator==(const RunScript&, const RunScript&) = default;
};

// Ask the web view to print its page.
struct PrintPage {
  friend bool operator==(const PrintPage&, const PrintPage&) = default;
};

// Ask the web view to reload its page (which works on a page stuck in a script too).
struct ReloadPage {
  friend bool operator==(const ReloadPage&, const ReloadPage&) = default;
};

// What a menu id asks for; std::monostate for ids that are not dispatched.
using MenuAction = std::variant<std::monostate, RunScript, PrintPage, ReloadPage>;

// The action for a menu item id, compared as a whole text, byte for byte.
MenuAction menu_action_for(std::string_view id);

// The menu-event handler: finds the window "main" (for every event), then carries out the
// action for `id` on it. Nothing happens without that window; errors are dropped.
void handle_menu_event(toolkit::AppHandle& app, std::string_view id);

}  // namespace quillmark
