// The bridge over a web view's message channel, for engines that report, with each message a
// page posts, the address of the document that posted it (and have no custom schemes).
//
// The page's script interface (bridge_init_script_web_message) posts
//   {"kind": "toolkit-bridge-call", "id": <number>, "path": "/<encoded command>",
//    "type": "<content type>", "body": "<JSON text>" | [<byte>, ...]}
// and the host posts back
//   {"kind": "toolkit-bridge-reply", "id": <the same>, "ok": <true for a reply>,
//    "body": "<JSON text of the reply or rejection>"}.
// The access check sees the origin of the address the engine reported, never anything the
// message says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/app.hpp"
#include "toolkit/bridge.hpp"

namespace toolkit {

// Where the local pages are served when the engine has no custom schemes: a host of ours,
// "https://<local scheme>.localhost" (".localhost" never leaves the machine).
std::string local_pages_origin(std::string_view local_scheme);

// The origin the access check sees for a document at `source_uri`: "<local scheme>://localhost"
// for the local pages' host (so it counts as local), else the address's origin. Nothing for an
// address that does not parse or has an opaque origin.
std::optional<std::string> bridge_caller_origin(std::string_view source_uri, std::string_view local_scheme);

// One message posted by a page whose document is at `source_uri`, in the window and web view
// with these labels. When it is a bridge call, the reply message to post back (JSON text);
// nothing for any other message (it is not the bridge's). Never throws.
std::optional<std::string> handle_bridge_message(AppHandle& app, const BridgeContext& ctx,
                                                 std::string_view message_json,
                                                 std::string_view source_uri,
                                                 std::string_view window_label,
                                                 std::string_view webview_label);

// Page-first keys over the same channel (accelerator_gate.hpp): the function the page's key
// report script posts its reports with, as a script expression, and the report text carried by
// one message, when the message is a key report ({"kind": "toolkit-key-report", "report": "..."}).
std::string key_report_post_function();
std::optional<std::string> key_report_in_message(std::string_view message_json);

// Which document posted a web message, as the engine says by the event it raises the message
// on: the top document (the web view's own message event) or a frame's document (the frame's
// own message event; WebView2 raises a frame document's messages only there).
enum class MessagePoster { TopDocument, Frame };

// What one message may be used for. A key report, from any document: the page-first keys
// (accelerator_gate.hpp) hear the document the key was typed in, which may be a frame. Anything
// else goes to the bridge, from a frame's document as from the top document's (the bridge
// answers only its calls, and checks the calling document's origin and window: a foreign
// frame's call is refused, a frame of an admitted origin answered, as on every backend); the
// reply goes back on the channel of the document that posted.
struct WebMessageUse {
  enum class Kind { Nothing, KeyReport, Bridge };  // Bridge: handed to the bridge, which answers only its calls
  Kind kind = Kind::Nothing;
  std::string key_report;  // the report's text, for a key report
  friend bool operator==(const WebMessageUse&, const WebMessageUse&) = default;
};
WebMessageUse web_message_use(MessagePoster poster, std::string_view message_json);

}  // namespace toolkit
