// Loaded by the web engine into each of the application's page (content) processes: stops a
// top-level document's request to an address outside the navigation scope before it is sent
// (it goes to its stopped request's address instead), and reports the address to the window,
// whose navigation hook judges it (and hands it on); stops plain-http requests to other hosts
// the same way, unreported (the window judges them if the main frame's load fails there). It
// tells each window it serves that it is there, when the engine creates the window's page.
// The rule is TopFrameRequestFilter.
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gtk/web_process/top_frame_request_filter.hpp"
#include "policy/stopped_request.hpp"

namespace {

toolkit::NavigationScope g_scope;

void free_filter(gpointer filter) { delete static_cast<toolkit::TopFrameRequestFilter*>(filter); }

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response,
                         gpointer filter_data) {
  const auto* filter = static_cast<const toolkit::TopFrameRequestFilter*>(filter_data);
  const gchar* uri = webkit_uri_request_get_uri(request);
  // The engine sets the fetch destination before this signal; a page cannot set it.
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  toolkit::TopFrameRequestFilter::Request facts{.uri = uri ? uri : "", .fetch_destination = std::nullopt};
  if (const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr) {
    facts.fetch_destination = destination;
  }
  if (headers) {
    const char* type = soup_message_headers_get_one(headers, "Content-Type");
    facts.hyperlink_ping = type && std::string_view(type) == "text/ping" &&
                           soup_message_headers_get_one(headers, "Ping-To") != nullptr;
  }
  using Verdict = toolkit::TopFrameRequestFilter::Verdict;
  const auto verdict = filter->request(facts);
  if (verdict == Verdict::Send) return FALSE;
  if (verdict == Verdict::Drop) return TRUE;  // cancelled, never sent
  const std::string stopped = toolkit::stopped_request_address(facts.uri);
  if (verdict == Verdict::Refuse) {
    WebKitUserMessage* message =
        webkit_user_message_new(std::string(toolkit::kTopLevelRefusedMessage).c_str(),
                                g_variant_new("(sb)", uri ? uri : "", redirected_response != nullptr));
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  }
  // The request goes nowhere on the network: the window fails it at once.
  webkit_uri_request_set_uri(request, stopped.c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* filter = new toolkit::TopFrameRequestFilter(g_scope);
  g_object_set_data_full(G_OBJECT(page), "toolkit-top-frame-filter", filter, free_filter);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), filter);
  // Sent before the page loads anything: the window refuses to go on without it.
  WebKitUserMessage* ready = webkit_user_message_new(std::string(toolkit::kPageFilterReadyMessage).c_str(), nullptr);
  webkit_web_page_send_message_to_view(page, ready, nullptr, nullptr, nullptr);
}

}  // namespace

// The entry point the engine looks up; `user_data` is the scope as an array of (scheme, host).
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("a(ss)"))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, data);
    const gchar* scheme = nullptr;
    const gchar* host = nullptr;
    while (g_variant_iter_next(&iter, "(&s&s)", &scheme, &host)) g_scope.sites.push_back({scheme, host});
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
