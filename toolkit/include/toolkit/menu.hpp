// Native menu model: custom items, predefined items, submenus, accelerators.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit {

// A keyboard shortcut parsed from text such as "CmdOrCtrl+Shift+H": modifiers then one key.
struct Accelerator {
  bool ctrl = false;   // CmdOrCtrl, Ctrl, Control, CommandOrControl
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;     // upper-case letter, digit, or "[" / "]"

  static std::expected<Accelerator, std::string> parse(std::string_view text);
  // Windows display form: "Ctrl+", "Shift+", "Alt+", "Windows+" in that order, then the key.
  std::string display() const;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

enum class PredefinedKind {
  Separator,
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  CloseWindow,
};

// The menu facility's own label (with '&' access-key marks) and accelerator for a kind.
struct PredefinedLook {
  std::string_view label;
  std::optional<Accelerator> accelerator;
};
PredefinedLook predefined_look(PredefinedKind kind);

struct CustomItem {
  std::string id;
  std::string label;
  std::optional<Accelerator> accelerator;
  bool enabled = true;

  // Parses the accelerator text; an unknown token is an error.
  static std::expected<CustomItem, std::string> make(std::string id, std::string label,
                                                     std::optional<std::string_view> accelerator);
};

struct PredefinedItem {
  PredefinedKind kind;
};

using MenuEntry = std::variant<CustomItem, PredefinedItem>;

struct Submenu {
  std::string title;
  std::vector<MenuEntry> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

}  // namespace toolkit
