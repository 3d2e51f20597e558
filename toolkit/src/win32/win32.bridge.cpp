// The bridge over the web view's message channel, and the local pages served on a host of ours.
#include <shlwapi.h>

#include <string>

#include "bridge/bridge_message.hpp"
#include "platform/assets.hpp"
#include "win32/win32.internal.hpp"

namespace toolkit::win32 {

namespace {

using wv2::EventRegistrationToken;

std::string source_of(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return {};
  return take_co_string(source);
}

std::string current_source(wv2::ICoreWebView2* webview) {
  LPWSTR source = nullptr;
  if (FAILED(webview->get_Source(&source))) return {};
  return take_co_string(source);
}

ComPtr<wv2::ICoreWebView2WebResourceResponse> make_response(Win32WebWindow& window, int status, const wchar_t* reason,
                                                            const std::string& content_type, std::string_view body) {
  ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
  if (!window.app.environment) return response;
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
  const std::wstring headers = to_wide("Content-Type: " + content_type);
  window.app.environment->CreateWebResourceResponse(stream, status, reason, headers.c_str(), response.put());
  if (stream) stream->Release();
  return response;
}

}  // namespace

void connect_bridge(Win32WebWindow& window) {
  wv2::ICoreWebView2* webview = window.webview.get();
  EventRegistrationToken token{};

  // A page's call: the access check sees the origin of the address the engine says the
  // message came from (the event's own source, not the web view's current address).
  auto message = make_handler<wv2::ICoreWebView2WebMessageReceivedEventHandler,
                              wv2::IID_ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                              wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
      [&window](wv2::ICoreWebView2* sender, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR text = nullptr;
        if (FAILED(args->get_WebMessageAsJson(&text))) return S_OK;
        const std::string message_json = take_co_string(text);
        const WebMessageUse use = web_message_use(MessagePoster::TopDocument, message_json);
        if (use.kind == WebMessageUse::Kind::KeyReport) {
          page_answered_key(window, use.key_report);
          return S_OK;
        }
        if (use.kind != WebMessageUse::Kind::Bridge) return S_OK;
        const std::string source = source_of(args);
        auto reply = handle_bridge_message(window.app, window.app.bridge, message_json, source, window.label_,
                                           window.label_);
        if (!reply) return S_OK;
        // Replies go to the top-level document; one that has since moved to another origin
        // does not get the answer meant for its predecessor.
        if (bridge_caller_origin(current_source(sender), window.app.bridge.local_scheme) !=
            bridge_caller_origin(source, window.app.bridge.local_scheme)) {
          return S_OK;
        }
        sender->PostWebMessageAsJson(to_wide(*reply).c_str());
        return S_OK;
      });
  webview->add_WebMessageReceived(message.get(), &token);

  if (window.app.context.local_scheme.empty()) return;
  const std::string local_origin = local_pages_origin(window.app.context.local_scheme);
  webview->AddWebResourceRequestedFilter(to_wide(local_origin + "/*").c_str(), wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto resource = make_handler<wv2::ICoreWebView2WebResourceRequestedEventHandler,
                               wv2::IID_ICoreWebView2WebResourceRequestedEventHandler, wv2::ICoreWebView2*,
                               wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
      [&window, local_origin](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR uri = nullptr;
        if (FAILED(request->get_Uri(&uri))) return S_OK;
        auto url = Url::parse(take_co_string(uri));
        if (!url || url->origin() != local_origin) return S_OK;
        ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
        if (const Asset* asset = find_asset(window.app.context.assets, url->pathname())) {
          response = make_response(window, 200, L"OK", std::string(asset->mime_type), asset->data);
        } else {
          response = make_response(window, 404, L"Not Found", "text/plain", "no local page at " + url->pathname());
        }
        if (response) args->put_Response(response.get());
        return S_OK;
      });
  webview->add_WebResourceRequested(resource.get(), &token);
}

}  // namespace toolkit::win32
