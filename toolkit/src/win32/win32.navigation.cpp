// Navigation and new-window events of the client's web views, mapped onto
// the portable navigation judge and the window's hooks.
//
// The engine reports each navigation of the top-level document before any request is sent
// (again for each server redirect), and navigations of frames as a separate event; new-window
// requests are held open (a deferral) while the hook decides in a message of their own.
// Each top-level navigation's start, content loading and completion carry its navigation id;
// the window's NavigationPairing pairs them ("Navigation events for WebView2 apps": a second
// navigation's NavigationStarting comes before the first's NavigationCompleted).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "win32/win32.internal.hpp"
#include "window/popup.hpp"

namespace toolkit::win32 {

namespace {

using wv2::EventRegistrationToken;

std::string uri_of(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return {};
  return take_co_string(uri);
}

// A navigation as the engine reports it. A fact the engine does not give stays at its safe
// default: no gesture, no redirect.
NavigationId navigation_id(auto* args) {
  UINT64 id = 0;
  if (FAILED(args->get_NavigationId(&id))) return 0;
  return id;
}

NavigationEvent event_of(wv2::ICoreWebView2NavigationStartingEventArgs* args, NavigationTarget target) {
  NavigationEvent event{.uri = uri_of(args), .target = target};
  BOOL user_initiated = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&user_initiated))) event.user_gesture = user_initiated != FALSE;
  BOOL redirected = FALSE;
  if (SUCCEEDED(args->get_IsRedirected(&redirected))) event.server_redirect = redirected != FALSE;
  return event;
}

// The page area the page asked for in window.open's features: Height and Width are read only
// when HasSize says they were given ("Ignored if HasSize is false": ICoreWebView2WindowFeatures).
std::optional<LogicalSize> requested_size(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  ComPtr<wv2::ICoreWebView2WindowFeatures> features;
  if (FAILED(args->get_WindowFeatures(features.put())) || !features) return std::nullopt;
  BOOL has_size = FALSE;
  UINT32 width = 0, height = 0;
  if (FAILED(features->get_HasSize(&has_size)) || !has_size) return std::nullopt;
  if (FAILED(features->get_Width(&width))) width = 0;
  if (FAILED(features->get_Height(&height))) height = 0;
  return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
}

}  // namespace

// A new-window request held open until the hook has answered. One that is never answered
// (its window closed before its message came) is refused as it goes, which releases the
// runtime's request.
struct HeldNewWindow {
  HeldNewWindow() = default;
  HeldNewWindow(const HeldNewWindow&) = delete;
  HeldNewWindow& operator=(const HeldNewWindow&) = delete;
  ~HeldNewWindow() {
    if (!answered && args) deny();
  }
  void deny() {
    args->put_Handled(TRUE);
    if (deferral) deferral->Complete();
    answered = true;
  }

  ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs> args;
  ComPtr<wv2::ICoreWebView2Deferral> deferral;
  NavigationEvent event;
  // The page area window.open's features asked for, when they give a size.
  std::optional<LogicalSize> requested_size;
  bool answered = false;
};

namespace {

void deny(HeldNewWindow& held) { held.deny(); }

void decide(Win32WebWindow& window, std::shared_ptr<HeldNewWindow> held);

}  // namespace

void connect_navigation(Win32WebWindow& window) {
  wv2::ICoreWebView2* webview = window.webview.get();
  EventRegistrationToken token{};

  // The top-level document: each navigation, and again each server redirect within it, as the
  // engine reports it (address, gesture, redirect), judged when it starts.
  auto top = make_handler<wv2::ICoreWebView2NavigationStartingEventHandler,
                          wv2::IID_ICoreWebView2NavigationStartingEventHandler, wv2::ICoreWebView2*,
                          wv2::ICoreWebView2NavigationStartingEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        NavigationEvent event = event_of(args, NavigationTarget::TopDocument);
        const NavigationId id = navigation_id(args);
        // The window's own error page, loaded by the window itself.
        if (error_page_navigation_starting(window, event.uri, event.server_redirect)) {
          window.navigations.started(id, event.uri, true, false);
          return S_OK;
        }
        std::string uri = event.uri;
        const bool redirected = event.server_redirect;
        if (!window.judge->navigation_starting(std::move(event))) {
          args->put_Cancel(TRUE);
          return S_OK;
        }
        window.navigations.started(id, std::move(uri), false, redirected);
        error_page_load_allowed(window, redirected);
        return S_OK;
      });
  webview->add_NavigationStarting(top.get(), &token);

  // The navigation's new document starts loading: queued scripts run in the first document of
  // the service (ExecuteScript called after a navigation's NavigationStarting runs in its new
  // document, around ContentLoading: ICoreWebView2::ExecuteScript).
  auto loading = make_handler<wv2::ICoreWebView2ContentLoadingEventHandler,
                              wv2::IID_ICoreWebView2ContentLoadingEventHandler, wv2::ICoreWebView2*,
                              wv2::ICoreWebView2ContentLoadingEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        BOOL error_page = FALSE;
        args->get_IsErrorPage(&error_page);
        window.navigations.content_loading(navigation_id(args), error_page != FALSE);
        window.run_queued_scripts();
        return S_OK;
      });
  webview->add_ContentLoading(loading.get(), &token);

  // The end of a navigation, answered by its own id (navigation_pairing.hpp).
  auto completed = make_handler<wv2::ICoreWebView2NavigationCompletedEventHandler,
                                wv2::IID_ICoreWebView2NavigationCompletedEventHandler, wv2::ICoreWebView2*,
                                wv2::ICoreWebView2NavigationCompletedEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        BOOL success = FALSE;
        if (!args || FAILED(args->get_IsSuccess(&success))) return S_OK;
        std::optional<LoadError> failure;
        std::string_view description;
        int status = 0;
        if (!success) {
          wv2::COREWEBVIEW2_WEB_ERROR_STATUS reported = wv2::COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
          args->get_WebErrorStatus(&reported);
          status = static_cast<int>(reported);
          const EngineFailure named = web_error_status_failure(status);
          failure = named.error;
          description = named.description;
        }
        const CompletionVerdict verdict = window.navigations.completed(navigation_id(args), failure);
        error_page_navigation_completed(window, verdict, failure, description, status);
        window.run_queued_scripts();
        return S_OK;
      });
  webview->add_NavigationCompleted(completed.get(), &token);

  // Frames load web pages freely; other schemes are judged as on every backend, with the
  // frame navigation's own gesture.
  auto frame = make_handler<wv2::ICoreWebView2NavigationStartingEventHandler,
                            wv2::IID_ICoreWebView2NavigationStartingEventHandler, wv2::ICoreWebView2*,
                            wv2::ICoreWebView2NavigationStartingEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        if (!window.judge->navigation_starting(event_of(args, NavigationTarget::Frame))) args->put_Cancel(TRUE);
        return S_OK;
      });
  webview->add_FrameNavigationStarting(frame.get(), &token);

  auto new_window = make_handler<wv2::ICoreWebView2NewWindowRequestedEventHandler,
                                 wv2::IID_ICoreWebView2NewWindowRequestedEventHandler, wv2::ICoreWebView2*,
                                 wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        auto held = std::make_shared<HeldNewWindow>();
        held->args = ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs>::from(args);
        // The engine does not say which frame asked.
        LPWSTR uri = nullptr;
        if (SUCCEEDED(args->get_Uri(&uri))) held->event.uri = take_co_string(uri);
        BOOL user_initiated = FALSE;
        if (SUCCEEDED(args->get_IsUserInitiated(&user_initiated))) held->event.user_gesture = user_initiated != FALSE;
        held->requested_size = requested_size(args);
        // Held by the window until its message comes, which names it; a message that never
        // comes (the window closed first) leaves nothing behind.
        if (SUCCEEDED(args->GetDeferral(held->deferral.put())) && held->deferral) {
          window.held_new_windows.push_back(held);
          if (PostMessageW(window.hwnd, kMsgNewWindow, 0, reinterpret_cast<LPARAM>(held.get()))) return S_OK;
          window.held_new_windows.pop_back();
        }
        // Cannot hold it: decide now.
        held->deferral = {};
        decide(window, std::move(held));
        return S_OK;
      });
  webview->add_NewWindowRequested(new_window.get(), &token);

  // A process of the engine failed: see win32.recovery.cpp.
  connect_recovery(window);
  // Only the scope's sites may ask for a permission: see win32.permissions.cpp.
  connect_permissions(window);

  // Only the scope's sites may put a sign-in prompt over the window; any other's request is
  // cancelled, and its refusal page shows as when the user cancels a prompt. Runtimes older
  // than this event show every prompt: nothing to connect there.
  if (auto newer = window.webview.query<wv2::ICoreWebView2_10>(wv2::IID_ICoreWebView2_10)) {
    auto authenticate = make_handler<wv2::ICoreWebView2BasicAuthenticationRequestedEventHandler,
                                     wv2::IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
                                     wv2::ICoreWebView2*, wv2::ICoreWebView2BasicAuthenticationRequestedEventArgs*>(
        [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2BasicAuthenticationRequestedEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          std::string asking;
          if (SUCCEEDED(args->get_Uri(&uri))) asking = take_co_string(uri);
          auto url = Url::parse(asking);
          const std::string origin = url ? url->origin() : std::string();
          if (!may_prompt_for_credentials(window.app.context.navigation_scope, origin, false)) args->put_Cancel(TRUE);
          return S_OK;
        });
    newer->add_BasicAuthenticationRequested(authenticate.get(), &token);
  }
}

void decide_new_window(Win32WebWindow& window, LPARAM held_request) {
  const auto* named = reinterpret_cast<const HeldNewWindow*>(held_request);
  auto found = std::ranges::find_if(window.held_new_windows, [named](const auto& held) { return held.get() == named; });
  if (found == window.held_new_windows.end()) return;
  std::shared_ptr<HeldNewWindow> held = std::move(*found);
  window.held_new_windows.erase(found);
  decide(window, std::move(held));
}

namespace {

// The room a popup's page area has on the monitor of `hwnd`, in logical pixels at its scale:
// the monitor's work area less a popup's frame, so that the whole popup fits in it (the system
// makes no window larger than the screen and its frame anyway).
std::optional<LogicalSize> work_area(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (hwnd == nullptr || !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return std::nullopt;
  }
  const UINT dpi = GetDpiForWindow(hwnd);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  const LONG width = (monitor.rcWork.right - monitor.rcWork.left) - (frame.right - frame.left);
  const LONG height = (monitor.rcWork.bottom - monitor.rcWork.top) - (frame.bottom - frame.top);
  return LogicalSize{width / scale, height / scale};
}

void decide(Win32WebWindow& window, std::shared_ptr<HeldNewWindow> held) {
  if (!new_window_allowed(window.on_new_window, held->event, window.app.hand_off_gate.get())) {
    deny(*held);
    return;
  }
  // Allowed: a plain popup window of ours, whose web view the runtime fills with the page; its
  // page area as the page asked, within the work area of the opener's monitor (popup.hpp).
  Win32WebWindow* popup = window.app.create_popup(popup_size(held->requested_size, work_area(window.hwnd)));
  if (popup == nullptr) {
    deny(*held);
    return;
  }
  // The popup keeps to the same rule as its opener: same hooks, judged the same way, and the
  // same recovery when its page's process is lost (its start is the address it opened).
  popup->inherit(window, window.app.hand_off_gate);
  popup->recovery = std::make_unique<ProcessRecovery>(held->event.uri);
  popup->create_web_view([popup, request = std::move(held)](std::expected<void, std::string> made) {
    if (!made) {
      deny(*request);
      if (popup->hwnd) DestroyWindow(popup->hwnd);
      return;
    }
    connect_navigation(*popup);
    request->args->put_NewWindow(popup->webview.get());
    request->args->put_Handled(TRUE);
    if (request->deferral) request->deferral->Complete();
    request->answered = true;
    ShowWindow(popup->hwnd, SW_SHOWNORMAL);
  });
}

}  // namespace

}  // namespace toolkit::win32
