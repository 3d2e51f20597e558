#include "window/popup.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using toolkit::LogicalSize;

TEST(PopupSize, TheSizeAskedForWithinTheScreenAndTheMinimum) {
  struct Case {
    std::optional<LogicalSize> asked;
    std::optional<LogicalSize> screen;
    LogicalSize size;
  };
  const LogicalSize screen{1920, 1040};
  const Case cases[] = {
      {LogicalSize{520, 380}, screen, {520, 380}},
      {std::nullopt, screen, {800, 600}},              // nothing asked: the default
      {LogicalSize{0, 0}, screen, {800, 600}},
      {LogicalSize{520, 0}, screen, {520, 600}},       // only the width asked
      {LogicalSize{0, 380}, screen, {800, 380}},
      {LogicalSize{5000, 300}, screen, {1920, 300}},   // no larger than the screen
      {LogicalSize{600, 4000}, screen, {600, 1040}},
      {LogicalSize{40, 30}, screen, {100, 100}},       // no smaller than a browser's smallest
      {LogicalSize{-5, -5}, screen, {800, 600}},
      {std::nullopt, LogicalSize{640, 480}, {640, 480}},  // the default on a small screen
      {LogicalSize{5000, 5000}, std::nullopt, {5000, 5000}},  // no work area reported
      {LogicalSize{520, 380}, LogicalSize{0, 0}, {520, 380}},
      {LogicalSize{520, 380}, LogicalSize{60, 50}, {100, 100}},  // the minimum wins over a tiny screen
  };
  for (const Case& c : cases) {
    const LogicalSize got = toolkit::popup_size(c.asked, c.screen);
    EXPECT_EQ(got.width, c.size.width) << (c.asked ? c.asked->width : -1) << "x" << (c.asked ? c.asked->height : -1);
    EXPECT_EQ(got.height, c.size.height) << (c.asked ? c.asked->width : -1) << "x" << (c.asked ? c.asked->height : -1);
  }
}

}  // namespace
