/*
 * Collects a window's settings in `config_` through chained setters, each of which returns the
 * builder itself, and passes the whole config to the app handle in `build`. The builder holds
 * `app` by reference, so the handle must outlive it.
 */
#include "toolkit/window.hpp"

#include "toolkit/app.hpp"

namespace toolkit {

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle& app, std::string label, Url url) : app_(app) {
  config_.label = std::move(label);
  config_.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  config_.title = std::move(title);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  config_.inner_size = {width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  config_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script_for_main_only(std::string script) {
  // Scripts accumulate: each call appends one more, and they keep the order of the calls.
  config_.top_frame_init_scripts.push_back(std::move(script));
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHook hook) {
  // Each hook setter replaces any hook set before it, so only the last one given is kept.
  config_.on_navigation = std::move(hook);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHook hook) {
  config_.on_new_window = std::move(hook);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_download(DownloadHook hook) {
  config_.on_download = std::move(hook);
  return *this;
}

// The config is moved out here, so setters or another `build` after this act on a moved-from
// config.
std::expected<void, std::string> WebviewWindowBuilder::build() { return app_.create_window(std::move(config_)); }

}  // namespace toolkit
