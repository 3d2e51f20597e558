// Accelerator texts, the predefined items' looks and custom menu items.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/menu.hpp"

namespace {

using toolkit::Accelerator;
using toolkit::PredefinedKind;

struct ParseCase {
  std::string_view text;
  bool ctrl, shift, alt, super;
  std::string_view key;
};

TEST(AcceleratorParse, ReadsModifiersAndKey) {
  const ParseCase cases[] = {
      {"CmdOrCtrl+R", true, false, false, false, "R"},
      {"CommandOrControl+P", true, false, false, false, "P"},
      {"Ctrl+Z", true, false, false, false, "Z"},
      {"Control+Y", true, false, false, false, "Y"},
      {"CmdOrCtrl+Shift+H", true, true, false, false, "H"},
      {"cmdorctrl+SHIFT+h", true, true, false, false, "H"},
      {"Alt+Super+7", false, false, true, true, "7"},
      {"Super+Alt+Shift+Ctrl+k", true, true, true, true, "K"},
      {"CmdOrCtrl+[", true, false, false, false, "["},
      {"CmdOrCtrl+]", true, false, false, false, "]"},
      {"q", false, false, false, false, "Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Accelerator::parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->ctrl, c.ctrl);
    EXPECT_EQ(parsed->shift, c.shift);
    EXPECT_EQ(parsed->alt, c.alt);
    EXPECT_EQ(parsed->super, c.super);
    EXPECT_EQ(parsed->key, c.key);
  }
}

struct ErrorCase {
  std::string_view text;
  std::string_view reason;  // expected in the error text
};

TEST(AcceleratorParse, RejectsMalformedTextsWithAReason) {
  const ErrorCase cases[] = {
      {"", "empty"},
      {"CmdOrCtrl+", "missing key"},
      {"Shift", "missing key after modifier \"Shift\""},
      {"Ctrl+Shift", "missing key after modifier \"Shift\""},
      {"Hyper+R", "unknown modifier \"Hyper\""},
      {"R+Ctrl", "unknown modifier \"R\""},
      {"Ctrl++R", "empty modifier"},
      {"+R", "empty modifier"},
      {"CmdOrCtrl+Enter", "unknown key \"Enter\""},
      {"Ctrl+#", "unknown key \"#\""},
      {"Ctrl+ab", "unknown key \"ab\""},
      {"Ctrl+CmdOrCtrl+R", "repeated modifier \"CmdOrCtrl\""},
      {"Shift+shift+R", "repeated modifier \"shift\""},
      {" Ctrl+R", "unknown modifier \" Ctrl\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Accelerator::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << "parsed as " << parsed->display();
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
    EXPECT_NE(parsed.error().find("\"" + std::string(c.text) + "\""), std::string::npos)
        << "the error names the whole text: " << parsed.error();
  }
}

TEST(AcceleratorDisplay, WritesWindowsModifierNamesInFixedOrder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CmdOrCtrl+Shift+H", "Ctrl+Shift+H"},
      {"Shift+CmdOrCtrl+H", "Ctrl+Shift+H"},
      {"Super+Alt+Shift+Control+K", "Ctrl+Shift+Alt+Windows+K"},
      {"CmdOrCtrl+[", "Ctrl+["},
      {"alt+x", "Alt+X"},
      {"9", "9"},
  };
  for (const auto& [text, shown] : cases) {
    auto parsed = Accelerator::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->display(), shown) << text;
  }
}

struct LookCase {
  PredefinedKind kind;
  std::string_view label;
  std::string_view accelerator;  // display form; empty for none
};

TEST(PredefinedLook, GivesTheMenuFacilityLabelsAndAccelerators) {
  const LookCase cases[] = {
      {PredefinedKind::Separator, "", ""},
      {PredefinedKind::About, "&About", ""},
      {PredefinedKind::Services, "Services", ""},
      {PredefinedKind::Hide, "&Hide", "Ctrl+H"},
      {PredefinedKind::HideOthers, "Hide Others", "Ctrl+Alt+H"},
      {PredefinedKind::ShowAll, "Show All", ""},
      {PredefinedKind::Quit, "&Exit", ""},
      {PredefinedKind::Undo, "Undo", "Ctrl+Z"},
      {PredefinedKind::Redo, "Redo", "Ctrl+Y"},
      {PredefinedKind::Cut, "Cu&t", "Ctrl+X"},
      {PredefinedKind::Copy, "&Copy", "Ctrl+C"},
      {PredefinedKind::Paste, "&Paste", "Ctrl+V"},
      {PredefinedKind::SelectAll, "Select &All", "Ctrl+A"},
      {PredefinedKind::Fullscreen, "Toggle Full Screen", ""},
      {PredefinedKind::Minimize, "&Minimize", "Ctrl+M"},
      {PredefinedKind::Maximize, "Ma&ximize", ""},
      {PredefinedKind::CloseWindow, "Close", "Alt+F4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto look = toolkit::predefined_look(c.kind);
    EXPECT_EQ(look.label, c.label);
    EXPECT_EQ(look.accelerator.has_value(), !c.accelerator.empty());
    if (look.accelerator) {
      EXPECT_EQ(look.accelerator->display(), c.accelerator);
    }
  }
}

TEST(PredefinedLook, HideAndHideOthersDifferOnlyByAlt) {
  const auto hide = toolkit::predefined_look(PredefinedKind::Hide).accelerator;
  const auto others = toolkit::predefined_look(PredefinedKind::HideOthers).accelerator;
  ASSERT_TRUE(hide && others);
  EXPECT_FALSE(hide->alt);
  EXPECT_TRUE(others->alt);
  EXPECT_NE(*hide, *others);
}

TEST(CustomItemMake, ParsesTheAcceleratorOrPassesItsError) {
  auto with = toolkit::CustomItem::make("home", "Home", "CmdOrCtrl+Shift+H");
  ASSERT_TRUE(with.has_value()) << with.error();
  EXPECT_EQ(with->id, "home");
  EXPECT_EQ(with->label, "Home");
  EXPECT_TRUE(with->enabled);
  ASSERT_TRUE(with->accelerator.has_value());
  EXPECT_EQ(with->accelerator->display(), "Ctrl+Shift+H");

  auto without = toolkit::CustomItem::make("plain", "Plain", std::nullopt);
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(without->accelerator.has_value());
  EXPECT_TRUE(without->enabled);

  auto bad = toolkit::CustomItem::make("bad", "Bad", "CmdOrCtrl+Hyper+B");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), Accelerator::parse("CmdOrCtrl+Hyper+B").error());
}

}  // namespace
