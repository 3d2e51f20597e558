// Application assembly and the event loop.
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <utility>

#include "win32/win32.internal.hpp"

namespace toolkit {

namespace {

// The web view's profile: FOLDERID_LocalAppData\<identifier>.
std::expected<std::wstring, std::string> user_data_folder(std::string_view identifier) {
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(hr) || folder == nullptr) {
    if (folder != nullptr) CoTaskMemFree(folder);
    return std::unexpected("cannot find the local application data folder: " +
                           win32::last_error_text(static_cast<DWORD>(hr)));
  }
  std::wstring path = folder;
  CoTaskMemFree(folder);
  return path + L"\\" + win32::to_wide(identifier);
}

// The start of a move drag of the window under the pointer, as a press on its title bar does.
std::optional<CommandResult> start_drag(App::Impl& app, const CommandCall& call) {
  auto* window = static_cast<win32::Win32WebWindow*>(app.find_window(call.window_label));
  if (!window || !window->hwnd) return CommandResult(std::unexpected(nlohmann::json("window not found")));
  if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
    return CommandResult(std::unexpected(nlohmann::json("no pointer press to drag from")));
  }
  ReleaseCapture();
  PostMessageW(window->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return CommandResult(nlohmann::json(nullptr));
}

}  // namespace

std::expected<App, std::string> Builder::build(Context context) && {
  auto impl = std::make_unique<App::Impl>();
  // The web view runtime needs a single-threaded apartment on the thread of its windows.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::unexpected("cannot initialise COM: " + win32::last_error_text(static_cast<DWORD>(com)));
  impl->com_initialised = true;

  App::Impl* app = impl.get();
  auto builtin = [app](const CommandCall& call) -> std::optional<CommandResult> {
    if (call.command != kStartDragCommand) return std::nullopt;
    return start_drag(*app, call);
  };
  if (auto assembled = assemble_app(*impl, *impl, std::move(*this), std::move(context), builtin); !assembled) {
    return std::unexpected(assembled.error());
  }
  if (impl->context.global_script_api) {
    impl->bridge_script = bridge_init_script_web_message(impl->context.global_api_name);
  }

  auto runtime = win32::WebViewRuntime::load();
  if (!runtime) return std::unexpected(runtime.error());
  impl->runtime = std::move(*runtime);
  auto folder = user_data_folder(impl->context.identifier);
  if (!folder) return std::unexpected(folder.error());
  impl->user_data_folder = std::move(*folder);

  if (!win32::register_window_class(*impl)) {
    return std::unexpected("cannot register the window class: " + win32::last_error_text(GetLastError()));
  }
  impl->key_bindings = menu_key_bindings(impl->menu);
  impl->accelerators = win32::build_accelerators(*impl);
  return App(std::move(impl));
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

int App::run() {
  // The first message of the loop is "ready": the setup hook runs there, once.
  PostThreadMessageW(GetCurrentThreadId(), win32::kMsgReady, 0, 0);
  impl_->loop_running = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == win32::kMsgReady) {
      if (impl_->setup_hook) {
        if (auto done = impl_->setup_hook(*impl_); !done) impl_->fail_setup(done.error());
      }
      continue;
    }
    // Menu accelerators for keys the frame window itself receives. Keys typed into the web
    // view reach the menu through the web view's key event (win32.menu.cpp).
    if (impl_->accelerators != nullptr && msg.hwnd != nullptr && impl_->find_by_hwnd(msg.hwnd) != nullptr &&
        TranslateAcceleratorW(msg.hwnd, impl_->accelerators, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  impl_->loop_running = false;
  return impl_->exit_code;
}

App::Impl::~Impl() {
  for (auto& window : windows) {
    if (window->controller) window->controller->Close();
    window->controller = {};
    window->webview = {};
    if (window->hwnd) {
      HWND hwnd = window->hwnd;
      window->hwnd = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
    }
  }
  windows.clear();
  environment = {};
  if (accelerators) DestroyAcceleratorTable(accelerators);
  if (com_initialised) CoUninitialize();
}

void App::Impl::exit(int code) {
  exit_code = code;
  PostQuitMessage(code);
}

void App::Impl::fail_setup(const std::string& error) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", error.c_str());
  std::fflush(stderr);
  exit(1);
}

WebWindow* App::Impl::find_window(std::string_view label) { return windows.find(label); }

win32::Win32WebWindow* App::Impl::find_by_hwnd(HWND hwnd) {
  return windows.find_if([hwnd](const win32::Win32WebWindow& window) { return window.hwnd == hwnd; });
}

void App::Impl::forget_window(win32::Win32WebWindow* gone) {
  // The last of the client's windows closed: the loop ends and the process exits with 0.
  if (windows.remove(gone)) exit(0);
}

}  // namespace toolkit
