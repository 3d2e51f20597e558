#include "window/popup.hpp"

#include <algorithm>

namespace toolkit {

namespace {

double fit(double asked, double fallback, double minimum, std::optional<double> room) {
  double size = asked > 0 ? asked : fallback;
  if (room && *room > 0) size = std::min(size, *room);
  return std::max(size, minimum);
}

}  // namespace

LogicalSize popup_size(std::optional<LogicalSize> requested, std::optional<LogicalSize> work_area) {
  const LogicalSize asked = requested.value_or(LogicalSize{});
  const std::optional<double> room_w = work_area ? std::optional<double>(work_area->width) : std::nullopt;
  const std::optional<double> room_h = work_area ? std::optional<double>(work_area->height) : std::nullopt;
  return LogicalSize{fit(asked.width, kPopupDefaultSize.width, kPopupMinimumSize.width, room_w),
                     fit(asked.height, kPopupDefaultSize.height, kPopupMinimumSize.height, room_h)};
}

}  // namespace toolkit
