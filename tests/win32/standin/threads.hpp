// The two threads of the stand-in runtime.
//
// The UI thread is the client's: every event handler of the client is invoked there, as the
// real runtime does. A message-only window of the stand-in on that thread runs queued work,
// runs work that another thread waits for, and polls the control folder on a timer.
//
// The view thread is the stand-in's own, like the real runtime's browser process: it owns the
// plain child window that stands for the web view's surface. Because that window belongs to
// another thread, keys typed while it has the focus go to that thread's queue and never pass
// through the client's message loop (so never through its accelerator table): the client sees
// them only through the accelerator-key event, which the view thread raises on the UI thread
// and waits for, exactly the situation of a client hosting the real web view.
#pragma once

#include <windows.h>

#include <functional>

namespace standin {

class UiThread {
 public:
  // Creates the stand-in's window on the calling thread, which becomes the UI thread.
  // `on_timer` runs on each tick of the control timer.
  static UiThread& start(std::function<void()> on_timer);
  static UiThread* get();

  // Runs `task` on the UI thread later, after the caller has returned.
  void post(std::function<void()> task);
  // Runs `task` on the UI thread and waits for it (from any thread).
  void call(const std::function<void()>& task);
  bool on_ui_thread() const { return GetCurrentThreadId() == thread_id_; }

 private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  std::function<void()> on_timer_;
};

// A key typed in the view's window, as the accelerator-key event reports it.
struct KeyEvent {
  int kind = 0;  // 0 key down, 1 key up, 2 system key down, 3 system key up
  UINT virtual_key = 0;
  LPARAM lparam = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// Whether the runtime raises AcceleratorKeyPressed for a key, down or up (the event's reference,
// ICoreWebView2Controller::add_AcceleratorKeyPressed): "A key is considered an accelerator if
// either of the following conditions are true: Ctrl or Alt is currently being held; the pressed
// key does not map to a character. A few specific keys are never considered accelerators, such
// as Shift. The Escape key is always considered an accelerator."
bool is_accelerator_key(UINT virtual_key, bool ctrl, bool alt);
// The key event's kind as the system's key message gives it: with Alt held and no Ctrl, or F10,
// a system key (WM_SYSKEYDOWN, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2), else a key down (0).
int key_down_kind(UINT virtual_key, bool ctrl, bool alt);

// What the view window reports; each runs on the UI thread.
struct ViewCallbacks {
  // An accelerator key (is_accelerator_key): true when the client handled it (the page does not
  // get it).
  std::function<bool(const KeyEvent&)> accelerator_key;
  // A key the page receives.
  std::function<void(const KeyEvent&)> page_key;
  std::function<void()> got_focus;
  std::function<void()> lost_focus;
};

class ViewWindow {
 public:
  // Starts a view thread that creates a child window of `parent`; waits until it exists.
  ViewWindow(HWND parent, ViewCallbacks callbacks);
  ~ViewWindow();
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void set_bounds(const RECT& bounds);
  void set_visible(bool visible);
  void set_parent(HWND parent);
  // Gives the child window the keyboard focus (done by the view thread).
  void focus();

 private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  void run(HWND parent, HANDLE ready);

  ViewCallbacks callbacks_;
  HWND hwnd_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace standin
