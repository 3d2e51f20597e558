// The iframes of a window's page. A key typed while the focus is inside an iframe is seen by the
// frame's document, and the key report script (added for every document, frames' too) posts its
// report there; the runtime raises a frame document's messages on the frame's own object
// (ICoreWebView2Frame2::WebMessageReceived), never on the web view's. So the window listens to
// each frame from its creation to its end, and hands its key reports to the same gate as the
// top document's. A frame's other messages go to the bridge as the top document's do
// (web_message_use): the access check sees the address the runtime names as the message's source
// (the frame's document), so a foreign frame's call is refused and a frame of an admitted origin
// answered, as on Linux; the reply goes back on the frame's own channel
// (ICoreWebView2Frame2::PostWebMessageAsJson), never to the top document.
//
// ICoreWebView2_4's FrameCreated names only the top document's own iframes; the iframes inside a
// frame's document are named by that frame's own FrameCreated (ICoreWebView2Frame7). Each frame
// listened to is asked for it, so the iframes at every depth are listened to the same way.
//
// What the runtime does not report, and the safe side taken: a runtime without
// ICoreWebView2Frame7 names no iframe inside an iframe; a shortcut typed in such a nested frame
// gets no report here, waits, and its command does not run. A runtime without ICoreWebView2_4 or
// ICoreWebView2Frame2 (older than frame messages) is the same for every frame.
#include <string>

#include "bridge/bridge_message.hpp"
#include "win32/win32.internal.hpp"

namespace toolkit::win32 {

void FrameListeners::disconnect(Entry& entry) {
  if (!entry.frame) return;
  // After the frame's end the runtime may refuse these; the references go all the same.
  entry.frame->remove_WebMessageReceived(entry.message);
  entry.frame->remove_Destroyed(entry.destroyed);
  if (entry.nested) entry.nested->remove_FrameCreated(entry.created);
  entry.nested = {};
  entry.frame = {};
}

void FrameListeners::forget(std::uint64_t id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id != id) continue;
    Entry gone = std::move(*it);
    entries_.erase(it);
    disconnect(gone);
    return;
  }
}

void FrameListeners::clear() {
  std::vector<Entry> gone = std::move(entries_);
  entries_.clear();
  for (Entry& entry : gone) disconnect(entry);
}

namespace {

void listen_to_frame(Win32WebWindow& window, wv2::ICoreWebView2Frame* created);

// A FrameCreated of the web view or of a frame: the new frame is listened to.
HRESULT frame_created(Win32WebWindow& window, wv2::ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<wv2::ICoreWebView2Frame> frame;
  if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
  listen_to_frame(window, frame.get());
  return S_OK;
}

void listen_to_frame(Win32WebWindow& window, wv2::ICoreWebView2Frame* created) {
  auto frame =
      ComPtr<wv2::ICoreWebView2Frame>::from(created).query<wv2::ICoreWebView2Frame2>(wv2::IID_ICoreWebView2Frame2);
  if (!frame) return;  // a runtime without frame messages: nothing to hear
  FrameListeners::Entry entry{.id = window.frames.next_id(), .frame = frame};

  auto message = make_handler<wv2::ICoreWebView2FrameWebMessageReceivedEventHandler,
                              wv2::IID_ICoreWebView2FrameWebMessageReceivedEventHandler, wv2::ICoreWebView2Frame*,
                              wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
      [&window](wv2::ICoreWebView2Frame* sender, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR text = nullptr;
        if (FAILED(args->get_WebMessageAsJson(&text))) return S_OK;
        const std::string message_json = take_co_string(text);
        const WebMessageUse use = web_message_use(MessagePoster::Frame, message_json);
        // Last: a command the report lets run may close the window.
        if (use.kind == WebMessageUse::Kind::KeyReport) page_answered_key(window, use.key_report);
        if (use.kind != WebMessageUse::Kind::Bridge || sender == nullptr) return S_OK;
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source))) return S_OK;
        auto reply = handle_bridge_message(window.app, window.app.bridge, message_json, take_co_string(source),
                                           window.label_, window.label_);
        if (!reply) return S_OK;
        auto channel =
            ComPtr<wv2::ICoreWebView2Frame>::from(sender).query<wv2::ICoreWebView2Frame2>(wv2::IID_ICoreWebView2Frame2);
        if (channel) channel->PostWebMessageAsJson(to_wide(*reply).c_str());
        return S_OK;
      });
  if (FAILED(frame->add_WebMessageReceived(message.get(), &entry.message))) return;

  const std::uint64_t id = entry.id;
  auto destroyed = make_handler<wv2::ICoreWebView2FrameDestroyedEventHandler,
                                wv2::IID_ICoreWebView2FrameDestroyedEventHandler, wv2::ICoreWebView2Frame*, IUnknown*>(
      [&window, id](wv2::ICoreWebView2Frame*, IUnknown*) -> HRESULT {
        window.frames.forget(id);
        return S_OK;
      });
  if (FAILED(frame->add_Destroyed(destroyed.get(), &entry.destroyed))) {
    // Without its end reported the frame would be held until the window goes: not heard at all.
    frame->remove_WebMessageReceived(entry.message);
    return;
  }

  // The iframes of this frame's document; without Frame7 they are not heard (see above).
  if (auto nested = frame.query<wv2::ICoreWebView2Frame7>(wv2::IID_ICoreWebView2Frame7)) {
    auto child = make_handler<wv2::ICoreWebView2FrameChildFrameCreatedEventHandler,
                              wv2::IID_ICoreWebView2FrameChildFrameCreatedEventHandler, wv2::ICoreWebView2Frame*,
                              wv2::ICoreWebView2FrameCreatedEventArgs*>(
        [&window](wv2::ICoreWebView2Frame*, wv2::ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
          return frame_created(window, args);
        });
    if (SUCCEEDED(nested->add_FrameCreated(child.get(), &entry.created))) entry.nested = std::move(nested);
  }
  window.frames.add(std::move(entry));
}

}  // namespace

void connect_frames(Win32WebWindow& window) {
  auto webview = window.webview.query<wv2::ICoreWebView2_4>(wv2::IID_ICoreWebView2_4);
  if (!webview) return;  // a runtime older than frame events: a frame's keys get no report
  auto created = make_handler<wv2::ICoreWebView2FrameCreatedEventHandler, wv2::IID_ICoreWebView2FrameCreatedEventHandler,
                              wv2::ICoreWebView2*, wv2::ICoreWebView2FrameCreatedEventArgs*>(
      [&window](wv2::ICoreWebView2*, wv2::ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
        return frame_created(window, args);
      });
  wv2::EventRegistrationToken token{};
  webview->add_FrameCreated(created.get(), &token);
}

}  // namespace toolkit::win32
