// A stand-in for the web view runtime, for tests only: it implements the runtime's interfaces
// as the toolkit declares them (win32/webview2_abi.hpp) without any web engine. It records
// every call the client makes (call_log.hpp), shows a plain child window that takes the
// keyboard focus like a web view (threads.hpp), and plays the engine's events into the client
// when the test asks through the control folder (control.hpp).
//
// The events a control file can ask for ("event" and its fields; "view" picks the web view by
// its number in the order of creation, from 0; without it, the oldest web view still open):
//   navigation        {uri, user_initiated?, commit?}
//                                              the top document starts navigating to uri; the
//                                              server answers with a document at once unless
//                                              commit is false (then navigation_committed,
//                                              navigation_download or a failure answers it)
//   redirect          {uri, commit?}           the top document's navigation is redirected
//                                              (the same navigation id)
//   navigation_committed {}                    the server answers the waiting navigation with
//                                              a document: SourceChanged, ContentLoading
//   page_stopped      {}                       the loading page calls window.stop(): its
//                                              navigation completes as failed, CONNECTION_ABORTED,
//                                              HTTP status 200; the document stays
//   overtaken_status  {status}                 the web error status a navigation completes with
//                                              when another takes its place: 9 CONNECTION_ABORTED
//                                              (the default) or 14 OPERATION_CANCELED
//   frame_navigation  {uri, user_initiated?}   a frame starts navigating to uri
//   new_window        {uri, user_initiated?, width?, height?, left?, top?}
//                                              the page asks for a new window; with width and
//                                              height (left and top) window.open's features gave
//                                              a size (a place): WindowFeatures' HasSize
//                                              (HasPosition), else those are FALSE
//   fullscreen        {on?}                    an element of the page enters (on, the default)
//                                              or leaves fullscreen: ContainsFullScreenElement
//                                              changes and ContainsFullScreenElementChanged is
//                                              raised (nothing when it is so already)
//   permission        {uri, kind?, user_initiated?}
//                                              content of uri's origin asks for a permission
//                                              (COREWEBVIEW2_PERMISSION_KIND); notes whether the
//                                              runtime would prompt, refuse or grant
// (`user_initiated` is the runtime's IsUserInitiated: false unless the test says so, as for a
// page's script; navigations the client asks for through the API (Navigate, Reload,
// NavigateToString, and the first load of a web view it gives a new-window request) are user
// initiated: "Navigations initiated via WebView2 APIs are considered as user initiated"
// (ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated))
//   web_message       {source, json | text}    the document at `source` posts a message: any
//                                              JSON value (`json`) or a string (`text`)
//   resource          {uri, method?}           the page requests uri (WebResourceRequested
//                                              when a filter of the client matches)
//   process_failed    {kind}                   COREWEBVIEW2_PROCESS_FAILED_KIND: 0 browser exited,
//                                              1 the top document's renderer exited, 2 it is
//                                              unresponsive (the runtime repeats that every
//                                              few seconds; a test plays each report), 3 a
//                                              frame-only renderer exited, 4 utility, 5 sandbox
//                                              helper, 6 GPU, 7/8 plug-in, 9 unknown. For 0 every
//                                              web view is closed first (controllers closed,
//                                              methods fail), then each gets the event (see
//                                              browser_process_exited). For the others only the
//                                              event is played, and for 1 ({kind, after?})
//                                              the iframes go first and `after` picks what the
//                                              runtime's error page does (renderer_exited); the
//                                              web view's source stays the page's address.
//   basic_auth        {uri, challenge?}        the server of uri asks for credentials; the
//                                              stand-in then notes whether the runtime would
//                                              show its sign-in dialog ("basic-auth-prompt")
//                                              or the request was cancelled
//   navigation_failed {status}                 the top document's navigation in progress ends
//                                              with a failure of that web error status
//   navigation_succeeded {}                    the navigation in progress ends with success
//   navigation_download {file?, order?}        the server answers the waiting navigation (see
//                                              commit) with a file: DownloadStarting (to the
//                                              user's download folder) and the navigation fails
//                                              with CONNECTION_ABORTED (9), in the order asked:
//                                              completion-first (default), download-first,
//                                              download-apart (WebView::navigation_download)
//   focus             {}                       the view takes the keyboard focus
//   key               {vk, ctrl?, shift?, alt?, repeat?}
//                                              a key down reaches the view as the system sends
//                                              it (repeat: the auto-repeat of a held key, with
//                                              the key message's previous-state bit set): an
//                                              accelerator key (threads.hpp: with Ctrl or Alt,
//                                              typing no character, or Escape) raises
//                                              AcceleratorKeyPressed first, a system key down
//                                              with Alt and no Ctrl
//   key_reports       {source?, frame?, stuck?, reports: [{vk, ctrl?, shift?, alt?, json? | key?, prevented?}]}
//                                              from now on, how the page answers the keys it
//                                              receives, as the client's key report script
//                                              would (see WebView::page_key; without this
//                                              event, an ordinary page that cancels nothing).
//                                              With `frame`, the focus is inside that iframe:
//                                              its document gets the keys and posts the reports
//                                              on the frame's own channel, from its address
//   frame_created     {uri?, parent?}          the top document gets an iframe at uri
//                                              (about:blank without one): FrameCreated; the
//                                              view's frames are numbered from 0. With `parent`,
//                                              the iframe is made in that frame's document
//                                              instead, and FrameCreated is raised on the parent
//                                              frame (ICoreWebView2Frame7), not on the web view.
//                                              A top-level navigation whose document loads
//                                              destroys the old document's frames (Destroyed),
//                                              as the runtime does; a download leaves them; "standin:frame-handlers-left"
//                                              then notes the handlers the client left on each
//                                              (messages, Destroyed, FrameCreated), and
//                                              "standin:frame-released" the frame's last release
//   frame_destroyed   {frame}                  the iframe is removed: Destroyed, for the iframes
//                                              inside it first
//   frame_message     {frame, source?, json | text}
//                                              the iframe's document posts a message, raised on
//                                              the frame's WebMessageReceived only
// and, acting as the test's probe inside the client's process, on the view's top-level window:
//   inspect_window    {}                       notes "standin:window": title, client width and
//                                              height, visible, minimised, maximised, DPI
//   resize_window     {width, height}          sets the outer size as a user's resize would,
//                                              then inspects
//   inspect_placement {}                       notes "standin:placement": the outer rectangle,
//                                              its monitor's rectangle and work area, menu bar
//                                              (1/0), caption (1/0), client width and height
//   read_menu         {}                       notes "standin:menu" per item of the menu bar:
//                                              position path, kind, command id, text
//   menu_command      {text}                   sends the command of the item with that text, as
//                                              choosing it with the mouse does
//   close_window      {}                       closes the window as its close box does
//   together          {events: [...]}          plays the events (each as a control file would
//                                              hold it) one after the other in one turn of the
//                                              UI thread, with no message of the client between
//   references        {}                       notes "standin:references" (references.hpp): the
//                                              process's handles and the stand-in's live objects
//                                              by type, with the references the client holds
// The stand-in notes "standin:references" by itself too: "start-up" when the first page of the
// first web view has loaded in its shown window, "closing" when the client closes a web view's
// controller (before the view goes), and "exit" when the process ends.
// Every top-level navigation has a navigation id, on its NavigationStarting, ContentLoading
// and NavigationCompleted (the events' notes end with it). Navigations that are not cancelled
// load their document at once unless the test says otherwise (commit); the stand-in then notes
// "standin:document" with the address and the number of document-created scripts that would
// run in it, and serves the document through the client's resource filters when one matches.
// Such a navigation stays in progress until a navigation_failed, navigation_succeeded,
// page_stopped or navigation_download file ends it (NavigationCompleted), or another navigation
// takes its place (then it completes after the new one's NavigationStarting). A navigation the
// client cancels completes with OPERATION_CANCELED (14), and the one in progress goes on.
// NavigateToString's document (its navigation starts at a data: address of the HTML, its source
// is then about:blank) needs no server: it completes with success in a later turn.
// ExecuteScript notes "standin:script-ran" with the address of the document the script runs in
// (during a navigation, the navigation's new document once it loads; "standin:script-lost" when
// that document never comes).
// After each control file it notes "standin:done" with the file's name.
//
// With QLMK_STANDIN_INTERFACES=first-release it answers only the interfaces of the runtime's
// first release, so a test sees the client do without the newer ones; with no-key-switch, all
// but ICoreWebView2AcceleratorKeyPressedEventArgs2 (a runtime older than 1.0.2210.55).
#include <windows.h>

#include <cstdint>
#include <map>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "call_log.hpp"
#include "com.hpp"
#include "control.hpp"
#include "references.hpp"
#include "standin.hpp"
#include "threads.hpp"

namespace standin {

LPWSTR co_text(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

std::int64_t next_token() {
  static std::atomic<std::int64_t> last{0};
  return ++last;
}

namespace {

using json = nlohmann::json;

// '*' matches any run of characters; everything else itself. The runtime's filters work so.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  std::size_t p = 0, t = 0, star = std::wstring_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

std::wstring field(const json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? to_utf16(it->get<std::string>()) : std::wstring();
}

bool flag(const json& body, const char* name, bool fallback) {
  auto it = body.find(name);
  return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// ---- small objects ----

class Deferral final : public Com<wv2::ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> on_complete) : on_complete_(std::move(on_complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    log_call("ICoreWebView2Deferral::Complete");
    if (!on_complete_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The runtime goes on later, not inside the client's call.
    UiThread::get()->post(std::exchange(on_complete_, nullptr));
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2Deferral; }

 private:
  std::function<void()> on_complete_;
};

// QLMK_STANDIN_INTERFACES=first-release: the stand-in answers none of the interfaces added
// after the runtime's first release, as an old runtime would not.
bool first_release_only() {
  wchar_t value[32];
  const DWORD n = GetEnvironmentVariableW(L"QLMK_STANDIN_INTERFACES", value, 32);
  return n > 0 && n < 32 && std::wstring_view(value, n) == L"first-release";
}

// QLMK_STANDIN_INTERFACES=no-key-switch: a runtime from before 1.0.2210.55, whose key events
// have no ICoreWebView2AcceleratorKeyPressedEventArgs2 (no switching one browser key back on),
// while its settings can switch them all off (ICoreWebView2Settings3, 1.0.864.35).
bool without_key_switch() {
  wchar_t value[32];
  const DWORD n = GetEnvironmentVariableW(L"QLMK_STANDIN_INTERFACES", value, 32);
  return n > 0 && n < 32 && std::wstring_view(value, n) == L"no-key-switch";
}

// QLMK_STANDIN_FAIL_SCRIPT=<n>: adding the n-th document-created script (from 1, counted per
// web view) completes with a failure, as when the runtime cannot add it.
unsigned failing_script() {
  wchar_t value[16];
  const DWORD n = GetEnvironmentVariableW(L"QLMK_STANDIN_FAIL_SCRIPT", value, 16);
  return n > 0 && n < 16 ? static_cast<unsigned>(wcstoul(value, nullptr, 10)) : 0;
}

class Settings final : public Com<wv2::ICoreWebView2Settings3> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) override {
    log_call("ICoreWebView2Settings::put_IsWebMessageEnabled", enabled);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) override {
    log_call("ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled", enabled);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    if (riid == wv2::IID_ICoreWebView2Settings) return true;
    return !first_release_only() &&
           (riid == wv2::IID_ICoreWebView2Settings2 || riid == wv2::IID_ICoreWebView2Settings3);
  }
};

class NavigationStartingArgs final : public Com<wv2::ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, bool redirected, UINT64 id = 0)
      : uri_(std::move(uri)), user_initiated_(user_initiated), redirected_(redirected), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    log_call("ICoreWebView2NavigationStartingEventArgs::get_Uri");
    if (!uri) return E_POINTER;
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    log_call("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated");
    if (!value) return E_POINTER;
    *value = user_initiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    log_call("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected");
    if (!value) return E_POINTER;
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    log_call("ICoreWebView2NavigationStartingEventArgs::put_Cancel", cancel);
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    log_call("ICoreWebView2NavigationStartingEventArgs::get_NavigationId");
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2NavigationStartingEventArgs; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool redirected_;
  UINT64 id_;
  bool cancel_ = false;
};

// The top document's new content starts loading (after SourceChanged, before its scripts).
class ContentLoadingArgs final : public Com<wv2::ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override {
    log_call("ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage");
    if (!error_page) return E_POINTER;
    *error_page = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    log_call("ICoreWebView2ContentLoadingEventArgs::get_NavigationId");
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2ContentLoadingEventArgs; }

 private:
  UINT64 id_;
};

class WebMessageArgs final : public Com<wv2::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring json_text, std::optional<std::wstring> text)
      : source_(std::move(source)), json_(std::move(json_text)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    log_call("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
    if (!source) return E_POINTER;
    *source = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message) override {
    log_call("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
    if (!message) return E_POINTER;
    *message = co_text(json_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    log_call("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!text_) return E_INVALIDARG;  // the message was not a string
    *message = co_text(*text_);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2WebMessageReceivedEventArgs; }

 private:
  std::wstring source_;
  std::wstring json_;
  std::optional<std::wstring> text_;
};

class ProcessFailedArgs final : public Com<wv2::ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    log_call("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
    if (!kind) return E_POINTER;
    *kind = static_cast<wv2::COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2ProcessFailedEventArgs; }

 private:
  int kind_;
};

// NavigationCompletedEventArgs2 adds the server's HTTP status, which a failed navigation may
// still have (200 for a page that stopped its own load).
class NavigationCompletedArgs final : public Com<wv2::ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(bool success, int status, UINT64 id, int http_status)
      : success_(success), status_(status), id_(id), http_status_(http_status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    log_call("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
    if (!success) return E_POINTER;
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(wv2::COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    log_call("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
    if (!status) return E_POINTER;
    *status = static_cast<wv2::COREWEBVIEW2_WEB_ERROR_STATUS>(status_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    log_call("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId");
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    log_call("ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode");
    if (!status) return E_POINTER;
    *status = http_status_;
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    return riid == wv2::IID_ICoreWebView2NavigationCompletedEventArgs ||
           (!first_release_only() && riid == wv2::IID_ICoreWebView2NavigationCompletedEventArgs2);
  }

 private:
  bool success_;
  int status_;
  UINT64 id_;
  int http_status_;
};

// The data: address of an HTML document, as the runtime names a document made from a string.
std::wstring html_data_address(const std::string& html) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::wstring out = L"data:text/html;charset=utf-8;base64,";
  for (std::size_t i = 0; i < html.size(); i += 3) {
    const std::size_t left = html.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(html[i])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(html[i + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(html[i + 2]));
    out += static_cast<wchar_t>(kDigits[(group >> 18) & 63]);
    out += static_cast<wchar_t>(kDigits[(group >> 12) & 63]);
    out += left > 1 ? static_cast<wchar_t>(kDigits[(group >> 6) & 63]) : L'=';
    out += left > 2 ? static_cast<wchar_t>(kDigits[group & 63]) : L'=';
  }
  return out;
}

class AcceleratorKeyArgs final : public Com<wv2::ICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  explicit AcceleratorKeyArgs(const KeyEvent& key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(wv2::COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind");
    if (!kind) return E_POINTER;
    *kind = static_cast<wv2::COREWEBVIEW2_KEY_EVENT_KIND>(key_.kind);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey");
    if (!key) return E_POINTER;
    *key = key_.virtual_key;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventLParam");
    if (!lparam) return E_POINTER;
    *lparam = static_cast<INT>(key_.lparam);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(wv2::COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus");
    if (!status) return E_POINTER;
    const auto lp = static_cast<std::uint32_t>(key_.lparam);
    status->RepeatCount = lp & 0xffff;
    status->ScanCode = (lp >> 16) & 0xff;
    status->IsExtendedKey = (lp >> 24) & 1;
    status->IsMenuKeyDown = (lp >> 29) & 1;
    status->WasKeyDown = (lp >> 30) & 1;
    status->IsKeyReleased = (lp >> 31) & 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs::get_Handled");
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled", handled);
    handled_ = handled;
    return S_OK;
  }
  // The client switches the browser keys off in the settings, so each key's own switch starts off.
  HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* enabled) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs2::get_IsBrowserAcceleratorKeyEnabled");
    if (!enabled) return E_POINTER;
    *enabled = browser_key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL enabled) override {
    log_call("ICoreWebView2AcceleratorKeyPressedEventArgs2::put_IsBrowserAcceleratorKeyEnabled", enabled);
    browser_key_ = enabled;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 protected:
  bool answers(REFIID riid) const override {
    return riid == wv2::IID_ICoreWebView2AcceleratorKeyPressedEventArgs ||
           (riid == wv2::IID_ICoreWebView2AcceleratorKeyPressedEventArgs2 && !first_release_only() &&
            !without_key_switch());
  }

 private:
  KeyEvent key_;
  BOOL handled_ = FALSE;
  BOOL browser_key_ = FALSE;
};

class Response final : public Com<wv2::ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(content, true), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}

  // The body, read from the start of the content stream.
  std::string body() const {
    std::string out;
    if (!content_) return out;
    LARGE_INTEGER zero{};
    content_->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
    return out;
  }
  int status() const { return status_; }
  const std::wstring& reason() const { return reason_; }
  const std::wstring& headers() const { return headers_; }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2WebResourceResponse; }

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class ResourceRequest final : public Com<wv2::ICoreWebView2WebResourceRequest> {
 public:
  ResourceRequest(std::wstring uri, std::wstring method) : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    log_call("ICoreWebView2WebResourceRequest::get_Uri");
    if (!uri) return E_POINTER;
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    log_call("ICoreWebView2WebResourceRequest::get_Method");
    if (!method) return E_POINTER;
    *method = co_text(method_);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2WebResourceRequest; }

 private:
  std::wstring uri_;
  std::wstring method_;
};

class ResourceRequestedArgs final : public Com<wv2::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(Ref<ResourceRequest> request) : request_(std::move(request)) {}
  HRESULT STDMETHODCALLTYPE get_Request(wv2::ICoreWebView2WebResourceRequest** request) override {
    log_call("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
    if (!request) return E_POINTER;
    *request = request_.share();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(wv2::ICoreWebView2WebResourceResponse* response) override {
    log_call("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    if (!response) {
      response_ = {};
      return S_OK;
    }
    void* self = nullptr;
    if (FAILED(response->QueryInterface(IID_StandinSelf, &self))) return E_INVALIDARG;  // not made by us
    response_ = Ref<Response>(static_cast<Response*>(static_cast<Com<wv2::ICoreWebView2WebResourceResponse>*>(self)),
                              false);
    return S_OK;
  }
  const Ref<Response>& response() const { return response_; }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2WebResourceRequestedEventArgs; }

 private:
  Ref<ResourceRequest> request_;
  Ref<Response> response_;
};

class BasicAuthArgs final : public Com<wv2::ICoreWebView2BasicAuthenticationRequestedEventArgs> {
 public:
  BasicAuthArgs(std::wstring uri, std::wstring challenge) : uri_(std::move(uri)), challenge_(std::move(challenge)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    log_call("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Uri");
    if (!uri) return E_POINTER;
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* challenge) override {
    log_call("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Challenge");
    if (!challenge) return E_POINTER;
    *challenge = co_text(challenge_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    log_call("ICoreWebView2BasicAuthenticationRequestedEventArgs::put_Cancel", cancel);
    cancel_ = cancel;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 protected:
  bool answers(REFIID riid) const override {
    return riid == wv2::IID_ICoreWebView2BasicAuthenticationRequestedEventArgs;
  }

 private:
  std::wstring uri_;
  std::wstring challenge_;
  BOOL cancel_ = FALSE;
};

// A download the runtime starts: where it comes from, and the path it proposes (the default
// download folder and the file's name); a handler may only read them here.
class DownloadOperation final : public Com<wv2::ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    log_call("ICoreWebView2DownloadOperation::get_Uri");
    if (!uri) return E_POINTER;
    *uri = co_text(uri_);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2DownloadOperation; }

 private:
  std::wstring uri_;
};

class DownloadStartingArgs final : public Com<wv2::ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(std::wstring uri, std::wstring path)
      : operation_(make<DownloadOperation>(std::move(uri))), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(wv2::ICoreWebView2DownloadOperation** operation) override {
    log_call("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation");
    if (!operation) return E_POINTER;
    operation_->AddRef();
    *operation = operation_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    log_call("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath");
    if (!path) return E_POINTER;
    *path = co_text(path_);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2DownloadStartingEventArgs; }

 private:
  Ref<DownloadOperation> operation_;
  std::wstring path_;
};

// An iframe of a web view's page, made when a test asks (frame_created): in the top document, or
// in another frame's document (its `parent`). Its document's messages are raised on its own
// WebMessageReceived only; Destroyed is raised once, when the test removes it or the document
// holding it goes, and the frame raises nothing after. Of the newer frame interfaces (3 to 7) it
// implements only Frame7's FrameCreated, raised for the iframes of its own document; their
// other methods answer E_NOTIMPL.
class Frame final : public Com<wv2::ICoreWebView2Frame7> {
 public:
  Frame(int view, int index, int parent, std::wstring source)
      : view_(view), index_(index), parent_(parent), source_(std::move(source)) {}
  ~Frame() override { log_note("frame-released", view_, index_); }

  HRESULT STDMETHODCALLTYPE add_Destroyed(wv2::ICoreWebView2FrameDestroyedEventHandler* handler,
                                          wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2Frame::add_Destroyed");
    if (destroyed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return destroyed_handlers_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2Frame::remove_Destroyed");
    return destroyed_handlers_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                   wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2Frame2::add_WebMessageReceived");
    if (destroyed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return message_handlers_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2Frame2::remove_WebMessageReceived");
    return message_handlers_.remove(token);
  }
  // The frame's document gets the message on its window.chrome.webview ("PostWebMessageAsJson" of
  // ICoreWebView2Frame2: not sent once the frame has navigated away or is gone).
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    log_call("ICoreWebView2Frame2::PostWebMessageAsJson", view_, index_, message ? message : L"");
    if (destroyed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!message) return E_INVALIDARG;
    return json::accept(to_utf8(message)) ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(wv2::ICoreWebView2FrameChildFrameCreatedEventHandler* handler,
                                             wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2Frame7::add_FrameCreated");
    if (destroyed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return child_created_handlers_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2Frame7::remove_FrameCreated");
    return child_created_handlers_.remove(token);
  }

  int index() const { return index_; }
  int parent() const { return parent_; }
  bool destroyed() const { return destroyed_; }
  const std::wstring& source() const { return source_; }
  // The frame's document posts a message (its window.chrome.webview.postMessage).
  void web_message(const std::wstring& source, const std::wstring& json_text, std::optional<std::wstring> text) {
    if (destroyed_) return;
    auto args = make<WebMessageArgs>(source, json_text, std::move(text));
    log_note("event", "FrameWebMessageReceived", view_, index_, source, json_text);
    message_handlers_.raise(static_cast<wv2::ICoreWebView2Frame*>(this), args.get());
  }
  // An iframe is created in this frame's document: FrameCreated on this frame (Frame7's), not
  // on the web view.
  void child_created(const Ref<Frame>& child);
  // The frame goes; then notes the handlers the client left on it (messages, Destroyed,
  // FrameCreated).
  void destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    log_note("event", "FrameDestroyed", view_, index_);
    destroyed_handlers_.raise(static_cast<wv2::ICoreWebView2Frame*>(this), static_cast<IUnknown*>(nullptr));
    log_note("frame-handlers-left", view_, index_, static_cast<long long>(message_handlers_.size()),
             static_cast<long long>(destroyed_handlers_.size()), static_cast<long long>(child_created_handlers_.size()));
    message_handlers_ = {};
    destroyed_handlers_ = {};
    child_created_handlers_ = {};
  }

 protected:
  bool answers(REFIID riid) const override {
    return riid == wv2::IID_ICoreWebView2Frame || riid == wv2::IID_ICoreWebView2Frame2 ||
           riid == wv2::IID_ICoreWebView2Frame3 || riid == wv2::IID_ICoreWebView2Frame4 ||
           riid == wv2::IID_ICoreWebView2Frame5 || riid == wv2::IID_ICoreWebView2Frame6 ||
           riid == wv2::IID_ICoreWebView2Frame7;
  }

 private:
  int view_;
  int index_;
  int parent_;  // the frame whose document holds this one; -1: the top document
  std::wstring source_;
  bool destroyed_ = false;
  Handlers<wv2::ICoreWebView2FrameDestroyedEventHandler> destroyed_handlers_;
  Handlers<wv2::ICoreWebView2FrameWebMessageReceivedEventHandler> message_handlers_;
  Handlers<wv2::ICoreWebView2FrameChildFrameCreatedEventHandler> child_created_handlers_;
};

class FrameCreatedArgs final : public Com<wv2::ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(Ref<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(wv2::ICoreWebView2Frame** frame) override {
    log_call("ICoreWebView2FrameCreatedEventArgs::get_Frame");
    if (!frame) return E_POINTER;
    *frame = frame_.share();
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2FrameCreatedEventArgs; }

 private:
  Ref<Frame> frame_;
};

void Frame::child_created(const Ref<Frame>& child) {
  if (destroyed_) return;
  auto args = make<FrameCreatedArgs>(child);
  child_created_handlers_.raise(static_cast<wv2::ICoreWebView2Frame*>(this), args.get());
}

class WebView;
class Controller;

// Every web view of the process, in the order they were created: the control files' "view".
std::vector<Ref<WebView>>& all_views() {
  static std::vector<Ref<WebView>> views;
  return views;
}

// window.open's features as the runtime reports them (ICoreWebView2WindowFeatures): HasSize
// and HasPosition say whether the page gave a size and a place; Height and Width ("Ignored if
// HasSize is false") and Left and Top ("Ignored if HasPosition is false") are 0 when not given.
// The numbers are the page's own (CSS pixels of the new window's content), as given by the test;
// the runtime reports no Height below 100 ("Minimum value is 100": get_Height, 1.0.622.22
// reference), so the tests give none smaller.
struct Features {
  std::optional<std::pair<UINT32, UINT32>> size;      // width, height
  std::optional<std::pair<UINT32, UINT32>> position;  // left, top
};

class WindowFeatures final : public Com<wv2::ICoreWebView2WindowFeatures> {
 public:
  explicit WindowFeatures(Features features) : features_(std::move(features)) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override {
    log_call("ICoreWebView2WindowFeatures::get_HasPosition");
    if (!value) return E_POINTER;
    *value = features_.position ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override {
    log_call("ICoreWebView2WindowFeatures::get_HasSize");
    if (!value) return E_POINTER;
    *value = features_.size ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override {
    log_call("ICoreWebView2WindowFeatures::get_Left");
    if (!value) return E_POINTER;
    *value = features_.position ? features_.position->first : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override {
    log_call("ICoreWebView2WindowFeatures::get_Top");
    if (!value) return E_POINTER;
    *value = features_.position ? features_.position->second : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override {
    log_call("ICoreWebView2WindowFeatures::get_Height");
    if (!value) return E_POINTER;
    *value = features_.size ? features_.size->second : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override {
    log_call("ICoreWebView2WindowFeatures::get_Width");
    if (!value) return E_POINTER;
    *value = features_.size ? features_.size->first : 0;
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2WindowFeatures; }

 private:
  Features features_;
};

// A page's permission request (ICoreWebView2PermissionRequestedEventArgs): the requesting
// content's origin, the kind, the gesture, and the state, COREWEBVIEW2_PERMISSION_STATE_DEFAULT
// until a handler sets another ("The default value is COREWEBVIEW2_PERMISSION_STATE_DEFAULT").
class PermissionArgs final : public Com<wv2::ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::wstring uri, int kind, bool user_initiated)
      : uri_(std::move(uri)), kind_(kind), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    log_call("ICoreWebView2PermissionRequestedEventArgs::get_Uri");
    if (!uri) return E_POINTER;
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(wv2::COREWEBVIEW2_PERMISSION_KIND* kind) override {
    log_call("ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind");
    if (!kind) return E_POINTER;
    *kind = static_cast<wv2::COREWEBVIEW2_PERMISSION_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    log_call("ICoreWebView2PermissionRequestedEventArgs::get_IsUserInitiated");
    if (!value) return E_POINTER;
    *value = user_initiated_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(wv2::COREWEBVIEW2_PERMISSION_STATE* state) override {
    log_call("ICoreWebView2PermissionRequestedEventArgs::get_State");
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(wv2::COREWEBVIEW2_PERMISSION_STATE state) override {
    log_call("ICoreWebView2PermissionRequestedEventArgs::put_State", static_cast<int>(state));
    if (state < wv2::COREWEBVIEW2_PERMISSION_STATE_DEFAULT || state > wv2::COREWEBVIEW2_PERMISSION_STATE_DENY) {
      return E_INVALIDARG;
    }
    state_ = state;
    return S_OK;
  }
  wv2::COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2PermissionRequestedEventArgs; }

 private:
  std::wstring uri_;
  int kind_;
  bool user_initiated_;
  wv2::COREWEBVIEW2_PERMISSION_STATE state_ = wv2::COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

class NewWindowArgs final : public Com<wv2::ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user_initiated, Features features = {})
      : uri_(std::move(uri)), user_initiated_(user_initiated), features_(make<WindowFeatures>(std::move(features))) {}
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(wv2::ICoreWebView2WindowFeatures** features) override {
    log_call("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures");
    if (!features) return E_POINTER;
    *features = features_.share();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    log_call("ICoreWebView2NewWindowRequestedEventArgs::get_Uri");
    if (!uri) return E_POINTER;
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(wv2::ICoreWebView2* new_window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_call("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", handled);
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    log_call("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated");
    if (!value) return E_POINTER;
    *value = user_initiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(wv2::ICoreWebView2Deferral** deferral) override {
    log_call("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral");
    if (!deferral) return E_POINTER;
    deferred_ = true;
    Ref<NewWindowArgs> self(this, true);
    *deferral = make<Deferral>([self] { self->finish(); }).share();
    return S_OK;
  }

  // After the handlers: the request ends now, or when the client completes its deferral.
  void handlers_done() {
    if (!deferred_) finish();
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2NewWindowRequestedEventArgs; }

 private:
  void finish();

  std::wstring uri_;
  bool user_initiated_;
  bool handled_ = false;
  bool deferred_ = false;
  Ref<WindowFeatures> features_;
  Ref<WebView> new_window_;
};

class WebView final : public Com<wv2::ICoreWebView2_10> {
 public:
  explicit WebView(int index) : index_(index), settings_(make<Settings>()) {}

  int index() const { return index_; }
  void close() {
    closed_ = true;
    controller_ = nullptr;
  }
  // The controller showing this web view, while it lives.
  Controller* controller() const { return controller_; }
  void attach(Controller* controller) { controller_ = controller; }

  HRESULT STDMETHODCALLTYPE get_Settings(wv2::ICoreWebView2Settings** settings) override {
    log_call("ICoreWebView2::get_Settings");
    if (!settings) return E_POINTER;
    *settings = settings_.share();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    log_call("ICoreWebView2::get_Source");
    if (!uri) return E_POINTER;
    // A closed web view (its browser process gone) answers nothing.
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *uri = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log_call("ICoreWebView2::Navigate", uri);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!uri) return E_INVALIDARG;
    Ref<WebView> self(this, true);
    std::wstring target = uri;
    UiThread::get()->post([self, target] { self->navigate_top(target, true, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    log_call("ICoreWebView2::NavigateToString", html);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!html) return E_INVALIDARG;
    Ref<WebView> self(this, true);
    const std::wstring address = html_data_address(to_utf8(html));
    UiThread::get()->post([self, address] { self->navigate_string_document(address); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(wv2::ICoreWebView2ContentLoadingEventHandler* handler,
                                               wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_ContentLoading");
    return content_loading_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_ContentLoading");
    return content_loading_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(wv2::ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_NavigationCompleted");
    return navigation_completed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_NavigationCompleted");
    return navigation_completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::ICoreWebView2NavigationStartingEventHandler* handler,
                                                   wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_NavigationStarting");
    return navigation_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_NavigationStarting");
    return navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(wv2::ICoreWebView2NavigationStartingEventHandler* handler,
                                                        wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_FrameNavigationStarting");
    return frame_navigation_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_FrameNavigationStarting");
    return frame_navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv2::ICoreWebView2ProcessFailedEventHandler* handler,
                                              wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_ProcessFailed");
    return process_failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_ProcessFailed");
    return process_failed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(wv2::ICoreWebView2DownloadStartingEventHandler* handler,
                                                 wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2_4::add_DownloadStarting");
    return download_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2_4::remove_DownloadStarting");
    return download_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(wv2::ICoreWebView2FrameCreatedEventHandler* handler,
                                             wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2_4::add_FrameCreated");
    return frame_created_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2_4::remove_FrameCreated");
    return frame_created_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(wv2::ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_PermissionRequested");
    return permission_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_PermissionRequested");
    return permission_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      wv2::ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_ContainsFullScreenElementChanged");
    return fullscreen_changed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_ContainsFullScreenElementChanged");
    return fullscreen_changed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
    log_call("ICoreWebView2::get_ContainsFullScreenElement");
    if (!contains) return E_POINTER;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *contains = fullscreen_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      wv2::ICoreWebView2BasicAuthenticationRequestedEventHandler* handler, wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2_10::add_BasicAuthenticationRequested");
    return basic_auth_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2_10::remove_BasicAuthenticationRequested");
    return basic_auth_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    log_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", script);
    if (!script) return E_INVALIDARG;
    const std::wstring id = std::to_wstring(++script_ids_);
    // The runtime adds the script in its own process and completes later: documents created
    // before then go without it. Here the script is in place only when the completion comes,
    // after work the client posts meanwhile (a Navigate called at once is taken first).
    const bool fails = failing_script() == script_ids_;
    Ref<WebView> self(this, true);
    Ref<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler, true);
    std::wstring text = script;
    UiThread::get()->post([self, done, id, text, fails] {
      UiThread::get()->post([self, done, id, text, fails] {
        if (!fails) self->document_scripts_.push_back(text);
        log_note("script-added", self->index_, id, fails ? 0 : 1);
        if (done) done->Invoke(fails ? E_FAIL : S_OK, fails ? nullptr : id.c_str());
      });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, wv2::ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    log_call("ICoreWebView2::ExecuteScript", script);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    // The document it runs in: the current one; during a navigation (after its
    // NavigationStarting) the navigation's new document, once that starts loading, around its
    // ContentLoading ("ICoreWebView2::ExecuteScript", Win32 API reference). A navigation that
    // never loads a document of its own (a download, one taken over) takes the script with it.
    if (navigation_ && !navigation_->committed) {
      navigation_->scripts.emplace_back(script);
    } else {
      log_note("script-ran", index_, source_, std::wstring(script));
    }
    if (handler) {
      // No engine runs the script: every script's value is undefined, which the runtime
      // reports as "null".
      Ref<wv2::ICoreWebView2ExecuteScriptCompletedHandler> done(handler, true);
      UiThread::get()->post([done] { done->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    log_call("ICoreWebView2::Reload");
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    Ref<WebView> self(this, true);
    UiThread::get()->post([self] { self->navigate_top(self->source_, true, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    log_call("ICoreWebView2::PostWebMessageAsJson", message);
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!message) return E_INVALIDARG;
    return json::accept(to_utf8(message)) ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_WebMessageReceived");
    return web_message_received_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_WebMessageReceived");
    return web_message_received_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_NewWindowRequested");
    return new_window_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_NewWindowRequested");
    return new_window_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv2::ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2::add_WebResourceRequested");
    return web_resource_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2::remove_WebResourceRequested");
    return web_resource_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    log_call("ICoreWebView2::AddWebResourceRequestedFilter", uri, static_cast<int>(context));
    if (!uri) return E_INVALIDARG;
    resource_filters_.push_back(uri);
    return S_OK;
  }

  // ---- what the engine does ----

  // A top-level navigation, as "Navigation events for WebView2 apps" (concept page) orders its
  // events, all with the navigation's id (NavigationId, the same for its redirects):
  // NavigationStarting; then, once the server answers with a document (at once unless the test
  // says `commit: false`), SourceChanged (get_Source changes here, not at NavigationStarting),
  // ContentLoading, the old document's iframes destroyed with it; NavigationCompleted when a
  // test ends it. A navigation that starts while another is in progress takes its place: the
  // first's NavigationCompleted comes after the second's NavigationStarting, as a failure
  // (IsSuccess FALSE: "navigating away before the original navigation completed",
  // ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess) with the status the test chose
  // (overtaken_status: CONNECTION_ABORTED unless told OPERATION_CANCELED).
  void navigate_top(const std::wstring& uri, bool user_initiated, bool redirected, bool commit = true) {
    if (closed_) return;
    const bool same = redirected && navigation_;
    const UINT64 id = same ? navigation_->id : ++last_navigation_id_;
    auto args = make<NavigationStartingArgs>(uri, user_initiated, redirected, id);
    log_note("event", "NavigationStarting", index_, uri, redirected ? 1 : 0, static_cast<long long>(id));
    navigation_starting_.raise(this, args.get());
    if (args->cancelled()) {
      log_note("cancelled", index_, uri);
      // The runtime ends a cancelled navigation too, later; the one in progress goes on.
      Ref<WebView> self(this, true);
      UiThread::get()->post([self, id] { self->complete(id, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED); });
      return;
    }
    if (same) {
      // the server's answer to the request before is the redirect, not a document
      navigation_->uri = uri;
      navigation_->committed = false;
    } else {
      overtake();
      navigation_ = Navigation{.id = id, .uri = uri, .committed = false, .scripts = {}};
    }
    if (commit) {
      commit_document();
      request_resource(uri, L"GET");
    } else {
      log_note("request", index_, uri, static_cast<long long>(id));
      request_resource(uri, L"GET");
    }
  }

  // NavigateToString: the navigation starts at the data: address; the document's source is
  // about:blank and it completes without any server.
  void navigate_string_document(const std::wstring& address) {
    if (closed_) return;
    // Started through the API: user initiated (get_IsUserInitiated's reference).
    const UINT64 id = ++last_navigation_id_;
    auto args = make<NavigationStartingArgs>(address, true, false, id);
    log_note("event", "NavigationStarting", index_, L"data:text/html (string document)", 0, static_cast<long long>(id));
    navigation_starting_.raise(this, args.get());
    if (args->cancelled()) {
      log_note("cancelled", index_, L"data:text/html (string document)");
      Ref<WebView> self(this, true);
      UiThread::get()->post([self, id] { self->complete(id, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED); });
      return;
    }
    overtake();
    navigation_ = Navigation{.id = id, .uri = L"about:blank", .committed = false, .scripts = {}};
    commit_document(true);
    Ref<WebView> self(this, true);
    UiThread::get()->post([self, id] { self->complete(id, true, 0); });
  }

  // The server answers the navigation in progress with a document (SourceChanged,
  // ContentLoading); false when none waits for its answer.
  bool navigation_committed() {
    if (closed_ || !navigation_ || navigation_->committed) return false;
    commit_document();
    return true;
  }

  // The navigation in progress ends (NavigationCompleted); false when none is in progress. A
  // success has loaded its document.
  bool finish_navigation(bool success, int status) {
    if (closed_ || !navigation_) return false;
    if (success) commit_document();
    complete(navigation_->id, success, status, success ? 200 : 0);
    return true;
  }

  // The page's script calls window.stop() while its document loads: the navigation completes
  // as failed with CONNECTION_ABORTED, its HTTP status still the server's 200, and the document
  // stays (ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess: "may also be FALSE for
  // additional scenarios such as window.stop() run on navigated page";
  // NavigationCompletedEventArgs2::get_HttpStatusCode). False without a loading document.
  bool page_stopped() {
    if (closed_ || !navigation_ || !navigation_->committed) return false;
    complete(navigation_->id, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 200);
    return true;
  }

  // The server answers the navigation in progress with a file to save: the runtime starts a
  // download (DownloadStarting, with the path it proposes in the user's download folder) and
  // ends the navigation as failed with CONNECTION_ABORTED; no document of it loads, and the
  // old one stays with its iframes. Nothing handles the download here, so the runtime would
  // save it and show its download dialog. The reference settles neither the order of the two
  // nor that they come back to back; the runtime has been seen to raise the completion first
  // (WebView2Feedback #4417, #2180), and a download without a navigation is reported alone:
  //   "completion-first" (default)  NavigationCompleted, then DownloadStarting in a later turn
  //   "download-first"              DownloadStarting, then NavigationCompleted at once
  //   "download-apart"              DownloadStarting, then NavigationCompleted in a later turn
  // False without a navigation that waits for its answer.
  bool navigation_download(const std::wstring& file, const std::string& order) {
    if (closed_ || !navigation_ || navigation_->committed) return false;
    wchar_t profile[MAX_PATH] = L"C:\\users\\user";
    GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    const std::wstring path = std::wstring(profile) + L"\\Downloads\\" + file;
    const std::wstring from = navigation_->uri;
    const UINT64 id = navigation_->id;
    log_note("download", index_, from, path, order);
    Ref<WebView> self(this, true);
    if (order == "download-first") {
      download_starting(from, path);
      complete(id, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    } else if (order == "download-apart") {
      download_starting(from, path);
      UiThread::get()->post([self, id] { self->complete(id, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED); });
    } else {
      complete(id, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
      UiThread::get()->post([self, from, path] { self->download_starting(from, path); });
    }
    return true;
  }

  // The status an overtaken navigation completes with (see navigate_top).
  void set_overtaken_status(int status) { overtaken_status_ = status; }

  void navigate_frame(const std::wstring& uri, bool user_initiated) {
    if (closed_) return;
    auto args = make<NavigationStartingArgs>(uri, user_initiated, false);
    log_note("event", "FrameNavigationStarting", index_, uri);
    frame_navigation_starting_.raise(this, args.get());
    log_note(args->cancelled() ? "frame-cancelled" : "frame-document", index_, uri);
  }

  void request_resource(const std::wstring& uri, const std::wstring& method) {
    const bool filtered = std::ranges::any_of(resource_filters_, [&](const std::wstring& f) {
      return wildcard_match(f, uri);
    });
    if (!filtered) return;
    auto args = make<ResourceRequestedArgs>(make<ResourceRequest>(uri, method));
    log_note("event", "WebResourceRequested", index_, uri, method);
    web_resource_requested_.raise(this, args.get());
    if (const Ref<Response>& r = args->response()) {
      log_note("response", index_, uri, r->status(), r->reason(), r->headers(), r->body());
    } else {
      log_note("no-response", index_, uri);
    }
  }

  void new_window(const std::wstring& uri, bool user_initiated, Features features = {}) {
    auto args = make<NewWindowArgs>(uri, user_initiated, std::move(features));
    log_note("event", "NewWindowRequested", index_, uri);
    new_window_requested_.raise(this, args.get());
    args->handlers_done();
  }

  void web_message(const std::wstring& source, const std::wstring& json_text, std::optional<std::wstring> text) {
    auto args = make<WebMessageArgs>(source, json_text, std::move(text));
    log_note("event", "WebMessageReceived", index_, source, json_text);
    web_message_received_.raise(this, args.get());
  }

  // The page's own answer to keys that reach it: the message the client's key report script
  // posts for a keydown with Ctrl or Alt once its dispatch is over. Without a word from the test
  // the page is an ordinary one that cancels nothing: every such key is reported, not cancelled,
  // from the top document, with the character and position a US layout gives it and the repeat
  // flag of the key message. A test can set, per key, the character the page sees ("key", e.g.
  // under a Cyrillic layout), whether a handler cancelled it ("prevented"), or a whole message
  // ("json"); "stuck" says the page runs no script at all, so reports nothing.
  struct KeyReport {
    UINT virtual_key;
    bool ctrl, shift, alt;
    std::wstring json_text;  // the whole message, or empty: built from the fields below
    std::optional<std::string> key;
    bool prevented = false;
  };
  void set_key_reports(std::wstring source, std::vector<KeyReport> reports, bool stuck) {
    key_report_source_ = std::move(source);
    key_reports_ = std::move(reports);
    page_stuck_ = stuck;
  }
  // What a US layout gives a virtual key: KeyboardEvent.key and .code; nothing for other keys.
  static std::optional<std::pair<std::string, std::string>> us_key(UINT vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') {
      const char c = static_cast<char>(shift ? vk : vk - 'A' + 'a');
      return std::pair{std::string(1, c), std::string("Key") + static_cast<char>(vk)};
    }
    if (vk >= '0' && vk <= '9' && !shift) return std::pair{std::string(1, static_cast<char>(vk)), std::string("Digit") + static_cast<char>(vk)};
    if (vk == 0xDB && !shift) return std::pair{std::string("["), std::string("BracketLeft")};
    if (vk == 0xDD && !shift) return std::pair{std::string("]"), std::string("BracketRight")};
    if (vk >= VK_F1 && vk <= VK_F24) {
      const std::string name = "F" + std::to_string(vk - VK_F1 + 1);
      return std::pair{name, name};
    }
    return std::nullopt;
  }
  void page_key(const KeyEvent& key) {
    log_note("page-key", index_, key.virtual_key, key.ctrl, key.alt, key.shift);
    // The key report script reports keydowns with Ctrl or Alt, and function keys.
    const bool function_key = key.virtual_key >= VK_F1 && key.virtual_key <= VK_F24;
    if (page_stuck_ || !(key.ctrl || key.alt || function_key) || key.kind == 1 || key.kind == 3) return;
    const KeyReport* given = nullptr;
    for (const KeyReport& r : key_reports_) {
      if (r.virtual_key == key.virtual_key && r.ctrl == key.ctrl && r.shift == key.shift && r.alt == key.alt) given = &r;
    }
    Frame* focused = key_frame();
    const std::wstring source =
        !key_report_source_.empty() ? key_report_source_ : focused ? focused->source() : source_;
    if (given && !given->json_text.empty()) {
      post_key_report(focused, source, given->json_text);
      return;
    }
    auto us = us_key(key.virtual_key, key.shift);
    if (!us) return;
    const json report = {{"key", given && given->key ? *given->key : us->first}, {"code", us->second},
                         {"ctrl", key.ctrl}, {"shift", key.shift}, {"alt", key.alt}, {"meta", false},
                         {"repeat", ((static_cast<std::uint32_t>(key.lparam) >> 30) & 1) != 0},
                         {"prevented", given ? given->prevented : false}};
    const json message = {{"kind", "toolkit-key-report"}, {"report", report.dump()}};
    post_key_report(focused, source, to_utf16(message.dump()));
  }

  // ---- iframes (only when a test asks) ----

  // The top document (parent -1), or the document of the living frame `parent`, gets an iframe
  // (at `uri`): the web view's FrameCreated names a top document's iframe, the parent frame's
  // own FrameCreated (Frame7) an iframe of a frame. Returns its number, or -1 without a parent.
  int create_frame(const std::wstring& uri, int parent) {
    if (parent < 0) parent = -1;
    Frame* holder = parent < 0 ? nullptr : frame(parent);
    if (parent >= 0 && !holder) return -1;
    auto made = make<Frame>(index_, static_cast<int>(frames_.size()), parent, uri);
    frames_.push_back(made);
    log_note("event", "FrameCreated", index_, made->index(), uri, parent);
    if (holder) {
      holder->child_created(made);
    } else {
      auto args = make<FrameCreatedArgs>(made);
      frame_created_.raise(static_cast<wv2::ICoreWebView2*>(this), args.get());
    }
    return made->index();
  }
  // A frame that is not destroyed, by its number.
  Frame* frame(int index) const {
    return index >= 0 && index < static_cast<int>(frames_.size()) && frames_[index] ? frames_[index].get() : nullptr;
  }
  // The runtime's own reference goes once the frame is destroyed; only the client's may stay.
  // The iframes inside its document go with it, first.
  void destroy_frame(int index) {
    if (!frame(index)) return;
    for (int i = 0; i < static_cast<int>(frames_.size()); ++i) {
      if (frames_[i] && frames_[i]->parent() == index) destroy_frame(i);
    }
    Ref<Frame> gone = std::move(frames_[index]);
    gone->destroy();
  }
  void destroy_frames() {
    for (int i = 0; i < static_cast<int>(frames_.size()); ++i) destroy_frame(i);
  }
  // From now on the keys typed in the view reach this frame's document (-1: the top document's).
  void focus_frame(int index) { key_frame_ = index; }

  // NavigationCompleted of the navigation `id`; the one in progress ends if it is that one.
  void complete(UINT64 id, bool success, int status, int http_status = 0) {
    if (closed_) return;
    if (navigation_ && navigation_->id == id) {
      for (const std::wstring& script : navigation_->scripts) log_note("script-lost", index_, navigation_->uri, script);
      navigation_.reset();
    }
    {
      auto args = make<NavigationCompletedArgs>(success, status, id, http_status);
      log_note("event", "NavigationCompleted", index_, source_, success ? 1 : 0, status, static_cast<long long>(id));
      navigation_completed_.raise(this, args.get());
    }
    if (success) note_start_up();
  }

  // The first page of the first web view has loaded in its shown window: the handles and
  // objects of the client at start-up, noted once.
  void note_start_up();

  void process_failed(int kind) {
    auto args = make<ProcessFailedArgs>(kind);
    log_note("event", "ProcessFailed", index_, kind);
    process_failed_.raise(this, args.get());
  }

  // The top document's renderer exits (COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED):
  // "Any subframes in the WebView will be gone too. A new render process is created
  // automatically and navigated to an error page" (COREWEBVIEW2_PROCESS_FAILED_KIND's
  // reference). The iframes go (Destroyed); whether and when that error page shows up as
  // navigation events the reference does not say, so a test picks one (`after`):
  //   "quiet"             no navigation event (the source stays the page's address)
  //   "failed_completion" a navigation completes failed (UNKNOWN) after the event, with no
  //                       start of its own
  //   "error_navigation"  after the event, a navigation of the runtime's own to the page's
  //                       address starts (not user initiated) and completes failed (UNKNOWN)
  //   "error_first"       that navigation starts and fails before the event
  void renderer_exited(const std::string& after) {
    destroy_frames();
    const bool error_navigation = after == "error_navigation" || after == "error_first";
    auto error_page = [this] {
      const std::wstring page = source_;
      navigate_top(page, false, false);
      finish_navigation(false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    };
    if (after == "error_first") error_page();
    process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // No start of its own: the completion carries the id of the last navigation there was.
    if (after == "failed_completion") complete(last_navigation_id_, false, wv2::COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    if (error_navigation && after != "error_first") error_page();
  }

  // An element of the page enters fullscreen (the page's requestFullscreen) or leaves it (the
  // page's exitFullscreen; Escape, of which the reference says nothing here, is not played). The property
  // changes first, then ContainsFullScreenElementChanged is raised, with no arguments, only
  // when it changed ("Notifies when the ContainsFullScreenElement property changes. An HTML
  // element inside the WebView may enter fullscreen to the size of the WebView or leave
  // fullscreen": ICoreWebView2::add_ContainsFullScreenElementChanged;
  // ICoreWebView2ContainsFullScreenElementChangedEventHandler: "the args parameter is set to null").
  void fullscreen(bool on) {
    if (closed_ || fullscreen_ == on) return;
    fullscreen_ = on;
    log_note("event", "ContainsFullScreenElementChanged", index_, on ? 1 : 0);
    fullscreen_changed_.raise(static_cast<wv2::ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
  }

  // Content of `uri`'s origin asks for a permission of `kind` (COREWEBVIEW2_PERMISSION_KIND).
  // A state left at DEFAULT gets the runtime's own prompt (or the answer it kept for the origin);
  // DENY refuses without a question; ALLOW grants without one. The stand-in notes which
  // ("permission-prompt", "permission-denied", "permission-allowed").
  void permission(const std::wstring& uri, int kind, bool user_initiated) {
    auto args = make<PermissionArgs>(uri, kind, user_initiated);
    log_note("event", "PermissionRequested", index_, uri, kind);
    permission_requested_.raise(static_cast<wv2::ICoreWebView2*>(this), args.get());
    const char* outcome = args->state() == wv2::COREWEBVIEW2_PERMISSION_STATE_DENY    ? "permission-denied"
                          : args->state() == wv2::COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "permission-allowed"
                                                                                      : "permission-prompt";
    log_note(outcome, index_, uri, kind);
  }

  void basic_auth(const std::wstring& uri, const std::wstring& challenge) {
    auto args = make<BasicAuthArgs>(uri, challenge);
    log_note("event", "BasicAuthenticationRequested", index_, uri);
    basic_auth_requested_.raise(static_cast<wv2::ICoreWebView2*>(this), args.get());
    // Not cancelled: the runtime's own sign-in dialog would open over the window.
    log_note(args->cancelled() ? "basic-auth-cancelled" : "basic-auth-prompt", index_, uri);
  }

 protected:
  bool answers(REFIID riid) const override {
    return riid == wv2::IID_ICoreWebView2 ||
           (!first_release_only() && (riid == wv2::IID_ICoreWebView2_4 || riid == wv2::IID_ICoreWebView2_10));
  }

 private:
  int index_;
  bool closed_ = false;
  Controller* controller_ = nullptr;
  Ref<Settings> settings_;
  std::wstring source_ = L"about:blank";
  unsigned script_ids_ = 0;
  std::vector<std::wstring> document_scripts_;
  std::vector<std::wstring> resource_filters_;
  std::wstring key_report_source_;
  std::vector<KeyReport> key_reports_;
  bool page_stuck_ = false;
  std::vector<Ref<Frame>> frames_;
  int key_frame_ = -1;
  Handlers<wv2::ICoreWebView2FrameCreatedEventHandler> frame_created_;
  // The document that has the keys: the focused frame's while it lives, else the top document's.
  Frame* key_frame() const { return frame(key_frame_); }
  void post_key_report(Frame* focused, const std::wstring& source, const std::wstring& json_text) {
    if (focused) {
      focused->web_message(source, json_text, std::nullopt);
    } else {
      web_message(source, json_text, std::nullopt);
    }
  }
  // The top-level navigation in progress: started, not completed.
  struct Navigation {
    UINT64 id = 0;
    std::wstring uri;
    bool committed = false;            // its document has started loading
    std::vector<std::wstring> scripts;  // ExecuteScript calls waiting for its document
  };
  std::optional<Navigation> navigation_;
  UINT64 last_navigation_id_ = 0;
  int overtaken_status_ = wv2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  // A new navigation takes the place of the one in progress, which completes after the new
  // one's NavigationStarting, as failed.
  void overtake() {
    if (!navigation_) return;
    const UINT64 old = navigation_->id;
    const int status = overtaken_status_;
    log_note("overtaken", index_, navigation_->uri, static_cast<long long>(old));
    Ref<WebView> self(this, true);
    UiThread::get()->post([self, old, status] { self->complete(old, false, status); });
    for (const std::wstring& script : navigation_->scripts) log_note("script-lost", index_, navigation_->uri, script);
    navigation_.reset();
  }
  // The server's document for the navigation in progress: SourceChanged, then ContentLoading;
  // the old document goes, and with it its iframes (their Destroyed: "when their document is
  // destroyed", ICoreWebView2Frame::add_Destroyed). Scripts waiting for it run now.
  void commit_document(bool string_document = false) {
    if (!navigation_ || navigation_->committed) return;
    navigation_->committed = true;
    const UINT64 id = navigation_->id;
    source_ = navigation_->uri;
    log_note("event", "SourceChanged", index_, source_, static_cast<long long>(id));
    destroy_frames();
    {
      auto args = make<ContentLoadingArgs>(id);
      log_note("event", "ContentLoading", index_, static_cast<long long>(id));
      content_loading_.raise(this, args.get());
    }
    if (!navigation_ || navigation_->id != id) return;  // a handler started another navigation
    if (string_document) {
      log_note("string-document", index_, static_cast<long long>(document_scripts_.size()));
    } else {
      log_note("document", index_, source_, static_cast<long long>(document_scripts_.size()));
    }
    for (const std::wstring& script : std::exchange(navigation_->scripts, {})) {
      log_note("script-ran", index_, source_, script);
    }
  }
  void download_starting(const std::wstring& from, const std::wstring& path) {
    if (closed_ || download_starting_.empty()) return;  // a runtime older than the event: nothing
    auto args = make<DownloadStartingArgs>(from, path);
    log_note("event", "DownloadStarting", index_, from, path);
    download_starting_.raise(static_cast<wv2::ICoreWebView2*>(this), args.get());
  }
  Handlers<wv2::ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<wv2::ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<wv2::ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<wv2::ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<wv2::ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<wv2::ICoreWebView2BasicAuthenticationRequestedEventHandler> basic_auth_requested_;
  Handlers<wv2::ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  Handlers<wv2::ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_changed_;
  bool fullscreen_ = false;
  Handlers<wv2::ICoreWebView2DownloadStartingEventHandler> download_starting_;
  Handlers<wv2::ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  Handlers<wv2::ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Handlers<wv2::ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
};

HRESULT STDMETHODCALLTYPE NewWindowArgs::put_NewWindow(wv2::ICoreWebView2* new_window) {
  log_call("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
  if (!new_window) {
    new_window_ = {};
    return S_OK;
  }
  void* self = nullptr;
  if (FAILED(new_window->QueryInterface(IID_StandinSelf, &self))) return E_INVALIDARG;
  new_window_ = Ref<WebView>(static_cast<WebView*>(static_cast<Com<wv2::ICoreWebView2_10>*>(self)), false);
  return S_OK;
}

void NewWindowArgs::finish() {
  if (new_window_) {
    // The runtime loads the requested address in the web view the client gave.
    log_note("new-window-into", new_window_->index(), uri_);
    // The host handed the runtime its web view through the API (put_NewWindow): its first load
    // counts as user initiated, as the API's navigations do (get_IsUserInitiated's reference).
    new_window_->navigate_top(uri_, true, false);
  } else if (handled_) {
    log_note("new-window-handled", uri_);
  } else {
    // Left to the runtime: it would open a window of its own, outside the client's control.
    log_note("new-window-default", uri_);
  }
}

class Controller final : public Com<wv2::ICoreWebView2Controller> {
 public:
  Controller(HWND parent, Ref<WebView> view) : view_(std::move(view)) {
    ViewCallbacks callbacks;
    // Runs synchronously while the window lives; the window goes before the controller.
    Controller* self = this;
    callbacks.accelerator_key = [self](const KeyEvent& key) { return self->accelerator_key(key); };
    // Posted to the UI thread, so possibly run after the controller is gone: they hold the web
    // view, never the controller.
    Ref<WebView> shown = view_;
    callbacks.page_key = [shown](const KeyEvent& key) { shown->page_key(key); };
    callbacks.got_focus = [shown] { log_note("focus", shown->index()); };
    callbacks.lost_focus = [shown] { log_note("blur", shown->index()); };
    window_ = std::make_unique<ViewWindow>(parent, std::move(callbacks));
    view_->attach(this);
  }
  ~Controller() override {
    // The runtime closes a controller whose last reference goes without Close.
    if (window_) close_view();
    view_->attach(nullptr);
  }

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log_call("ICoreWebView2Controller::put_IsVisible", visible);
    if (!window_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    window_->set_visible(visible != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    log_call("ICoreWebView2Controller::put_Bounds", bounds);
    if (!window_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    window_->set_bounds(bounds);
    return S_OK;
  }
  // The page's zoom, 1.0 at first (ICoreWebView2Controller's ZoomFactor).
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    log_call("ICoreWebView2Controller::get_ZoomFactor");
    if (!factor) return E_POINTER;
    if (!window_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *factor = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    log_call("ICoreWebView2Controller::put_ZoomFactor", factor);
    if (!window_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!(factor > 0)) return E_INVALIDARG;
    zoom_ = factor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(wv2::COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log_call("ICoreWebView2Controller::MoveFocus", static_cast<int>(reason));
    if (!window_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    window_->focus();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(wv2::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      wv2::EventRegistrationToken* token) override {
    log_call("ICoreWebView2Controller::add_AcceleratorKeyPressed");
    return accelerator_key_pressed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(wv2::EventRegistrationToken token) override {
    log_call("ICoreWebView2Controller::remove_AcceleratorKeyPressed");
    return accelerator_key_pressed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    log_call("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    return window_ ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_call("ICoreWebView2Controller::Close");
    // The client closes its window: the handles and objects as they are before the view goes.
    if (window_) note_references("closing", view_->index());
    close_view();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** webview) override {
    log_call("ICoreWebView2Controller::get_CoreWebView2");
    if (!webview) return E_POINTER;
    *webview = window_ ? view_.share() : nullptr;
    return window_ ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }

  void focus() {
    if (window_) window_->focus();
  }
  // The runtime closes the controller itself (its browser process is gone): the view window
  // goes and the web view's methods fail from now on, as after Close.
  void runtime_closed() {
    if (window_) close_view();
  }
  // A key down played by the test as the system would send it to the focused view: the
  // accelerator-key event first, then the page unless the client handled it. `repeat` is the
  // auto-repeat of a held key: the key message's previous-state bit (30) and a repeat count.
  void play_key(KeyEvent key, bool repeat) {
    key.kind = key_down_kind(key.virtual_key, key.ctrl, key.alt);
    key.lparam = static_cast<LPARAM>(1u | (repeat ? (1u << 30) : 0u));
    // The modifiers held, as the client reads them while it handles the key (GetKeyState).
    BYTE saved[256] = {};
    GetKeyboardState(saved);
    BYTE held[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(held));
    const std::pair<int, bool> modifiers[] = {{VK_CONTROL, key.ctrl}, {VK_SHIFT, key.shift}, {VK_MENU, key.alt}};
    for (const auto& [vk, down] : modifiers) held[vk] = down ? 0x80 : 0;
    SetKeyboardState(held);
    const bool handled = is_accelerator_key(key.virtual_key, key.ctrl, key.alt) && accelerator_key(key);
    SetKeyboardState(saved);
    if (!handled) view_->page_key(key);
  }
  // The client's top-level window that holds this view.
  HWND top_window() const { return window_ ? GetAncestor(window_->hwnd(), GA_ROOT) : nullptr; }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2Controller; }

 private:
  bool accelerator_key(const KeyEvent& key) {
    auto args = make<AcceleratorKeyArgs>(key);
    log_note("event", "AcceleratorKeyPressed", view_->index(), key.kind, key.virtual_key, key.ctrl, key.alt, key.shift);
    accelerator_key_pressed_.raise(this, args.get());
    return args->handled();
  }

  void close_view() {
    window_.reset();
    view_->close();
    std::erase_if(all_views(), [&](const Ref<WebView>& v) { return v.get() == view_.get(); });
  }

  Ref<WebView> view_;
  std::unique_ptr<ViewWindow> window_;
  double zoom_ = 1.0;
  Handlers<wv2::ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
};

void WebView::note_start_up() {
  static bool noted = false;
  if (noted || index_ != 0 || !controller_) return;
  const HWND top = controller_->top_window();
  if (!top || !IsWindowVisible(top)) return;
  noted = true;
  note_references("start-up", index_);
}

// The browser process exits (ProcessFailed, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED).
// Its reference ("ICoreWebView2ProcessFailedEventHandler"/"COREWEBVIEW2_PROCESS_FAILED_KIND"):
// "The WebView automatically moves to the Closed state. The app has to recreate a new WebView to
// recover from this failure"; the concept page "Process-related events in WebView2": ProcessFailed
// is raised for every WebView2 control associated with the failed process. Played as: every web
// view of the process is closed first (controller and view window gone, its methods fail, no
// Destroyed for its frames: the process that would report them is gone), then each one's
// ProcessFailed is raised, so a handler finds its web view closed already.
void browser_process_exited() {
  std::vector<Ref<WebView>> views = all_views();
  log_note("browser-exited", static_cast<long long>(views.size()));
  for (const Ref<WebView>& view : views) {
    if (Controller* controller = view->controller()) controller->runtime_closed();
    view->close();
  }
  for (const Ref<WebView>& view : views) view->process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}

class Environment final : public Com<wv2::ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    log_call("ICoreWebView2Environment::CreateCoreWebView2Controller");
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    Ref<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler, true);
    UiThread::get()->post([parent, done] {
      static int created = 0;
      auto view = make<WebView>(created++);
      all_views().push_back(view);
      auto controller = make<Controller>(parent, view);
      log_note("controller", view->index());
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      wv2::ICoreWebView2WebResourceResponse** response) override {
    log_call("ICoreWebView2Environment::CreateWebResourceResponse", status, reason, headers);
    if (!response) return E_POINTER;
    *response = make<Response>(content, status, reason ? reason : L"", headers ? headers : L"").share();
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return riid == wv2::IID_ICoreWebView2Environment; }
};

// ---- the control folder ----

// The web view a control file names by "view", or without one the oldest that is still open.
WebView* view_for(const json& body) {
  if (!body.contains("view")) return all_views().empty() ? nullptr : all_views().front().get();
  const int index = body.value("view", -1);
  for (const Ref<WebView>& v : all_views()) {
    if (v->index() == index) return v.get();
  }
  return nullptr;
}

// ---- looking at the client's window from inside its process ----
// (Another process cannot read a window's menu under Wine; the stand-in's library runs in the
// client's process, so it serves the tests as their probe.)

void inspect_window(HWND top) {
  wchar_t title[256] = {};
  GetWindowTextW(top, title, 256);
  RECT client{};
  GetClientRect(top, &client);
  log_note("window", title, client.right - client.left, client.bottom - client.top, IsWindowVisible(top) ? 1 : 0,
           IsIconic(top) ? 1 : 0, IsZoomed(top) ? 1 : 0, static_cast<int>(GetDpiForWindow(top)));
}

// Where the window is and what it wears: its outer rectangle, its monitor's, its work area,
// whether it has a menu bar and a caption, and its client area's size.
void inspect_placement(HWND top) {
  RECT outer{};
  GetWindowRect(top, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT client{};
  GetClientRect(top, &client);
  const LONG_PTR style = GetWindowLongPtrW(top, GWL_STYLE);
  log_note("placement", outer, monitor.rcMonitor, monitor.rcWork, GetMenu(top) != nullptr ? 1 : 0,
           (style & WS_CAPTION) == WS_CAPTION ? 1 : 0, client.right - client.left, client.bottom - client.top);
}

void read_menu(HMENU menu, const std::string& path) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    const std::string here = path.empty() ? std::to_string(i) : path + "/" + std::to_string(i);
    const char* kind = info.fType & MFT_SEPARATOR ? "separator" : info.hSubMenu ? "submenu" : "item";
    log_note("menu", here, kind, static_cast<long long>(info.wID), text);
    if (info.hSubMenu) read_menu(info.hSubMenu, here);
  }
}

// The command id of the first item whose text is `text`, searched depth first.
std::optional<UINT> find_menu_item(HMENU menu, const std::wstring& text) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (auto id = find_menu_item(sub, text)) return id;
      continue;
    }
    wchar_t item[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), item, 256, MF_BYPOSITION);
    if (text == item) return GetMenuItemID(menu, i);
  }
  return std::nullopt;
}

HWND top_window_of(WebView& view) { return view.controller() ? view.controller()->top_window() : nullptr; }

using Player = void (*)(WebView&, const json&);

const std::map<std::string, Player, std::less<>>& players() {
  static const std::map<std::string, Player, std::less<>> table{
      {"navigation", [](WebView& v, const json& b) {
         v.navigate_top(field(b, "uri"), flag(b, "user_initiated", false), false, flag(b, "commit", true));
       }},
      {"redirect", [](WebView& v, const json& b) { v.navigate_top(field(b, "uri"), false, true, flag(b, "commit", true)); }},
      {"navigation_committed", [](WebView& v, const json&) {
         if (!v.navigation_committed()) log_note("no-navigation", v.index());
       }},
      {"page_stopped", [](WebView& v, const json&) {
         if (!v.page_stopped()) log_note("no-navigation", v.index());
       }},
      {"overtaken_status", [](WebView& v, const json& b) {
         v.set_overtaken_status(b.value("status", static_cast<int>(wv2::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED)));
       }},
      {"frame_navigation",
       [](WebView& v, const json& b) { v.navigate_frame(field(b, "uri"), flag(b, "user_initiated", false)); }},
      {"new_window", [](WebView& v, const json& b) {
         Features features;
         if (b.contains("width") && b.contains("height")) {
           features.size = std::pair{b.value("width", 0u), b.value("height", 0u)};
         }
         if (b.contains("left") && b.contains("top")) features.position = std::pair{b.value("left", 0u), b.value("top", 0u)};
         v.new_window(field(b, "uri"), flag(b, "user_initiated", false), std::move(features));
       }},
      {"fullscreen", [](WebView& v, const json& b) { v.fullscreen(flag(b, "on", true)); }},
      {"permission", [](WebView& v, const json& b) {
         v.permission(field(b, "uri"), b.value("kind", 0), flag(b, "user_initiated", false));
       }},
      {"web_message",
       [](WebView& v, const json& b) {
         if (b.contains("text")) {
           const std::wstring text = field(b, "text");
           v.web_message(field(b, "source"), to_utf16(json(to_utf8(text)).dump()), text);
         } else {
           v.web_message(field(b, "source"), to_utf16(b.value("json", json()).dump()), std::nullopt);
         }
       }},
      {"resource", [](WebView& v, const json& b) {
         const std::wstring method = field(b, "method");
         v.request_resource(field(b, "uri"), method.empty() ? L"GET" : method);
       }},
      {"key_reports",
       [](WebView& v, const json& b) {
         std::vector<WebView::KeyReport> reports;
         for (const json& r : b.value("reports", json::array())) {
           WebView::KeyReport report{r.value("vk", 0u), r.value("ctrl", false), r.value("shift", false),
                                     r.value("alt", false), {}, std::nullopt, r.value("prevented", false)};
           if (r.contains("json")) report.json_text = to_utf16(r["json"].dump());
           if (r.contains("key")) report.key = r["key"].get<std::string>();
           reports.push_back(std::move(report));
         }
         v.set_key_reports(field(b, "source"), std::move(reports), b.value("stuck", false));
         v.focus_frame(b.value("frame", -1));
       }},
      {"frame_created",
       [](WebView& v, const json& b) {
         const std::wstring uri = field(b, "uri");
         const int parent = b.value("parent", -1);
         if (v.create_frame(uri.empty() ? L"about:blank" : uri, parent) < 0) log_note("no-frame", v.index(), parent);
       }},
      {"frame_destroyed", [](WebView& v, const json& b) { v.destroy_frame(b.value("frame", -1)); }},
      {"frame_message",
       [](WebView& v, const json& b) {
         Frame* f = v.frame(b.value("frame", -1));
         if (!f) {
           log_note("no-frame", v.index(), b.value("frame", -1));
           return;
         }
         const std::wstring source = b.contains("source") ? field(b, "source") : f->source();
         if (b.contains("text")) {
           const std::wstring text = field(b, "text");
           f->web_message(source, to_utf16(json(to_utf8(text)).dump()), text);
         } else {
           f->web_message(source, to_utf16(b.value("json", json()).dump()), std::nullopt);
         }
       }},
      {"process_failed", [](WebView& v, const json& b) {
         const int kind = b.value("kind", 0);
         if (kind == wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
           browser_process_exited();
         } else if (kind == wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
           v.renderer_exited(b.value("after", std::string("quiet")));
         } else {
           v.process_failed(kind);
         }
       }},
      {"basic_auth", [](WebView& v, const json& b) { v.basic_auth(field(b, "uri"), field(b, "challenge")); }},
      {"navigation_failed", [](WebView& v, const json& b) {
         if (!v.finish_navigation(false, b.value("status", 0))) log_note("no-navigation", v.index());
       }},
      {"navigation_download", [](WebView& v, const json& b) {
         const std::wstring file = field(b, "file");
         const std::string order = b.value("order", std::string("completion-first"));
         if (!v.navigation_download(file.empty() ? L"download" : file, order)) log_note("no-navigation", v.index());
       }},
      {"navigation_succeeded", [](WebView& v, const json&) {
         if (!v.finish_navigation(true, 0)) log_note("no-navigation", v.index());
       }},
      {"focus", [](WebView& v, const json&) {
         if (Controller* c = v.controller()) c->focus();
       }},
      {"key", [](WebView& v, const json& b) {
         KeyEvent key;
         key.virtual_key = b.value("vk", 0u);
         key.ctrl = b.value("ctrl", false);
         key.shift = b.value("shift", false);
         key.alt = b.value("alt", false);
         if (Controller* c = v.controller()) c->play_key(key, b.value("repeat", false));
       }},
      // Test facilities on the client's top-level window.
      {"inspect_window", [](WebView& v, const json&) {
         if (HWND top = top_window_of(v)) inspect_window(top);
       }},
      {"resize_window", [](WebView& v, const json& b) {
         HWND top = top_window_of(v);
         if (!top) return;
         // As a user's resize would: the window's minimum applies.
         SetWindowPos(top, nullptr, 0, 0, b.value("width", 0), b.value("height", 0), SWP_NOMOVE | SWP_NOZORDER);
         inspect_window(top);
       }},
      {"inspect_placement", [](WebView& v, const json&) {
         if (HWND top = top_window_of(v)) inspect_placement(top);
       }},
      {"read_menu", [](WebView& v, const json&) {
         if (HWND top = top_window_of(v)) read_menu(GetMenu(top), "");
       }},
      {"references", [](WebView& v, const json&) { note_references("asked", v.index()); }},
      {"close_window", [](WebView& v, const json&) {
         // What the window's close box sends.
         if (HWND top = top_window_of(v)) PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
       }},
      {"menu_command", [](WebView& v, const json& b) {
         HWND top = top_window_of(v);
         const auto id = top ? find_menu_item(GetMenu(top), field(b, "text")) : std::nullopt;
         if (!id) {
           log_note("no-menu-item", field(b, "text"));
           return;
         }
         // What choosing the item with the mouse sends.
         PostMessageW(top, WM_COMMAND, MAKEWPARAM(*id, 0), 0);
       }},
  };
  return table;
}

}  // namespace

std::string play(const nlohmann::json& command) {
  const std::string event = command.value("event", "");
  if (event == "together") {
    // Several events in one turn of the UI thread: nothing of the client runs in between but
    // what the events call, as when the engine and the user act at the same moment.
    for (const json& each : command.value("events", json::array())) {
      if (!each.is_object()) return "not an event";
      if (std::string error = play(each); !error.empty()) return error;
    }
    return {};
  }
  const auto player = players().find(event);
  if (player == players().end()) return "unknown event";
  WebView* view = view_for(command);
  if (!view) return "no such view";
  Ref<WebView> keep(view, true);
  player->second(*view, command);
  return {};
}

namespace {

void poll_control() {
  const std::optional<ControlFolder> folder = ControlFolder::from_environment();
  if (!folder) return;
  for (const ControlCommand& command : folder->take()) {
    if (!command.error.empty()) {
      log_note("bad-control", command.name, command.error);
    } else if (const std::string error = play(command.body); !error.empty()) {
      log_note("refused-control", command.name, error);
    }
    log_note("done", command.name);
  }
}

const char* apartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
      return "sta";
    case APTTYPE_MTA:
      return "mta";
    default:
      return "other";
  }
}

}  // namespace

HRESULT create_environment(wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  UiThread::start(poll_control);
  log_note("apartment", apartment());
  Ref<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler, true);
  UiThread::get()->post([done] {
    auto environment = make<Environment>();
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

}  // namespace standin
