#include "bridge/bridge_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "window/webview_scripts.hpp"

namespace {

using nlohmann::json;

class FakeApp : public toolkit::AppHandle {
 public:
  std::expected<void, std::string> create_window(toolkit::WindowConfig) override {
    return std::unexpected("no windows in this test");
  }
  toolkit::WebWindow* find_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

constexpr std::string_view kPolicy = R"({
  "permissions": [ { "identifier": "allow-echo", "allow": ["echo"] } ],
  "policies": [ { "identifier": "test", "windows": ["main"], "local": true,
                  "remote": ["https://svc.test/*"], "permissions": ["allow-echo"] } ]
})";

struct OriginCase {
  const char* source;
  std::optional<std::string> origin;
};

class BridgeCallerOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(BridgeCallerOrigin, IsTheSourceAddressesOriginOrTheLocalOrigin) {
  EXPECT_EQ(toolkit::bridge_caller_origin(GetParam().source, "qm"), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BridgeCallerOrigin,
    testing::Values(OriginCase{"https://svc.test/dashboard?x#y", "https://svc.test"},
                    OriginCase{"https://svc.test:8443/a", "https://svc.test:8443"},
                    OriginCase{"https://qm.localhost/index.html", "qm://localhost"},
                    OriginCase{"https://QM.localhost/", "qm://localhost"},
                    // Only the local pages' own origin counts as local.
                    OriginCase{"http://qm.localhost/", "http://qm.localhost"},
                    OriginCase{"https://qm.localhost:444/", "https://qm.localhost:444"},
                    OriginCase{"https://x.qm.localhost/", "https://x.qm.localhost"},
                    OriginCase{"data:text/html,hi", std::nullopt},
                    OriginCase{"about:blank", std::nullopt}, OriginCase{"", std::nullopt},
                    OriginCase{"not an address", std::nullopt}));

class BridgeMessage : public testing::Test {
 protected:
  void SetUp() override {
    auto loaded = toolkit::load_access_policy(kPolicy);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    policy_ = std::move(*loaded);
    handler_ = [this](toolkit::AppHandle&, const toolkit::CommandCall& call) -> std::optional<toolkit::CommandResult> {
      calls_.push_back(call.command);
      if (const auto* args = std::get_if<json>(&call.args)) return toolkit::CommandResult(*args);
      return toolkit::CommandResult(json(std::get<std::vector<std::uint8_t>>(call.args).size()));
    };
    ctx_.policy = &policy_;
    ctx_.local_scheme = "qm";
    ctx_.handler = &handler_;
  }

  // The reply message, parsed; null JSON when there is none.
  json send(const json& message, const char* source, const char* window = "main") {
    auto reply = toolkit::handle_bridge_message(app_, ctx_, message.dump(), source, window, window);
    return reply ? json::parse(*reply) : json();
  }

  static json call(json body, const char* path = "/echo") {
    return {{"kind", "toolkit-bridge-call"}, {"id", 7}, {"path", path}, {"type", "application/json"},
            {"body", std::move(body)}};
  }

  FakeApp app_;
  toolkit::AccessPolicy policy_;
  toolkit::CommandHandler handler_;
  toolkit::BridgeContext ctx_;
  std::vector<std::string> calls_;
};

TEST_F(BridgeMessage, AdmittedCallsAreAnsweredUnderTheirId) {
  for (const char* source : {"https://svc.test/x", "https://qm.localhost/index.html"}) {
    const json reply = send(call(R"({"a":1})"), source);
    EXPECT_EQ(reply, (json{{"kind", "toolkit-bridge-reply"}, {"id", 7}, {"ok", true}, {"body", R"({"a":1})"}}))
        << source;
  }
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(BridgeMessage, BytesArriveAsABytePayload) {
  json message = call(json::array({1, 2, 255}));
  message["type"] = "application/octet-stream";
  EXPECT_EQ(send(message, "https://svc.test/")["body"], "3");
}

TEST_F(BridgeMessage, RefusalsNameTheCommandAndRunNothing) {
  struct Case {
    const char* source;
    const char* window;
  };
  for (const Case& c : {Case{"https://other.test/", "main"}, Case{"https://svc.test.evil/", "main"},
                        Case{"http://svc.test/", "main"}, Case{"https://svc.test/", "popup-1"},
                        Case{"data:text/html,x", "main"}, Case{"", "main"}}) {
    const json reply = send(call("{}"), c.source, c.window);
    EXPECT_EQ(reply["ok"], false) << c.source << " " << c.window;
    EXPECT_EQ(reply["body"], json("Command echo not allowed by ACL").dump()) << c.source << " " << c.window;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeMessage, MalformedCallsAreRejectedOtherMessagesIgnored) {
  json bad_body = call(json::array({1, 256}));
  json no_path = call("{}");
  no_path.erase("path");
  json bad_type = call("{}");
  bad_type["type"] = 3;
  for (const json& message : {bad_body, no_path, bad_type}) {
    const json reply = send(message, "https://svc.test/");
    EXPECT_EQ(reply["ok"], false) << message;
    EXPECT_EQ(reply["id"], 7) << message;
  }
  json no_id = call("{}");
  no_id.erase("id");
  json text_id = call("{}");
  text_id["id"] = "7";
  for (const json& message : {json("hello"), json::object(), json{{"kind", "other"}}, no_id, text_id,
                              json{{"kind", "toolkit-key-report"}, {"report", "{}"}}}) {
    EXPECT_TRUE(send(message, "https://svc.test/").is_null()) << message;
  }
  EXPECT_FALSE(toolkit::handle_bridge_message(app_, ctx_, "{not json", "https://svc.test/", "main", "main"));
  EXPECT_TRUE(calls_.empty());
}

// The reply carries the token of the document that called, whatever the outcome, so that the
// page's script of another document (same origin, ids from 1 again) does not take it.
TEST_F(BridgeMessage, RepliesCarryTheCallingDocumentsToken) {
  json admitted = call("{}");
  admitted["doc"] = "1-2-3-4";
  json refused = admitted;
  json malformed = admitted;
  malformed.erase("path");
  json long_token = admitted;
  long_token["doc"] = std::string(200, 'x');
  json numeric_token = admitted;
  numeric_token["doc"] = 5;
  json none = call("{}");
  struct Case {
    const json& message;
    const char* source;
    json doc;
  };
  for (const Case& c : {Case{admitted, "https://svc.test/a", "1-2-3-4"}, Case{refused, "https://other.test/", "1-2-3-4"},
                        Case{malformed, "https://svc.test/a", "1-2-3-4"}, Case{long_token, "https://svc.test/a", nullptr},
                        Case{numeric_token, "https://svc.test/a", nullptr}, Case{none, "https://svc.test/a", nullptr}}) {
    const json reply = send(c.message, c.source);
    ASSERT_TRUE(reply.is_object()) << c.message;
    EXPECT_EQ(reply.value("doc", json()), c.doc) << c.message;
    EXPECT_EQ(reply["id"], 7) << c.message;
  }
}

// A message too long to carry an admissible body is answered before it is taken in as a JSON
// tree: by the access check, then as too large; its body is never looked at, so even one that
// is not JSON at all past the envelope gets that answer.
TEST_F(BridgeMessage, MessagesOverTheCapAreAnsweredFromTheirEnvelope) {
  const std::string huge(7 * toolkit::kMaxIpcBodyBytes, 'a');
  const std::string envelope =
      R"({"kind":"toolkit-bridge-call","id":9,"doc":"d-1","path":"/echo","type":"application/json","body":)";
  const std::string whole = envelope + json(huge).dump() + "}";
  const std::string cut_short = envelope + "[" + std::string(7 * toolkit::kMaxIpcBodyBytes, '1');
  for (const std::string& text : {whole, cut_short}) {
    auto admitted = toolkit::handle_bridge_message(app_, ctx_, text, "https://svc.test/", "main", "main");
    ASSERT_TRUE(admitted) << text.size();
    const json reply = json::parse(*admitted);
    EXPECT_EQ(reply["id"], 9);
    EXPECT_EQ(reply.value("doc", json()), "d-1");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["body"], json("arguments of command echo exceed 65536 bytes").dump()) << reply;
    auto refused = toolkit::handle_bridge_message(app_, ctx_, text, "https://other.test/", "main", "main");
    ASSERT_TRUE(refused);
    EXPECT_EQ(json::parse(*refused)["body"], json("Command echo not allowed by ACL").dump());
  }
  // not a call of the bridge: no answer, as for any other message
  const std::string other = R"({"kind":"other","id":9,"body":)" + json(huge).dump() + "}";
  EXPECT_FALSE(toolkit::handle_bridge_message(app_, ctx_, other, "https://svc.test/", "main", "main"));
  EXPECT_TRUE(calls_.empty());
}

TEST(KeyReportInMessage, TakesOnlyKeyReports) {
  EXPECT_EQ(toolkit::key_report_in_message(R"({"kind":"toolkit-key-report","report":"{\"key\":\"r\"}"})"),
            R"({"key":"r"})");
  for (const char* other : {R"({"kind":"toolkit-key-report","report":{}})", R"({"kind":"toolkit-key-report"})",
                            R"({"kind":"toolkit-bridge-call","report":"x"})", R"("x")", "{"}) {
    EXPECT_EQ(toolkit::key_report_in_message(other), std::nullopt) << other;
  }
}

TEST(WebMessageUse, KeyReportsFromAnyDocumentAndCallsFromAnyDocumentToTheBridge) {
  using toolkit::MessagePoster;
  using Kind = toolkit::WebMessageUse::Kind;
  const std::string report = R"({"kind":"toolkit-key-report","report":"{\"key\":\"r\"}"})";
  const std::string call =
      R"({"kind":"toolkit-bridge-call","id":1,"path":"/confirm_workspace","type":"application/json","body":"{}"})";
  struct Case {
    MessagePoster poster;
    std::string message;
    toolkit::WebMessageUse use;
  };
  const Case cases[] = {
      {MessagePoster::TopDocument, report, {Kind::KeyReport, R"({"key":"r"})"}},
      {MessagePoster::Frame, report, {Kind::KeyReport, R"({"key":"r"})"}},
      {MessagePoster::TopDocument, call, {Kind::Bridge, ""}},
      // a frame's call reaches the bridge too, whose access check decides by its origin
      {MessagePoster::Frame, call, {Kind::Bridge, ""}},
      // a message that names no kind, or a malformed key report, is the bridge's to ignore:
      // never a key report
      {MessagePoster::TopDocument, R"({"kind":"other"})", {Kind::Bridge, ""}},
      {MessagePoster::Frame, R"({"kind":"other"})", {Kind::Bridge, ""}},
      {MessagePoster::Frame, R"({"kind":"toolkit-key-report","report":{}})", {Kind::Bridge, ""}},
      {MessagePoster::Frame, R"("text")", {Kind::Bridge, ""}},
  };
  for (const Case& c : cases) {
    const auto use = toolkit::web_message_use(c.poster, c.message);
    EXPECT_EQ(use, c.use) << (c.poster == MessagePoster::Frame ? "frame: " : "top: ") << c.message;
  }
}

TEST(WebMessageBridgeScript, PostsOnTheChannelWithPathsTheBridgeDecodes) {
  const std::string script = toolkit::bridge_init_script_web_message("__QLMK__");
  EXPECT_NE(script.find(R"("__QLMK__")"), std::string::npos);
  EXPECT_NE(script.find("toolkit-bridge-call"), std::string::npos);
  EXPECT_NE(script.find("chrome.webview"), std::string::npos);
  EXPECT_EQ(script.find("://localhost/"), std::string::npos);
  EXPECT_EQ(script.find("@SEND@"), std::string::npos);
  // The ipc-scheme form is unchanged by the other transport.
  EXPECT_EQ(toolkit::bridge_init_script("__QLMK__", "x").find("chrome.webview"), std::string::npos);
}

TEST(TopDocumentOnly, GuardsTheWholeScriptEvenAfterALineComment) {
  const std::string wrapped = toolkit::top_document_only("window.a = 1; // done");
  EXPECT_TRUE(wrapped.starts_with(
      "if (window === window.top && location.protocol !== 'about:' && location.protocol !== 'data:') {\n"))
      << wrapped;
  EXPECT_NE(wrapped.find("window.a = 1; // done\n}"), std::string::npos) << wrapped;
}

}  // namespace
