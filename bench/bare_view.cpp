// The floor of the web engine: one GTK window holding one web view on the address given, and
// nothing else (no profile folder, no scripts, no menu, no policy). The benchmarks run it beside
// the client on the same page.
//
//   bare_view URL [--floor] [--compositing=never]
//
// --floor adds the two cheapest ways a page can reach native code and get an answer, so that a
// page can time them against the client's bridge:
//   window.webkit.messageHandlers.floor.postMessage(x)  -> a Promise of x, answered at once;
//   fetch("floor://echo", {method: "POST", body})       -> 200 with the body, answered at once.
// --compositing=never paints without GL compositing (the engine's hardware acceleration
// policy "never"); without it the engine's default stays.
//
// With QUILLMARK_STARTUP_TRACE naming a file, it writes there the steps of its start that the
// client's trace has too (gtk.trace.hpp): toolkit set-up, web context, web view, window shown,
// first request, and the engine's reports of the first load.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gtk.trace.hpp"

namespace {

// The page's message comes back as the reply.
gboolean on_floor_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

// The request's body comes back as the response, with the headers a cross-origin fetch needs.
void on_floor_request(WebKitURISchemeRequest* request, gpointer) {
  GBytes* body = nullptr;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    body = g_input_stream_read_bytes(stream, 65536, nullptr, nullptr);
    g_object_unref(stream);
  }
  if (!body) body = g_bytes_new_static("null", 4);
  const gint64 size = static_cast<gint64>(g_bytes_get_size(body));
  GInputStream* out = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(out, size);
  g_object_unref(out);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = asked ? soup_message_headers_get_one(asked, "Origin") : nullptr;
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

int main(int argc, char** argv) {
  const char* url = nullptr;
  bool floor = false;
  bool never = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--floor") == 0) {
      floor = true;
    } else if (std::strcmp(argv[i], "--compositing=never") == 0) {
      never = true;
    } else if (!url && argv[i][0] != '-') {
      url = argv[i];
    } else {
      url = nullptr;
      break;
    }
  }
  if (!url) {
    std::fprintf(stderr, "usage: %s URL [--floor] [--compositing=never]\n", argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  toolkit::gtk::trace_step("toolkit set-up");

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  if (floor) {
    webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "floor", nullptr);
    g_signal_connect(scripts, "script-message-with-reply-received::floor", G_CALLBACK(on_floor_message), nullptr);
    webkit_web_context_register_uri_scheme(context, "floor", on_floor_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  }
  toolkit::gtk::trace_step("web context");
  toolkit::gtk::trace_web_process_launch(context);
  WebKitSettings* settings = webkit_settings_new();
  if (never) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", scripts, nullptr));
  g_object_unref(settings);
  g_object_unref(scripts);
  toolkit::gtk::trace_step("web view");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  toolkit::gtk::trace_step("window shown");
  toolkit::gtk::trace_first_load(WEBKIT_WEB_VIEW(view));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  toolkit::gtk::trace_step("first request");
  gtk_main();
  return 0;
}
