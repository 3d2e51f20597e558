// Permission requests (camera, microphone, location, clipboard read, notifications, ...): only
// the scope's sites may ask the user; the runtime asks them with its own prompt and keeps the
// answer per origin in its profile, as it does without a handler. Any other site (a frame of
// another site in a service page, a page the link rule let through) is refused without a
// question. The runtime names the requesting content's origin (get_Uri: "The origin of the web
// content that requests the permission"), frames' requests included (they are raised on the
// web view too unless a frame's own handler took them), and leaves the request to its own
// prompt while the state stays COREWEBVIEW2_PERMISSION_STATE_DEFAULT
// (ICoreWebView2PermissionRequestedEventArgs::get_State).
#include "win32/win32.internal.hpp"
#include "window/webview_defaults.hpp"

namespace toolkit::win32 {

void connect_permissions(Win32WebWindow& window) {
  auto requested = make_handler<wv2::ICoreWebView2PermissionRequestedEventHandler,
                                wv2::IID_ICoreWebView2PermissionRequestedEventHandler, wv2::ICoreWebView2*,
                                wv2::ICoreWebView2PermissionRequestedEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        LPWSTR uri = nullptr;
        std::string asking;
        if (SUCCEEDED(args->get_Uri(&uri))) asking = take_co_string(uri);
        auto url = Url::parse(asking);
        const std::string origin = url ? url->origin() : std::string();
        // The scope's sites: left to the runtime's prompt (the state stays DEFAULT).
        if (!may_ask_for_notifications(window.app.context.navigation_scope, origin)) {
          args->put_State(wv2::COREWEBVIEW2_PERMISSION_STATE_DENY);
        }
        return S_OK;
      });
  wv2::EventRegistrationToken token{};
  window.webview->add_PermissionRequested(requested.get(), &token);
}

}  // namespace toolkit::win32
