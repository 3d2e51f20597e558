// How every backend's application is filled from the builder's registrations.
#include "app/app_core.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolkit::AppCore;

struct NoWindows final : toolkit::AppHandle {
  std::expected<void, std::string> create_window(toolkit::WindowConfig) override { return {}; }
  toolkit::WebWindow* find_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

toolkit::Context context_with(toolkit::NavigationScope scope) {
  toolkit::Context context;
  context.local_scheme = "app";
  context.navigation_scope = std::move(scope);
  return context;
}

TEST(AssembleApp, TheMenuFactoryRunsOnceWithTheAppAndTheBridgePointsAtTheCore) {
  AppCore core;
  NoWindows handle;
  int factory_calls = 0;
  toolkit::AppHandle* seen = nullptr;
  toolkit::Builder builder;
  builder.menu([&](toolkit::AppHandle& app) -> std::expected<toolkit::Menu, std::string> {
    ++factory_calls;
    seen = &app;
    return toolkit::Menu{.submenus = {toolkit::Submenu{}}};
  });
  builder.setup([](toolkit::AppHandle&) -> std::expected<void, std::string> { return {}; });
  ASSERT_TRUE(toolkit::assemble_app(core, handle, std::move(builder),
                                    context_with({{{"https", "svc.test"}}}), nullptr));
  EXPECT_EQ(factory_calls, 1);
  EXPECT_EQ(seen, &handle);
  EXPECT_EQ(core.menu.submenus.size(), 1u);
  EXPECT_TRUE(core.setup_hook);
  EXPECT_EQ(core.bridge.policy, &core.context.policy);
  EXPECT_EQ(core.bridge.handler, &core.command_handler);
  EXPECT_EQ(core.bridge.local_scheme, "app");
  EXPECT_NE(core.hand_off_gate, nullptr);
}

TEST(AssembleApp, AFailingMenuFactoryStopsTheBuildAndNoScopeMeansNoGate) {
  AppCore failed;
  NoWindows handle;
  toolkit::Builder builder;
  builder.menu([](toolkit::AppHandle&) -> std::expected<toolkit::Menu, std::string> {
    return std::unexpected(std::string("no menu"));
  });
  auto result = toolkit::assemble_app(failed, handle, std::move(builder), context_with({}), nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no menu");

  AppCore plain;
  ASSERT_TRUE(toolkit::assemble_app(plain, handle, toolkit::Builder{}, context_with({}), nullptr));
  EXPECT_EQ(plain.hand_off_gate, nullptr);
}

}  // namespace
