// Element fullscreen: while the page holds an element in fullscreen (a video, a presentation),
// the window covers the screen and its menu bar is hidden; the page's exit, or Escape, which
// the engine turns into that exit, brings both back. The engine reports both moments
// ("enter-fullscreen", "leave-fullscreen") and goes on with its own part (the element fills
// the web view) as the handlers let it. Full screen is the window manager's to grant; on an X
// display whose window manager does not offer it (or that has none, as a kiosk), the window
// covers its monitor by itself and goes back to where it was.
#include <memory>

#include "gtk.internal.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace toolkit::gtk {

namespace {

constexpr const char* kMenuBarKey = "toolkit-menu-bar";
constexpr const char* kPlacementKey = "toolkit-placement";

// Where the window was before it covered the monitor by itself.
struct Placement {
  gint x, y, width, height;
};

bool manager_offers_fullscreen(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen)) {
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
  }
#endif
  (void)screen;
  return true;
}

void cover_monitor(GtkWebWindow& window) {
  GtkWindow* top = window.window;
  auto* placement = new Placement{};
  gtk_window_get_position(top, &placement->x, &placement->y);
  gtk_window_get_size(top, &placement->width, &placement->height);
  g_object_set_data_full(G_OBJECT(top), kPlacementKey, placement, [](gpointer p) { delete static_cast<Placement*>(p); });
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(top));
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window)
                                   : nullptr;
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  gtk_window_move(top, area.x, area.y);
  gtk_window_resize(top, area.width, area.height);
}

void uncover_monitor(GtkWebWindow& window) {
  GtkWindow* top = window.window;
  auto* placement = static_cast<Placement*>(g_object_get_data(G_OBJECT(top), kPlacementKey));
  if (!placement) return;
  gtk_window_move(top, placement->x, placement->y);
  gtk_window_resize(top, placement->width, placement->height);
  g_object_set_data(G_OBJECT(top), kPlacementKey, nullptr);
}

GtkWidget* menu_bar_of(GtkWebWindow& window) {
  return GTK_WIDGET(g_object_get_data(G_OBJECT(window.view), kMenuBarKey));
}

gboolean on_enter(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (GtkWidget* bar = menu_bar_of(*window)) gtk_widget_hide(bar);
  if (window->window) {
    if (manager_offers_fullscreen(window->window)) {
      gtk_window_fullscreen(window->window);
    } else {
      cover_monitor(*window);
    }
  }
  return FALSE;  // the engine goes on
}

gboolean on_leave(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (window->window) {
    gtk_window_unfullscreen(window->window);
    uncover_monitor(*window);
  }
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
