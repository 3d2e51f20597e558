#include "toolkit/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/app.hpp"

namespace {

using nlohmann::json;
using toolkit::CommandCall;
using toolkit::CommandResult;
using toolkit::IpcRequest;
using toolkit::IpcResponse;

class FakeApp : public toolkit::AppHandle {
 public:
  std::expected<void, std::string> create_window(toolkit::WindowConfig) override {
    return std::unexpected("no windows in this test");
  }
  toolkit::WebWindow* find_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

// Grants the test commands and start drag to the main window, for the local origin and the
// service's pages; "unhandled" is granted but no handler answers it.
constexpr std::string_view kPolicy = R"({
  "permissions": [
    { "identifier": "allow-test", "allow": ["echo", "fail", "throw", "bad_utf8", "unhandled", "x y/\u00e9"] }
  ],
  "policies": [ { "identifier": "test", "windows": ["main"], "local": true,
                  "remote": ["https://app.quillmark.example/*"],
                  "permissions": ["allow-test", "window:allow-start-drag"] } ]
})";

constexpr const char* kService = "https://app.quillmark.example";

class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    auto loaded = toolkit::load_access_policy(kPolicy);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    policy_ = std::move(*loaded);
    handler_ = [this](toolkit::AppHandle&, const CommandCall& call) -> std::optional<CommandResult> {
      handled_.push_back(call);
      if (call.command == "echo" || call.command == "x y/\xC3\xA9") {
        if (const auto* args = std::get_if<json>(&call.args)) return CommandResult(*args);
        return CommandResult(json(std::get<std::vector<std::uint8_t>>(call.args).size()));
      }
      if (call.command == "fail") return CommandResult(std::unexpected(json("boom")));
      if (call.command == "throw") throw std::runtime_error("handler blew up");
      if (call.command == "bad_utf8") return CommandResult(json(std::string("a\xFF")));
      return std::nullopt;
    };
    ctx_.policy = &policy_;
    ctx_.local_scheme = "quillmark";
    ctx_.handler = &handler_;
    ctx_.builtin = [this](const CommandCall& call) -> std::optional<CommandResult> {
      if (call.command != toolkit::kStartDragCommand) return std::nullopt;
      builtin_.push_back(call.command);
      return CommandResult(json(nullptr));
    };
  }

  static IpcRequest post(std::string path, std::optional<std::string> origin = kService, std::string body = "{}",
                         std::string content_type = "application/json", std::string window = "main") {
    IpcRequest req;
    req.method = "POST";
    req.path = std::move(path);
    req.origin = std::move(origin);
    req.content_type = std::move(content_type);
    req.body = std::move(body);
    req.window_label = window;
    req.webview_label = window;
    return req;
  }

  IpcResponse call(const IpcRequest& req) { return toolkit::handle_ipc_request(app_, ctx_, req); }

  FakeApp app_;
  toolkit::AccessPolicy policy_;
  toolkit::CommandHandler handler_;
  toolkit::BridgeContext ctx_;
  std::vector<CommandCall> handled_;
  std::vector<std::string> builtin_;
};

std::optional<std::string> header(const IpcResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

json body_of(const IpcResponse& r) { return json::parse(r.body, nullptr, false); }

TEST_F(Bridge, AdmittedCallReachesHandlerWithDecodedArguments) {
  const IpcResponse r = call(post("/echo", kService, R"({"companyId": 42, "displayName": "Acme"})"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r), json::parse(R"({"companyId": 42, "displayName": "Acme"})"));
  ASSERT_EQ(handled_.size(), 1u);
  EXPECT_EQ(handled_[0].command, "echo");
  EXPECT_EQ(handled_[0].window_label, "main");
  EXPECT_EQ(std::get<json>(handled_[0].args)["companyId"], 42);
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kService);
}

// Callers the policy refuses: the handler is never entered and the page gets the refusal text.
struct RefusedCase {
  std::string path;
  std::optional<std::string> origin;
  std::string window;
  std::string body;
  std::string refusal;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.path << " origin " << (c.origin ? *c.origin : "<none>") << " window " << c.window;
}

class BridgeRefusal : public Bridge, public testing::WithParamInterface<RefusedCase> {};

TEST_P(BridgeRefusal, NeverReachesTheHandler) {
  const RefusedCase& c = GetParam();
  const IpcResponse r = call(post(c.path, c.origin, c.body, "application/json", c.window));
  EXPECT_GE(r.status, 400);
  EXPECT_LT(r.status, 500);
  EXPECT_EQ(body_of(r), json(c.refusal));
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(builtin_.empty());
  // A refused page can read its refusal (which reveals nothing), and only its own.
  if (c.origin && !c.origin->empty()) {
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), *c.origin);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeRefusal, testing::Values(
    RefusedCase{"/echo", "https://evil.example", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "https://sub.app.quillmark.example", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "http://app.quillmark.example", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "https://app.quillmark.example:8443", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", std::nullopt, "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "null", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "not an origin", "main", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", kService, "other", "{}", "Command echo not allowed by ACL"},
    RefusedCase{"/echo", "quillmark://localhost", "other", "{}", "Command echo not allowed by ACL"},
    // The access check comes before the body is decoded: a refused caller with a malformed
    // body still gets the refusal.
    RefusedCase{"/echo", "https://evil.example", "main", "{not json", "Command echo not allowed by ACL"},
    RefusedCase{"/window%3Astart_drag", "https://evil.example", "main", "{}",
                "Command window:start_drag not allowed by ACL"},
    RefusedCase{"/opener%3Aopen_url", kService, "main", R"({"url": "https://x.example/"})",
                "Command opener:open_url not allowed by ACL"},
    RefusedCase{"/window%3Aclose", "quillmark://localhost", "main", "{}", "Command window:close not allowed by ACL"},
    RefusedCase{"/confirm%20workspace", kService, "main", "{}", "Command confirm workspace not allowed by ACL"},
    RefusedCase{"/", kService, "main", "{}", "Command  not allowed by ACL"},
    RefusedCase{"/%FF%FE", kService, "main", "{}", "invalid command name"},
    RefusedCase{"/%C3", kService, "main", "{}", "invalid command name"},
    RefusedCase{"echo", kService, "main", "{}", "invalid command name"}));

TEST_F(Bridge, WithoutPolicyEverythingIsRefused) {
  ctx_.policy = nullptr;
  const IpcResponse r = call(post("/echo"));
  EXPECT_EQ(body_of(r), json("Command echo not allowed by ACL"));
  EXPECT_TRUE(handled_.empty());
}

TEST_F(Bridge, CommandNameIsPercentDecoded) {
  const IpcResponse r = call(post("/x%20y%2F%C3%A9", kService, R"([1])"));
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(handled_.size(), 1u);
  EXPECT_EQ(handled_[0].command, "x y/\xC3\xA9");
}

TEST_F(Bridge, LocalOriginIsAdmitted) {
  const IpcResponse r = call(post("/echo", "quillmark://localhost", "[true]"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r), json::parse("[true]"));
}

TEST_F(Bridge, StartDragRunsAsBuiltinCommand) {
  const IpcResponse r = call(post("/window%3Astart_drag"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(builtin_, std::vector<std::string>{"window:start_drag"});
  EXPECT_TRUE(handled_.empty());
}

TEST_F(Bridge, PreflightRunsNothing) {
  IpcRequest req = post("/echo");
  req.method = "OPTIONS";
  req.body.clear();
  const IpcResponse r = call(req);
  EXPECT_GE(r.status, 200);
  EXPECT_LT(r.status, 300);
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kService);
  ASSERT_TRUE(header(r, "Access-Control-Allow-Methods").has_value());
  EXPECT_NE(header(r, "Access-Control-Allow-Methods")->find("POST"), std::string::npos);
  ASSERT_TRUE(header(r, "Access-Control-Allow-Headers").has_value());
  EXPECT_NE(header(r, "Access-Control-Allow-Headers")->find("Content-Type"), std::string::npos);
}

TEST_F(Bridge, OtherMethodsAreRejected) {
  IpcRequest req = post("/echo");
  req.method = "GET";
  const IpcResponse r = call(req);
  EXPECT_GE(r.status, 400);
  EXPECT_TRUE(body_of(r).is_string());
  EXPECT_TRUE(handled_.empty());
}

// Whatever the method, a caller the policy refuses gets the refusal and nothing else: not
// even whether the method would have been accepted.
TEST_F(Bridge, RefusedCallerGetsTheRefusalWhateverTheMethod) {
  for (const char* method : {"GET", "PUT", "DELETE", "POST"}) {
    for (const char* origin : {"https://evil.example", "null"}) {
      SCOPED_TRACE(std::string(method) + " from " + origin);
      IpcRequest req = post("/echo", origin);
      req.method = method;
      const IpcResponse r = call(req);
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(body_of(r), json("Command echo not allowed by ACL"));
    }
  }
  EXPECT_TRUE(handled_.empty());
}

TEST_F(Bridge, BytesPayloadArrivesAsBytes) {
  const std::string bytes("\x00\x01\xFF{", 4);
  const IpcResponse r = call(post("/echo", kService, bytes, "application/octet-stream"));
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(handled_.size(), 1u);
  const auto* got = std::get_if<std::vector<std::uint8_t>>(&handled_[0].args);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, (std::vector<std::uint8_t>{0x00, 0x01, 0xFF, '{'}));
}

struct BodyCase {
  std::string content_type;
  std::string body;
  bool reaches_handler;
  json args_or_rejection;  // the args the handler sees, or the rejection's text
};

class BridgeBody : public Bridge, public testing::WithParamInterface<BodyCase> {};

TEST_P(BridgeBody, IsDecodedOrRejected) {
  const BodyCase& c = GetParam();
  const IpcResponse r = call(post("/echo", kService, c.body, c.content_type));
  if (c.reaches_handler) {
    EXPECT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(handled_.size(), 1u);
    EXPECT_EQ(std::get<json>(handled_[0].args), c.args_or_rejection);
  } else {
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(handled_.empty());
    ASSERT_TRUE(body_of(r).is_string()) << r.body;
    EXPECT_NE(body_of(r).get<std::string>().find(c.args_or_rejection.get<std::string>()), std::string::npos) << r.body;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeBody, testing::Values(
    BodyCase{"application/json", R"({"a": [1, 2]})", true, json::parse(R"({"a": [1, 2]})")},
    BodyCase{"application/json; charset=UTF-8", "null", true, json(nullptr)},
    BodyCase{"Application/JSON", "\"text\"", true, json("text")},
    BodyCase{"application/json", "", true, json::object()},
    BodyCase{"application/json", "{not json", false, json("invalid JSON arguments")},
    BodyCase{"application/json", R"({"a": 1} trailing)", false, json("invalid JSON arguments")},
    BodyCase{"application/json", std::string("{\"a\": 1}\0trailing", 17), false, json("invalid JSON arguments")},
    BodyCase{"application/json", "\"\xFF\"", false, json("invalid JSON arguments")},
    BodyCase{"application/json", std::string(toolkit::kMaxIpcBodyBytes, '['), false, json("invalid JSON arguments")},
    BodyCase{"text/plain", "{}", false, json("unsupported content type")}));

// A stream body as an engine hands it over: served in pieces of at most `piece` bytes,
// counting what the bridge took from it.
struct FakeStream {
  std::string data;
  std::size_t piece = 4096;
  bool fails = false;
  std::size_t taken = 0;
  int reader_calls = 0;

  toolkit::IpcBodyReader reader() {
    return [this](std::size_t max_bytes) {
      ++reader_calls;
      return toolkit::read_capped_body(
          [this](char* buffer, std::size_t size) -> std::ptrdiff_t {
            if (fails) return -1;
            const std::size_t n = std::min({size, piece, data.size() - taken});
            data.copy(buffer, n, taken);
            taken += n;
            return static_cast<std::ptrdiff_t>(n);
          },
          max_bytes);
    };
  }
};

// The body cap, for a body in memory and for one read from a stream: at the cap the call
// goes through; past it the call is rejected, and no more than one byte past the cap is read.
TEST_F(Bridge, BodyOverTheCapIsRejectedBeforeMoreIsRead) {
  const std::size_t cap = toolkit::kMaxIpcBodyBytes;
  const std::string at_cap = "\"" + std::string(cap - 2, 'a') + "\"";
  const std::string over = "\"" + std::string(cap - 1, 'a') + "\"";
  const std::string huge = "\"" + std::string(10 * 1024 * 1024, 'a') + "\"";
  const std::string refusal = "arguments of command echo exceed 65536 bytes";
  struct Case {
    const char* name;
    const std::string& body;
    bool admitted;
  };
  const Case cases[] = {{"at the cap", at_cap, true}, {"one byte over", over, false}, {"10 MiB", huge, false}};
  for (const Case& c : cases) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ", in memory"));
      handled_.clear();
      FakeStream stream{c.body};
      IpcRequest req = post("/echo", kService, streamed ? std::string() : c.body);
      if (streamed) req.read_body = stream.reader();
      const IpcResponse r = call(req);
      if (c.admitted) {
        EXPECT_EQ(r.status, 200);
        ASSERT_EQ(handled_.size(), 1u);
        EXPECT_EQ(std::get<json>(handled_[0].args).get<std::string>().size(), cap - 2);
      } else {
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(body_of(r), json(refusal));
        EXPECT_TRUE(handled_.empty());
      }
      if (streamed) {
        EXPECT_EQ(stream.reader_calls, 1);
        EXPECT_LE(stream.taken, cap + 1);
      }
    }
  }
}

// A call that is refused, or not a call at all, never makes the transport read its body: a
// hostile page cannot make the client take in a large body by calling what it may not call.
// The window's error page has the failed service address's origin; while the window shows
// it, a call with that origin, which the policy would admit, is refused unread.
TEST_F(Bridge, CallsWhileTheWindowShowsAToolkitDocumentAreRefused) {
  for (const bool window_shows_error_page : {false, true}) {
    SCOPED_TRACE(window_shows_error_page ? "error page" : "service page");
    handled_.clear();
    FakeStream stream{"{}"};
    IpcRequest req = post("/echo", kService, std::string());
    req.read_body = stream.reader();
    req.window_shows_error_page = window_shows_error_page;
    const IpcResponse r = call(req);
    if (window_shows_error_page) {
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(body_of(r), json("Command echo not allowed by ACL"));
      EXPECT_EQ(stream.reader_calls, 0);
      EXPECT_TRUE(handled_.empty());
    } else {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(handled_.size(), 1u);
    }
  }
}

TEST_F(Bridge, BodyIsNotReadForRefusedCallsPreflightsOrOtherMethods) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::optional<std::string> origin;
    std::string window;
  };
  const Case cases[] = {
      {"another site", "POST", "/echo", "https://evil.example", "main"},
      {"an opaque origin", "POST", "/echo", "null", "main"},
      {"no origin", "POST", "/echo", std::nullopt, "main"},
      {"another window", "POST", "/echo", kService, "popup-1"},
      {"a command not granted", "POST", "/opener%3Aopen_url", kService, "main"},
      {"an invalid command name", "POST", "/%FF", kService, "main"},
      {"a GET", "GET", "/echo", kService, "main"},
      {"a preflight", "OPTIONS", "/echo", kService, "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream stream{std::string(10 * 1024 * 1024, '[')};
    IpcRequest req = post(c.path, c.origin, std::string(), "text/plain", c.window);
    req.method = c.method;
    req.read_body = stream.reader();
    const IpcResponse r = call(req);
    EXPECT_NE(r.status, 200);
    EXPECT_EQ(stream.reader_calls, 0);
    EXPECT_EQ(stream.taken, 0u);
    EXPECT_TRUE(handled_.empty());
  }
}

TEST_F(Bridge, UnreadableStreamIsRejected) {
  FakeStream stream{"{}"};
  stream.fails = true;
  IpcRequest req = post("/echo", kService, std::string());
  req.read_body = stream.reader();
  const IpcResponse r = call(req);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r), json("cannot read the arguments of command echo"));
  EXPECT_TRUE(handled_.empty());
}

TEST(ReadCappedBody, StopsOneBytePastTheCap) {
  struct Case {
    std::size_t size;
    std::size_t piece;
    std::size_t cap;
    bool fits;
  };
  const Case cases[] = {
      {0, 1, 0, true},       {1, 1, 0, false},         {10, 3, 10, true},     {11, 3, 10, false},
      {100000, 8192, 65536, false}, {65536, 1000, 65536, true}, {65537, 65537, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.piece << ", cap " << c.cap);
    std::string data(c.size, 'x');
    if (!data.empty()) data.back() = 'y';
    FakeStream stream{data, c.piece};
    auto got = stream.reader()(c.cap);
    if (c.fits) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, data);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), toolkit::IpcBodyError::TooLarge);
    }
    EXPECT_LE(stream.taken, c.cap + 1);
  }
}

TEST_F(Bridge, HandlerRejectionIsSentAsRejection) {
  const IpcResponse r = call(post("/fail"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body_of(r), json("boom"));
}

TEST_F(Bridge, ThrowingHandlerBecomesRejection) {
  const IpcResponse r = call(post("/throw"));
  EXPECT_EQ(r.status, 400);
  ASSERT_TRUE(body_of(r).is_string()) << r.body;
  EXPECT_NE(body_of(r).get<std::string>().find("command throw failed"), std::string::npos);
}

TEST_F(Bridge, ReplyThatIsNotValidUtf8IsStillSent) {
  const IpcResponse r = call(post("/bad_utf8"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(body_of(r).is_string()) << r.body;
}

TEST_F(Bridge, UnhandledCommandIsNotFound) {
  const IpcResponse r = call(post("/unhandled"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(body_of(r), json("command unhandled not found"));
  EXPECT_EQ(handled_.size(), 1u);  // asked, declined
}

TEST(BridgeInitScript, EmbedsNamesAsJavaScriptStringLiterals) {
  const std::string script = toolkit::bridge_init_script("__QLMK__", "quillmark-ipc");
  EXPECT_NE(script.find(R"("__QLMK__")"), std::string::npos);
  EXPECT_NE(script.find(R"("quillmark-ipc://localhost/")"), std::string::npos);
  EXPECT_NE(script.find(R"("window:start_drag")"), std::string::npos);
  EXPECT_EQ(script.find("@NAME@"), std::string::npos);
  // A name with quotes and placeholders cannot break out of its literal or be rescanned.
  const std::string odd = toolkit::bridge_init_script("a\"b@BASE@", "x");
  EXPECT_NE(odd.find(R"("a\"b@BASE@")"), std::string::npos);
}

}  // namespace
