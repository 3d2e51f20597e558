// Menu ids turned into actions on the main window's page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fakes.hpp"
#include "external_links.hpp"
#include "menu_dispatch.hpp"
#include "quillmark/config.hpp"

namespace {

using quillmark::MenuAction;
using quillmark::PrintPage;
using quillmark::ReloadPage;
using quillmark::RunScript;

std::string home_script() { return "window.location.href = '" + std::string(quillmark::config::kDashboardUrl) + "'"; }

TEST(MenuActionFor, MapsEachIdToItsAction) {
  const std::pair<std::string_view, MenuAction> cases[] = {
      {"reload", ReloadPage{}},
      {"back", RunScript{"window.history.back()"}},
      {"forward", RunScript{"window.history.forward()"}},
      {"home", RunScript{home_script()}},
      {"print", PrintPage{}},
  };
  for (const auto& [id, action] : cases) {
    EXPECT_EQ(quillmark::menu_action_for(id), action) << id;
  }
}

TEST(MenuActionFor, IgnoresOtherIdsWholeAndCaseSensitive) {
  for (std::string_view id : {"", "Reload", "HOME", "Print", "reload ", " back", "forwards", "hom", "quit",
                              "about", "close", "home\n"}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(quillmark::menu_action_for(id))) << "[" << id << "]";
  }
}

TEST(MenuActionFor, HomeLeadsToAServiceAddress) {
  // The home script's target passes the navigation rule, so Home always stays in the window.
  auto dashboard = toolkit::Url::parse(quillmark::config::kDashboardUrl);
  ASSERT_TRUE(dashboard.has_value()) << dashboard.error();
  EXPECT_TRUE(quillmark::is_service_url(*dashboard));
  EXPECT_EQ(dashboard->pathname(), "/dashboard");
}

TEST(HandleMenuEvent, RunsTheActionInTheMainWindow) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"reload", "reload"},
      {"back", "eval:window.history.back()"},
      {"forward", "eval:window.history.forward()"},
      {"home", "eval:" + home_script()},
      {"print", "print"},
  };
  for (const auto& [id, request] : cases) {
    client_test::RecordingApp app;
    auto& other = app.add_window("other");
    auto& main = app.add_window("main");
    quillmark::handle_menu_event(app, id);
    EXPECT_EQ(main.requests, std::vector<std::string>{request}) << id;
    EXPECT_TRUE(other.requests.empty()) << id;
    EXPECT_EQ(app.lookups, std::vector<std::string>{"main"}) << id;
  }
}

TEST(HandleMenuEvent, LooksUpTheWindowForEveryEventEvenUnknownOnes) {
  client_test::RecordingApp app;
  auto& main = app.add_window("main");
  quillmark::handle_menu_event(app, "Reload");
  quillmark::handle_menu_event(app, "quit");
  EXPECT_TRUE(main.requests.empty());
  EXPECT_EQ(app.lookups, (std::vector<std::string>{"main", "main"}));
}

TEST(HandleMenuEvent, DoesNothingWithoutAMainWindow) {
  client_test::RecordingApp app;
  auto& other = app.add_window("Main");
  for (std::string_view id : {"reload", "print", "home"}) quillmark::handle_menu_event(app, id);
  EXPECT_TRUE(other.requests.empty());
  EXPECT_EQ(app.lookups, (std::vector<std::string>{"main", "main", "main"}));
  EXPECT_TRUE(app.created.empty());
}

TEST(HandleMenuEvent, DropsRequestsThatCannotBeQueued) {
  client_test::RecordingApp app;
  auto& main = app.add_window("main");
  main.fail_requests = true;
  quillmark::handle_menu_event(app, "reload");
  quillmark::handle_menu_event(app, "print");
  // Each failed request is made once, not retried, and nothing else happens.
  EXPECT_EQ(main.requests, (std::vector<std::string>{"reload", "print"}));
  EXPECT_TRUE(app.exit_codes.empty());
}

}  // namespace
