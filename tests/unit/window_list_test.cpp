#include "window/window_list.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct FakeWindow {
  std::string name;
  bool client_window;
  int* destroyed;
  ~FakeWindow() { ++*destroyed; }
  const std::string& label() const { return name; }
};

class WindowListTest : public testing::Test {
 protected:
  FakeWindow& add(std::string label, bool client) {
    return list.add(std::make_unique<FakeWindow>(std::move(label), client, &destroyed));
  }
  int destroyed = 0;
  toolkit::WindowList<FakeWindow> list;
};

TEST_F(WindowListTest, FindsByLabelOrByAnyProperty) {
  FakeWindow& main = add("main", true);
  FakeWindow& popup = add("popup-1", false);
  EXPECT_EQ(list.find("main"), &main);
  EXPECT_EQ(list.find("popup-1"), &popup);
  EXPECT_EQ(list.find("Main"), nullptr);
  EXPECT_EQ(list.find_if([](const FakeWindow& w) { return !w.client_window; }), &popup);
  EXPECT_TRUE(list.contains(&main));
}

TEST_F(WindowListTest, TheLoopEndsWithTheLastClientWindowNotWithPopups) {
  FakeWindow& main = add("main", true);
  FakeWindow& second = add("second", true);
  FakeWindow& popup = add("popup-1", false);

  EXPECT_FALSE(list.remove(&second));  // main is left
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(list.contains(&second));
  EXPECT_TRUE(list.remove(&main));  // only a popup is left: it keeps nothing running
  EXPECT_EQ(list.find("popup-1"), &popup);
  EXPECT_TRUE(list.remove(&popup));
  EXPECT_EQ(destroyed, 3);
}

TEST_F(WindowListTest, RemovingAWindowThatIsNotThereChangesNothing) {
  add("main", true);
  FakeWindow stray{"stray", true, &destroyed};
  EXPECT_FALSE(list.remove(&stray));
  EXPECT_NE(list.find("main"), nullptr);
  EXPECT_EQ(destroyed, 0);
}

}  // namespace
