// Test doubles of the application handle and the main window, recording what the client asks.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/app.hpp"
#include "toolkit/window.hpp"

namespace client_test {

// Each request is logged in `requests` before `fail_requests` is checked, so a test sees every
// attempt, including the ones made to fail.
class RecordingWindow : public toolkit::WebWindow {
 public:
  explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  // The script is logged with an "eval:" prefix, so scripts and the bare "print" and "reload"
  // entries share one ordered log that a test can compare in a single check.
  std::expected<void, std::string> eval(std::string_view script) override {
    requests.push_back("eval:" + std::string(script));
    if (fail_requests) return std::unexpected(std::string("queue closed"));
    return {};
  }
  std::expected<void, std::string> print() override {
    requests.push_back("print");
    if (fail_requests) return std::unexpected(std::string("queue closed"));
    return {};
  }
  std::expected<void, std::string> reload() override {
    requests.push_back("reload");
    if (fail_requests) return std::unexpected(std::string("queue closed"));
    return {};
  }

  std::vector<std::string> requests;
  // Set by a test to make eval, print and reload all return an error; the requests are still
  // recorded.
  bool fail_requests = false;

 private:
  std::string label_;
};

class RecordingApp : public toolkit::AppHandle {
 public:
  // The config is stored before `create_error` is checked, so a failed creation still shows in
  // `created`. No window is added either way, so find_window sees only windows added with
  // add_window.
  std::expected<void, std::string> create_window(toolkit::WindowConfig config) override {
    created.push_back(std::move(config));
    if (create_error) return std::unexpected(*create_error);
    return {};
  }
  // Every lookup is logged whether or not it matches; the first window with an equal label is
  // returned, and nullptr means none has it.
  toolkit::WebWindow* find_window(std::string_view label) override {
    lookups.emplace_back(label);
    for (auto& window : windows) {
      if (window->label() == label) return window.get();
    }
    return nullptr;
  }
  void exit(int code) override { exit_codes.push_back(code); }

  // The returned reference stays valid as more windows are added, because the vector holds
  // unique_ptrs and growing it moves only the pointers.
  RecordingWindow& add_window(std::string label) {
    windows.push_back(std::make_unique<RecordingWindow>(std::move(label)));
    return *windows.back();
  }

  std::vector<toolkit::WindowConfig> created;
  std::vector<std::string> lookups;
  std::vector<int> exit_codes;
  std::vector<std::unique_ptr<RecordingWindow>> windows;
  std::optional<std::string> create_error;
};

}  // namespace client_test
