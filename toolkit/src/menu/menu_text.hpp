// Menu texts in the forms the GTK menu facility reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/menu.hpp"

namespace toolkit {

// Turns a label with '&' access-key marks into a GTK mnemonic label: "&x" -> "_x",
// "&&" -> a literal '&', a literal '_' -> "__". A trailing lone '&' is dropped.
std::string gtk_mnemonic_label(std::string_view label);

// The GTK mnemonic labels of the menu bar's titles. A title with its own '&' mark keeps it; a
// title without one gets its first letter (ASCII letter or digit) that no other title's mnemonic
// takes yet, as the menu bars of desktop programs do (Alt+E opens Edit); a title with no free
// letter gets no mnemonic.
std::vector<std::string> gtk_menu_title_labels(const std::vector<std::string>& titles);

// The accelerator in gtk_accelerator_parse() form, e.g. "<Control><Shift>h",
// "<Control>bracketleft", "<Alt>F4". Nothing for a key GTK has no name for here.
std::optional<std::string> gtk_accelerator_name(const Accelerator& accelerator);

}  // namespace toolkit
