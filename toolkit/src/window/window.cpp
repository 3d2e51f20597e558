#include "toolkit/window.hpp"

#include "toolkit/app.hpp"

namespace toolkit {

std::expected<void, std::string> WebWindow::reload() { return eval("window.location.reload()"); }

WindowBuilder::WindowBuilder(AppHandle& app, std::string label, Url url) : app_(app) {
  config_.label = std::move(label);
  config_.url = std::move(url);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  config_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  config_.inner_size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  config_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::top_frame_script(std::string script) {
  config_.top_frame_init_scripts.push_back(std::move(script));
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  config_.on_navigation = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHook hook) {
  config_.on_new_window = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_download(DownloadHook hook) {
  config_.on_download = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::error_page(ErrorPageTexts texts) {
  config_.error_page = std::move(texts);
  return *this;
}

std::expected<void, std::string> WindowBuilder::build() { return app_.create_window(std::move(config_)); }

}  // namespace toolkit

namespace toolkit {

bool NavigationScope::contains(const Url& url) const {
  if (!url.has_host()) return false;
  for (const Site& site : sites) {
    if (url.scheme() == site.scheme && url.hostname() == site.host) return true;
  }
  return false;
}

}  // namespace toolkit
