// The local scheme (compiled-in pages) and the ipc scheme (page calls into the bridge).
#include <cstddef>
#include <expected>
#include <string>

#include "gtk.internal.hpp"
#include "platform/assets.hpp"

namespace toolkit::gtk {

namespace {

void finish_with(WebKitURISchemeRequest* request, int status,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = find_asset(app->context.assets, path ? path : "/");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local page at %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish_with(request, 200, {{"Content-Type", std::string(asset->mime_type)}}, std::string(asset->data));
}

// The call's body, read from the engine's stream only when the bridge asks for it (an
// admitted call), and never more than one byte past the bridge's cap.
std::expected<std::string, IpcBodyError> read_body(WebKitURISchemeRequest* request, std::size_t max_bytes) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return std::string();
  auto body = read_capped_body(
      [stream](char* buffer, std::size_t size) -> std::ptrdiff_t {
        return g_input_stream_read(stream, buffer, size, nullptr, nullptr);
      },
      max_bytes);
  g_object_unref(stream);
  return body;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  IpcRequest ipc;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  ipc.method = method ? method : "";
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  ipc.path = path ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) ipc.origin = origin;
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) ipc.content_type = type;
  }
  ipc.read_body = [request](std::size_t max_bytes) { return read_body(request, max_bytes); };
  // The labels of the web view the engine says made the request; none for a web view that
  // is not the toolkit's.
  if (GtkWebWindow* window = app->find_by_view(webkit_uri_scheme_request_get_web_view(request))) {
    ipc.window_label = window->label_;
    ipc.webview_label = window->label_;
    ipc.window_shows_error_page = shows_error_page(*window);
  }
  const IpcResponse reply = handle_ipc_request(*app, app->bridge, ipc);
  finish_with(request, reply.status, reply.headers, reply.body);
}

}  // namespace

void register_schemes(App::Impl& app) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
  const std::string local(app.context.local_scheme);
  const std::string ipc(app.context.ipc_scheme);
  if (!local.empty()) {
    webkit_web_context_register_uri_scheme(app.web_context, local.c_str(), on_local_request, &app, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, local.c_str());
  }
  if (!ipc.empty()) {
    webkit_web_context_register_uri_scheme(app.web_context, ipc.c_str(), on_ipc_request, &app, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc.c_str());
  }
}

}  // namespace toolkit::gtk
