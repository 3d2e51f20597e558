// Closing a client window runs its page's beforeunload first (see window/page_close.hpp).
//
// What WebKitGTK reports: webkit_web_view_try_close() has the page run its beforeunload; where
// the page asks, the engine shows its own leave-page question in the web view; if the page
// lets the view close (no handler, or Leave), the view emits "close", otherwise nothing. A
// Stay is not reported as such: the engine answers our own script, sent to the page's
// process right after the request to close, only once that request has been dealt with, so
// that answer arriving without a "close" before it is the Stay. The engine also says when the
// page's process stops answering (is-web-process-responsive).
#include "gtk.internal.hpp"

namespace toolkit::gtk {

namespace {

// The script world of the probe: the page can neither see nor answer it.
constexpr const char* kCloseWorld = "toolkit-close";

struct Probe {
  App::Impl* app;
  GtkWebWindow* window;
};

void carry_out(GtkWebWindow& window, PageClose::Action action);

void on_probe_answered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (!probe->app->windows.contains(probe->window) || !probe->window->page_close) return;
  carry_out(*probe->window, probe->window->page_close->page_stayed());
}

void ask_page(GtkWebWindow& window) {
  App::Impl* app = &window.app;
  // A page the engine may close at once (no beforeunload to run) emits "close" inside this
  // call, and the window can be gone when it returns: the probe goes only to a view still shown.
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(window.view));
  webkit_web_view_try_close(view);
  if (app->windows.contains(&window) && window.view == view) {
    static constexpr char kProbe[] = "0";
    webkit_web_view_evaluate_javascript(view, kProbe, -1, kCloseWorld, nullptr, nullptr, on_probe_answered,
                                        new Probe{app, &window});
  }
  g_object_unref(view);
}

void carry_out(GtkWebWindow& window, PageClose::Action action) {
  switch (action) {
    case PageClose::Action::Nothing: return;
    case PageClose::Action::AskPage:
      if (window.view) ask_page(window);
      return;
    case PageClose::Action::CloseNow:
      if (window.window) gtk_widget_destroy(GTK_WIDGET(window.window));  // may end the client
      return;
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  request_close(*static_cast<GtkWebWindow*>(data));
  return TRUE;  // the window goes only when the page lets it, or the user insists
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  carry_out(*window, window->page_close->engine_close());
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  carry_out(*window, window->page_close->engine_responsive(webkit_web_view_get_is_web_process_responsive(view)));
}

}  // namespace

void request_close(GtkWebWindow& window) {
  if (!window.page_close) {
    if (window.window) gtk_widget_destroy(GTK_WIDGET(window.window));
    return;
  }
  const bool responsive = window.view && webkit_web_view_get_is_web_process_responsive(window.view);
  carry_out(window, window.page_close->user_close(responsive));
}

void connect_close(GtkWebWindow& window) {
  window.page_close = std::make_unique<PageClose>();
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.view, "close", G_CALLBACK(on_view_close), &window);
  g_signal_connect(window.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), &window);
}

}  // namespace toolkit::gtk
