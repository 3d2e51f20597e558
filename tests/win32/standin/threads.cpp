#include "threads.hpp"

#include <deque>
#include <mutex>

namespace standin {

namespace {

constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kRunWaited = WM_APP + 2;
constexpr UINT kFocusView = WM_APP + 3;
constexpr UINT_PTR kControlTimer = 1;
constexpr UINT kControlPeriodMs = 50;

std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
UiThread* ui_thread = nullptr;

// The view thread's start: its argument is the ViewWindow and its parent window.
struct ViewStart {
  ViewWindow* view;
  HWND parent;
  HANDLE ready;
};

// Waits for `handle` while answering messages other threads send to this one: a thread that
// owns windows must, or a window of the other thread that sends to them waits for ever.
void wait_answering_sent_messages(HANDLE handle) {
  while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

UiThread& UiThread::start(std::function<void()> on_timer) {
  if (ui_thread) return *ui_thread;
  static UiThread instance;
  instance.thread_id_ = GetCurrentThreadId();
  instance.on_timer_ = std::move(on_timer);
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QlmkStandinUi";
  RegisterClassW(&wc);
  instance.window_ = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  SetTimer(instance.window_, kControlTimer, kControlPeriodMs, nullptr);
  ui_thread = &instance;
  return instance;
}

UiThread* UiThread::get() { return ui_thread; }

void UiThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex);
    queue.push_back(std::move(task));
  }
  PostMessageW(window_, kRunQueued, 0, 0);
}

void UiThread::call(const std::function<void()>& task) {
  if (on_ui_thread()) {
    task();
    return;
  }
  SendMessageW(window_, kRunWaited, 0, reinterpret_cast<LPARAM>(&task));
}

LRESULT CALLBACK UiThread::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunQueued: {
      std::function<void()> task;
      {
        std::lock_guard lock(queue_mutex);
        if (queue.empty()) return 0;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
      return 0;
    }
    case kRunWaited:
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      return 0;
    case WM_TIMER:
      if (wparam == kControlTimer && ui_thread && ui_thread->on_timer_) ui_thread->on_timer_();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

ViewWindow::ViewWindow(HWND parent, ViewCallbacks callbacks) : callbacks_(std::move(callbacks)) {
  ViewStart start{this, parent, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  thread_ = CreateThread(
      nullptr, 0,
      [](void* arg) -> DWORD {
        auto* s = static_cast<ViewStart*>(arg);
        s->view->run(s->parent, s->ready);  // signals `ready` once the window exists
        return 0;
      },
      &start, 0, &thread_id_);
  // Creating a child window notifies its parent, on this thread.
  wait_answering_sent_messages(start.ready);
  CloseHandle(start.ready);
}

ViewWindow::~ViewWindow() {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  if (thread_) {
    // The view thread may wait for the UI thread (an accelerator key in flight).
    wait_answering_sent_messages(thread_);
    CloseHandle(thread_);
  }
}

void ViewWindow::run(HWND parent, HANDLE ready) {
  static const ATOM window_class = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"QlmkStandinView";
    return RegisterClassW(&wc);
  }();
  hwnd_ = CreateWindowExW(0, MAKEINTATOM(window_class), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                          parent, nullptr, GetModuleHandleW(nullptr), this);
  SetEvent(ready);
  if (!hwnd_) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool is_accelerator_key(UINT virtual_key, bool ctrl, bool alt) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return false;
    case VK_ESCAPE:
      return true;
    default:
      break;
  }
  if (ctrl || alt) return true;
  // Keys that type no character: function keys, arrows, Home, End, Insert, Delete, ...
  return MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR) == 0;
}

int key_down_kind(UINT virtual_key, bool ctrl, bool alt) {
  return (alt && !ctrl) || virtual_key == VK_F10 ? 2 : 0;
}

void ViewWindow::set_bounds(const RECT& r) {
  SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

void ViewWindow::set_visible(bool visible) { ShowWindowAsync(hwnd_, visible ? SW_SHOWNA : SW_HIDE); }

void ViewWindow::set_parent(HWND parent) { SetParent(hwnd_, parent); }

void ViewWindow::focus() { PostMessageW(hwnd_, kFocusView, 0, 0); }

LRESULT CALLBACK ViewWindow::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  auto* view = reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!view) return DefWindowProcW(hwnd, message, wparam, lparam);
  UiThread* ui = UiThread::get();
  switch (message) {
    case WM_LBUTTONDOWN:
    case kFocusView:
      SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
      if (ui && view->callbacks_.got_focus) ui->post(view->callbacks_.got_focus);
      return 0;
    case WM_KILLFOCUS:
      if (ui && view->callbacks_.lost_focus) ui->post(view->callbacks_.lost_focus);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      KeyEvent key;
      key.kind = message == WM_KEYDOWN ? 0 : message == WM_KEYUP ? 1 : message == WM_SYSKEYDOWN ? 2 : 3;
      key.virtual_key = static_cast<UINT>(wparam);
      key.lparam = lparam;
      key.ctrl = GetKeyState(VK_CONTROL) < 0;
      key.alt = GetKeyState(VK_MENU) < 0;
      key.shift = GetKeyState(VK_SHIFT) < 0;
      bool handled = false;
      if (ui && is_accelerator_key(key.virtual_key, key.ctrl, key.alt) && view->callbacks_.accelerator_key) {
        ui->call([&] { handled = view->callbacks_.accelerator_key(key); });
      }
      if (!handled && ui && (key.kind == 0 || key.kind == 2) && view->callbacks_.page_key) {
        ui->post([view, key] { view->callbacks_.page_key(key); });
      }
      // The page keeps every key: none reaches the parent or the system menu.
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace standin
