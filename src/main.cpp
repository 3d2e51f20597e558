// Entry point: assembles the application from its four registrations and the compiled-in
// data, then hands the first thread to the event loop. Command-line arguments and the
// environment are not read.
#include <cstdio>
#include <string>

#include "app_context.hpp"
#include "app_menu.hpp"
#include "app_url.hpp"
#include "default_browser.hpp"
#include "main_window.hpp"
#include "menu_dispatch.hpp"
#include "toolkit/app.hpp"
#include "workspace_commands.hpp"

namespace quillmark {

std::expected<void, std::string> create_main_window(toolkit::AppHandle& app) {
  return create_main_window(app, kAppUrl, open_in_default_browser);
}

}  // namespace quillmark

namespace {

int fail_start(const std::string& error) {
  const std::string line = "error while running Quillmark: " + error + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace

int main() {
  auto context = quillmark::make_app_context();
  if (!context) return fail_start(context.error());

  toolkit::Builder builder;
  builder.commands(quillmark::handle_command)
      .menu(quillmark::build_app_menu)
      .on_menu_event(quillmark::handle_menu_event)
      .setup([](toolkit::AppHandle& app) { return quillmark::create_main_window(app); });

  auto app = std::move(builder).build(std::move(*context));
  if (!app) return fail_start(app.error());
  return app->run();
}
