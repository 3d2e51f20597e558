// Navigation, new-window and sign-in signals of the web views, mapped onto the
// portable navigation judge and the window's hooks; the page-process module's reports.
#include <cstdio>
#include <string>
#include <string_view>

#include "gtk.internal.hpp"
#include "gtk.trace.hpp"

namespace toolkit::gtk {

namespace {

std::string request_uri(WebKitURIRequest* request) {
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// A navigation action as the engine reports it: address, gesture and whether it is a server
// redirect; not the frame it is for.
NavigationEvent event_of(WebKitNavigationAction* action) {
  return NavigationEvent{.uri = request_uri(webkit_navigation_action_get_request(action)),
                         .target = NavigationTarget::Unknown,
                         .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                         .server_redirect = webkit_navigation_action_is_redirect(action) != FALSE};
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
      // The engine does not say which frame a navigation action is for.
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const NavigationEvent event = event_of(action);
      // The user's gesture is a fact the engine reports here, on the navigation action, and
      // not on the main frame's load or the download that may follow: carrying it there by
      // address is an inference. The window keeps the one record of it, read by the
      // navigation judge and the download rules.
      window.navigation_actions.reported(event.uri, event.user_gesture);
      if (download_link_starts(window, event)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      if (window.judge->navigation_starting(event)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      NavigationEvent event = event_of(action);
      if (new_window_allowed(window.on_new_window, event, window.app.hand_off_gate.get())) {
        window.approved_new_window = std::move(event.uri);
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

// The page-process module tells each window it serves that it is there, when the engine
// creates the window's page in a page process, before the page loads anything. A window
// whose first load starts without that word has no filter in force: the program stops
// rather than run with refused addresses requested.
bool page_filter_in_force(GtkWebWindow& window) {
  if (window.page_filter_ready || window.app.web_process_dir.empty()) return true;
  std::fprintf(stderr, "the page-process module did not load in the page process of window '%s': %s/%s\n",
               window.label_.c_str(), window.app.web_process_dir.c_str(), TOOLKIT_WEB_PROCESS_MODULE);
  std::fflush(stderr);
  window.app.exit(1);
  return false;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    if (!page_filter_in_force(window)) {
      webkit_web_view_stop_loading(view);
      return;
    }
    // (The view's address here is still the current document's: the engine reports the new
    // load's address only with its requests.)
    window.judge->main_load_started(window.navigation_actions);
  } else if (event == WEBKIT_LOAD_REDIRECTED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!window.judge->main_redirected(uri ? uri : "")) webkit_web_view_stop_loading(view);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  return window.judge->main_load_failed(failing_uri ? failing_uri : "", classify(error)) ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  const NavigationEvent event = event_of(action);
  // A request the new-window decision has just allowed is not judged twice.
  const bool approved = window.approved_new_window == event.uri;
  window.approved_new_window.reset();
  if (!approved && !new_window_allowed(window.on_new_window, event, window.app.hand_off_gate.get())) return nullptr;
  return GTK_WIDGET(window.app.create_popup(window));
}

// The page process's reports: its module serves the page; a top-level request was stopped
// before it was sent (the hook judges it).
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == kPageFilterReadyMessage) {
    if (!window.page_filter_ready) trace_step("page-process module ready");
    window.page_filter_ready = true;
    return TRUE;
  }
  if (name != kTopLevelRefusedMessage) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) {
    const gchar* uri = nullptr;
    gboolean redirect = FALSE;
    g_variant_get(parameters, "(&sb)", &uri, &redirect);
    window.judge->top_level_refused(uri, redirect != FALSE);
  }
  return TRUE;
}

// Only the scope's sites may ask for credentials. Any other's request goes on without
// credentials and no prompt, as when the user cancels one: the site's refusal page shows.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  gchar* origin_text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  const bool may = may_prompt_for_credentials(window.app.context.navigation_scope, origin_text ? origin_text : "",
                                              webkit_authentication_request_is_for_proxy(request));
  g_free(origin_text);
  if (origin) webkit_security_origin_unref(origin);
  if (may) return FALSE;
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

}  // namespace

void connect_navigation(GtkWebWindow& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(window.view, "user-message-received", G_CALLBACK(on_user_message), &window);
  g_signal_connect(window.view, "authenticate", G_CALLBACK(on_authenticate), &window);
}

namespace {

// Stopped top-level requests fail here at once.
void on_stopped_request(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "stopped by the navigation rule");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  webkit_web_context_set_web_extensions_directory(context, app->web_process_dir.c_str());
  GVariantBuilder sites;
  g_variant_builder_init(&sites, G_VARIANT_TYPE("a(ss)"));
  for (const auto& site : app->context.navigation_scope.sites) {
    g_variant_builder_add(&sites, "(ss)", site.scheme.c_str(), site.host.c_str());
  }
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&sites));
}

}  // namespace

std::expected<void, std::string> load_web_process_filter(App::Impl& app) {
  // The module lives at a fixed place relative to the executable's own folder.
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return std::unexpected("cannot find the program's own file");
  gchar* exe_dir = g_path_get_dirname(exe);
  gchar* dir = g_build_filename(exe_dir, "..", TOOLKIT_WEB_PROCESS_DIR, nullptr);
  gchar* module = g_build_filename(dir, TOOLKIT_WEB_PROCESS_MODULE, nullptr);
  app.web_process_dir = dir;
  const bool found = g_file_test(module, G_FILE_TEST_IS_REGULAR);
  const std::string module_path = module;
  g_free(module);
  g_free(dir);
  g_free(exe_dir);
  g_free(exe);
  // Without it every refused top-level address would be requested before being refused.
  if (!found) return std::unexpected("the page-process module is missing: " + module_path);
  g_signal_connect(app.web_context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), &app);
  webkit_web_context_register_uri_scheme(app.web_context, std::string(kStoppedRequestScheme).c_str(),
                                         on_stopped_request, nullptr, nullptr);
  return {};
}

}  // namespace toolkit::gtk
