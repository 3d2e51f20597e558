// Shared state of the GTK + WebKitGTK backend. Glue only: every rule about addresses,
// origins, labels or texts lives in the portable toolkit code this calls.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_page.hpp"
#include "navigation.hpp"
#include "recovery.hpp"
#include "toolkit/app.hpp"

namespace toolkit::gtk {

// The pointer press a window drag starts from.
struct PointerPress {
  guint button = 0;
  gint x_root = 0;
  gint y_root = 0;
  guint32 time = 0;
};

class GtkWebWindow;
struct ErrorPageState;

}  // namespace toolkit::gtk

namespace toolkit {

struct App::Impl final : AppHandle {
  Context context;
  CommandHandler command_handler;
  std::vector<MenuEventHandler> menu_event_handlers;
  SetupHook setup_hook;
  Menu menu;
  BridgeContext bridge;

  WebKitWebContext* web_context = nullptr;
  // Windows created for the client (hooks, bridge, menu), and plain popups.
  std::vector<std::unique_ptr<gtk::GtkWebWindow>> windows;
  unsigned popup_count = 0;
  int exit_code = 0;
  bool loop_running = false;

  ~Impl() override;

  std::expected<void, std::string> create_window(WindowConfig config) override;
  WebWindow* find_window(std::string_view label) override;
  void exit(int code) override;

  gtk::GtkWebWindow* find_by_view(WebKitWebView* view);
  // Opens a plain popup for an allowed new-window request; returns its web view.
  WebKitWebView* create_popup(WebKitWebView* related);
  // Called when a window's native window is gone.
  void forget_window(gtk::GtkWebWindow* window);
};

namespace gtk {

class GtkWebWindow final : public WebWindow {
 public:
  GtkWebWindow(App::Impl& app, std::string label, bool client_window);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  std::expected<void, std::string> eval(std::string_view script) override;
  std::expected<void, std::string> print() override;

  std::expected<void, std::string> begin_move_drag();

  App::Impl& app;
  std::string label_;
  bool client_window;  // false for plain popups
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<PointerPress> last_press;
  // Hooks of client windows.
  NewWindowHook on_new_window;
  DownloadHook on_download;
  std::unique_ptr<TopLevelNavigationJudge> judge;
  // The address last allowed by the new-window decision, consumed by the "create" signal.
  std::optional<std::string> approved_new_window;
  // Client windows: what to load when the web process ends, and the address last committed.
  std::unique_ptr<ProcessRecovery> recovery;
  std::string committed_uri;
  // Client windows with an error page: its state (gtk.offline.cpp).
  std::shared_ptr<ErrorPageState> error_page;
};

// gtk.bridge.cpp: the local and ipc schemes on the web context.
void register_schemes(App::Impl& app);
// gtk.menu.cpp: the menu bar for one client window.
GtkWidget* build_menu_bar(App::Impl& app, GtkWebWindow& window, GtkAccelGroup* accel_group);
// gtk.navigation.cpp: the decision signals of a client window's web view, and downloads.
void connect_navigation(GtkWebWindow& window);
void connect_downloads(App::Impl& app);
// gtk.recovery.cpp: reloads a client window whose web process ended (see recovery.hpp).
void connect_recovery(GtkWebWindow& window, std::string start_url);
// gtk.offline.cpp: the window's own page for addresses that cannot be reached (see error_page.hpp).
void connect_error_page(GtkWebWindow& window, NavigationHook rule, std::optional<ErrorPageTexts> texts);
bool shows_error_page(const GtkWebWindow& window);

}  // namespace gtk
}  // namespace toolkit
