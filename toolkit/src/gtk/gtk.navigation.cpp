// Navigation, new-window and download signals of the client's web views, mapped onto the
// portable navigation judge and the window's hooks.
#include <string>

#include "gtk.internal.hpp"

namespace toolkit::gtk {

namespace {

std::string request_uri(WebKitURIRequest* request) {
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

LoadFailure classify(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return LoadFailure::Cancelled;
  }
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) return LoadFailure::Policy;
  return LoadFailure::Network;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (window.judge->navigation_action(request_uri(webkit_navigation_action_get_request(action)))) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = request_uri(webkit_navigation_action_get_request(action));
      if (new_window_allowed(window.on_new_window, uri)) {
        window.approved_new_window = uri;
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      const gchar* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      if (window.judge->main_response(uri ? uri : "")) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    window.judge->main_load_started();
  } else if (event == WEBKIT_LOAD_REDIRECTED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!window.judge->main_redirected(uri ? uri : "")) webkit_web_view_stop_loading(view);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  return window.judge->main_load_failed(failing_uri ? failing_uri : "", classify(error)) ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  const std::string uri = request_uri(webkit_navigation_action_get_request(action));
  // A request the new-window decision has just allowed is not judged twice.
  const bool approved = window.approved_new_window == uri;
  window.approved_new_window.reset();
  if (!approved && !new_window_allowed(window.on_new_window, uri)) return nullptr;
  return GTK_WIDGET(window.app.create_popup(view));
}

// Downloads: the hook of the window whose web view started it decides; others proceed.
void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), "toolkit-download-failed", GINT_TO_POINTER(1));
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  auto* window = app->find_by_view(webkit_download_get_web_view(download));
  if (!window || !window->on_download) return;
  auto url = Url::parse(request_uri(webkit_download_get_request(download)));
  if (!url) return;
  const gchar* destination = webkit_download_get_destination(download);
  DownloadEvent event{DownloadEvent::Kind::Finished, *url, destination ? destination : "",
                      g_object_get_data(G_OBJECT(download), "toolkit-download-failed") == nullptr};
  window->on_download(event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  auto* window = app->find_by_view(webkit_download_get_web_view(download));
  if (!window || !window->on_download) return;
  const gchar* destination = webkit_download_get_destination(download);
  if (!download_allowed(window->on_download, request_uri(webkit_download_get_request(download)),
                        destination ? destination : "")) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), app);
}

}  // namespace

void connect_navigation(GtkWebWindow& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
}

void connect_downloads(App::Impl& app) {
  g_signal_connect(app.web_context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace toolkit::gtk
