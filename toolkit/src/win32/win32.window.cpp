// Windows with their web view: the client's windows and plain popups.
#include <cmath>
#include <utility>

#include "bridge/bridge_message.hpp"
#include "win32/win32.internal.hpp"
#include "window/popup.hpp"
#include "window/webview_scripts.hpp"

namespace toolkit {

namespace win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"toolkit.WebWindow";
constexpr WORD kIconGroup = 32512;  // the executable's icon group
constexpr UINT kDefaultDpi = 96;

Win32WebWindow* window_of(HWND hwnd) {
  return reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int scaled(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / kDefaultDpi)); }

// The outer size of a window whose client area is `inner` logical pixels at `dpi`.
SIZE outer_size(HWND hwnd, LogicalSize inner, UINT dpi) {
  RECT rect{0, 0, scaled(inner.width, dpi), scaled(inner.height, dpi)};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  AdjustWindowRectExForDpi(&rect, style, GetMenu(hwnd) != nullptr, ex_style, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Win32WebWindow* window = window_of(hwnd);
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_SIZE:
      window->fit_web_view();
      return 0;
    case WM_MOVE:
      if (window->controller) window->controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      // The keyboard belongs to the page.
      if (window->controller) window->controller->MoveFocus(wv2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (window->min_inner_size.width > 0 || window->min_inner_size.height > 0) {
        const SIZE min = outer_size(hwnd, window->min_inner_size, GetDpiForWindow(hwnd));
        info->ptMinTrackSize.x = min.cx;
        info->ptMinTrackSize.y = min.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      // Menu (0) and accelerator (1) notifications carry the menu command.
      if (HIWORD(wparam) <= 1 && lparam == 0) {
        run_menu_command(*window, LOWORD(wparam));
        return 0;
      }
      break;
    case WM_TIMER:
      if (wparam == kRetryTimer) {
        error_page_timer(*window);
        return 0;
      }
      break;
    case kMsgNetworkChanged:
      error_page_network_changed(*window);
      return 0;
    case kMsgNewWindow:
      decide_new_window(*window, lparam);
      return 0;
    case kMsgNewWebView:
      make_new_web_view(*window);  // may end the client
      return 0;
    case WM_DESTROY: {
      // A menu bar taken off for fullscreen is the window's still: it goes with it.
      if (window->fullscreen && window->fullscreen->menu) DestroyMenu(window->fullscreen->menu);
      window->fullscreen.reset();
      if (window->controller) window->controller->Close();
      window->controller = {};
      window->webview = {};
      window->hwnd = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      window->app.forget_window(window);  // deletes `window`
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::string hresult_text(HRESULT hr) { return last_error_text(static_cast<DWORD>(hr)); }

// Whether `window` is still one of the application's (it may close while the runtime works).
bool alive(const App::Impl& app, const Win32WebWindow* window) {
  return app.windows.contains(window) && window->hwnd != nullptr;
}

}  // namespace

bool register_window_class(App::Impl& app) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The executable's own icon; the system's default where it has none.
  app.icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  app.small_icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = app.icon != nullptr ? app.icon : LoadIconW(nullptr, IDI_APPLICATION);
  wc.hIconSm = app.small_icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

Win32WebWindow::Win32WebWindow(App::Impl& owner, std::string label, bool client)
    : app(owner), label_(std::move(label)), client_window(client) {}

Win32WebWindow::~Win32WebWindow() = default;

std::expected<void, std::string> Win32WebWindow::eval(std::string_view script) {
  if (hwnd == nullptr) return std::unexpected("the window is gone");
  // ExecuteScript runs in the document the web view has: before the first document of the
  // service that is the initial blank one, which the service's page replaces, script and all.
  if (!webview || !navigations.service_document_started()) {
    pending_scripts.emplace_back(script);
    return {};
  }
  HRESULT hr = webview->ExecuteScript(to_wide(script).c_str(), nullptr);
  if (FAILED(hr)) return std::unexpected("cannot run the script: " + hresult_text(hr));
  return {};
}

void Win32WebWindow::run_queued_scripts() {
  if (!webview || !navigations.service_document_started() || pending_scripts.empty()) return;
  // Called once its content starts loading (ContentLoading): ExecuteScript then runs in the new
  // document ("If this method is run after the NavigationStarting event during a navigation,
  // the script runs in the new document when loading it, around the time ContentLoading is
  // run": ICoreWebView2::ExecuteScript).
  std::vector<std::string> queued = std::move(pending_scripts);
  pending_scripts.clear();
  for (const std::string& script : queued) (void)webview->ExecuteScript(to_wide(script).c_str(), nullptr);
}

std::expected<void, std::string> Win32WebWindow::reload() {
  if (retry_error_page(*this)) return {};
  // The runtime's own reload, from the browser side: it needs nothing of the page, so it also
  // works on a page stuck in a script, where a reload asked of the page by script never runs.
  if (judge) judge->own_load_requested();
  if (!webview) return WebWindow::reload();
  if (FAILED(webview->Reload())) return std::unexpected("the web view refused to reload");
  return {};
}

std::expected<void, std::string> Win32WebWindow::print() {
  // The page's own print request: the web view answers it with its print dialog.
  return eval("window.print();");
}

std::expected<void, std::string> Win32WebWindow::create_native(const std::string& title, LogicalSize inner,
                                                              std::optional<LogicalSize> min_inner, bool with_menu) {
  if (min_inner) min_inner_size = *min_inner;
  // A menu bar only when there is a menu.
  HMENU menu = with_menu && !app.menu.submenus.empty() ? build_menu_bar(app) : nullptr;
  hwnd = CreateWindowExW(0, kWindowClass, to_wide(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, GetModuleHandleW(nullptr), this);
  if (hwnd == nullptr) {
    const DWORD error = GetLastError();
    if (menu) DestroyMenu(menu);
    return std::unexpected("cannot create the window: " + last_error_text(error));
  }
  // The inner size in logical pixels times the scale of the monitor the window is on.
  const SIZE outer = outer_size(hwnd, inner, GetDpiForWindow(hwnd));
  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

void Win32WebWindow::fit_web_view() {
  if (!controller || hwnd == nullptr) return;
  RECT bounds{};
  GetClientRect(hwnd, &bounds);
  controller->put_Bounds(bounds);
}

void Win32WebWindow::create_web_view(std::function<void(std::expected<void, std::string>)> ready) {
  auto fail = [ready](const std::string& what, HRESULT hr) {
    ready(std::unexpected("cannot create the web view: " + what + ": " + hresult_text(hr)));
  };
  auto with_environment = [this, ready, fail]() {
    App::Impl& owner = app;
    if (!alive(owner, this)) return;
    auto created = make_handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                wv2::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                wv2::ICoreWebView2Controller*>(
        [&owner, ready, fail, this_window = this](HRESULT hr, wv2::ICoreWebView2Controller* made) -> HRESULT {
          if (!alive(owner, this_window)) {
            if (made) made->Close();
            return S_OK;
          }
          if (FAILED(hr) || made == nullptr) {
            fail("the runtime made no controller", FAILED(hr) ? hr : E_FAIL);
            return S_OK;
          }
          // What the runtime hands over is taken by the interface it answers to, not by the
          // type the callback declares.
          this_window->controller =
              ComPtr<IUnknown>::from(made).query<wv2::ICoreWebView2Controller>(wv2::IID_ICoreWebView2Controller);
          if (!this_window->controller) {
            made->Close();
            fail("the runtime's controller is not one", E_NOINTERFACE);
            return S_OK;
          }
          ComPtr<wv2::ICoreWebView2> shown;
          HRESULT got = this_window->controller->get_CoreWebView2(shown.put());
          if (SUCCEEDED(got) && shown) {
            this_window->webview = shown.query<wv2::ICoreWebView2>(wv2::IID_ICoreWebView2);
            if (!this_window->webview) got = E_NOINTERFACE;
          }
          if (FAILED(got) || !this_window->webview) {
            fail("the controller has no web view", FAILED(got) ? got : E_FAIL);
            return S_OK;
          }
          this_window->made_in = owner.environment.get();
          this_window->fit_web_view();
          this_window->controller->put_IsVisible(TRUE);
          ready({});
          return S_OK;
        });
    HRESULT hr = app.environment->CreateCoreWebView2Controller(hwnd, created.get());
    if (FAILED(hr)) fail("CreateCoreWebView2Controller", hr);
  };
  if (app.environment) {
    with_environment();
    return;
  }
  App::Impl& owner = app;
  auto created = make_handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              wv2::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              wv2::ICoreWebView2Environment*>(
      [&owner, with_environment, fail](HRESULT hr, wv2::ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(hr) || environment == nullptr) {
          fail("the runtime made no environment", FAILED(hr) ? hr : E_FAIL);
          return S_OK;
        }
        if (!owner.environment) {
          owner.environment = ComPtr<IUnknown>::from(environment)
                                  .query<wv2::ICoreWebView2Environment>(wv2::IID_ICoreWebView2Environment);
        }
        if (!owner.environment) {
          fail("the runtime's environment is not one", E_NOINTERFACE);
          return S_OK;
        }
        with_environment();
        return S_OK;
      });
  HRESULT hr = app.runtime->create_environment(app.user_data_folder, created.get());
  if (FAILED(hr)) fail("creating the environment", hr);
}

void Win32WebWindow::drop_web_view() {
  // The page that held an element in fullscreen is gone.
  leave_fullscreen(*this);
  frames.clear();
  waiting_keys.clear();
  key_gate = AcceleratorGate{};
  held_new_windows.clear();  // refused as they go
  // A new web view numbers its navigations anew and starts on its own blank document.
  navigations = NavigationPairing{};
  if (controller) controller->Close();
  controller = {};
  webview = {};
  // The environment went with its browser process: the next web view needs a new one.
  if (made_in != nullptr && app.environment.get() == made_in) app.environment = {};
  made_in = nullptr;
}

}  // namespace win32

namespace {

// What a client window's web view gets once it exists: settings, scripts, the event handlers,
// and the start address (scripts queued meanwhile run in its document: run_queued_scripts).
void set_up_web_view(win32::Win32WebWindow& window, const std::string& start_url) {
  using win32::ComPtr;
  wv2::ICoreWebView2* webview = window.webview.get();
  ComPtr<wv2::ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(settings.put())) && settings) {
    settings->put_IsWebMessageEnabled(TRUE);
    // Only the menu's shortcuts act: the runtime's own (reload, print, find, ...) are off
    // where the runtime lets us switch them off.
    if (auto newer = settings.query<wv2::ICoreWebView2Settings3>(wv2::IID_ICoreWebView2Settings3)) {
      window.browser_keys_off = SUCCEEDED(newer->put_AreBrowserAcceleratorKeysEnabled(FALSE));
    }
  }
  std::vector<win32::DocumentScript> scripts;
  for (const std::string& script : window.top_frame_scripts) {
    scripts.push_back({"page's initialization", top_document_only(script)});
  }
  if (!window.app.bridge_script.empty()) scripts.push_back({"bridge", window.app.bridge_script});
  // The page's answers for menu keys it sees first.
  scripts.push_back({"key report", key_report_script(key_report_post_function())});
  win32::connect_navigation(window);
  win32::connect_bridge(window);
  win32::connect_keys(window);
  win32::connect_error_page(window);
  win32::connect_fullscreen(window);
  // The start address only once every script is in place for the documents to come; without
  // them the window cannot serve its pages, as if the web view could not be made.
  win32::add_document_scripts(window, std::move(scripts), [&window, start_url](std::expected<void, std::string> added) {
    if (!added) {
      window.app.fail_setup("cannot set up the web view: " + added.error());
      return;
    }
    if (window.judge) window.judge->own_load_requested();  // the start address: the window's own load
    window.webview->Navigate(win32::to_wide(start_url).c_str());
  });
}

}  // namespace

std::expected<void, std::string> App::Impl::create_window(WindowConfig config) {
  if (find_window(config.label)) return std::unexpected("a window labelled '" + config.label + "' exists");

  auto owned = std::make_unique<win32::Win32WebWindow>(*this, config.label, true);
  win32::Win32WebWindow& window = *owned;
  window.take_hooks(config, hand_off_gate);
  window.recovery = std::make_unique<ProcessRecovery>(config.url.href());
  window.error_page = win32::make_error_page(window, window.on_navigation, std::move(config.error_page));
  window.top_frame_scripts = std::move(config.top_frame_init_scripts);
  if (auto made = window.create_native(config.title, config.inner_size, config.min_inner_size, true); !made) {
    return made;
  }
  windows.add(std::move(owned));
  ShowWindow(window.hwnd, SW_SHOWNORMAL);
  UpdateWindow(window.hwnd);

  win32::start_web_view(window, config.url.href());
  return {};
}

void win32::start_web_view(Win32WebWindow& window, std::string address) {
  // The web view comes asynchronously; a failure then ends start-up as a setup failure would.
  window.create_web_view([&window, address = std::move(address)](std::expected<void, std::string> made) {
    if (!made) {
      window.app.fail_setup(made.error());
      return;
    }
    set_up_web_view(window, address);
    if (GetFocus() == window.hwnd || GetForegroundWindow() == window.hwnd) {
      window.controller->MoveFocus(wv2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  });
}

win32::Win32WebWindow* App::Impl::create_popup(LogicalSize inner) {
  auto owned = std::make_unique<win32::Win32WebWindow>(*this, "popup-" + std::to_string(++popup_count), false);
  win32::Win32WebWindow& window = *owned;
  // The application's name as its title, as the main window has; the class's icon is the
  // application's.
  if (!window.create_native(std::string(context.info.name), inner, std::nullopt, false)) return nullptr;
  windows.add(std::move(owned));
  return &window;
}

}  // namespace toolkit
