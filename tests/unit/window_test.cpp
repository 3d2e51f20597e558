// What a window does without a backend's own operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/window.hpp"

namespace {

class ScriptOnlyWindow : public toolkit::WebWindow {
 public:
  const std::string& label() const override { return label_; }
  std::expected<void, std::string> eval(std::string_view script) override {
    scripts.emplace_back(script);
    if (fail) return std::unexpected(std::string("queue closed"));
    return {};
  }
  std::expected<void, std::string> print() override { return {}; }

  std::vector<std::string> scripts;
  bool fail = false;

 private:
  std::string label_ = "main";
};

TEST(WebWindowReload, WithoutABackendsOwnAsksThePageByScript) {
  ScriptOnlyWindow window;
  EXPECT_TRUE(window.reload().has_value());
  EXPECT_EQ(window.scripts, std::vector<std::string>{"window.location.reload()"});
  window.fail = true;
  auto failed = window.reload();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "queue closed");
}

}  // namespace
