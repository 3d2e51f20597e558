// Page zoom by keys (Ctrl+= Ctrl++ Ctrl+- Ctrl+0) and Ctrl+wheel, page first: the web view
// sends each key and wheel event to its page and claims it; an event the page leaves unhandled
// (no handler cancelled it, the engine's own editing or scrolling did not take it) the engine
// hands back to the window, and the web view lets that copy pass through its own handler,
// which then answers "not handled". A handler connected after the web view's own therefore
// sees exactly the events the page left alone; the steps are the portable rule's.
//
// The level is the window's for its whole life: it is kept here and set again on the web view
// whenever a new document commits (a reload, a new web process after a crash or a reload of a
// stuck page), should the engine have started that document at another level.
#include <memory>

#include "gtk.internal.hpp"
#include "window/webview_defaults.hpp"

namespace toolkit::gtk {

namespace {

constexpr const char* kZoomKey = "toolkit-zoom";

struct ZoomState {
  double level = 1.0;
};

ZoomState& state_of(WebKitWebView* view) {
  auto* state = static_cast<ZoomState*>(g_object_get_data(G_OBJECT(view), kZoomKey));
  if (!state) {
    state = new ZoomState;
    g_object_set_data_full(G_OBJECT(view), kZoomKey, state, [](gpointer p) { delete static_cast<ZoomState*>(p); });
  }
  return *state;
}

void apply(WebKitWebView* view, ZoomAction action) {
  ZoomState& state = state_of(view);
  state.level = next_zoom_level(webkit_web_view_get_zoom_level(view), action);
  webkit_web_view_set_zoom_level(view, state.level);
}

struct Modifiers {
  bool ctrl, shift, alt, super;
};

Modifiers modifiers_of(guint state) {
  const guint mods = state & gtk_accelerator_get_default_mod_mask();
  return {(mods & GDK_CONTROL_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0, (mods & GDK_MOD1_MASK) != 0,
          (mods & (GDK_SUPER_MASK | GDK_META_MASK)) != 0};
}

// Runs after the web view's own handler, so only for a press the page left unhandled.
gboolean on_key_left(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const Modifiers mods = modifiers_of(event->state);
  const auto action = zoom_action_of_key(ZoomKeyPress{.character = gdk_keyval_to_unicode(event->keyval),
                                                      .ctrl = mods.ctrl,
                                                      .shift = mods.shift,
                                                      .alt = mods.alt,
                                                      .super = mods.super});
  if (!action) return FALSE;
  apply(WEBKIT_WEB_VIEW(widget), *action);
  return TRUE;
}

// Runs after the web view's own handler, so only for a wheel event the page left unhandled.
gboolean on_scroll_left(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  double delta_y = 0.0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      delta_y = -1.0;
      break;
    case GDK_SCROLL_DOWN:
      delta_y = 1.0;
      break;
    case GDK_SCROLL_SMOOTH:
      delta_y = event->delta_y;
      break;
    default:
      break;
  }
  const Modifiers mods = modifiers_of(event->state);
  const auto action = zoom_action_of_wheel(mods.ctrl, mods.alt, mods.super, delta_y);
  if (!action) return FALSE;
  apply(WEBKIT_WEB_VIEW(widget), *action);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const double level = state_of(view).level;
  if (webkit_web_view_get_zoom_level(view) != level) webkit_web_view_set_zoom_level(view, level);
}

}  // namespace

void connect_zoom(GtkWebWindow& window) {
  if (!window.view) return;
  state_of(window.view);
  g_signal_connect_after(window.view, "key-press-event", G_CALLBACK(on_key_left), nullptr);
  g_signal_connect_after(window.view, "scroll-event", G_CALLBACK(on_scroll_left), nullptr);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace toolkit::gtk
