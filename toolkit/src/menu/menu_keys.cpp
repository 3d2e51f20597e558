#include "menu/menu_keys.hpp"

#include <array>

namespace toolkit {

namespace {

constexpr std::uint16_t kVkOem4 = 0xDB;  // "[{" on a US layout
constexpr std::uint16_t kVkOem6 = 0xDD;  // "]}"
constexpr std::uint16_t kVkF1 = 0x70;

// The predefined kinds whose shortcut the focused control handles itself.
constexpr std::array kEditKinds = {PredefinedKind::Undo, PredefinedKind::Redo,  PredefinedKind::Cut,
                                   PredefinedKind::Copy, PredefinedKind::Paste, PredefinedKind::SelectAll};

bool is_edit_kind(PredefinedKind kind) {
  for (PredefinedKind edit : kEditKinds) {
    if (edit == kind) return true;
  }
  return false;
}

void add_binding(std::vector<MenuKeyBinding>& out, const std::optional<Accelerator>& accelerator,
                 std::variant<std::string, PredefinedKind> item) {
  if (!accelerator || accelerator->super) return;
  auto key = windows_virtual_key(accelerator->key);
  if (!key) return;
  out.push_back(MenuKeyBinding{*key, accelerator->ctrl, accelerator->shift, accelerator->alt, std::move(item)});
}

}  // namespace

std::optional<std::uint16_t> windows_virtual_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(c);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
    if (c == '[') return kVkOem4;
    if (c == ']') return kVkOem6;
    return std::nullopt;
  }
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f') && key[1] != '0') {
    int n = 0;
    for (char d : key.substr(1)) {
      if (d < '0' || d > '9') return std::nullopt;
      n = n * 10 + (d - '0');
    }
    if (n >= 1 && n <= 24) return static_cast<std::uint16_t>(kVkF1 + n - 1);
  }
  return std::nullopt;
}

std::optional<std::string> accelerator_key_of_virtual_key(std::uint16_t virtual_key) {
  if ((virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9')) {
    return std::string(1, static_cast<char>(virtual_key));
  }
  if (virtual_key == kVkOem4) return "[";
  if (virtual_key == kVkOem6) return "]";
  if (virtual_key >= kVkF1 && virtual_key < kVkF1 + 24) return "F" + std::to_string(virtual_key - kVkF1 + 1);
  return std::nullopt;
}

std::string windows_menu_text(std::string_view label, const std::optional<Accelerator>& accelerator) {
  std::string text(label);
  if (accelerator) text += "\t" + accelerator->display();
  return text;
}

std::vector<MenuKeyBinding> menu_key_bindings(const Menu& menu) {
  std::vector<MenuKeyBinding> out;
  for (const Submenu& submenu : menu.submenus) {
    for (const MenuEntry& entry : submenu.items) {
      if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        if (custom->enabled) add_binding(out, custom->accelerator, custom->id);
        continue;
      }
      const PredefinedKind kind = std::get<PredefinedItem>(entry).kind;
      if (kind == PredefinedKind::Separator || is_edit_kind(kind)) continue;
      add_binding(out, predefined_look(kind).accelerator, kind);
    }
  }
  return out;
}

const MenuKeyBinding* find_menu_key_binding(const std::vector<MenuKeyBinding>& bindings, std::uint16_t virtual_key,
                                            bool ctrl, bool shift, bool alt) {
  for (const MenuKeyBinding& binding : bindings) {
    if (binding.virtual_key == virtual_key && binding.ctrl == ctrl && binding.shift == shift && binding.alt == alt) {
      return &binding;
    }
  }
  return nullptr;
}

}  // namespace toolkit
