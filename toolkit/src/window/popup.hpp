// How a popup the service opens looks: the application's name as its title (as the main window
// has), and the page area the page asked for in window.open's features, within the screen's
// work area and no smaller than browsers make a window (100 x 100 CSS pixels); without a size
// asked for, 800 x 600 (within the screen too). Plain C++.
#pragma once

#include <optional>

#include "toolkit/window.hpp"

namespace toolkit {

inline constexpr LogicalSize kPopupDefaultSize{800, 600};
inline constexpr LogicalSize kPopupMinimumSize{100, 100};

// The popup's page area in logical pixels. `requested`: the page's width and height (either
// may be missing or zero: that one is not asked for). `work_area`: the screen's room for
// windows, when the system reports it; the popup's frame is not counted.
LogicalSize popup_size(std::optional<LogicalSize> requested, std::optional<LogicalSize> work_area);

}  // namespace toolkit
