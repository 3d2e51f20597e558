// Windows with their web view: the client's windows and plain popups.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "gtk.internal.hpp"
#include "gtk.trace.hpp"
#include "window/popup.hpp"

namespace toolkit {

namespace gtk {

namespace {

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  // The web view goes down with the window and may still report; nothing may reach `window`.
  if (window->view) g_signal_handlers_disconnect_by_data(window->view, window);
  window->window = nullptr;
  window->view = nullptr;
  window->app.forget_window(window);  // deletes `window`
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  window->last_press = PointerPress{event->button, static_cast<gint>(event->x_root),
                                    static_cast<gint>(event->y_root), event->time};
  return FALSE;
}

// A page's window.close() closes a popup it opened.
void on_popup_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (window->window) gtk_window_close(window->window);
}

int logical(double pixels) { return static_cast<int>(std::lround(pixels)); }

// The screen's room for windows, where the popup will show.
std::optional<LogicalSize> work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)};
}

// The page asked for its window's size with window.open's features; the engine reports them
// on the new web view's window properties, before it is shown.
void on_popup_ready(WebKitWebView* view, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (!window->window) return;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  const LogicalSize size =
      popup_size(LogicalSize{static_cast<double>(geometry.width), static_cast<double>(geometry.height)},
                 work_area(window->window));
  gtk_window_set_default_size(window->window, logical(size.width), logical(size.height));
  gtk_widget_show_all(GTK_WIDGET(window->window));
}

void add_user_script(WebKitUserContentManager* manager, const std::string& source,
                     WebKitUserContentInjectedFrames frames) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkWebWindow::GtkWebWindow(App::Impl& owner, std::string label, bool client)
    : app(owner), label_(std::move(label)), client_window(client) {}

GtkWebWindow::~GtkWebWindow() = default;

std::expected<void, std::string> GtkWebWindow::eval(std::string_view script) {
  if (!view) return std::unexpected("the web view is gone");
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

std::expected<void, std::string> GtkWebWindow::print() {
  // The page's own print request: the web view answers it with its print dialog, after the
  // caller has returned.
  return eval("window.print();");
}

std::expected<void, std::string> GtkWebWindow::begin_move_drag() {
  if (!window) return std::unexpected("the window is gone");
  if (!last_press) return std::unexpected("no pointer press to drag from");
  gtk_window_begin_move_drag(window, static_cast<gint>(last_press->button), last_press->x_root,
                             last_press->y_root, last_press->time);
  return {};
}

}  // namespace gtk

std::expected<void, std::string> App::Impl::create_window(WindowConfig config) {
  if (find_window(config.label)) return std::unexpected("a window labelled '" + config.label + "' exists");

  auto owned = std::make_unique<gtk::GtkWebWindow>(*this, config.label, true);
  gtk::GtkWebWindow& window = *owned;
  window.take_hooks(config, hand_off_gate);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  for (const std::string& source : config.top_frame_init_scripts) {
    gtk::add_user_script(scripts, source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  if (context.global_script_api) {
    gtk::add_user_script(scripts, bridge_init_script(context.global_api_name, context.ipc_scheme),
                         WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  gtk::trace_step("document scripts");
  // The engine's popup blocker stays on: a script opens a window only with the user's gesture,
  // in any frame. (Hyperlink pings are dropped by the page-process module: this engine's
  // setting for them does nothing.)
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  gtk::apply_compositing(settings, compositing.get());
  gtk::trace_step("compositing");
  window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                             "user-content-manager", scripts, nullptr));
  g_object_unref(settings);
  g_object_unref(scripts);
  if (!window.view) return std::unexpected("cannot create the web view");
  gtk::trace_step("web view");

  window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window.window, config.title.c_str());

  GtkAccelGroup* accel_group = gtk_accel_group_new();
  gtk_window_add_accel_group(window.window, accel_group);
  GtkWidget* menu_bar = gtk::build_menu_bar(*this, window, accel_group);
  g_object_unref(accel_group);
  gtk::trace_step("menu bar");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk::wrap_with_link_preview(window), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk::create_find_bar(window), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk::create_download_bar(window), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window.window), box);
  gtk::trace_step("bars");

  // The web view's own minimum is the minimum inner size; the window starts at the inner
  // size plus what the menu bar needs.
  if (config.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(window.view), gtk::logical(config.min_inner_size->width),
                                gtk::logical(config.min_inner_size->height));
  }
  gint menu_height = 0;
  gtk_widget_show_all(menu_bar);
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  gtk_window_set_default_size(window.window, gtk::logical(config.inner_size.width),
                              gtk::logical(config.inner_size.height) + menu_height);

  g_signal_connect(window.window, "destroy", G_CALLBACK(gtk::on_window_destroy), &window);
  g_signal_connect(window.view, "button-press-event", G_CALLBACK(gtk::on_button_press), &window);
  gtk::connect_navigation(window);
  gtk::connect_recovery(window, config.url.href());
  gtk::connect_keys(window);
  gtk::connect_error_page(window, window.on_navigation, std::move(config.error_page));
  gtk::connect_zoom(window);
  gtk::connect_close(window);
  gtk::connect_history_buttons(window);
  gtk::connect_fullscreen(window, menu_bar);
  gtk::connect_notifications(window, GTK_BOX(box));
  gtk::connect_context_menu(window);
  gtk::trace_step("window signals");
  gtk::connect_spelling(window);
  gtk::trace_step("spelling watch");

  windows.add(std::move(owned));
  gtk_widget_show_all(GTK_WIDGET(window.window));
  gtk::trace_step("window shown");
  window.judge->own_load_requested();
  gtk::trace_first_load(window.view);
  webkit_web_view_load_uri(window.view, config.url.href().c_str());
  gtk::trace_step("first request");
  return {};
}

WebKitWebView* App::Impl::create_popup(gtk::GtkWebWindow& opener) {
  auto owned = std::make_unique<gtk::GtkWebWindow>(*this, "popup-" + std::to_string(++popup_count), false);
  gtk::GtkWebWindow& window = *owned;
  // Same web process and session as the opener, so the page keeps its opener. The engine
  // gives a related view the opener's user scripts whatever content manager one passes, so
  // the popup's pages see the script interface too; the access policy, which admits the
  // client's windows by label, refuses every call of theirs. (A page of the popup that calls
  // through its opener's interface makes the call in the opener's document.)
  window.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener.view));
  // The popup stays under the opener's rule: its navigations, new windows and downloads.
  window.inherit(opener, hand_off_gate);
  window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The application's name, as the main window has; the icon is every window's default.
  gtk_window_set_title(window.window, std::string(context.info.name).c_str());
  const LogicalSize size = popup_size(std::nullopt, gtk::work_area(window.window));
  gtk_window_set_default_size(window.window, gtk::logical(size.width), gtk::logical(size.height));
  // The page, and below it the bar where its own questions are asked.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk::wrap_with_link_preview(window), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk::create_popup_download_bar(window), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window.window), box);
  g_signal_connect(window.window, "destroy", G_CALLBACK(gtk::on_window_destroy), &window);
  g_signal_connect(window.view, "button-press-event", G_CALLBACK(gtk::on_button_press), &window);
  g_signal_connect(window.view, "ready-to-show", G_CALLBACK(gtk::on_popup_ready), &window);
  g_signal_connect(window.view, "close", G_CALLBACK(gtk::on_popup_close), &window);
  gtk::connect_navigation(window);
  gtk::connect_popup_notifications(window);
  gtk::connect_context_menu(window);
  gtk::connect_spelling(window);
  windows.add(std::move(owned));
  return window.view;
}

}  // namespace toolkit
