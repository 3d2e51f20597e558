// A client window's own page for an address that cannot be reached: the web view's navigation
// completions and the system's network reports go to the portable ErrorPageController; its
// page is loaded as a document made from a string (the engine has no way to show HTML at the
// failed address), retried by a window timer or when the network comes back.
//
// The page's document has an opaque origin (about:blank): the bridge's access check sees no
// origin for a call from it and refuses it, whatever the window's policy.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "url/log_address.hpp"
#include "win32/win32.internal.hpp"
#include "window/error_page.hpp"

namespace toolkit::win32 {

// What the system's network reports need: the window to tell, from a thread of the system's.
struct NetworkWatch {
  HWND hwnd = nullptr;
  HANDLE handle = nullptr;
};

struct ErrorPageState {
  ErrorPageState(Win32WebWindow& w, NavigationHook rule, ErrorPageTexts texts)
      : window(w), controller(std::move(rule), std::move(texts)) {}
  ~ErrorPageState() {
    // No report comes after this returns; the watch may go then.
    if (network && network->handle) CancelMibChangeNotify2(network->handle);
  }
  ErrorPageState(const ErrorPageState&) = delete;
  ErrorPageState& operator=(const ErrorPageState&) = delete;

  Win32WebWindow& window;
  ErrorPageController controller;
  // The page of ours was asked for; its navigation has not started yet.
  bool own_requested = false;
  const char* retry_reason = "timer";
  std::unique_ptr<NetworkWatch> network;
};

namespace {

void cancel_retry(ErrorPageState& state) {
  if (state.window.hwnd) KillTimer(state.window.hwnd, kRetryTimer);
}

void retry(ErrorPageState& state, const std::optional<std::string>& url, const char* why) {
  cancel_retry(state);
  if (!url || !state.window.webview) return;
  std::fprintf(stderr, "window '%s': trying %s again (%s)\n", state.window.label_.c_str(),
               address_for_log(*url).c_str(), why);
  std::fflush(stderr);
  if (state.window.judge) state.window.judge->own_load_requested();
  state.window.webview->Navigate(to_wide(*url).c_str());
}

// A report of the system's, on a thread of its own: an interface came up or changed.
void CALLBACK on_interface_change(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE type) {
  if (type == MibDeleteInstance) return;  // a network going away brings nothing back
  const auto* watch = static_cast<const NetworkWatch*>(context);
  PostMessageW(watch->hwnd, kMsgNetworkChanged, 0, 0);
}

}  // namespace

std::shared_ptr<ErrorPageState> make_error_page(Win32WebWindow& window, NavigationHook rule,
                                                std::optional<ErrorPageTexts> texts) {
  if (!texts) return nullptr;
  return std::make_shared<ErrorPageState>(window, std::move(rule), std::move(*texts));
}

void error_page_navigation_completed(Win32WebWindow& window, const CompletionVerdict& verdict,
                                     std::optional<LoadError> failure, std::string_view description, int status) {
  if (!window.error_page) return;
  ErrorPageState& state = *window.error_page;
  switch (verdict.meaning) {
    case CompletionMeaning::NotCurrent:
      // A navigation the window no longer shows (another one started since): nothing changes.
      return;
    case CompletionMeaning::DocumentStays:
      // A download, a cancelled load, or one the runtime aborted: the document stays, with no
      // page of ours and no retry (a retry of a download would request the file again).
      if (!verdict.download && failure == LoadError::ConnectionClosed) {
        std::fprintf(stderr, "window '%s': the load of %s was aborted (web error status %d); the page stays\n",
                     window.label_.c_str(), address_for_log(verdict.uri).c_str(), status);
        std::fflush(stderr);
      }
      state.controller.document_stayed(verdict.server_document_loaded);
      return;
    case CompletionMeaning::Succeeded:
    case CompletionMeaning::Failed:
      break;
  }
  auto done = state.controller.navigation_completed(verdict.uri, verdict.own, failure, description);
  if (done.show) {
    std::fprintf(stderr, "window '%s' cannot load %s: %.*s (web error status %d); showing its error page%s\n",
                 window.label_.c_str(), address_for_log(verdict.uri).c_str(), static_cast<int>(description.size()),
                 description.data(), status, done.show->retry_after ? ", retrying" : ", not retrying");
    std::fflush(stderr);
    state.own_requested = true;
    if (FAILED(window.webview->NavigateToString(to_wide(done.show->html).c_str()))) state.own_requested = false;
  }
  if (done.retry_after && window.hwnd) {
    cancel_retry(state);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*done.retry_after).count();
    state.retry_reason = ms == 0 ? "reloaded" : "timer";
    SetTimer(window.hwnd, kRetryTimer, static_cast<UINT>(std::max<long long>(ms, USER_TIMER_MINIMUM)), nullptr);
  }
}

void connect_error_page(Win32WebWindow& window) {
  if (!window.error_page || !window.webview) return;
  // A navigation that becomes a download: the runtime reports the download's start and ends
  // the navigation as failed (CONNECTION_ABORTED), in either order; the download belongs to the
  // navigation the window's navigations name. The download itself stays the runtime's: its
  // path, its dialog, its rules.
  if (auto newer = window.webview.query<wv2::ICoreWebView2_4>(wv2::IID_ICoreWebView2_4)) {
    auto starting = make_handler<wv2::ICoreWebView2DownloadStartingEventHandler,
                                 wv2::IID_ICoreWebView2DownloadStartingEventHandler, wv2::ICoreWebView2*,
                                 wv2::ICoreWebView2DownloadStartingEventArgs*>(
        [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
          if (!window.error_page || !args) return S_OK;
          LPWSTR path = nullptr;
          std::string saved_to;
          if (SUCCEEDED(args->get_ResultFilePath(&path))) saved_to = take_co_string(path);
          std::string from;
          ComPtr<wv2::ICoreWebView2DownloadOperation> operation;
          if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation) {
            LPWSTR uri = nullptr;
            if (SUCCEEDED(operation->get_Uri(&uri))) from = take_co_string(uri);
          }
          std::fprintf(stderr, "window '%s': the runtime downloads %s to %s\n", window.label_.c_str(), from.c_str(),
                       saved_to.c_str());
          if (window.navigations.download_starting()) {
            std::fprintf(stderr, "window '%s': its navigation became a download; the page stays\n",
                         window.label_.c_str());
          }
          std::fflush(stderr);
          return S_OK;
        });
    wv2::EventRegistrationToken download_token{};
    newer->add_DownloadStarting(starting.get(), &download_token);
  }
  // Otherwise the runtime does not report downloads: a download still ends its navigation as
  // aborted, which keeps the page (navigation_pairing.hpp).

  // The network coming back: any interface that comes up or changes. Where the system never
  // reports (it answers but stays silent), the timer still retries. A web view made again
  // after its browser process went keeps the window's watch.
  if (window.error_page->network) return;
  auto watch = std::make_unique<NetworkWatch>();
  watch->hwnd = window.hwnd;
  const DWORD result = NotifyIpInterfaceChange(AF_UNSPEC, on_interface_change, watch.get(), FALSE, &watch->handle);
  if (result == NO_ERROR) {
    window.error_page->network = std::move(watch);
  } else {
    std::fprintf(stderr, "window '%s': no network change reports (%s); retrying on a timer only\n",
                 window.label_.c_str(), last_error_text(result).c_str());
    std::fflush(stderr);
  }
}

bool error_page_navigation_starting(Win32WebWindow& window, const std::string& uri, bool redirected) {
  if (!window.error_page) return false;
  ErrorPageState& state = *window.error_page;
  if (redirected || !state.own_requested || !is_string_document_address(uri)) return false;
  // The page of ours, as this window asked for it: not the navigation rule's to judge.
  state.own_requested = false;
  state.controller.load_started();
  return true;
}

void error_page_load_allowed(Win32WebWindow& window, bool redirected) {
  if (!window.error_page) return;
  ErrorPageState& state = *window.error_page;
  if (!redirected) {
    state.own_requested = false;  // another navigation goes first: the page's is replaced
    if (state.controller.load_started()) cancel_retry(state);
  }
}

void error_page_timer(Win32WebWindow& window) {
  if (!window.error_page) return;
  ErrorPageState& state = *window.error_page;
  retry(state, state.controller.retry_now(), state.retry_reason);
}

void error_page_network_changed(Win32WebWindow& window) {
  if (!window.error_page) return;
  retry(*window.error_page, window.error_page->controller.retry_now(), "the network changed");
}

bool retry_error_page(Win32WebWindow& window) {
  if (!window.error_page || !window.error_page->controller.showing()) return false;
  retry(*window.error_page, window.error_page->controller.retry_asked(), "reloaded");
  return true;
}

std::optional<std::string> error_page_address(Win32WebWindow& window) {
  if (!window.error_page || !window.error_page->controller.showing()) return std::nullopt;
  return window.error_page->controller.retry_asked();
}

}  // namespace toolkit::win32
