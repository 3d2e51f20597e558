// Element fullscreen: while the page holds an element in fullscreen (a video, a presentation),
// the client's window covers its monitor and its menu bar is removed; when the page leaves
// fullscreen (its own exit, or the runtime's on Escape, a key this client never takes) the window gets
// its frame, menu bar and place back. The runtime reports both moments with
// ContainsFullScreenElementChanged (no arguments) and the state with ContainsFullScreenElement
// ("The listener of ContainsFullScreenElementChanged may resize the WebView in response":
// ICoreWebView2::add_ContainsFullScreenElementChanged); the window follows the state it reads,
// so a repeated report in the same state changes nothing.
#include "win32/win32.internal.hpp"

namespace toolkit::win32 {

namespace {

// The frame styles a window covering its monitor goes without.
constexpr LONG_PTR kFrameStyles = WS_OVERLAPPEDWINDOW;

void cover_monitor(Win32WebWindow& window) {
  HWND hwnd = window.hwnd;
  auto& saved = window.fullscreen.emplace();
  saved.placement.length = sizeof saved.placement;
  GetWindowPlacement(hwnd, &saved.placement);
  saved.style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  saved.menu = GetMenu(hwnd);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  // The menu stays the window's (its accelerators keep working); it is only off the window.
  if (saved.menu) SetMenu(hwnd, nullptr);
  SetWindowLongPtrW(hwnd, GWL_STYLE, (saved.style & ~kFrameStyles) | WS_POPUP);
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
}

void uncover_monitor(Win32WebWindow& window) {
  HWND hwnd = window.hwnd;
  const auto saved = *window.fullscreen;
  window.fullscreen.reset();
  SetWindowLongPtrW(hwnd, GWL_STYLE, saved.style);
  if (saved.menu) SetMenu(hwnd, saved.menu);
  SetWindowPlacement(hwnd, &saved.placement);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

}  // namespace

void leave_fullscreen(Win32WebWindow& window) {
  if (window.fullscreen && window.hwnd != nullptr) uncover_monitor(window);
  window.fullscreen.reset();
}

void connect_fullscreen(Win32WebWindow& window) {
  auto changed = make_handler<wv2::ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                              wv2::IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, wv2::ICoreWebView2*,
                              IUnknown*>([&window](wv2::ICoreWebView2* sender, IUnknown*) -> HRESULT {
    if (window.hwnd == nullptr || sender == nullptr) return S_OK;
    BOOL contains = FALSE;
    // A state the runtime does not give is taken as no fullscreen element: the window's own.
    if (FAILED(sender->get_ContainsFullScreenElement(&contains))) contains = FALSE;
    const bool covering = window.fullscreen.has_value();
    if (contains && !covering) {
      cover_monitor(window);
    } else if (!contains && covering) {
      uncover_monitor(window);
    }
    return S_OK;
  });
  wv2::EventRegistrationToken token{};
  window.webview->add_ContainsFullScreenElementChanged(changed.get(), &token);
}

}  // namespace toolkit::win32
