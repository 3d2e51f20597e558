// Shared state of the GTK + WebKitGTK backend. Glue only: every rule about addresses,
// origins, labels or texts lives in the portable toolkit code this calls.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_core.hpp"
#include "menu/accelerator_gate.hpp"
#include "policy/download_rule.hpp"
#include "policy/new_window.hpp"
#include "policy/sign_in_prompt.hpp"
#include "policy/stopped_request.hpp"
#include "policy/top_level_judge.hpp"
#include "toolkit/app.hpp"
#include "window/error_page.hpp"
#include "window/graphics.hpp"
#include "window/page_close.hpp"
#include "window/recovery.hpp"
#include "window/webview_defaults.hpp"
#include "window/window_rules.hpp"
#include "window/window_list.hpp"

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
struct DownloadBar;

// Key presses of a client window held back while its page answers (gtk.keys.cpp).
struct HeldKeys {
  struct Held {
    AcceleratorGate::Sequence sequence;
    GdkEvent* event;  // a copy, to run the accelerator from and to recognise the engine's hand-back
  };
  AcceleratorGate gate;
  std::vector<Held> held;
  GtkWebWindow* owner = nullptr;
  WebKitUserContentManager* manager = nullptr;  // where the page's key reports arrive
  HeldKeys() = default;
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  ~HeldKeys();
};

}  // namespace toolkit::gtk

namespace toolkit {

struct App::Impl final : AppHandle, AppCore {
  WebKitWebContext* web_context = nullptr;
  // Whether web views composite through GL on this machine, found while the app is assembled.
  std::shared_future<CompositingPolicy> compositing;
  // Folder of the page-process module (set when there is a navigation scope).
  std::string web_process_dir;
  // Windows created for the client (hooks, bridge, menu), and plain popups.
  WindowList<gtk::GtkWebWindow> windows;
  // Whether the spelling dictionaries are loaded yet (gtk.spelling.cpp).
  SpellingDictionaries spelling;

  ~Impl() override;

  std::expected<void, std::string> create_window(WindowConfig config) override;
  WebWindow* find_window(std::string_view label) override;
  void exit(int code) override;

  gtk::GtkWebWindow* find_by_view(WebKitWebView* view);
  // Opens a popup for an allowed new-window request; returns its web view. The popup
  // follows the opener's navigation, new-window and download hooks.
  WebKitWebView* create_popup(gtk::GtkWebWindow& opener);
  // Called when a window's native window is gone.
  void forget_window(gtk::GtkWebWindow* window);
};

namespace gtk {

// Its WindowRules are the client's hooks, handed on to its popups.
class GtkWebWindow final : public WebWindow, public WindowRules {
 public:
  GtkWebWindow(App::Impl& app, std::string label, bool client_window);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  std::expected<void, std::string> eval(std::string_view script) override;
  std::expected<void, std::string> print() override;
  std::expected<void, std::string> reload() override;

  std::expected<void, std::string> begin_move_drag();

  App::Impl& app;
  std::string label_;
  bool client_window;  // false for popups
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<PointerPress> last_press;
  // The navigation actions the engine reported last, with their gesture (gtk.navigation.cpp),
  // for the navigation judge's loads and the downloads that follow them.
  NavigationActions navigation_actions;
  // The page-process module reported that it serves this window's page.
  bool page_filter_ready = false;
  // The address last allowed by the new-window decision, consumed by the "create" signal.
  std::optional<std::string> approved_new_window;
  // Client windows: what to load when the web process ends, and the address last committed.
  std::unique_ptr<ProcessRecovery> recovery;
  std::string committed_uri;
  // Client windows: menu accelerators wait for the page's answer.
  std::unique_ptr<HeldKeys> keys;
  // Client windows with an error page: its state (gtk.offline.cpp).
  std::shared_ptr<ErrorPageState> error_page;
  // The download rules of its pages and its download bar (gtk.downloads.cpp).
  std::shared_ptr<DownloadBar> downloads;
  // Client windows: a close asks the page first (gtk.close.cpp).
  std::unique_ptr<PageClose> page_close;
};

// gtk.graphics.cpp: reads the machine's GL renderer on a thread of its own and answers with
// the compositing policy for its web views.
std::shared_future<CompositingPolicy> start_compositing_probe(GdkDisplay* display);
void apply_compositing(WebKitSettings* settings, CompositingPolicy policy);
// gtk.bridge.cpp: the local and ipc schemes on the web context.
void register_schemes(App::Impl& app);
// gtk.menu.cpp: the menu bar for one client window.
GtkWidget* build_menu_bar(App::Impl& app, GtkWebWindow& window, GtkAccelGroup* accel_group);
// gtk.navigation.cpp: the decision signals of a window's web view, its sign-in prompts, the
// page process's reports of stopped top-level requests, and downloads.
void connect_navigation(GtkWebWindow& window);
// gtk.navigation.cpp: loads the page-process module with the scope into every page process.
std::expected<void, std::string> load_web_process_filter(App::Impl& app);
// gtk.downloads.cpp: the downloads of the web context's views (see downloads.hpp); a client
// window's download bar, to pack below its web view (create it before connect_navigation: it
// notes the responses that may become downloads); a popup's download rules and its bar, which
// shows only its page's question (its downloads show in a client window's bar).
void connect_downloads(App::Impl& app);
GtkWidget* create_download_bar(GtkWebWindow& window);
GtkWidget* create_popup_download_bar(GtkWebWindow& window);
// gtk.downloads.cpp: a navigation action that is a blob: or data: link the download rules let
// go on as a possible download, not to the navigation rule.
bool download_link_starts(GtkWebWindow& window, const NavigationEvent& event);
// gtk.downloads.cpp: the user chose to download `uri` (a context menu's item): a download of
// the window's, with the user's gesture, under the download rules.
void download_chosen_by_user(GtkWebWindow& window, const std::string& uri);
// gtk.link_preview.cpp: the window's web view in an overlay that shows the address of the link
// under the pointer in a bubble at the bottom left corner; pack the returned widget.
GtkWidget* wrap_with_link_preview(GtkWebWindow& window);
// gtk.context_menu.cpp: the web view's context menu items on links, images and media follow
// the window's rules (see context_menu.hpp).
void connect_context_menu(GtkWebWindow& window);
// gtk.recovery.cpp: reloads a client window whose web process ended (see recovery.hpp).
void connect_recovery(GtkWebWindow& window, std::string start_url);
// gtk.keys.cpp: key presses reach the page before the window's menu accelerators.
void connect_keys(GtkWebWindow& window);
// gtk.offline.cpp: the window's own page for addresses that cannot be reached (see error_page.hpp).
void connect_error_page(GtkWebWindow& window, NavigationHook rule, std::optional<ErrorPageTexts> texts);
bool shows_error_page(const GtkWebWindow& window);
// While the window shows its error page: tries the failed address again at once (true).
bool retry_error_page(GtkWebWindow& window);
// gtk.close.cpp: the user's close of a client window (title bar, Close, Alt+F4, Exit) runs
// the page's beforeunload first; request_close is that close.
void connect_close(GtkWebWindow& window);
void request_close(GtkWebWindow& window);
// gtk.bars.cpp: the one bar component of a window (download bar, find bar): a hidden frame
// along the page area holding rows, a row, a text button, the dismiss button.
GtkWidget* bar_frame(bool below_page);
GtkWidget* bar_rows(GtkWidget* frame);
GtkWidget* bar_row();
GtkWidget* bar_button(std::string_view mnemonic_label);
GtkWidget* bar_dismiss_button(std::string_view name);
// gtk.find.cpp: the find bar below the page, opened by Ctrl+F when the page leaves it.
GtkWidget* create_find_bar(GtkWebWindow& window);
// gtk.keys.cpp: a GDK key press in the core's terms.
KeyPress key_press_of(const GdkEventKey& event);
// gtk.mouse.cpp: the mouse's back and forward buttons, page first.
void connect_history_buttons(GtkWebWindow& window);
// gtk.fullscreen.cpp: element fullscreen covers the screen, without the menu bar.
void connect_fullscreen(GtkWebWindow& window, GtkWidget* menu_bar);
// gtk.zoom.cpp: page zoom by the keys and the wheel events the page leaves unhandled.
void connect_zoom(GtkWebWindow& window);
// gtk.spelling.cpp: spell checking in editable fields, in the user's languages: on for the web
// context from the start; each web view's editor state reports until the first editable field
// loads the dictionaries.
void enable_spell_checking(WebKitWebContext* context);
void connect_spelling(GtkWebWindow& window);
// gtk.notifications.cpp: the service may ask to show notifications, read the clipboard, know
// the location, use the camera, the microphone or the screen (one bar in the window, one
// question at a time, the choice kept per kind in the profile); notifications go to the
// desktop's notification service.
void connect_notification_permissions(App::Impl& app);
void connect_notifications(GtkWebWindow& window, GtkBox* box);
// A popup's notifications take the same way (its page asks nothing: the engine refuses).
void connect_popup_notifications(GtkWebWindow& window);

}  // namespace gtk
}  // namespace toolkit
