// The menu's keyboard shortcuts as a backend meets them: the Windows virtual-key codes of
// accelerator keys, the menu item texts with their shortcut after a tab, and which item a
// pressed key combination activates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/menu.hpp"

namespace toolkit {

// The Windows virtual-key code of an accelerator key: letters and digits are their ASCII
// upper-case codes, "[" and "]" the OEM keys that type them on a US layout (VK_OEM_4 0xDB,
// VK_OEM_6 0xDD), "F1".."F24" 0x70..0x87. Nothing for any other key.
std::optional<std::uint16_t> windows_virtual_key(std::string_view key);

// The accelerator key a Windows virtual-key code stands for: the inverse of windows_virtual_key.
std::optional<std::string> accelerator_key_of_virtual_key(std::uint16_t virtual_key);

// A Windows menu item's text: the label ('&' marks kept), then a tab and the accelerator's
// display form when it has one ("Reload\tCtrl+R").
std::string windows_menu_text(std::string_view label, const std::optional<Accelerator>& accelerator);

// A key combination that activates a menu item, and the item: a custom item's id or a
// predefined kind.
struct MenuKeyBinding {
  std::uint16_t virtual_key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::variant<std::string, PredefinedKind> item;
};

// The menu's key bindings, in menu order; the first binding of a combination wins. The edit
// items (undo, redo, cut, copy, paste, select all) have none: their shortcuts are the focused
// control's own keys, which their menu items only synthesise. Accelerators with the Windows
// key, or with a key that has no virtual-key code, have none either.
std::vector<MenuKeyBinding> menu_key_bindings(const Menu& menu);

// The binding a pressed combination activates, if any.
const MenuKeyBinding* find_menu_key_binding(const std::vector<MenuKeyBinding>& bindings,
                                            std::uint16_t virtual_key, bool ctrl, bool shift, bool alt);

}  // namespace toolkit
