// A client window's own page for an address that cannot be reached: the engine's load
// failures and the system's network reports go to the portable ErrorPageController; its
// answers are loaded as the engine loads its own error pages (alternate HTML for the failed
// address), retried by a timer or when the network comes back.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "gtk.internal.hpp"
#include "url/log_address.hpp"

namespace toolkit::gtk {

struct ErrorPageState {
  ErrorPageState(GtkWebWindow& w, NavigationHook rule, ErrorPageTexts texts)
      : window(w), controller(std::move(rule), std::move(texts)) {}
  ~ErrorPageState() {
    cancel_retry();
    if (monitor && monitor_handler) g_signal_handler_disconnect(monitor, monitor_handler);
  }
  ErrorPageState(const ErrorPageState&) = delete;
  ErrorPageState& operator=(const ErrorPageState&) = delete;

  void cancel_retry() {
    if (retry_source) g_source_remove(retry_source);
    retry_source = 0;
  }

  GtkWebWindow& window;
  ErrorPageController controller;
  guint retry_source = 0;
  const char* retry_reason = "";
  // The certificate fault the engine reported for the load that is about to fail.
  std::string tls_uri;
  LoadError tls_error = LoadError::CertificateInvalid;
  GNetworkMonitor* monitor = nullptr;
  gulong monitor_handler = 0;
};

namespace {

struct GErrorEntry {
  GQuark (*domain)();
  gint code;
  LoadError error;
};

GQuark webkit_network_error() { return WEBKIT_NETWORK_ERROR; }
GQuark webkit_policy_error() { return WEBKIT_POLICY_ERROR; }
GQuark webkit_download_error() { return WEBKIT_DOWNLOAD_ERROR; }
GQuark io_error() { return G_IO_ERROR; }
GQuark resolver_error() { return G_RESOLVER_ERROR; }
GQuark tls_error() { return G_TLS_ERROR; }

// The engine's errors of a failed main-frame load, by domain and code; code -1 stands for
// every code of the domain.
const std::array<GErrorEntry, 17> kGErrors = {{
    {webkit_network_error, WEBKIT_NETWORK_ERROR_CANCELLED, LoadError::Cancelled},
    {webkit_policy_error, -1, LoadError::Policy},
    {webkit_download_error, -1, LoadError::Policy},
    {io_error, G_IO_ERROR_CANCELLED, LoadError::Cancelled},
    {resolver_error, G_RESOLVER_ERROR_NOT_FOUND, LoadError::NameNotResolved},
    {resolver_error, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadError::NameNotResolved},
    {io_error, G_IO_ERROR_CONNECTION_REFUSED, LoadError::ConnectionRefused},
    {io_error, G_IO_ERROR_TIMED_OUT, LoadError::TimedOut},
    {io_error, G_IO_ERROR_NETWORK_UNREACHABLE, LoadError::NetworkUnreachable},
    {io_error, G_IO_ERROR_HOST_UNREACHABLE, LoadError::HostUnreachable},
    {io_error, G_IO_ERROR_CONNECTION_CLOSED, LoadError::ConnectionClosed},
    {io_error, G_IO_ERROR_NOT_CONNECTED, LoadError::ConnectionReset},
    {io_error, G_IO_ERROR_PROXY_FAILED, LoadError::ProxyFailed},
    {io_error, G_IO_ERROR_PROXY_AUTH_FAILED, LoadError::ProxyFailed},
    {io_error, G_IO_ERROR_PROXY_NOT_ALLOWED, LoadError::ProxyFailed},
    {io_error, G_IO_ERROR_PROXY_NEED_AUTH, LoadError::ProxyFailed},
    {tls_error, G_TLS_ERROR_BAD_CERTIFICATE, LoadError::CertificateInvalid},
}};

LoadError load_error(const GError* error) {
  if (!error) return LoadError::Other;
  for (const GErrorEntry& entry : kGErrors) {
    if (error->domain == entry.domain() && (entry.code == -1 || error->code == entry.code)) return entry.error;
  }
  return LoadError::Other;
}

struct TlsFlagEntry {
  GTlsCertificateFlags flag;
  LoadError error;
};

// The first fault of this list that the engine reports names the failure.
constexpr std::array<TlsFlagEntry, 7> kTlsFlags = {{
    {G_TLS_CERTIFICATE_UNKNOWN_CA, LoadError::CertificateUntrusted},
    {G_TLS_CERTIFICATE_BAD_IDENTITY, LoadError::CertificateWrongHost},
    {G_TLS_CERTIFICATE_EXPIRED, LoadError::CertificateExpired},
    {G_TLS_CERTIFICATE_NOT_ACTIVATED, LoadError::CertificateNotYetValid},
    {G_TLS_CERTIFICATE_REVOKED, LoadError::CertificateRevoked},
    {G_TLS_CERTIFICATE_INSECURE, LoadError::CertificateInsecure},
    {G_TLS_CERTIFICATE_GENERIC_ERROR, LoadError::CertificateInvalid},
}};

LoadError certificate_error(GTlsCertificateFlags flags) {
  for (const TlsFlagEntry& entry : kTlsFlags) {
    if (flags & entry.flag) return entry.error;
  }
  return LoadError::CertificateInvalid;
}

void retry(ErrorPageState& state, const char* why) {
  state.cancel_retry();
  const auto url = state.controller.retry_now();
  if (!url || !state.window.view) return;
  std::fprintf(stderr, "window '%s': trying %s again (%s)\n", state.window.label_.c_str(),
               address_for_log(*url).c_str(), why);
  if (state.window.judge) state.window.judge->own_load_requested();
  webkit_web_view_load_uri(state.window.view, url->c_str());
}

gboolean on_retry_timer(gpointer data) {
  auto& state = *static_cast<ErrorPageState*>(data);
  state.retry_source = 0;  // this source ends with the return below
  retry(state, state.retry_reason);
  return G_SOURCE_REMOVE;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  if (available) retry(*static_cast<ErrorPageState*>(data), "the network is available");
}

// Whether the committed document is a server's answer: documents the engine makes itself
// (alternate HTML, and its reload) have no HTTP status.
bool from_server(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response && webkit_uri_response_get_status_code(response) != 0;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<GtkWebWindow*>(data)->error_page;
  if (event == WEBKIT_LOAD_STARTED) {
    if (state.controller.load_started()) state.cancel_retry();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    if (auto delay = state.controller.committed(from_server(view))) {
      state.cancel_retry();
      // No delay: the page of ours was reloaded.
      state.retry_reason = delay->count() == 0 ? "reloaded" : "timer";
      state.retry_source = g_timeout_add_seconds(static_cast<guint>(delay->count()), on_retry_timer, &state);
    }
  }
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                        GTlsCertificateFlags errors, gpointer data) {
  auto& state = *static_cast<GtkWebWindow*>(data)->error_page;
  state.tls_uri = failing_uri ? failing_uri : "";
  state.tls_error = certificate_error(errors);
  return FALSE;  // no exception for the certificate; "load-failed" follows
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto& state = *static_cast<GtkWebWindow*>(data)->error_page;
  const std::string uri = failing_uri ? failing_uri : "";
  const LoadError kind = !uri.empty() && uri == state.tls_uri ? state.tls_error : load_error(error);
  state.tls_uri.clear();
  auto page = state.controller.load_failed(uri, kind, error && error->message ? error->message : "");
  if (!page) return FALSE;
  std::fprintf(stderr, "window '%s' cannot load %s: %s (%s %d); showing its error page%s\n", state.window.label_.c_str(),
               address_for_log(uri).c_str(), error && error->message ? error->message : "", error ? g_quark_to_string(error->domain) : "",
               error ? error->code : 0, page->retry_after ? ", retrying" : ", not retrying");
  webkit_web_view_load_alternate_html(view, page->html.c_str(), page->url.c_str(), nullptr);
  return TRUE;
}

}  // namespace

void connect_error_page(GtkWebWindow& window, NavigationHook rule, std::optional<ErrorPageTexts> texts) {
  if (!texts) return;
  window.error_page = std::make_shared<ErrorPageState>(window, std::move(rule), std::move(*texts));
  ErrorPageState& state = *window.error_page;
  state.monitor = g_network_monitor_get_default();
  if (state.monitor) {
    state.monitor_handler = g_signal_connect(state.monitor, "network-changed", G_CALLBACK(on_network_changed), &state);
  }
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), &window);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
}

bool shows_error_page(const GtkWebWindow& window) { return window.error_page && window.error_page->controller.showing(); }

bool retry_error_page(GtkWebWindow& window) {
  if (!shows_error_page(window)) return false;
  retry(*window.error_page, "reloaded");
  return true;
}

}  // namespace toolkit::gtk
