// A client window's web view whose web process ended: the portable recovery decides what to
// load; this only reports the engine's events to it and carries out its answer.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "gtk.internal.hpp"
#include "url/log_address.hpp"
#include "url/log_address.hpp"

namespace toolkit::gtk {

namespace {

ProcessEnd process_end(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return ProcessEnd::OutOfMemory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return ProcessEnd::EndedOnPurpose;
    default:
      return ProcessEnd::Crashed;
  }
}

// The address to load once the engine is done reporting the loss; the view is held so that
// the load never reaches a web view that went away meanwhile.
struct PendingLoad {
  App::Impl* app;
  WebKitWebView* view;
  std::string url;
};

gboolean load_pending(gpointer data) {
  auto* pending = static_cast<PendingLoad*>(data);
  if (auto* window = pending->app->find_by_view(pending->view)) {
    if (window->judge) window->judge->own_load_requested();
    webkit_web_view_load_uri(pending->view, pending->url.c_str());
  }
  g_object_unref(pending->view);
  delete pending;
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  window.committed_uri = uri ? uri : "";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  const RecoveryStep step =
      window.recovery->process_ended(process_end(reason), window.committed_uri, ProcessRecovery::Clock::now());
  switch (step.action) {
    case RecoveryAction::ReloadCurrent:
    case RecoveryAction::LoadStart:
      std::fprintf(stderr, "the web process of window '%s' ended; loading %s\n", window.label_.c_str(),
                   address_for_log(step.url).c_str());
      g_idle_add(load_pending, new PendingLoad{&window.app, WEBKIT_WEB_VIEW(g_object_ref(view)), step.url});
      break;
    case RecoveryAction::GiveUp:
      std::fprintf(stderr, "the web process of window '%s' ended again soon after recovering; "
                           "not reloading\n", window.label_.c_str());
      break;
    case RecoveryAction::Quit:  // only after a browser process of the engine's (none here)
    case RecoveryAction::None:
      break;
  }
}

}  // namespace

void connect_recovery(GtkWebWindow& window, std::string start_url) {
  window.recovery = std::make_unique<ProcessRecovery>(std::move(start_url));
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
}

}  // namespace toolkit::gtk
