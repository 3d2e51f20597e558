// Shared state of the Win32 + web view runtime backend. Glue only: every rule about addresses,
// origins, labels, keys or texts lives in the portable toolkit code this calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_core.hpp"
#include "menu/accelerator_gate.hpp"
#include "menu/menu_keys.hpp"
#include "policy/new_window.hpp"
#include "policy/sign_in_prompt.hpp"
#include "policy/top_level_judge.hpp"
#include "window/window_rules.hpp"
#include "toolkit/app.hpp"
#include "win32/webview2_abi.hpp"
#include "win32/win32.com_object.hpp"
#include "win32/win32.runtime.hpp"
#include "win32/win32.text.hpp"
#include "window/navigation_pairing.hpp"
#include "window/recovery.hpp"
#include "window/window_list.hpp"

namespace toolkit::win32 {

// An owning COM pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Takes a new reference to `p`.
  static ComPtr from(T* p) {
    ComPtr out;
    out.p_ = p;
    if (p) p->AddRef();
    return out;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases the current object first.
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  // The interface `iid` of the same object, or empty.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A runtime completion or event handler: one Invoke forwarded to a function.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public ComObject<Handler<Interface, Iid, Args...>, Interface, Iid> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  friend class ComObject<Handler, Interface, Iid>;
  ~Handler() = default;
  std::function<HRESULT(Args...)> fn_;
};

// Makes a handler; the caller holds the one reference (ComPtr) and passes get() on.
template <class Interface, const IID& Iid, class... Args>
ComPtr<Interface> make_handler(std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
  ComPtr<Interface> out;
  *out.put() = new Handler<Interface, Iid, Args...>(std::move(fn));
  return out;
}

class Win32WebWindow;
struct ErrorPageState;
struct HeldNewWindow;

// The iframes of a window's page whose messages the window hears (win32.frames.cpp): each
// frame's object and its handlers' registrations, until the runtime says the frame is gone.
// Whatever is left when the window goes has its handlers removed and is released.
class FrameListeners {
 public:
  struct Entry {
    std::uint64_t id;
    ComPtr<wv2::ICoreWebView2Frame2> frame;
    wv2::EventRegistrationToken message{};
    wv2::EventRegistrationToken destroyed{};
    // The frame's own iframes are announced here (a runtime with ICoreWebView2Frame7), else null.
    ComPtr<wv2::ICoreWebView2Frame7> nested{};
    wv2::EventRegistrationToken created{};
  };
  FrameListeners() = default;
  FrameListeners(const FrameListeners&) = delete;
  FrameListeners& operator=(const FrameListeners&) = delete;
  ~FrameListeners() { clear(); }

  std::uint64_t next_id() { return ++last_id_; }
  void add(Entry entry) { entries_.push_back(std::move(entry)); }
  // Removes the frame's handlers and releases it.
  void forget(std::uint64_t id);
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  static void disconnect(Entry& entry);
  std::uint64_t last_id_ = 0;
  std::vector<Entry> entries_;
};

// Window messages of our own.
inline constexpr UINT kMsgReady = WM_APP + 1;        // the loop runs: call the setup hook
inline constexpr UINT kMsgNewWindow = WM_APP + 2;    // a held new-window request to decide
inline constexpr UINT kMsgNetworkChanged = WM_APP + 3;  // the system reports a network change
inline constexpr UINT kMsgNewWebView = WM_APP + 4;   // the browser process went: a new web view
inline constexpr UINT_PTR kRetryTimer = 2;           // the error page's next try

}  // namespace toolkit::win32

namespace toolkit {

struct App::Impl final : AppHandle, AppCore {

  std::optional<win32::WebViewRuntime> runtime;
  win32::ComPtr<wv2::ICoreWebView2Environment> environment;
  std::wstring user_data_folder;
  // Menu command ids: custom items and predefined kinds by position in this table.
  std::vector<std::variant<std::string, PredefinedKind>> menu_commands;
  std::vector<MenuKeyBinding> key_bindings;
  HACCEL accelerators = nullptr;
  HICON icon = nullptr;
  HICON small_icon = nullptr;
  std::string bridge_script;

  WindowList<win32::Win32WebWindow> windows;
  bool com_initialised = false;

  ~Impl() override;

  std::expected<void, std::string> create_window(WindowConfig config) override;
  WebWindow* find_window(std::string_view label) override;
  void exit(int code) override;

  win32::Win32WebWindow* find_by_hwnd(HWND hwnd);
  // A plain popup window for an allowed new-window request whose page area is `inner`, or null.
  win32::Win32WebWindow* create_popup(LogicalSize inner);
  // Called when a window's native window is gone.
  void forget_window(win32::Win32WebWindow* window);
  // A fatal failure after start-up of the client's window: reported as the setup hook's.
  void fail_setup(const std::string& error);
};

namespace win32 {

// Its WindowRules are the client's hooks, which its popups share.
class Win32WebWindow final : public WebWindow, public WindowRules {
 public:
  Win32WebWindow(App::Impl& app, std::string label, bool client_window);
  ~Win32WebWindow() override;

  const std::string& label() const override { return label_; }
  std::expected<void, std::string> eval(std::string_view script) override;
  std::expected<void, std::string> print() override;
  // On the window's own error page, tries the failed address again instead.
  std::expected<void, std::string> reload() override;

  // Creates the native window (hidden until shown).
  std::expected<void, std::string> create_native(const std::string& title, LogicalSize inner,
                                                 std::optional<LogicalSize> min_inner, bool with_menu);
  // Starts creating the web view; `ready` runs once it exists (or with its error).
  void create_web_view(std::function<void(std::expected<void, std::string>)> ready);
  // Drops the web view the runtime closed with its browser process, and what the window held
  // of its page (frames, keys waiting for the page, held new-window requests).
  void drop_web_view();
  // Sizes the web view to the client area.
  void fit_web_view();

  App::Impl& app;
  std::string label_;
  bool client_window;  // false for plain popups
  HWND hwnd = nullptr;
  LogicalSize min_inner_size{0, 0};
  ComPtr<wv2::ICoreWebView2Controller> controller;
  ComPtr<wv2::ICoreWebView2> webview;
  // The environment the web view was made in (compared, never used: no reference held).
  const void* made_in = nullptr;
  // The browser process went: what to load in the new web view, once the window's own
  // message comes (kMsgNewWebView).
  std::optional<RecoveryStep> new_web_view;
  // Scripts asked for before the first document of the service started loading (before the
  // web view exists, or while it shows its initial blank document): they run in that document.
  std::vector<std::string> pending_scripts;
  // Runs the queued scripts once the first document of the service has started loading.
  void run_queued_scripts();
  // The top document's navigations by the runtime's navigation id (win32.navigation.cpp).
  NavigationPairing navigations;
  // New-window requests held open until their message comes (win32.navigation.cpp); one whose
  // window goes first is answered "no window" as it goes.
  std::vector<std::shared_ptr<HeldNewWindow>> held_new_windows;
  // What to load when the page's process ends (see recovery.hpp); popups have one too.
  std::unique_ptr<ProcessRecovery> recovery;
  // Whether the engine reported the page unresponsive since it last answered.
  bool page_unresponsive() const { return recovery && recovery->page_unresponsive(); }
  std::vector<std::string> top_frame_scripts;
  // The runtime's own shortcuts were switched off (ICoreWebView2Settings3) for the menu's.
  bool browser_keys_off = false;
  // Menu keys typed into the page, waiting for its answer: the menu command of each press.
  AcceleratorGate key_gate;
  std::map<AcceleratorGate::Sequence, WORD> waiting_keys;
  // The page's iframes, whose documents post key reports on their own channels.
  FrameListeners frames;
  // Client windows with an error page of their own (see win32.offline.cpp).
  std::shared_ptr<ErrorPageState> error_page;
  // While the page holds an element in fullscreen the window covers its monitor without its
  // frame and menu bar (win32.fullscreen.cpp): what it had before.
  struct Placement {
    WINDOWPLACEMENT placement{};
    LONG_PTR style = 0;
    HMENU menu = nullptr;
  };
  std::optional<Placement> fullscreen;
};

// win32.window.cpp: the window class.
bool register_window_class(App::Impl& app);
// win32.menu.cpp: the menu bar and accelerator table built from the menu model; the
// activation of a menu command; the key bindings asked by the web view's key event.
HMENU build_menu_bar(App::Impl& app);
HACCEL build_accelerators(App::Impl& app);
void run_menu_command(Win32WebWindow& window, WORD command);
void connect_keys(Win32WebWindow& window);
// The page's key report (one message of the top document's channel).
void page_answered_key(Win32WebWindow& window, std::string_view report);
// The engine says the page's renderer is unresponsive (ProcessFailed of that kind); false when
// a command that ran (Close, Quit) took the window away.
bool release_keys_of_unresponsive_page(Win32WebWindow& window);
// win32.bridge.cpp: the message channel and the local pages of a web view.
void connect_bridge(Win32WebWindow& window);
// win32.frames.cpp: the page's iframes as the runtime creates them; their documents' messages
// are key reports or calls of the bridge, answered on the frame's own channel (web_message_use).
void connect_frames(Win32WebWindow& window);
// win32.navigation.cpp: navigation, new-window and process-failure events of a web view.
void connect_navigation(Win32WebWindow& window);
void decide_new_window(Win32WebWindow& window, LPARAM held_request);
// win32.fullscreen.cpp: the page's element fullscreen covers the monitor with the window.
void connect_fullscreen(Win32WebWindow& window);
// The window gets its frame, menu bar and place back (its page is gone); nothing when not covering.
void leave_fullscreen(Win32WebWindow& window);
// win32.permissions.cpp: only the scope's sites may ask the user for a permission.
void connect_permissions(Win32WebWindow& window);
// win32.recovery.cpp: the engine's process failures, by kind (recovery.hpp).
void connect_recovery(Win32WebWindow& window);
// The window's message after its browser process went: a new web view, or the client's end.
void make_new_web_view(Win32WebWindow& window);
// win32.window.cpp: makes a client window's web view and sets it up (settings, scripts,
// handlers, frames, keys), then loads `address`: at start and after the browser process went.
// A failure ends the client as a failed start-up does.
void start_web_view(Win32WebWindow& window, std::string address);
// win32.scripts.cpp: adds scripts for every new document; `done` runs once the runtime has
// completed adding all of them, or with the first failure.
struct DocumentScript {
  std::string what;  // names the script in a failure
  std::string text;
};
void add_document_scripts(Win32WebWindow& window, std::vector<DocumentScript> scripts,
                          std::function<void(std::expected<void, std::string>)> done);
// win32.offline.cpp: the window's own page for addresses that cannot be reached (error_page.hpp).
std::shared_ptr<ErrorPageState> make_error_page(Win32WebWindow& window, NavigationHook rule,
                                                std::optional<ErrorPageTexts> texts);
void connect_error_page(Win32WebWindow& window);
// A top-level navigation starts: true when it is the page of ours that the window asked for
// (allowed without the navigation rule).
bool error_page_navigation_starting(Win32WebWindow& window, const std::string& uri, bool redirected);
// A top-level navigation (or its redirect) the navigation rule let go on.
void error_page_load_allowed(Win32WebWindow& window, bool redirected);
// A top-level navigation ended, as the window's navigations pair it by its id; `failure`,
// `description` and `status` are the runtime's word for a failure.
void error_page_navigation_completed(Win32WebWindow& window, const CompletionVerdict& verdict,
                                     std::optional<LoadError> failure, std::string_view description, int status);
void error_page_timer(Win32WebWindow& window);
void error_page_network_changed(Win32WebWindow& window);
// On the page of ours: tries the failed address at once; false when the page is not shown.
bool retry_error_page(Win32WebWindow& window);
// On the page of ours: the address it stands for (the one a retry loads); else nothing.
std::optional<std::string> error_page_address(Win32WebWindow& window);

}  // namespace win32
}  // namespace toolkit
