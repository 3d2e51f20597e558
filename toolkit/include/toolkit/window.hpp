// Windows with an embedded web view.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/url.hpp"

namespace toolkit {

class AppHandle;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// What a page asked for when opening a new window; the client may ignore it.
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
};

struct DownloadEvent {
  enum class Kind { Requested, Finished };
  Kind kind = Kind::Requested;
  Url url;
  std::string destination;  // proposed destination, or where the file went
  bool success = false;     // Finished only
};

// The sites whose addresses the top-level document of a window loads from the network: a
// scheme and a host (as the URL parser writes them), any port, user information, path, query
// or fragment. A top-level load of any other address is stopped before its request is sent
// and goes to the window's navigation hook, which must refuse it. Empty: no such filter.
struct NavigationScope {
  struct Site {
    std::string scheme;
    std::string host;
  };
  std::vector<Site> sites;

  bool empty() const { return sites.empty(); }
  bool contains(const Url& url) const;
};

// Hook answers: true allows (proceeds), false refuses (denies).
using NavigationHook = std::function<bool(const Url&)>;
using NewWindowHook = std::function<bool(const Url&, const NewWindowFeatures&)>;
using DownloadHook = std::function<bool(const DownloadEvent&)>;

// The window's own page for an address of the window that cannot be reached (no connection,
// or a certificate the system refuses). All texts are plain text; the icon is an SVG document,
// shown as a data: image.
struct ErrorPageTexts {
  std::string title;             // the document's title and heading (the product's name)
  std::string headline;          // one plain sentence saying what is wrong
  std::string retry_label;       // the button that loads the failed address again
  std::string retrying_note;     // under a connectivity failure: it tries again by itself
  std::string certificate_note;  // under a certificate failure: not retried, no way around it
  std::string icon_svg;
};

// Everything a backend needs to create one window and its web view.
struct WindowConfig {
  std::string label;
  Url url;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::vector<std::string> top_frame_init_scripts;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadHook on_download;
  // No page of the window's own when not set: the engine's handling of failed loads stays.
  std::optional<ErrorPageTexts> error_page;
};

// A live window with its web view (same label), owned by the backend.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual const std::string& label() const = 0;
  // Queues a script for the top-level document; errors only when it cannot be queued.
  virtual std::expected<void, std::string> eval(std::string_view script) = 0;
  // Queues the web view's print operation (opens its print dialog).
  virtual std::expected<void, std::string> print() = 0;
  // Reloads the page, also one stuck in a script that would never run a reload asked of it.
  // Without a backend's own, the page is asked by script (window.location.reload()).
  virtual std::expected<void, std::string> reload();
};

class WindowBuilder {
 public:
  WindowBuilder(AppHandle& app, std::string label, Url url);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& top_frame_script(std::string script);
  WindowBuilder& on_navigation(NavigationHook hook);
  WindowBuilder& on_new_window(NewWindowHook hook);
  WindowBuilder& on_download(DownloadHook hook);
  WindowBuilder& error_page(ErrorPageTexts texts);
  // Creates the window through the app handle.
  std::expected<void, std::string> build();
  const WindowConfig& config() const { return config_; }

 private:
  AppHandle& app_;
  WindowConfig config_;
};

}  // namespace toolkit
