// The setup hook: the start address, the window settings and the three hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fakes.hpp"
#include "external_links.hpp"
#include "main_window.hpp"
#include "quillmark/config.hpp"

namespace {

std::string service(std::string_view path) { return std::string(quillmark::config::kServiceOrigin) + std::string(path); }

struct MainWindowTest : ::testing::Test {
  client_test::RecordingApp app;
  std::vector<std::string> opened;
  quillmark::Opener opener = [this](std::string_view text) { opened.emplace_back(text); };
};

TEST_F(MainWindowTest, CreatesTheMainWindowWithItsSettings) {
  auto created = quillmark::create_main_window(app, service("/desktop/start"), opener);
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_EQ(app.created.size(), 1u);
  const toolkit::WindowConfig& config = app.created.front();
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url.href(), toolkit::Url::parse(service("/desktop/start"))->href());
  EXPECT_EQ(config.title, "Quillmark");
  EXPECT_EQ(config.inner_size.width, 1360);
  EXPECT_EQ(config.inner_size.height, 860);
  ASSERT_TRUE(config.min_inner_size.has_value());
  EXPECT_EQ(config.min_inner_size->width, 1000);
  EXPECT_EQ(config.min_inner_size->height, 650);
  EXPECT_EQ(config.top_frame_init_scripts, std::vector<std::string>{"window.__QLMK_DESKTOP__ = true;"});
  EXPECT_TRUE(config.on_navigation);
  EXPECT_TRUE(config.on_new_window);
  EXPECT_TRUE(config.on_download);
  ASSERT_TRUE(config.error_page.has_value());
  EXPECT_EQ(config.error_page->title, "Quillmark");
  EXPECT_EQ(config.error_page->headline, "Quillmark can't reach the service.");
  EXPECT_EQ(config.error_page->retry_label, "Retry");
  EXPECT_TRUE(config.error_page->icon_svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(opened.empty()) << "creating the window hands nothing off";
}

TEST_F(MainWindowTest, LoadsTheParsedStartAddress) {
  // The web view gets the parser's serialisation, not the text as written.
  auto created = quillmark::create_main_window(app, "HTTPS://Start.Example:443/a/../desktop/start?x=1#y", opener);
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created.front().url.href(), "https://start.example/desktop/start?x=1#y");
}

TEST_F(MainWindowTest, HooksApplyTheNavigationRuleWithTheGivenOpener) {
  ASSERT_TRUE(quillmark::create_main_window(app, service("/desktop/start"), opener).has_value());
  const toolkit::WindowConfig& config = app.created.front();

  EXPECT_TRUE(config.on_navigation(*toolkit::Url::parse(service("/dashboard"))));
  EXPECT_FALSE(config.on_navigation(*toolkit::Url::parse("https://other.example/a?b#c")));
  EXPECT_FALSE(config.on_navigation(*toolkit::Url::parse("file:///etc/hosts")));
  const toolkit::NewWindowFeatures features{};
  EXPECT_TRUE(config.on_new_window(*toolkit::Url::parse(service("/popup")), features));
  EXPECT_FALSE(config.on_new_window(*toolkit::Url::parse("mailto:someone@example.com"), features));
  EXPECT_FALSE(config.on_new_window(*toolkit::Url::parse("about:blank"), features));

  EXPECT_EQ(opened, (std::vector<std::string>{"https://other.example/a?b#c", "mailto:someone@example.com"}));
}

TEST_F(MainWindowTest, LetsEveryDownloadProceed) {
  ASSERT_TRUE(quillmark::create_main_window(app, service("/desktop/start"), opener).has_value());
  const toolkit::WindowConfig& config = app.created.front();
  toolkit::DownloadEvent requested{toolkit::DownloadEvent::Kind::Requested, *toolkit::Url::parse("https://other.example/f.pdf"),
                                   "/tmp/f.pdf", false};
  toolkit::DownloadEvent finished{toolkit::DownloadEvent::Kind::Finished, *toolkit::Url::parse("data:,x"), "", false};
  EXPECT_TRUE(config.on_download(requested));
  EXPECT_TRUE(config.on_download(finished));
  EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindowTest, RefusesAStartAddressThatDoesNotParse) {
  for (std::string_view text : {"", "app.quillmark.example/desktop/start", "https://", "https://exa mple.com/",
                                "http://[::1/", "/desktop/start"}) {
    SCOPED_TRACE(text);
    auto parsed = toolkit::Url::parse(text);
    ASSERT_FALSE(parsed.has_value());
    auto created = quillmark::create_main_window(app, text, opener);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), "APP_URL must be a valid URL: " + parsed.error());
  }
  EXPECT_TRUE(app.created.empty()) << "no window is created";
}

TEST_F(MainWindowTest, PassesOnTheToolkitsError) {
  app.create_error = "cannot create the web view";
  auto created = quillmark::create_main_window(app, service("/desktop/start"), opener);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "cannot create the web view");
}

}  // namespace
