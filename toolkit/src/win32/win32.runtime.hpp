// Finding and loading the web view runtime as the runtime's own loader does, without any loader
// library beside the executable.
//
// What it reads, as the loader's documented inputs (platform/webview_loader.hpp decides): the
// variables WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, WEBVIEW2_USER_DATA_FOLDER,
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS and WEBVIEW2_RELEASE_CHANNEL_PREFERENCE; every value
// under HKLM and HKCU Software\Policies\Microsoft\Edge\WebView2\<setting>; the process's
// application user model id and its executable's path. With a fixed-version folder it loads
// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll; otherwise it searches the channels'
// client keys (webview_loader.hpp) per machine, HKLM\SOFTWARE\WOW6432Node\<key>, then per
// user, HKCU\Software\<key>, values "pv" (the installed version) and "location" (the
// installation folder), and loads <location>\<pv>\EBWebView\x64\EmbeddedBrowserWebView.dll.
// Environments come from its export CreateWebViewEnvironmentWithOptionsInternal, or, where a
// library exports only the SDK loader's CreateCoreWebView2EnvironmentWithOptions, that one.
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

  // Starts creating an environment whose profile lives in `user_data_folder` unless the
  // loader's inputs name another; the runtime calls `handler` when done.
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  const std::wstring& client_library() const { return client_library_; }

 private:
  std::wstring client_library_;
  std::wstring fixed_folder_;           // the fixed-version folder, or empty
  std::wstring user_data_folder_;       // the loader's inputs' folder, or empty
  std::wstring browser_arguments_;      // the loader's inputs' arguments, or empty
  wv2::CreateEnvironmentInternalFn create_internal_ = nullptr;
  wv2::CreateEnvironmentWithOptionsFn create_with_options_ = nullptr;
};

}  // namespace toolkit::win32
