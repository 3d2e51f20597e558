#include "menu/menu_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using toolkit::Accelerator;

struct LabelCase {
  std::string_view label;
  std::string_view gtk;
};

class MnemonicLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(MnemonicLabel, ConvertsAccessKeyMarks) {
  EXPECT_EQ(toolkit::gtk_mnemonic_label(GetParam().label), GetParam().gtk);
}

INSTANTIATE_TEST_SUITE_P(Labels, MnemonicLabel,
                         testing::Values(LabelCase{"&Exit", "_Exit"}, LabelCase{"Cu&t", "Cu_t"},
                                         LabelCase{"Select &All", "Select _All"}, LabelCase{"Ma&ximize", "Ma_ximize"},
                                         LabelCase{"Reload", "Reload"}, LabelCase{"Save && Quit", "Save & Quit"},
                                         LabelCase{"snake_case", "snake__case"}, LabelCase{"&_x", "___x"},
                                         LabelCase{"Trailing&", "Trailing"}, LabelCase{"", ""}));

struct AcceleratorCase {
  Accelerator accelerator;
  std::optional<std::string> gtk;
};

class GtkAcceleratorName : public testing::TestWithParam<AcceleratorCase> {};

TEST_P(GtkAcceleratorName, SpellsModifiersAndKeyForGtk) {
  EXPECT_EQ(toolkit::gtk_accelerator_name(GetParam().accelerator), GetParam().gtk);
}

Accelerator acc(bool ctrl, bool shift, bool alt, bool super, std::string key) {
  return Accelerator{ctrl, shift, alt, super, std::move(key)};
}

INSTANTIATE_TEST_SUITE_P(
    Accelerators, GtkAcceleratorName,
    testing::Values(AcceleratorCase{acc(true, false, false, false, "R"), "<Control>r"},
                    AcceleratorCase{acc(true, true, false, false, "H"), "<Control><Shift>h"},
                    AcceleratorCase{acc(true, false, true, false, "H"), "<Control><Alt>h"},
                    AcceleratorCase{acc(true, false, false, false, "["), "<Control>bracketleft"},
                    AcceleratorCase{acc(true, false, false, false, "]"), "<Control>bracketright"},
                    AcceleratorCase{acc(false, false, true, false, "F4"), "<Alt>F4"},
                    AcceleratorCase{acc(false, false, false, true, "7"), "<Super>7"},
                    AcceleratorCase{acc(true, false, false, false, "F0"), std::nullopt},
                    AcceleratorCase{acc(true, false, false, false, "F25"), std::nullopt},
                    AcceleratorCase{acc(true, false, false, false, "+"), std::nullopt},
                    AcceleratorCase{acc(true, false, false, false, ""), std::nullopt}));

// The predefined items' own accelerators all have a GTK spelling.
TEST(GtkAcceleratorName, EveryPredefinedAcceleratorHasOne) {
  using K = toolkit::PredefinedKind;
  for (K kind : {K::About, K::Services, K::Hide, K::HideOthers, K::ShowAll, K::Quit, K::Undo, K::Redo, K::Cut,
                 K::Copy, K::Paste, K::SelectAll, K::Fullscreen, K::Minimize, K::Maximize, K::CloseWindow}) {
    const auto look = toolkit::predefined_look(kind);
    if (look.accelerator) {
      EXPECT_TRUE(toolkit::gtk_accelerator_name(*look.accelerator)) << look.label;
    }
  }
}

}  // namespace

namespace {

TEST(MenuTitleLabels, TitlesWithoutMarksGetTheirFirstFreeLetter) {
  struct Case {
    std::vector<std::string> titles;
    std::vector<std::string> gtk;
  };
  const Case cases[] = {
      // the application's menu bar: every title its first letter
      {{"Quillmark", "Edit", "View", "Go", "Window"}, {"_Quillmark", "_Edit", "_View", "_Go", "_Window"}},
      // a letter taken by an earlier title, or marked by a later one, is passed over
      {{"File", "Format"}, {"_File", "F_ormat"}},
      {{"Tools", "&Table"}, {"T_ools", "_Table"}},
      // a title's own mark stands; "&&" is a literal ampersand, '_' stays literal
      {{"E&dit", "Edit"}, {"E_dit", "_Edit"}},
      {{"&& more", "_x"}, {"& _more", "___x"}},
      // no free letter or digit: no mnemonic
      {{"A", "A", "+"}, {"_A", "A", "+"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::gtk_menu_title_labels(c.titles), c.gtk) << testing::PrintToString(c.titles);
  }
}

}  // namespace
