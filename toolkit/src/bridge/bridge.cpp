// The portable half of the bridge: one page call, as the backend's transport received it, in;
// one answer out. The access check runs on the origin the engine reported, before the call's
// arguments are even decoded.
#include "toolkit/bridge.hpp"

#include "text/ascii.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/url.hpp"
#include "toolkit/utf8.hpp"

namespace toolkit {

namespace {

using json = nlohmann::json;

constexpr int kStatusReply = 200;
constexpr int kStatusPreflight = 204;
constexpr int kStatusRejected = 400;
constexpr int kStatusRefused = 403;
constexpr int kStatusNotFound = 404;
constexpr int kStatusBadMethod = 405;
constexpr int kStatusTooLarge = 413;

// JSON text that never throws: text that is not valid UTF-8 is repaired, not refused.
std::string to_json_text(const json& value) {
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    return "null";
  }
}

void add_cors_headers(IpcResponse& response, const IpcRequest& req) {
  // The answer was decided on this very origin; echoing it lets that document read it.
  // Results only ever exist for admitted callers, and a refusal names nothing but the
  // command the caller sent, so a hostile page learns nothing by reading its refusal.
  if (req.origin && !req.origin->empty()) {
    response.headers.emplace_back("Access-Control-Allow-Origin", *req.origin);
    response.headers.emplace_back("Vary", "Origin");
  }
}

IpcResponse answer(const IpcRequest& req, int status, const json& value) {
  IpcResponse response;
  response.status = status;
  response.body = to_json_text(value);
  response.headers.emplace_back("Content-Type", "application/json");
  add_cors_headers(response, req);
  return response;
}

IpcResponse reject(const IpcRequest& req, int status, std::string text) { return answer(req, status, json(std::move(text))); }

IpcResponse too_large(const IpcRequest& req, const std::string& command) {
  return reject(req, kStatusTooLarge,
                "arguments of command " + command + " exceed " + std::to_string(kMaxIpcBodyBytes) + " bytes");
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The command name from "/<percent-encoded name>"; nothing when it is not a valid name.
std::optional<std::string> decode_command(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// "application/json; charset=utf-8" -> "application/json"
std::string media_type(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  while (!content_type.empty() && (content_type.front() == ' ' || content_type.front() == '\t')) content_type.remove_prefix(1);
  while (!content_type.empty() && (content_type.back() == ' ' || content_type.back() == '\t')) content_type.remove_suffix(1);
  return ascii::lower(content_type);
}

// The calling document's origin as the access check sees it; nothing for a caller that has
// no usable origin (missing, opaque "null", unparsable).
std::optional<CallerOrigin> caller_origin(const BridgeContext& ctx, const std::optional<std::string>& origin) {
  if (!origin || origin->empty() || *origin == "null") return std::nullopt;
  auto url = Url::parse(*origin);
  if (!url) return std::nullopt;
  if (!ctx.local_scheme.empty() && url->scheme() == ascii::lower(ctx.local_scheme)) return CallerOrigin::make_local();
  return CallerOrigin::make_remote(std::move(*url));
}

IpcResponse handle(AppHandle& app, const BridgeContext& ctx, const IpcRequest& req) {
  if (req.method == "OPTIONS") {
    // Preflight: the engine asks whether it may send the call. Nothing runs; the call itself
    // is checked when it comes.
    IpcResponse response;
    response.status = kStatusPreflight;
    add_cors_headers(response, req);
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    response.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    return response;
  }
  const std::optional<std::string> command = decode_command(req.path);
  if (!command) return reject(req, kStatusRejected, "invalid command name");

  // Who is calling, and may they call this: decided before anything of the call is read. A
  // refused caller gets the refusal whatever the method, and learns nothing more.
  const std::optional<CallerOrigin> origin = caller_origin(ctx, req.origin);
  if (!origin || ctx.policy == nullptr || req.window_shows_error_page) {
    return reject(req, kStatusRefused, access_refusal_text(*command));
  }
  auto access = check_command_access(*ctx.policy, *command, req.window_label, req.webview_label, *origin);
  if (!access) return reject(req, kStatusRefused, access.error());

  if (req.method != "POST") return reject(req, kStatusBadMethod, "method " + req.method + " not allowed");

  // Only now is the body taken in, and never more than one byte past the cap.
  std::string body;
  if (req.read_body) {
    auto read = req.read_body(kMaxIpcBodyBytes);
    if (!read && read.error() == IpcBodyError::Unreadable) {
      return reject(req, kStatusRejected, "cannot read the arguments of command " + *command);
    }
    if (read) body = std::move(*read);
    if (!read || body.size() > kMaxIpcBodyBytes) return too_large(req, *command);
  } else {
    if (req.body.size() > kMaxIpcBodyBytes) return too_large(req, *command);
    body = req.body;
  }

  CommandCall call;
  call.command = *command;
  call.window_label = req.window_label;
  const std::string type = media_type(req.content_type);
  if (type == "application/octet-stream") {
    call.args = std::vector<std::uint8_t>(body.begin(), body.end());
  } else if (type == "application/json" || type.empty()) {
    if (body.empty()) {
      call.args = json::object();
    } else {
      // The JSON reader stops at a raw NUL as if the input ended there; a body holding one is
      // not one JSON text.
      json args = body.find('\0') == std::string::npos
                      ? json::parse(body, nullptr, /*allow_exceptions=*/false)
                      : json(json::value_t::discarded);
      if (args.is_discarded()) return reject(req, kStatusRejected, "invalid JSON arguments for command " + *command);
      call.args = std::move(args);
    }
  } else {
    return reject(req, kStatusRejected, "unsupported content type " + type + " for command " + *command);
  }

  std::optional<CommandResult> result;
  try {
    if (ctx.builtin) result = ctx.builtin(call);
    if (!result && ctx.handler != nullptr && *ctx.handler) result = (*ctx.handler)(app, call);
  } catch (const std::exception& e) {
    return reject(req, kStatusRejected, "command " + *command + " failed: " + e.what());
  } catch (...) {
    return reject(req, kStatusRejected, "command " + *command + " failed");
  }
  if (!result) return reject(req, kStatusNotFound, "command " + *command + " not found");
  if (!*result) return answer(req, kStatusRejected, result->error());
  return answer(req, kStatusReply, **result);
}

}  // namespace

std::expected<std::string, IpcBodyError> read_capped_body(const IpcStreamRead& read, std::size_t max_bytes) {
  std::string body;
  char buffer[8192];
  for (;;) {
    const std::size_t room = max_bytes - body.size() + 1;
    const std::size_t asked = room < sizeof buffer ? room : sizeof buffer;
    const std::ptrdiff_t n = read(buffer, asked);
    if (n < 0 || static_cast<std::size_t>(n) > asked) return std::unexpected(IpcBodyError::Unreadable);
    if (n == 0) return body;
    body.append(buffer, static_cast<std::size_t>(n));
    if (body.size() > max_bytes) return std::unexpected(IpcBodyError::TooLarge);
  }
}

IpcResponse handle_ipc_request(AppHandle& app, const BridgeContext& ctx, const IpcRequest& req) {
  try {
    return handle(app, ctx, req);
  } catch (...) {
    IpcResponse response;
    response.status = 500;
    response.body = "\"internal error\"";
    response.headers.emplace_back("Content-Type", "application/json");
    return response;
  }
}

}  // namespace toolkit
