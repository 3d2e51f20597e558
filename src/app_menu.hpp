// The application menu: five submenus of custom and predefined items.
#pragma once

#include <expected>
#include <string>

#include "toolkit/app.hpp"
#include "toolkit/menu.hpp"

namespace quillmark {

// The menu factory: builds the menu from its table, stopping at the first failure and
// returning that error unchanged.
std::expected<toolkit::Menu, std::string> build_app_menu(toolkit::AppHandle& app);

}  // namespace quillmark
