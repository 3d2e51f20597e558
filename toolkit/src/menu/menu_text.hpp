// Menu texts in the forms the GTK menu facility reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/menu.hpp"

namespace toolkit {

// Turns a label with '&' access-key marks into a GTK mnemonic label: "&x" -> "_x",
// "&&" -> a literal '&', a literal '_' -> "__". A trailing lone '&' is dropped.
std::string gtk_mnemonic_label(std::string_view label);

// The accelerator in gtk_accelerator_parse() form, e.g. "<Control><Shift>h",
// "<Control>bracketleft", "<Alt>F4". Nothing for a key GTK has no name for here.
std::optional<std::string> gtk_accelerator_name(const Accelerator& accelerator);

}  // namespace toolkit
