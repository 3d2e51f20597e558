// The bridge between page script and native commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/access.hpp"

namespace toolkit {

class AppHandle;

// One call from a page: the command name as the page sent it, and its arguments, either a
// JSON value or a raw byte payload.
struct CommandCall {
  std::string command;
  std::variant<nlohmann::json, std::vector<std::uint8_t>> args;
  std::string window_label;
};

// A reply value, or a rejection value; both reach the page as JSON.
using CommandResult = std::expected<nlohmann::json, nlohmann::json>;

// Returns nothing when the handler does not handle the command name.
using CommandHandler = std::function<std::optional<CommandResult>(AppHandle&, const CommandCall&)>;

// Names of the toolkit's built-in commands that a policy can grant.
inline constexpr std::string_view kStartDragCommand = "window:start_drag";

// The largest request body the bridge takes in. The commands' arguments are a few kilobytes
// at most; a larger body is rejected before more of it is read.
inline constexpr std::size_t kMaxIpcBodyBytes = 64 * 1024;

enum class IpcBodyError {
  TooLarge,    // more than the cap: reading stopped one byte past it
  Unreadable,  // the transport's stream failed
};

// Reads a request body that the transport receives as a stream: takes in at most
// `max_bytes` + 1 bytes, the one byte more telling that the body is over the cap.
using IpcBodyReader = std::function<std::expected<std::string, IpcBodyError>(std::size_t max_bytes)>;

// One read from a stream into `buffer` of `size` bytes: the count read, 0 at the end, or a
// negative value on failure.
using IpcStreamRead = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// The loop of an IpcBodyReader over a stream: reads until the end, or until the body is one
// byte over `max_bytes` (TooLarge), or until a read fails (Unreadable). Never asks for more
// than one byte past the cap in total.
std::expected<std::string, IpcBodyError> read_capped_body(const IpcStreamRead& read, std::size_t max_bytes);

// What a backend's transport hands to the portable bridge. The origin is what the engine
// reports for the calling document (the Origin request header), never what the page says.
struct IpcRequest {
  std::string method;                 // "POST" expected
  std::string path;                   // "/<url-encoded command name>"
  std::optional<std::string> origin;  // engine-reported origin of the calling document
  std::string content_type;           // "application/json" or "application/octet-stream"
  // The body, for a transport that has it in memory already; ignored when read_body is set.
  std::string body;
  std::string window_label;
  std::string webview_label;
  // For a transport that receives the body as a stream: the bridge calls it once, and only
  // for a call that passed the access check, with kMaxIpcBodyBytes.
  IpcBodyReader read_body;
  // The calling window shows a document of the toolkit's own (its error page), which the
  // engine may give the failed address's origin; nothing in it calls, and no call is admitted.
  bool window_shows_error_page = false;
};

struct IpcResponse {
  int status = 200;  // 200 reply, 204 preflight, 4xx rejection
  std::string body;  // JSON text of the reply or rejection value; empty for a preflight
  // Response headers the transport should send: Content-Type, and the CORS headers that let
  // the calling document read the answer (Access-Control-Allow-Origin echoes the
  // engine-reported origin; preflights also get Allow-Methods/Allow-Headers).
  std::vector<std::pair<std::string, std::string>> headers;
};

// Everything the bridge needs besides the request.
struct BridgeContext {
  const AccessPolicy* policy = nullptr;
  std::string local_scheme;  // pages with this scheme are the local origin
  const CommandHandler* handler = nullptr;
  // Built-in commands the toolkit runs itself (e.g. start drag); nothing when not built in.
  std::function<std::optional<CommandResult>(const CommandCall&)> builtin;
};

// Decodes, checks access, dispatches and encodes the answer. Never throws.
// In order: a CORS preflight (OPTIONS) is answered without running anything; the command name
// is percent-decoded from the path (valid UTF-8 required); a missing, "null" or unparsable
// origin, or a call while the window shows its error page, is refused; the origin is classed
// local (scheme == ctx.local_scheme) or remote; the access check runs, for any method, before
// the body is looked at or read; an admitted caller
// using a method other than POST is rejected (405); a body over kMaxIpcBodyBytes is rejected
// (413) without reading further; then ctx.builtin, then the client handler.
IpcResponse handle_ipc_request(AppHandle& app, const BridgeContext& ctx, const IpcRequest& req);

// The global script interface injected before page scripts: a frozen, non-writable
// `window[<global_name>]` with invoke(command, args) -> Promise, posting to
// `<ipc_scheme>://localhost/<encodeURIComponent(command)>` (JSON text, or raw bytes for an
// ArrayBuffer or typed array), plus window.startDrag() and the opener's opener.openUrl/
// openPath/revealItem (whose commands the policy refuses). Defining it twice keeps the first
// definition.
std::string bridge_init_script(std::string_view global_name, std::string_view ipc_scheme);

// The same interface over a web view's message channel (window.chrome.webview) instead of the
// ipc scheme; the host answers through handle_bridge_message (bridge_message.hpp).
std::string bridge_init_script_web_message(std::string_view global_name);

}  // namespace toolkit
