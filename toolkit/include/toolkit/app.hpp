// Application builder, application handle and the build-time context.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/access.hpp"
#include "toolkit/bridge.hpp"
#include "toolkit/menu.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

struct Version {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct AppInfo {
  std::string_view name;
  Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// A file compiled into the program and served on the local origin under `key` ("/index.html").
struct Asset {
  std::string_view key;
  std::string_view mime_type;
  std::string_view data;
};

// 32 x 32 RGBA pixels, row by row from the top.
struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

// Build-time data handed to the toolkit when the application is assembled.
struct Context {
  AppInfo info;
  std::string_view identifier;       // one folder name in the per-user data folders
  bool global_script_api = true;     // inject the bridge's script interface in every page
  std::string_view global_api_name;  // window property holding the script interface
  std::string_view local_scheme;     // scheme of the local origin (local pages)
  std::string_view ipc_scheme;       // scheme the script interface posts calls to
  std::span<const Asset> assets;
  Icon default_icon;
  AccessPolicy policy;
  // Where every window's top-level document may go on the network (see NavigationScope).
  // Hand-offs of addresses outside it need the user's gesture or the window's own top
  // document, and are rate-limited.
  NavigationScope navigation_scope;
};

// What registered functions receive: the running application.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual std::expected<void, std::string> create_window(WindowConfig config) = 0;
  // The window with this label and its web view, or nothing.
  virtual WebWindow* find_window(std::string_view label) = 0;
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
};

using MenuFactory = std::function<std::expected<Menu, std::string>(AppHandle&)>;
using MenuEventHandler = std::function<void(AppHandle&, std::string_view id)>;
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;

class App;

class Builder {
 public:
  Builder& commands(CommandHandler handler);
  Builder& menu(MenuFactory factory);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& setup(SetupHook hook);

  // Creates the event loop and runtime, calls the menu factory once and installs its menu,
  // starts the bridge under the policy. Implemented by the backend.
  std::expected<App, std::string> build(Context context) &&;

  CommandHandler command_handler_;
  MenuFactory menu_factory_;
  std::vector<MenuEventHandler> menu_event_handlers_;
  SetupHook setup_hook_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Runs the event loop on the calling (first) thread and returns the exit status. When the
  // setup hook fails, prints "Failed to setup app: error encountered during setup hook: <error>"
  // on standard error and returns a failure status.
  int run();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit
