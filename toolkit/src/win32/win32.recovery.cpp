// The engine's process failures of a web view, by the kind the engine reports, mapped onto the
// portable rule (recovery.hpp): only the loss of the top document's renderer reloads, in the
// bounded steps of ProcessRecovery; an unresponsive renderer is noted, not reloaded; a frame's
// renderer and the engine's helper processes leave the page alone. The browser process gone,
// the runtime closes every web view ("Process-related events in WebView2"; the kind's
// reference: "The app has to recreate a new WebView to recover"): a client window makes a new
// environment and web view the way it made the first (start_web_view) and loads in it the page
// it showed, in the same bounded steps; where they give up the client ends with one line. A
// popup, opened by a page that is gone, closes.
#include <array>
#include <cstdio>
#include <string>

#include "url/log_address.hpp"
#include "win32/win32.internal.hpp"

namespace toolkit::win32 {

namespace {

struct KindOfFailure {
  wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  ProcessFailure failure;
};

constexpr std::array<KindOfFailure, 10> kKinds{{
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, ProcessFailure::BrowserExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, ProcessFailure::PageRendererExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, ProcessFailure::PageRendererUnresponsive},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, ProcessFailure::FrameRendererExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, ProcessFailure::HelperExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, ProcessFailure::HelperExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, ProcessFailure::HelperExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, ProcessFailure::HelperExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, ProcessFailure::HelperExited},
    {wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, ProcessFailure::UnknownExited},
}};

// A kind newer than this table is a process the runtime names but we do not know: not the
// top document's renderer, whose loss has its own kind.
ProcessFailure failure_of(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  for (const KindOfFailure& k : kKinds) {
    if (k.kind == kind) return k.failure;
  }
  return ProcessFailure::UnknownExited;
}

std::string source_of(wv2::ICoreWebView2* webview) {
  LPWSTR current = nullptr;
  if (FAILED(webview->get_Source(&current))) return {};
  return take_co_string(current);
}

void recover(Win32WebWindow& window, wv2::ICoreWebView2* sender, ProcessFailure failure) {
  // The window's own error page has nothing to reload: the failed address is tried again.
  if (response_to(failure) == FailureResponse::RecoverPage && retry_error_page(window)) return;
  const std::string current = source_of(sender);
  const RecoveryStep step = window.recovery->process_failed(failure, current, ProcessRecovery::Clock::now());
  switch (step.action) {
    case RecoveryAction::ReloadCurrent:
      sender->Reload();
      break;
    case RecoveryAction::LoadStart:
      std::fprintf(stderr, "the page of window '%s' failed again soon after reloading; loading %s\n",
                   window.label_.c_str(), address_for_log(step.url).c_str());
      std::fflush(stderr);
      sender->Navigate(to_wide(step.url).c_str());
      break;
    case RecoveryAction::GiveUp:
      std::fprintf(stderr, "the page of window '%s' keeps failing: not reloading it again\n", window.label_.c_str());
      std::fflush(stderr);
      break;
    case RecoveryAction::Quit:  // only for a lost browser process (browser_exited)
    case RecoveryAction::None:
      break;
  }
}

// The browser process went with the web view: the address the window showed (its error page
// stands for the address it failed on) is what the web view last loaded of the web, read from
// the window's own record: the closed web view may answer nothing.
void browser_exited(Win32WebWindow& window) {
  if (!window.client_window) {
    if (window.hwnd) PostMessageW(window.hwnd, WM_CLOSE, 0, 0);
    return;
  }
  if (window.new_web_view || !window.recovery) return;  // the runtime's second word on the same loss
  const std::string shown = error_page_address(window).value_or(window.recovery->last_page());
  window.new_web_view = window.recovery->process_failed(ProcessFailure::BrowserExited, shown, ProcessRecovery::Clock::now());
  // Out of the runtime's event: the old web view is released from the window's own message.
  if (!PostMessageW(window.hwnd, kMsgNewWebView, 0, 0)) make_new_web_view(window);
}

}  // namespace

void make_new_web_view(Win32WebWindow& window) {
  if (!window.new_web_view) return;
  const RecoveryStep step = std::move(*window.new_web_view);
  window.new_web_view.reset();
  window.drop_web_view();
  switch (step.action) {
    case RecoveryAction::ReloadCurrent:
      break;
    case RecoveryAction::LoadStart:
      std::fprintf(stderr, "the browser process of window '%s' exited soon after an earlier loss of its page; loading %s\n",
                   window.label_.c_str(), address_for_log(step.url).c_str());
      std::fflush(stderr);
      break;
    default:
      std::fprintf(stderr, "the web view of window '%s' stopped: its browser process keeps exiting; not starting it again\n",
                   window.label_.c_str());
      std::fflush(stderr);
      window.app.exit(1);
      return;
  }
  start_web_view(window, step.url);
}

void connect_recovery(Win32WebWindow& window) {
  wv2::ICoreWebView2* webview = window.webview.get();
  wv2::EventRegistrationToken token{};
  auto failed = make_handler<wv2::ICoreWebView2ProcessFailedEventHandler,
                             wv2::IID_ICoreWebView2ProcessFailedEventHandler, wv2::ICoreWebView2*,
                             wv2::ICoreWebView2ProcessFailedEventArgs*>(
      [&window](wv2::ICoreWebView2* sender, wv2::ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        const ProcessFailure failure = failure_of(kind);
        // A stuck page: the shortcuts waiting for its answer may run the ways out now.
        if (failure == ProcessFailure::PageRendererUnresponsive && !release_keys_of_unresponsive_page(window)) {
          return S_OK;
        }
        if (response_to(failure) == FailureResponse::NewWebView) {
          browser_exited(window);
          return S_OK;
        }
        if (window.recovery) recover(window, sender, failure);
        return S_OK;
      });
  webview->add_ProcessFailed(failed.get(), &token);

  // The page answers again: a document loaded, or the page posted a message (its script runs).
  // The engine has no event for the end of unresponsiveness; these are the facts it gives. A
  // navigation that failed or was cancelled proves nothing about the renderer: the note stays.
  auto completed = make_handler<wv2::ICoreWebView2NavigationCompletedEventHandler,
                                wv2::IID_ICoreWebView2NavigationCompletedEventHandler, wv2::ICoreWebView2*,
                                wv2::ICoreWebView2NavigationCompletedEventArgs*>(
      [&window](wv2::ICoreWebView2* sender, wv2::ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        BOOL success = FALSE;
        if (window.recovery && SUCCEEDED(args->get_IsSuccess(&success)) && success) {
          window.recovery->page_answered();
          window.recovery->page_loaded(source_of(sender));
        }
        return S_OK;
      });
  webview->add_NavigationCompleted(completed.get(), &token);
  auto message = make_handler<wv2::ICoreWebView2WebMessageReceivedEventHandler,
                              wv2::IID_ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                              wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs*) -> HRESULT {
        if (window.recovery) window.recovery->page_answered();
        return S_OK;
      });
  webview->add_WebMessageReceived(message.get(), &token);
}

}  // namespace toolkit::win32
