#include "bridge_message.hpp"

#include <cstdint>
#include <utility>

#include "ascii.hpp"
#include "toolkit/url.hpp"

namespace toolkit {

namespace {

using json = nlohmann::json;

constexpr std::string_view kCallKind = "toolkit-bridge-call";
constexpr std::string_view kReplyKind = "toolkit-bridge-reply";
constexpr std::string_view kKeyReportKind = "toolkit-key-report";

std::string reply_text(const json& id, bool ok, std::string body) {
  json reply = {{"kind", kReplyKind}, {"id", id}, {"ok", ok}, {"body", std::move(body)}};
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The message's body as the bytes of a request body: the JSON text itself, or the listed
// bytes. Nothing when it is neither.
std::optional<std::string> body_bytes(const json& body) {
  if (body.is_string()) return body.get<std::string>();
  if (!body.is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(body.size());
  for (const json& item : body) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return std::nullopt;
    bytes += static_cast<char>(item.get<std::uint64_t>());
  }
  return bytes;
}

std::optional<std::string> handle(AppHandle& app, const BridgeContext& ctx, std::string_view message_json,
                                  std::string_view source_uri, std::string_view window_label,
                                  std::string_view webview_label) {
  const json message = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string() || kind->get<std::string>() != kCallKind) return std::nullopt;
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer()) return std::nullopt;

  auto path = message.find("path");
  auto type = message.find("type");
  auto body = message.find("body");
  std::optional<std::string> bytes = body == message.end() ? std::optional<std::string>("") : body_bytes(*body);
  if (path == message.end() || !path->is_string() || (type != message.end() && !type->is_string()) || !bytes) {
    return reply_text(*id, false, json("invalid bridge message").dump());
  }

  IpcRequest request;
  request.method = "POST";
  request.path = path->get<std::string>();
  request.origin = bridge_caller_origin(source_uri, ctx.local_scheme);
  request.content_type = type == message.end() ? std::string() : type->get<std::string>();
  request.body = std::move(*bytes);
  request.window_label = std::string(window_label);
  request.webview_label = std::string(webview_label);
  IpcResponse response = handle_ipc_request(app, ctx, request);
  return reply_text(*id, response.status >= 200 && response.status < 300, std::move(response.body));
}

}  // namespace

std::string local_pages_origin(std::string_view local_scheme) {
  return "https://" + ascii::lower(local_scheme) + ".localhost";
}

std::optional<std::string> bridge_caller_origin(std::string_view source_uri, std::string_view local_scheme) {
  auto url = Url::parse(source_uri);
  if (!url) return std::nullopt;
  const std::string origin = url->origin();
  if (origin == "null") return std::nullopt;
  if (!local_scheme.empty() && origin == local_pages_origin(local_scheme)) {
    return ascii::lower(local_scheme) + "://localhost";
  }
  return origin;
}

std::optional<std::string> handle_bridge_message(AppHandle& app, const BridgeContext& ctx,
                                                 std::string_view message_json, std::string_view source_uri,
                                                 std::string_view window_label, std::string_view webview_label) {
  try {
    return handle(app, ctx, message_json, source_uri, window_label, webview_label);
  } catch (...) {
    return std::nullopt;
  }
}

std::string key_report_post_function() {
  // The channel is taken before page scripts run; without one, reports go nowhere.
  return "((channel) => channel && typeof channel.postMessage === 'function'\n"
         "    ? (report) => channel.postMessage({kind: '" + std::string(kKeyReportKind) + "', report: report})\n"
         "    : () => {})(window.chrome && window.chrome.webview)";
}

std::optional<std::string> key_report_in_message(std::string_view message_json) {
  const json message = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto kind = message.find("kind");
  auto report = message.find("report");
  if (kind == message.end() || !kind->is_string() || kind->get<std::string>() != kKeyReportKind) return std::nullopt;
  if (report == message.end() || !report->is_string()) return std::nullopt;
  return report->get<std::string>();
}

}  // namespace toolkit
