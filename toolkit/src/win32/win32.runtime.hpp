// Finding and loading the installed web view runtime, without any loader library beside the
// executable.
//
// Where it looks: the runtime's client key (see webview_runtime.hpp) per machine,
// HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5},
// then per user, HKCU\Software\Microsoft\EdgeUpdate\Clients\{...same...}; values "pv" (the
// installed version) and "location" (the installation folder). It loads
// <location>\<pv>\EBWebView\x64\EmbeddedBrowserWebView.dll and creates environments through
// its export CreateWebViewEnvironmentWithOptionsInternal, or, where a library exports only
// the SDK loader's CreateCoreWebView2EnvironmentWithOptions, through that one.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "win32/webview2_abi.hpp"

namespace toolkit::win32 {

class WebViewRuntime {
 public:
  // Finds and loads the runtime; the error is the start-up failure's description.
  static std::expected<WebViewRuntime, std::string> load();

  // Starts creating an environment whose profile lives in `user_data_folder`; the runtime
  // calls `handler` when done.
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  const std::wstring& client_library() const { return client_library_; }

 private:
  std::wstring client_library_;
  wv2::CreateEnvironmentInternalFn create_internal_ = nullptr;
  wv2::CreateEnvironmentWithOptionsFn create_with_options_ = nullptr;
};

}  // namespace toolkit::win32
