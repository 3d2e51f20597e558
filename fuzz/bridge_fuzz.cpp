// The bridge on any request a page's transport could hand it, with the client's compiled-in
// access policy and its real command handler behind it: decoding the name and the body,
// the access check, and the commands' reading of their arguments. Properties:
// - every answer is a reply (200) or a rejection (400, 403, 404, 405) with a JSON body, or the
//   empty answer to a preflight; never the internal-error answer;
// - the handler is entered only for callers the policy admits: the window "main" and a page
//   of the service's origin or of the local scheme;
// - a refusal says "Command <name> not allowed by ACL";
// - the commands answer as documented: confirm_workspace null or a text, get_cached_company_id
//   null or an integer.
//
// Input, line by line: method, path, origin (an empty line: none), content type, window label,
// web view label; everything after the sixth line feed is the body.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "quillmark/config.hpp"
#include "toolkit/app.hpp"
#include "toolkit/bridge.hpp"
#include "toolkit/url.hpp"
#include "workspace_commands.hpp"

namespace {

using nlohmann::json;

class NoWindows : public toolkit::AppHandle {
 public:
  std::expected<void, std::string> create_window(toolkit::WindowConfig) override {
    return std::unexpected("no windows here");
  }
  toolkit::WebWindow* find_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

struct Fixture {
  toolkit::Context context;
  toolkit::CommandHandler handler;
  toolkit::BridgeContext bridge;
  toolkit::Url service;
  std::filesystem::path state_dir;
  // What the last request did behind the access check.
  std::optional<toolkit::CommandCall> entered;
  std::optional<toolkit::CommandResult> answered;
};

Fixture* fixture = nullptr;

[[noreturn]] void fail(const char* what, const toolkit::IpcRequest& req, const toolkit::IpcResponse& res) {
  std::fprintf(stderr, "%s\n  path: %s\n  origin: %s\n  window: %s\n  status: %d\n  body: %s\n", what,
               req.path.c_str(), req.origin ? req.origin->c_str() : "(none)", req.window_label.c_str(),
               res.status, res.body.c_str());
  std::abort();
}

// The policy's promise, stated independently of the access check's code: only the window
// "main", and only pages of the service's origin or of the local scheme.
bool admitted(const toolkit::IpcRequest& req) {
  if (req.window_label != "main" || !req.origin) return false;
  auto origin = toolkit::Url::parse(*req.origin);
  if (!origin) return false;
  return origin->scheme() == quillmark::config::kLocalScheme || origin->origin() == fixture->service.origin();
}

void check_command_answer(const toolkit::IpcRequest& req, const toolkit::IpcResponse& res) {
  const toolkit::CommandCall& call = *fixture->entered;
  if (!fixture->answered) {
    if (call.command == "confirm_workspace" || call.command == "get_cached_company_id") {
      fail("a command of the client went unanswered", req, res);
    }
    return;
  }
  const toolkit::CommandResult& result = *fixture->answered;
  if (call.command == "confirm_workspace") {
    if (result ? !result->is_null() : !result.error().is_string()) {
      fail("confirm_workspace answered other than null or a text", req, res);
    }
  } else if (call.command == "get_cached_company_id") {
    if (!result || !(result->is_null() || result->is_number_integer())) {
      fail("get_cached_company_id answered other than null or an integer", req, res);
    }
  }
}

// The request framed as documented at the top.
toolkit::IpcRequest read_request(std::string_view text) {
  std::string_view fields[6];
  for (auto& field : fields) {
    const std::size_t end = text.find('\n');
    field = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  toolkit::IpcRequest req;
  req.method = fields[0];
  req.path = fields[1];
  if (!fields[2].empty()) req.origin = std::string(fields[2]);
  req.content_type = fields[3];
  req.window_label = fields[4];
  req.webview_label = fields[5];
  req.body = text;
  return req;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // confirm_workspace really writes: into a scratch state folder, in memory where the system
  // offers one, so that the fuzzer is not held up by the disk.
  std::error_code ec;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / "qm-fuzz-state-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  ::setenv("XDG_STATE_HOME", pattern.c_str(), 1);

  auto context = quillmark::make_app_context();
  auto service = toolkit::Url::parse(quillmark::config::kServiceOrigin);
  if (!context || !service) {
    std::fprintf(stderr, "the compiled-in context does not load\n");
    std::abort();
  }
  fixture = new Fixture{std::move(*context), {}, {}, std::move(*service), pattern, {}, {}};
  fixture->handler = [](toolkit::AppHandle& app, const toolkit::CommandCall& call) {
    fixture->entered = call;
    fixture->answered = quillmark::handle_command(app, call);
    return fixture->answered;
  };
  fixture->bridge.policy = &fixture->context.policy;
  fixture->bridge.local_scheme = std::string(fixture->context.local_scheme);
  fixture->bridge.handler = &fixture->handler;
  // As in the backends: start drag is built in and needs a window, which there is none of here.
  fixture->bridge.builtin = [](const toolkit::CommandCall& call) -> std::optional<toolkit::CommandResult> {
    if (call.command != toolkit::kStartDragCommand) return std::nullopt;
    fixture->entered = call;
    return toolkit::CommandResult(std::unexpected(json("window not found")));
  };
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(fixture->state_dir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const toolkit::IpcRequest req = read_request(std::string_view(reinterpret_cast<const char*>(data), size));
  fixture->entered.reset();
  fixture->answered.reset();
  NoWindows app;
  const toolkit::IpcResponse res = toolkit::handle_ipc_request(app, fixture->bridge, req);

  if (res.status == 204) {
    if (req.method != "OPTIONS" || !res.body.empty() || fixture->entered) fail("a preflight did more than answer", req, res);
    return 0;
  }
  if (res.status != 200 && res.status != 400 && res.status != 403 && res.status != 404 && res.status != 405) {
    fail("an answer that is neither a reply nor a rejection", req, res);
  }
  if (!json::accept(res.body)) fail("an answer whose body is not JSON", req, res);
  if (res.status == 403) {
    const json text = json::parse(res.body);
    if (!text.is_string() || !text.get_ref<const std::string&>().starts_with("Command ") ||
        !text.get_ref<const std::string&>().ends_with(" not allowed by ACL")) {
      fail("a refusal without the refusal text", req, res);
    }
  }
  if (res.status == 200 && !fixture->entered) fail("a reply that no command gave", req, res);
  if (fixture->entered) {
    if (!admitted(req)) fail("a caller the policy refuses reached a command", req, res);
    check_command_answer(req, res);
  }
  return 0;
}
