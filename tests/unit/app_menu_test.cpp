// The application menu, item by item, as the user sees it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app_menu.hpp"
#include "client_fakes.hpp"

namespace {

using toolkit::PredefinedKind;

// One expected entry: a custom item (id set) or a predefined kind; label and accelerator in
// the form the user sees them (display form, empty for none).
struct Row {
  std::string_view id;
  PredefinedKind kind;
  std::string_view label;
  std::string_view accelerator;
};

constexpr Row custom(std::string_view id, std::string_view label, std::string_view accelerator) {
  return {id, PredefinedKind::Separator, label, accelerator};
}
constexpr Row predefined(PredefinedKind kind, std::string_view label, std::string_view accelerator) {
  return {"", kind, label, accelerator};
}
constexpr Row kSeparator = predefined(PredefinedKind::Separator, "", "");

struct ExpectedSubmenu {
  std::string_view title;
  std::vector<Row> rows;
};

const std::vector<ExpectedSubmenu>& expected_menu() {
  static const std::vector<ExpectedSubmenu> menu = {
      {"Quillmark",
       {predefined(PredefinedKind::About, "&About", ""), kSeparator,
        predefined(PredefinedKind::Services, "Services", ""), kSeparator,
        predefined(PredefinedKind::Hide, "&Hide", "Ctrl+H"),
        predefined(PredefinedKind::HideOthers, "Hide Others", "Ctrl+Alt+H"),
        predefined(PredefinedKind::ShowAll, "Show All", ""), kSeparator,
        predefined(PredefinedKind::Quit, "&Exit", "")}},
      {"Edit",
       {predefined(PredefinedKind::Undo, "Undo", "Ctrl+Z"), predefined(PredefinedKind::Redo, "Redo", "Ctrl+Y"),
        kSeparator, predefined(PredefinedKind::Cut, "Cu&t", "Ctrl+X"),
        predefined(PredefinedKind::Copy, "&Copy", "Ctrl+C"), predefined(PredefinedKind::Paste, "&Paste", "Ctrl+V"),
        predefined(PredefinedKind::SelectAll, "Select &All", "Ctrl+A")}},
      {"View",
       {custom("reload", "Reload", "Ctrl+R"), kSeparator, custom("print", "Print", "Ctrl+P"), kSeparator,
        predefined(PredefinedKind::Fullscreen, "Toggle Full Screen", "")}},
      {"Go",
       {custom("back", "Back", "Ctrl+["), custom("forward", "Forward", "Ctrl+]"),
        custom("home", "Home", "Ctrl+Shift+H")}},
      {"Window",
       {predefined(PredefinedKind::Minimize, "&Minimize", "Ctrl+M"),
        predefined(PredefinedKind::Maximize, "Ma&ximize", ""), kSeparator,
        predefined(PredefinedKind::CloseWindow, "Close", "Alt+F4")}},
  };
  return menu;
}

std::string shown_accelerator(const std::optional<toolkit::Accelerator>& accelerator) {
  return accelerator ? accelerator->display() : std::string();
}

TEST(AppMenu, MatchesTheTableEntryByEntry) {
  client_test::RecordingApp app;
  auto menu = quillmark::build_app_menu(app);
  ASSERT_TRUE(menu.has_value()) << menu.error();

  const auto& expected = expected_menu();
  ASSERT_EQ(menu->submenus.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    const auto& submenu = menu->submenus[s];
    SCOPED_TRACE(std::string(expected[s].title));
    EXPECT_EQ(submenu.title, expected[s].title);
    ASSERT_EQ(submenu.items.size(), expected[s].rows.size());
    for (std::size_t i = 0; i < submenu.items.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i + 1));
      const Row& row = expected[s].rows[i];
      if (!row.id.empty()) {
        const auto* item = std::get_if<toolkit::CustomItem>(&submenu.items[i]);
        ASSERT_NE(item, nullptr) << "expected custom item " << row.id;
        EXPECT_EQ(item->id, row.id);
        EXPECT_EQ(item->label, row.label);
        EXPECT_EQ(shown_accelerator(item->accelerator), row.accelerator);
        EXPECT_TRUE(item->enabled);
      } else {
        const auto* item = std::get_if<toolkit::PredefinedItem>(&submenu.items[i]);
        ASSERT_NE(item, nullptr) << "expected predefined item " << row.label;
        EXPECT_EQ(item->kind, row.kind);
        const auto look = toolkit::predefined_look(item->kind);
        EXPECT_EQ(look.label, row.label);
        EXPECT_EQ(shown_accelerator(look.accelerator), row.accelerator);
      }
    }
  }
}

TEST(AppMenu, PlacesEachCustomItemOnce) {
  client_test::RecordingApp app;
  auto menu = quillmark::build_app_menu(app);
  ASSERT_TRUE(menu.has_value()) << menu.error();
  std::multiset<std::string> ids;
  for (const auto& submenu : menu->submenus) {
    for (const auto& entry : submenu.items) {
      if (const auto* item = std::get_if<toolkit::CustomItem>(&entry)) ids.insert(item->id);
    }
  }
  EXPECT_EQ(ids, (std::multiset<std::string>{"back", "forward", "home", "print", "reload"}));
}

TEST(AppMenu, TouchesNoWindow) {
  client_test::RecordingApp app;
  ASSERT_TRUE(quillmark::build_app_menu(app).has_value());
  EXPECT_TRUE(app.created.empty());
  EXPECT_TRUE(app.lookups.empty());
}

}  // namespace
