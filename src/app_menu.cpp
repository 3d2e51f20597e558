/*
 * Builds the application menu from constant tables. kCustomItems defines the custom items with
 * ids, labels and accelerators, and kSubmenus lists the submenus in menu order, whose entries name
 * either a predefined kind or a custom item by id. build_app_menu creates every custom item first,
 * then walks the submenus and moves each referenced item into its entry, emptying its slot. A
 * failed item creation or an unresolved id stops the build with an error.
 */
#include "app_menu.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillmark {

namespace {

using toolkit::PredefinedKind;

// The custom items; their ids are the ones the menu-event handler dispatches on.
struct CustomRow {
  std::string_view id;
  std::string_view label;
  std::string_view accelerator;
};

constexpr std::array<CustomRow, 5> kCustomItems = {{
    {"reload", "Reload", "CmdOrCtrl+R"},
    {"print", "Print", "CmdOrCtrl+P"},
    {"back", "Back", "CmdOrCtrl+["},
    {"forward", "Forward", "CmdOrCtrl+]"},
    {"home", "Home", "CmdOrCtrl+Shift+H"},
}};

// One entry of a submenu: a custom item by id, or a predefined kind (separators included).
struct EntryRow {
  // An empty id marks a predefined entry; any non-empty id must match one of kCustomItems.
  std::string_view custom_id;  // empty for predefined entries
  PredefinedKind kind = PredefinedKind::Separator;
};

// For custom entries the kind is never read; Separator only fills the field.
constexpr EntryRow custom(std::string_view id) { return {id, PredefinedKind::Separator}; }
constexpr EntryRow predefined(PredefinedKind kind) { return {{}, kind}; }
constexpr EntryRow kSeparator = predefined(PredefinedKind::Separator);

constexpr std::array kQuillmarkEntries = {
    predefined(PredefinedKind::About),   kSeparator,
    predefined(PredefinedKind::Services), kSeparator,
    predefined(PredefinedKind::Hide),     predefined(PredefinedKind::HideOthers),
    predefined(PredefinedKind::ShowAll),  kSeparator,
    predefined(PredefinedKind::Quit),
};
constexpr std::array kEditEntries = {
    predefined(PredefinedKind::Undo), predefined(PredefinedKind::Redo),  kSeparator,
    predefined(PredefinedKind::Cut),  predefined(PredefinedKind::Copy),  predefined(PredefinedKind::Paste),
    predefined(PredefinedKind::SelectAll),
};
constexpr std::array kViewEntries = {
    custom("reload"), kSeparator, custom("print"), kSeparator, predefined(PredefinedKind::Fullscreen),
};
constexpr std::array kGoEntries = {custom("back"), custom("forward"), custom("home")};
constexpr std::array kWindowEntries = {
    predefined(PredefinedKind::Minimize), predefined(PredefinedKind::Maximize), kSeparator,
    predefined(PredefinedKind::CloseWindow),
};

struct SubmenuRow {
  std::string_view title;
  std::span<const EntryRow> entries;
};

// Table order is menu order: Quillmark, Edit, View, Go, Window.
constexpr std::array<SubmenuRow, 5> kSubmenus = {{
    {"Quillmark", kQuillmarkEntries},
    {"Edit", kEditEntries},
    {"View", kViewEntries},
    {"Go", kGoEntries},
    {"Window", kWindowEntries},
}};

}  // namespace

std::expected<toolkit::Menu, std::string> build_app_menu(toolkit::AppHandle& /*app*/) {
  // The custom items first, in table order; each is then placed in exactly one submenu.
  std::vector<std::optional<toolkit::CustomItem>> items;
  // Every custom item is created up front, even one that no submenu references; such an item is
  // simply left out of the menu without error.
  for (const auto& row : kCustomItems) {
    auto item = toolkit::CustomItem::make(std::string(row.id), std::string(row.label), row.accelerator);
    // The first failing item stops the build; items already made are discarded with the vector.
    if (!item) return std::unexpected(std::move(item.error()));
    items.emplace_back(std::move(*item));
  }

  toolkit::Menu menu;
  for (const auto& row : kSubmenus) {
    toolkit::Submenu submenu{std::string(row.title), {}};
    for (const auto& entry : row.entries) {
      if (entry.custom_id.empty()) {
        submenu.items.emplace_back(toolkit::PredefinedItem{entry.kind});
        continue;
      }
      // Only slots still holding an item can match, because used slots were reset below.
      auto found = std::find_if(items.begin(), items.end(),
                                [&](const auto& item) { return item && item->id == entry.custom_id; });
      // Reached both for an id absent from kCustomItems and for an id placed twice: with
      // custom("reload") in View and Go, the second lookup finds the reload slot empty.
      if (found == items.end()) {
        return std::unexpected("menu item \"" + std::string(entry.custom_id) + "\" is missing or placed twice");
      }
      submenu.items.emplace_back(std::move(**found));
      // Emptying the slot after the move is what makes a second placement of the same id fail
      // above.
      found->reset();
    }
    menu.submenus.push_back(std::move(submenu));
  }
  return menu;
}

}  // namespace quillmark
