#include "menu/menu_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using toolkit::Accelerator;
using toolkit::PredefinedKind;

struct KeyCase {
  const char* key;
  std::optional<std::uint16_t> virtual_key;
};

class WindowsVirtualKey : public testing::TestWithParam<KeyCase> {};

TEST_P(WindowsVirtualKey, MapsAcceleratorKeysBothWays) {
  EXPECT_EQ(toolkit::windows_virtual_key(GetParam().key), GetParam().virtual_key);
  if (GetParam().virtual_key) {
    auto back = toolkit::accelerator_key_of_virtual_key(*GetParam().virtual_key);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(toolkit::windows_virtual_key(*back), GetParam().virtual_key);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowsVirtualKey,
                         testing::Values(KeyCase{"R", 'R'}, KeyCase{"h", 'H'}, KeyCase{"7", '7'},
                                         KeyCase{"[", 0xDB}, KeyCase{"]", 0xDD}, KeyCase{"F1", 0x70},
                                         KeyCase{"F4", 0x73}, KeyCase{"F24", 0x87}, KeyCase{"F25", std::nullopt},
                                         KeyCase{"F0", std::nullopt}, KeyCase{"F01", std::nullopt},
                                         KeyCase{"", std::nullopt}, KeyCase{";", std::nullopt},
                                         KeyCase{"Enter", std::nullopt}));

TEST(AcceleratorKeyOfVirtualKey, KeysNoAcceleratorNames) {
  for (std::uint16_t key : {0x10, 0x11, 0x12, 0x0D, 0xBA, 0x88}) {  // shift, ctrl, alt, enter, ';', F25
    EXPECT_EQ(toolkit::accelerator_key_of_virtual_key(key), std::nullopt) << key;
  }
}

TEST(WindowsMenuText, PutsTheShortcutAfterATab) {
  auto home = Accelerator::parse("CmdOrCtrl+Shift+H");
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(toolkit::windows_menu_text("Home", *home), "Home\tCtrl+Shift+H");
  EXPECT_EQ(toolkit::windows_menu_text("Ma&ximize", std::nullopt), "Ma&ximize");
}

TEST(MenuKeyBindings, CustomAndWindowItemsBindEditItemsStayTheFocusedControls) {
  auto reload = toolkit::CustomItem::make("reload", "Reload", "CmdOrCtrl+R");
  auto back = toolkit::CustomItem::make("back", "Back", "CmdOrCtrl+[");
  auto again = toolkit::CustomItem::make("again", "Again", "CmdOrCtrl+R");  // same keys, later
  auto super = toolkit::CustomItem::make("super", "Super", "Super+K");
  ASSERT_TRUE(reload && back && again && super);
  toolkit::Menu menu;
  menu.submenus.push_back({"Edit", {toolkit::PredefinedItem{PredefinedKind::Copy},
                                    toolkit::PredefinedItem{PredefinedKind::Separator},
                                    toolkit::PredefinedItem{PredefinedKind::Hide}}});
  menu.submenus.push_back({"Go", {*reload, *back, *again, *super}});
  menu.submenus.push_back({"Window", {toolkit::PredefinedItem{PredefinedKind::CloseWindow}}});

  const auto bindings = toolkit::menu_key_bindings(menu);
  ASSERT_EQ(bindings.size(), 5u);  // Hide, reload, back, again, Close; no Copy, no Windows key

  struct Lookup {
    std::uint16_t key;
    bool ctrl, shift, alt;
    std::optional<std::variant<std::string, PredefinedKind>> item;
  };
  const std::vector<Lookup> lookups = {
      {'H', true, false, false, PredefinedKind::Hide},
      {'R', true, false, false, std::string("reload")},  // the first of two bindings
      {0xDB, true, false, false, std::string("back")},
      {0x73, false, false, true, PredefinedKind::CloseWindow},
      {'C', true, false, false, std::nullopt},  // Copy: the focused control's own key
      {'R', true, true, false, std::nullopt},   // modifiers must match exactly
      {'R', false, false, false, std::nullopt},
      {'K', false, false, false, std::nullopt},
  };
  for (const Lookup& lookup : lookups) {
    const auto* found = toolkit::find_menu_key_binding(bindings, lookup.key, lookup.ctrl, lookup.shift, lookup.alt);
    if (!lookup.item) {
      EXPECT_EQ(found, nullptr) << lookup.key;
      continue;
    }
    ASSERT_NE(found, nullptr) << lookup.key;
    EXPECT_EQ(found->item, *lookup.item) << lookup.key;
  }
}

}  // namespace
