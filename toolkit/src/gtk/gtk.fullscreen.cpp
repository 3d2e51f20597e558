// Element fullscreen: while the page holds an element in fullscreen (a video, a presentation),
// the window covers the screen and its menu bar is hidden; the page's exit, or Escape, which
// the engine turns into that exit, brings both back. The engine reports both moments
// ("enter-fullscreen", "leave-fullscreen") and goes on with its own part (the element fills
// the web view) as the handlers let it.
#include "gtk.internal.hpp"

namespace toolkit::gtk {

namespace {

constexpr const char* kMenuBarKey = "toolkit-menu-bar";

GtkWidget* menu_bar_of(GtkWebWindow& window) {
  return GTK_WIDGET(g_object_get_data(G_OBJECT(window.view), kMenuBarKey));
}

gboolean on_enter(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (GtkWidget* bar = menu_bar_of(*window)) gtk_widget_hide(bar);
  if (window->window) gtk_window_fullscreen(window->window);
  return FALSE;  // the engine goes on
}

gboolean on_leave(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (window->window) gtk_window_unfullscreen(window->window);
  if (GtkWidget* bar = menu_bar_of(*window)) gtk_widget_show(bar);
  return FALSE;
}

}  // namespace

void connect_fullscreen(GtkWebWindow& window, GtkWidget* menu_bar) {
  g_object_set_data(G_OBJECT(window.view), kMenuBarKey, menu_bar);
  g_signal_connect(window.view, "enter-fullscreen", G_CALLBACK(on_enter), &window);
  g_signal_connect(window.view, "leave-fullscreen", G_CALLBACK(on_leave), &window);
}

}  // namespace toolkit::gtk
