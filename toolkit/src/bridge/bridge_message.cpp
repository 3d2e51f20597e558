#include "bridge/bridge_message.hpp"

#include <cstdint>
#include <utility>

#include "text/ascii.hpp"
#include "toolkit/url.hpp"

namespace toolkit {

namespace {

using json = nlohmann::json;

constexpr std::string_view kCallKind = "toolkit-bridge-call";
constexpr std::string_view kReplyKind = "toolkit-bridge-reply";
constexpr std::string_view kKeyReportKind = "toolkit-key-report";
constexpr std::size_t kMaxDocumentToken = 128;

// The reply to the call `id` of the document whose token is `doc` (the page's script drops a
// reply whose token is not its document's; see bridge_script.cpp).
std::string reply_text(const json& id, const json& doc, bool ok, std::string body) {
  json reply = {{"kind", kReplyKind}, {"id", id}, {"ok", ok}, {"body", std::move(body)}};
  if (!doc.is_null()) reply["doc"] = doc;
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The calling document's token: a short string, or null for a call that brings none (the
// reply then carries none, and no document's script takes it).
json document_token(const json& message) {
  auto doc = message.find("doc");
  if (doc == message.end() || !doc->is_string() || doc->get_ref<const std::string&>().size() > kMaxDocumentToken) {
    return nullptr;
  }
  return *doc;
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

// The longest message text that can carry a body within kMaxIpcBodyBytes, however the page's
// JSON writes it (a byte as "\u0000" in the text, or as "255," in the list), and the envelope.
constexpr std::size_t kMaxMessageChars = 6 * kMaxIpcBodyBytes + 4096;

// The top-level members of a message other than its body, read without building a tree of
// the message (for a message too long to take in): the members whose values are scalars.
class Envelope final : public json::json_sax_t {
 public:
  json members = json::object();

  bool null() override { return take(nullptr); }
  bool boolean(bool value) override { return take(value); }
  bool number_integer(number_integer_t value) override { return take(value); }
  bool number_unsigned(number_unsigned_t value) override { return take(value); }
  bool number_float(number_float_t, const string_t&) override { return take(nullptr); }
  bool string(string_t& value) override { return take(value); }
  bool binary(binary_t&) override { return take(nullptr); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Copies the value only for the members kept (never the body's text).
  template <class Value>
  bool take(Value&& value) {
    if (depth_ == 1 && (key_ == "kind" || key_ == "id" || key_ == "doc" || key_ == "path" || key_ == "type")) {
      members[key_] = json(std::forward<Value>(value));
    }
    return true;
  }
  bool open() {
    if (depth_ == 1 && key_ != "body") members.erase(key_);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  std::string key_;
};

std::optional<std::string> handle(AppHandle& app, const BridgeContext& ctx, std::string_view message_json,
                                  std::string_view source_uri, std::string_view window_label,
                                  std::string_view webview_label) {
  // Too long to carry an admissible body: the message is not taken in as a tree. The call is
  // still answered under its id, by the bridge's own rules (the access check first, then the
  // body's cap), as a body over the cap is on every transport.
  bool over_cap = false;
  json message;
  if (message_json.size() > kMaxMessageChars) {
    Envelope envelope;
    json::sax_parse(message_json, &envelope);
    message = std::move(envelope.members);
    over_cap = true;
  } else {
    message = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  }
  if (!message.is_object()) return std::nullopt;
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string() || kind->get<std::string>() != kCallKind) return std::nullopt;
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer()) return std::nullopt;

  auto path = message.find("path");
  auto type = message.find("type");
  auto body = message.find("body");
  std::optional<std::string> bytes = over_cap                ? std::optional<std::string>("")
                                     : body == message.end() ? std::optional<std::string>("")
                                                             : body_bytes(*body);
  if (path == message.end() || !path->is_string() || (type != message.end() && !type->is_string()) || !bytes) {
    return reply_text(*id, document_token(message), false, json("invalid bridge message").dump());
  }

  IpcRequest request;
  request.method = "POST";
  request.path = path->get<std::string>();
  request.origin = bridge_caller_origin(source_uri, ctx.local_scheme);
  request.content_type = type == message.end() ? std::string() : type->get<std::string>();
  request.body = std::move(*bytes);
  request.window_label = std::string(window_label);
  request.webview_label = std::string(webview_label);
  if (over_cap) {
    request.read_body = [](std::size_t) -> std::expected<std::string, IpcBodyError> {
      return std::unexpected(IpcBodyError::TooLarge);
    };
  }
  IpcResponse response = handle_ipc_request(app, ctx, request);
  return reply_text(*id, document_token(message), response.status >= 200 && response.status < 300,
                    std::move(response.body));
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

WebMessageUse web_message_use(MessagePoster poster, std::string_view message_json) {
  if (auto report = key_report_in_message(message_json)) {
    return WebMessageUse{.kind = WebMessageUse::Kind::KeyReport, .key_report = std::move(*report)};
  }
  // A frame's call goes to the bridge as the top document's does: the bridge's access check
  // decides by the calling document's origin, as on every backend; the poster only says which
  // channel the reply goes back on.
  (void)poster;
  return WebMessageUse{.kind = WebMessageUse::Kind::Bridge, .key_report = {}};
}

}  // namespace toolkit
