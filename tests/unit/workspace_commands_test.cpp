// The page-callable commands confirm_workspace and get_cached_company_id, run against a
// private state folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"
#include "toolkit/app.hpp"
#include "toolkit/bridge.hpp"
#include "toolkit/os.hpp"
#include "wine.hpp"
#include "workspace_commands.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Args = std::variant<json, Bytes>;
using test_support::slurp;

// The commands need an application handle but never touch a window.
class FakeApp : public toolkit::AppHandle {
 public:
  std::expected<void, std::string> create_window(toolkit::WindowConfig /*config*/) override {
    return std::unexpected(std::string("no windows in unit tests"));
  }
  toolkit::WebWindow* find_window(std::string_view /*label*/) override {
    return nullptr;
  }
  void exit(int /*code*/) override {}
};

std::string show(const std::optional<toolkit::CommandResult>& r) {
  if (!r) return "not handled";
  return r->has_value() ? "reply " + r->value().dump() : "rejection " + r->error().dump();
}

#if defined(_WIN32)
// Windows has no per-process switch for the roaming folder, so the tests use the real one and
// remove the identifier folder before and after each test: only in a Wine prefix of the test
// run, never in a user's own profile.
class WorkspaceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::under_wine()) GTEST_SKIP() << "would replace this user's own workspace file";
    auto roaming = toolkit::os::user_state_dir();
    ASSERT_TRUE(roaming.has_value());
    root_ = *roaming;
    fs::remove_all(folder());
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(folder(), ec);
  }
  fs::path root_;
#else
// Each test gets its own empty state folder through XDG_STATE_HOME.
class WorkspaceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_STATE_HOME");
    if (old != nullptr) saved_ = old;
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }
  test_support::TempDir state_{"qm-commands"};
  std::optional<std::string> saved_;
  fs::path root_ = state_.path();
#endif

  std::optional<toolkit::CommandResult> call(std::string name, Args args) {
    toolkit::CommandCall c{std::move(name), std::move(args), "main"};
    return quillmark::handle_command(app_, c);
  }
  std::string confirm(Args args) { return show(call("confirm_workspace", std::move(args))); }
  std::string get(Args args = json::object()) {
    return show(call("get_cached_company_id", std::move(args)));
  }

  fs::path folder() const { return root_ / "com.orrinworks.quillmark"; }
  fs::path file() const { return folder() / "workspace.json"; }

  FakeApp app_;
};

std::string rejection(const std::string& text) { return "rejection " + json(text).dump(); }

std::string invalid(const std::string& key, const std::string& detail) {
  return rejection("invalid args `" + key + "` for command `confirm_workspace`: " + detail);
}

std::string repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

const std::string kEuro = "\xe2\x82\xac";  // three bytes in UTF-8

// The record stored before every case; it carries a logo, so a case without one shows that
// nothing is carried over.
const json kSeedArgs = {{"companyId", 7}, {"displayName", "Old name"},
                        {"logoUrl", "https://old.example/logo.png"}};
const std::string kSeedFile =
    R"({"company_id":7,"display_name":"Old name","logo_url":"https://old.example/logo.png"})";

struct ConfirmCase {
  const char* name;
  Args args;
  // Success: the file's exact content afterwards. Rejection: the reply text, and the seeded
  // record must stay as it was.
  std::optional<std::string> stored;
  std::optional<std::string> rejected;
};

std::vector<ConfirmCase> confirm_cases() {
  auto stored = [](const char* name, Args args, std::string file) {
    return ConfirmCase{name, std::move(args), std::move(file), std::nullopt};
  };
  auto rejected = [](const char* name, Args args, std::string reply) {
    return ConfirmCase{name, std::move(args), std::nullopt, std::move(reply)};
  };
  const std::string n500(500, 'n');
  const std::string n501(501, 'n');
  const std::string l500 = "https://x/" + std::string(490, 'l');
  const std::string l501 = l500 + "l";
  const std::string euro167 = repeat(kEuro, 167);            // 501 bytes, 167 characters
  const std::string euro166 = repeat(kEuro, 166) + "nn";     // 500 bytes
  const std::string missing_company = invalid(
      "companyId", "command confirm_workspace missing required key companyId");
  return {
      // Stored records.
      stored("no logo: the old logo is dropped",
             json::parse(R"({"companyId":42,"displayName":"North Depot"})"),
             R"({"company_id":42,"display_name":"North Depot","logo_url":null})"),
      stored("logo null is the same as no logo",
             json::parse(R"({"companyId":42,"displayName":"North Depot","logoUrl":null})"),
             R"({"company_id":42,"display_name":"North Depot","logo_url":null})"),
      stored("empty logo stays an empty string",
             json::parse(R"({"companyId":42,"displayName":"North Depot","logoUrl":""})"),
             R"({"company_id":42,"display_name":"North Depot","logo_url":""})"),
      stored("logo taken as opaque text",
             json::parse(R"({"companyId":3,"displayName":"A","logoUrl":"not a url /\\"})"),
             R"({"company_id":3,"display_name":"A","logo_url":"not a url /\\"})"),
      stored("empty display name", json::parse(R"({"companyId":1,"displayName":""})"),
             R"({"company_id":1,"display_name":"","logo_url":null})"),
      stored("id zero", json::parse(R"({"companyId":0,"displayName":"Z"})"),
             R"({"company_id":0,"display_name":"Z","logo_url":null})"),
      stored("negative id", json::parse(R"({"companyId":-17,"displayName":"Z"})"),
             R"({"company_id":-17,"display_name":"Z","logo_url":null})"),
      stored("largest id", json::parse(R"({"companyId":9223372036854775807,"displayName":"Z"})"),
             R"({"company_id":9223372036854775807,"display_name":"Z","logo_url":null})"),
      stored("smallest id", json::parse(R"({"companyId":-9223372036854775808,"displayName":"Z"})"),
             R"({"company_id":-9223372036854775808,"display_name":"Z","logo_url":null})"),
      stored("texts taken as they come",
             json::parse(R"({"companyId":5,"displayName":"  Caf\u00e9 \"Q\"\n\u0001 ","logoUrl":" L "})"),
             "{\"company_id\":5,\"display_name\":\"  Caf\xc3\xa9 \\\"Q\\\"\\n\\u0001 \",\"logo_url\":\" L \"}"),
      stored("extra and snake-case keys are ignored",
             json::parse(R"({"companyId":8,"displayName":"E","company_id":99,"display_name":"S",)"
                         R"("logo_url":"snake","extra":[1,{"a":null}]})"),
             R"({"company_id":8,"display_name":"E","logo_url":null})"),
      stored("display name of exactly 500 bytes", json{{"companyId", 1}, {"displayName", n500}},
             R"({"company_id":1,"display_name":")" + n500 + R"(","logo_url":null})"),
      stored("500 bytes of three-byte characters",
             json{{"companyId", 1}, {"displayName", euro166}},
             R"({"company_id":1,"display_name":")" + euro166 + R"(","logo_url":null})"),
      stored("logo of exactly 500 bytes",
             json{{"companyId", 1}, {"displayName", "A"}, {"logoUrl", l500}},
             R"({"company_id":1,"display_name":"A","logo_url":")" + l500 + R"("})"),

      // Limits, tested after all three arguments were read, display name first.
      rejected("display name of 501 bytes", json{{"companyId", 1}, {"displayName", n501}},
               rejection("display_name too long")),
      rejected("167 three-byte characters are 501 bytes",
               json{{"companyId", 1}, {"displayName", euro167}}, rejection("display_name too long")),
      rejected("logo of 501 bytes", json{{"companyId", 1}, {"displayName", "A"}, {"logoUrl", l501}},
               rejection("logo_url too long")),
      rejected("both too long", json{{"companyId", 1}, {"displayName", n501}, {"logoUrl", l501}},
               rejection("display_name too long")),
      rejected("missing id wins over an overlong name", json{{"displayName", n501}},
               missing_company),
      rejected("bad logo type wins over an overlong name",
               json{{"companyId", 1}, {"displayName", n501}, {"logoUrl", 5}},
               invalid("logoUrl", "invalid type: integer `5`, expected a string")),

      // companyId.
      rejected("no arguments", json::object(), missing_company),
      rejected("only snake-case keys",
               json::parse(R"({"company_id":42,"display_name":"North Depot"})"), missing_company),
      rejected("key case matters", json::parse(R"({"CompanyId":42,"displayName":"N"})"),
               missing_company),
      rejected("arguments an array", json::parse(R"([42,"N",null])"), missing_company),
      rejected("arguments a string", json("42"), missing_company),
      rejected("arguments null", json(nullptr), missing_company),
      rejected("bytes payload", Bytes{'{', '}'},
               invalid("companyId",
                       "command confirm_workspace expected a value for key companyId but the "
                       "IPC call used a bytes payload")),
      rejected("empty bytes payload", Bytes{},
               invalid("companyId",
                       "command confirm_workspace expected a value for key companyId but the "
                       "IPC call used a bytes payload")),
      rejected("id above range",
               json::parse(R"({"companyId":9223372036854775808,"displayName":"N"})"),
               invalid("companyId", "invalid value: integer `9223372036854775808`, expected i64")),
      rejected("id largest unsigned",
               json::parse(R"({"companyId":18446744073709551615,"displayName":"N"})"),
               invalid("companyId", "invalid value: integer `18446744073709551615`, expected i64")),
      rejected("id beyond 64 bits",
               json::parse(R"({"companyId":18446744073709551616,"displayName":"N"})"),
               invalid("companyId",
                       "invalid type: floating point `18446744073709552000.0`, expected i64")),
      rejected("id below range",
               json::parse(R"({"companyId":-9223372036854775809,"displayName":"N"})"),
               invalid("companyId",
                       "invalid type: floating point `-9223372036854776000.0`, expected i64")),
      rejected("id with fraction", json::parse(R"({"companyId":12.5,"displayName":"N"})"),
               invalid("companyId", "invalid type: floating point `12.5`, expected i64")),
      rejected("id with zero fraction", json::parse(R"({"companyId":12.0,"displayName":"N"})"),
               invalid("companyId", "invalid type: floating point `12.0`, expected i64")),
      rejected("id negative zero float", json::parse(R"({"companyId":-0.0,"displayName":"N"})"),
               invalid("companyId", "invalid type: floating point `-0.0`, expected i64")),
      rejected("id tiny float", json::parse(R"({"companyId":1.5e-7,"displayName":"N"})"),
               invalid("companyId", "invalid type: floating point `0.00000015`, expected i64")),
      rejected("id with exponent", json::parse(R"({"companyId":1e3,"displayName":"N"})"),
               invalid("companyId", "invalid type: floating point `1000.0`, expected i64")),
      rejected("id as string", json::parse(R"({"companyId":"12","displayName":"N"})"),
               invalid("companyId", "invalid type: string \"12\", expected i64")),
      rejected("id as string with quote and line break",
               json::parse(R"({"companyId":"1\"2\n","displayName":"N"})"),
               invalid("companyId", "invalid type: string \"1\\\"2\\n\", expected i64")),
      rejected("id as boolean", json::parse(R"({"companyId":true,"displayName":"N"})"),
               invalid("companyId", "invalid type: boolean `true`, expected i64")),
      rejected("id null", json::parse(R"({"companyId":null,"displayName":"N"})"),
               invalid("companyId", "invalid type: null, expected i64")),
      rejected("id an object", json::parse(R"({"companyId":{"v":1},"displayName":"N"})"),
               invalid("companyId", "invalid type: map, expected i64")),
      rejected("id an array", json::parse(R"({"companyId":[1],"displayName":"N"})"),
               invalid("companyId", "invalid type: sequence, expected i64")),

      // displayName.
      rejected("display name missing", json::parse(R"({"companyId":1})"),
               invalid("displayName",
                       "command confirm_workspace missing required key displayName")),
      rejected("display name null", json::parse(R"({"companyId":1,"displayName":null})"),
               invalid("displayName", "invalid type: null, expected a string")),
      rejected("display name a number", json::parse(R"({"companyId":1,"displayName":-5})"),
               invalid("displayName", "invalid type: integer `-5`, expected a string")),
      rejected("display name a float", json::parse(R"({"companyId":1,"displayName":0.5})"),
               invalid("displayName", "invalid type: floating point `0.5`, expected a string")),
      rejected("display name an array", json::parse(R"({"companyId":1,"displayName":["N"]})"),
               invalid("displayName", "invalid type: sequence, expected a string")),

      // logoUrl.
      rejected("logo a boolean",
               json::parse(R"({"companyId":1,"displayName":"N","logoUrl":false})"),
               invalid("logoUrl", "invalid type: boolean `false`, expected a string")),
      rejected("logo an object", json::parse(R"({"companyId":1,"displayName":"N","logoUrl":{}})"),
               invalid("logoUrl", "invalid type: map, expected a string")),
  };
}

TEST_F(WorkspaceCommandsTest, ConfirmStoresOrRejectsAndKeepsTheOldRecord) {
  for (const auto& c : confirm_cases()) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(folder(), ec);
    ASSERT_EQ(confirm(kSeedArgs), "reply null");
    ASSERT_EQ(slurp(file()), kSeedFile);

    std::string outcome = confirm(c.args);
    if (c.stored) {
      EXPECT_EQ(outcome, "reply null");
      EXPECT_EQ(slurp(file()), *c.stored);
      auto stored = json::parse(*c.stored);
      EXPECT_EQ(get(), "reply " + stored["company_id"].dump());
    } else {
      EXPECT_EQ(outcome, *c.rejected);
      EXPECT_EQ(slurp(file()), kSeedFile);
      EXPECT_EQ(get(), "reply 7");
    }
  }
}

TEST_F(WorkspaceCommandsTest, GetBeforeAnyConfirmationIsNull) {
  EXPECT_EQ(get(), "reply null");
  EXPECT_FALSE(fs::exists(folder()));  // reading creates nothing
}

TEST_F(WorkspaceCommandsTest, ConfirmCreatesTheFolderThenIdReadsBack) {
  EXPECT_EQ(confirm(json::parse(R"({"companyId":42,"displayName":"North Depot"})")), "reply null");
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_EQ(slurp(file()), R"({"company_id":42,"display_name":"North Depot","logo_url":null})");
  EXPECT_EQ(get(), "reply 42");
  // Whatever get_cached_company_id is given is never looked at.
  EXPECT_EQ(get(json::parse(R"({"companyId":1})")), "reply 42");
  EXPECT_EQ(get(json(nullptr)), "reply 42");
  EXPECT_EQ(get(Bytes{1, 2, 3}), "reply 42");
}

TEST_F(WorkspaceCommandsTest, OtherNamesAreNotHandled) {
  const char* names[] = {"",
                         "Confirm_workspace",
                         "confirm_workspace ",
                         " get_cached_company_id",
                         "GET_CACHED_COMPANY_ID",
                         "confirmWorkspace",
                         "ext:confirm_workspace",
                         "window:start_drag"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(show(call(name, json::parse(R"({"companyId":1,"displayName":"N"})"))),
              "not handled");
  }
  EXPECT_EQ(show(call(std::string("confirm_workspace\0", 18),
                      json::parse(R"({"companyId":1,"displayName":"N"})"))),
            "not handled");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(WorkspaceCommandsTest, UnreadableStoredFileReadsAsNullUntilOverwritten) {
  const std::string broken[] = {
      R"({"company_id":5,"display_name":3})",
      R"({"company_id":5,"company_id":5})",
      "\xEF\xBB\xBF{\"company_id\":5}",
      R"({"company_id":5.0})",
      R"({"company_id":5,"display_na)",
      "",
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    fs::create_directories(folder());
    {
      std::ofstream out(file(), std::ios::binary | std::ios::trunc);
      out << text;
    }
    EXPECT_EQ(get(), "reply null");
    EXPECT_EQ(slurp(file()), text);  // left as it was
    EXPECT_EQ(confirm(json::parse(R"({"companyId":6,"displayName":"New"})")), "reply null");
    EXPECT_EQ(slurp(file()), R"({"company_id":6,"display_name":"New","logo_url":null})");
    EXPECT_EQ(get(), "reply 6");
  }
}

TEST_F(WorkspaceCommandsTest, StoredRecordWithoutIdReadsAsNull) {
  fs::create_directories(folder());
  std::ofstream(file(), std::ios::binary) << R"({"company_id":null,"display_name":"N"})";
  EXPECT_EQ(get(), "reply null");
}

TEST_F(WorkspaceCommandsTest, WriteFailureRejectsWithTheSystemError) {
  // The identifier folder's name is taken by a file: the folder cannot be created.
  std::ofstream(folder(), std::ios::binary) << "in the way";
#if defined(_WIN32)
  // Wine's message for ERROR_ALREADY_EXISTS is not Windows': the form and the code are checked.
  const std::string refused = confirm(json::parse(R"({"companyId":1,"displayName":"N"})"));
  EXPECT_EQ(refused, rejection(toolkit::os::OsError::from_win32(ERROR_ALREADY_EXISTS).text()));
  EXPECT_TRUE(refused.ends_with(" (os error 183)\"")) << refused;
#else
  EXPECT_EQ(confirm(json::parse(R"({"companyId":1,"displayName":"N"})")),
            rejection("File exists (os error 17)"));
#endif
  EXPECT_EQ(get(), "reply null");
  EXPECT_EQ(slurp(folder()), "in the way");
}

#if !defined(_WIN32)
TEST_F(WorkspaceCommandsTest, NoDataFolderRejectsConfirmAndGetsNull) {
  // Without XDG_STATE_HOME and HOME, and as a user the password database does not know, no
  // per-user folder can be found. Switching user needs a child process and root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an unknown user";
  uid_t unknown = 54321;
  while (::getpwuid(unknown) != nullptr) ++unknown;

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string out;
    if (::setgid(unknown) != 0 || ::setuid(unknown) != 0) {
      out = "setuid failed";
    } else {
      ::unsetenv("XDG_STATE_HOME");
      ::unsetenv("HOME");
      out = confirm(json::parse(R"({"companyId":1,"displayName":"N"})")) + "|" + get();
    }
    (void)!::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (got == "setuid failed") GTEST_SKIP() << "cannot switch user here";
  EXPECT_EQ(got, rejection("could not resolve app data directory") + "|reply null");
}
#endif

}  // namespace
