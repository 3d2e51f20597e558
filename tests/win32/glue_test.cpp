// The Win32 backend in the test's own process, against the stand-in runtime: the toolkit is
// built and run as a client would, with hooks and a command handler of the test's own, so each
// case sees exactly which hook the glue asked, with what, and what the glue told the runtime.
//
// The stand-in is found as an installed runtime: the test registers the build's stand-in
// folder per user (the layout the finder expects). Events are played by the stand-in's
// StandinPlay on the UI thread, from a timer the setup hook starts; the stand-in's call log
// (a file per test) shows what the glue did in answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/app.hpp"
#include "toolkit/window.hpp"
#include "win32/win32.internal.hpp"

namespace {

using nlohmann::json;

constexpr char kService[] = "https://service.test";
constexpr wchar_t kClientKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring widen(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A path of the build (a Linux path when cross-built and run under Wine: its Z: drive).
std::wstring build_path(std::string_view path) {
  std::wstring out = widen(path);
  if (out.starts_with(L"/")) out = L"Z:" + out;
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// One line of the stand-in's log: the name and the arguments as JSON values.
struct LogLine {
  std::string name;
  json args = json::array();
};

std::vector<LogLine> read_log(const std::wstring& path) {
  std::vector<LogLine> lines;
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::string text;
  while (std::getline(in, text)) {
    LogLine line;
    const auto space = text.find(' ');
    line.name = text.substr(0, space);
    if (space != std::string::npos) {
      // The arguments are JSON values separated by single blanks: parse them as an array.
      std::string rest = text.substr(space + 1);
      std::string array = "[";
      bool in_string = false;
      bool escaped = false;
      for (char c : rest) {
        if (in_string) {
          if (escaped) {
            escaped = false;
          } else if (c == '\\') {
            escaped = true;
          } else if (c == '"') {
            in_string = false;
          }
          array += c;
          continue;
        }
        if (c == '"') in_string = true;
        array += c == ' ' ? ',' : c;
      }
      line.args = json::parse(array + "]", nullptr, false);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The whole run of one client: its hooks' calls and the stand-in's log.
struct ClientRun {
  std::vector<std::string> navigations;  // addresses the navigation hook was asked about
  std::vector<std::string> new_windows;  // addresses the new-window hook was asked about
  std::vector<std::string> commands;     // command names the handler received
  std::vector<LogLine> log;
  int exit_code = -1;
  std::string error;

  std::vector<LogLine> named(std::string_view name) const {
    std::vector<LogLine> out;
    for (const LogLine& l : log) {
      if (l.name == name) out.push_back(l);
    }
    return out;
  }
};

// What one test plays once the start page has loaded, on the UI thread; `play` plays one event.
using Script = std::function<void(const std::function<void(json)>& play)>;

class GlueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring location = build_path(QUILLMARK_STANDIN_RUNTIME_DIR);
    RegSetKeyValueW(HKEY_CURRENT_USER, kClientKey, L"pv", REG_SZ, QUILLMARK_STANDIN_VERSION_W,
                    static_cast<DWORD>((wcslen(QUILLMARK_STANDIN_VERSION_W) + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_CURRENT_USER, kClientKey, L"location", REG_SZ, location.c_str(),
                    static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  }

  // Runs a client whose hooks answer by `allow` and which plays `script`, then each of `later`
  // half a second after the one before (deferred work, a popup's web view, is done by then).
  ClientRun run_client(const std::function<bool(const std::string&)>& allow, const Script& script,
                       std::vector<Script> later = {}) {
    later_ = std::move(later);
    ClientRun run;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    log_path_ = std::wstring(temp) + L"qlmk-glue-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++runs_) + L".log";
    DeleteFileW(log_path_.c_str());
    SetEnvironmentVariableW(L"QLMK_STANDIN_LOG", log_path_.c_str());

    toolkit::AccessPolicy policy;
    toolkit::AccessEntry entry;
    entry.command = "echo";
    entry.remote = toolkit::UrlPattern::parse(std::string(kService) + "/*").value();
    entry.windows = {"main"};
    policy.allow.push_back(std::move(entry));

    toolkit::Context context;
    context.info = {"GlueTest", {1, 0, 0}, "", "", "glue-test"};
    context.identifier = "com.example.glue-test";
    context.global_script_api = true;
    context.global_api_name = "__GLUE__";
    context.local_scheme = "glue";
    context.ipc_scheme = "glue-ipc";
    context.policy = std::move(policy);

    toolkit::Builder builder;
    builder
        .commands([&run](toolkit::AppHandle&, const toolkit::CommandCall& call)
                      -> std::optional<toolkit::CommandResult> {
          run.commands.push_back(call.command);
          if (call.command != "echo") return std::nullopt;
          return toolkit::CommandResult(std::get<json>(call.args));
        })
        .setup([&](toolkit::AppHandle& app) -> std::expected<void, std::string> {
          app_ = &app;
          auto url = toolkit::Url::parse(std::string(kService) + "/start");
          auto built = toolkit::WindowBuilder(app, "main", *url)
                           .title("Glue")
                           .inner_size(800, 600)
                           .on_navigation([&run, allow](const toolkit::Url& u) {
                             run.navigations.push_back(u.href());
                             return allow(u.href());
                           })
                           .on_new_window([&run, allow](const toolkit::Url& u, const toolkit::NewWindowFeatures&) {
                             run.new_windows.push_back(u.href());
                             return allow(u.href());
                           })
                           .build();
          if (!built) return built;
          // Scripts the client asks for before the window's web view exists.
          for (const std::string& early : early_scripts_) {
            if (toolkit::WebWindow* main = app.find_window("main")) (void)main->eval(early);
          }
          script_ = &script;
          SetTimer(nullptr, 0, 20, &GlueTest::tick);
          return {};
        });
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
      run.error = app.error();
      return run;
    }
    current_ = this;
    ticks_ = 0;
    run.exit_code = app->run();
    current_ = nullptr;
    run.log = read_log(log_path_);
    DeleteFileW(log_path_.c_str());
    return run;
  }

 private:
  // Waits for the start page, then plays the script and ends the loop.
  static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
    GlueTest* self = current_;
    if (!self || !self->script_) return;
    bool loaded = false;
    for (const LogLine& l : read_log(self->log_path_)) loaded = loaded || l.name == "standin:document";
    if (!loaded && ++self->ticks_ < kMaxTicks) return;
    KillTimer(nullptr, timer);
    if (!loaded) {
      ADD_FAILURE() << "the start page did not load within " << kMaxTicks * 20 / 1000 << " s";
      if (self->app_) self->app_->exit(1);
      return;
    }
    auto* play_fn = reinterpret_cast<int (*)(const char*)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"EmbeddedBrowserWebView.dll"), "StandinPlay")));
    const Script* script = std::exchange(self->script_, nullptr);
    self->play_ = [play_fn](json event) {
      ASSERT_NE(play_fn, nullptr);
      ASSERT_EQ(play_fn(event.dump().c_str()), 0) << event.dump();
    };
    (*script)(self->play_);
    // Deferred work the events started (a popup's controller) finishes before the next part
    // is played, or the loop ends.
    SetTimer(nullptr, 0, 500, &GlueTest::next_part);
  }

  static void CALLBACK next_part(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    GlueTest* self = current_;
    if (!self || !self->app_) return;
    if (self->later_.empty()) {
      self->app_->exit(0);
      return;
    }
    const Script part = std::move(self->later_.front());
    self->later_.erase(self->later_.begin());
    part(self->play_);
    SetTimer(nullptr, 0, 500, &GlueTest::next_part);
  }

  static constexpr int kMaxTicks = 3000;  // of 20 ms: a minute
  static inline GlueTest* current_ = nullptr;
  int ticks_ = 0;
  static inline int runs_ = 0;
  std::wstring log_path_;
  const Script* script_ = nullptr;
  std::vector<Script> later_;
  std::function<void(json)> play_;

 protected:
  toolkit::AppHandle* app_ = nullptr;
  std::vector<std::string> early_scripts_;
  // The stand-in's log as far as it is written (for a part that must find a view's number).
  std::vector<LogLine> log_so_far() const { return read_log(log_path_); }
};

bool cancelled(const std::vector<LogLine>& lines, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    if (lines[i].name == "ICoreWebView2NavigationStartingEventArgs::put_Cancel" && lines[i].args == json::array({1}))
      return true;
  }
  return false;
}

TEST_F(GlueTest, NavigationsAskTheHookOnlyForTheTopDocumentAndOtherSchemes) {
  struct Case {
    const char* event;
    const char* uri;
    bool asks_hook;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {"navigation", "https://service.test/next", true, false},
      {"navigation", "https://elsewhere.test/page", true, true},
      {"redirect", "https://elsewhere.test/redirected", true, true},
      {"frame_navigation", "https://elsewhere.test/frame", false, false},
      {"frame_navigation", "file:///C:/windows/win.ini", true, true},
      {"navigation", "https://[bad", false, true},
  };
  ClientRun run = run_client([](const std::string& uri) { return uri.starts_with(kService); },
                       [&](const auto& play) {
                         for (const Case& c : cases) play({{"event", c.event}, {"uri", c.uri}});
                       });
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 0);
  // Each played event starts with the stand-in's note of it; what follows is the glue's answer.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < run.log.size(); ++i) {
    const LogLine& l = run.log[i];
    if (l.name == "standin:event" &&
        (l.args[0] == "NavigationStarting" || l.args[0] == "FrameNavigationStarting")) {
      starts.push_back(i);
    }
  }
  // the first is the start address
  ASSERT_EQ(starts.size(), cases.size() + 1);
  starts.push_back(run.log.size());
  std::vector<std::string> expected_asked = {std::string(kService) + "/start"};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].uri);
    EXPECT_EQ(cancelled(run.log, starts[k + 1], starts[k + 2]), cases[k].cancelled);
    if (cases[k].asks_hook) expected_asked.push_back(cases[k].uri);
  }
  EXPECT_EQ(run.navigations, expected_asked);
}

TEST_F(GlueTest, NewWindowAllowedGetsAPopupDeniedIsHandled) {
  ClientRun run = run_client([](const std::string& uri) { return uri.starts_with(kService); },
                       [](const auto& play) {
                         play({{"event", "new_window"}, {"uri", "https://service.test/popup"}});
                         play({{"event", "new_window"}, {"uri", "https://elsewhere.test/popup"}});
                       });
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.new_windows,
            (std::vector<std::string>{"https://service.test/popup", "https://elsewhere.test/popup"}));
  const auto into = run.named("standin:new-window-into");
  ASSERT_EQ(into.size(), 1u);
  EXPECT_EQ(into[0].args[1], "https://service.test/popup");
  const auto handled = run.named("standin:new-window-handled");
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].args[0], "https://elsewhere.test/popup");
  EXPECT_TRUE(run.named("standin:new-window-default").empty());
}

TEST_F(GlueTest, WebMessagesAreCheckedByTheirSourceAndAnswered) {
  auto call = [](int id, const char* command) {
    return json{{"kind", "toolkit-bridge-call"}, {"id", id}, {"path", std::string("/") + command},
                {"type", "application/json"}, {"body", R"({"n":1})"}};
  };
  ClientRun run = run_client([](const std::string&) { return true; }, [&](const auto& play) {
    play({{"event", "web_message"}, {"source", "https://service.test/page"}, {"json", call(1, "echo")}});
    play({{"event", "web_message"}, {"source", "https://service.test/page"}, {"json", {{"kind", "other"}}}});
    // the window moves to another site (this test's hook allows every address)
    play({{"event", "navigation"}, {"uri", "https://elsewhere.test/page"}});
    play({{"event", "web_message"}, {"source", "https://elsewhere.test/page"}, {"json", call(2, "echo")}});
  });
  ASSERT_EQ(run.error, "");
  // only the call from the service reached the handler
  EXPECT_EQ(run.commands, std::vector<std::string>{"echo"});
  const auto replies = run.named("ICoreWebView2::PostWebMessageAsJson");
  ASSERT_EQ(replies.size(), 2u);  // none for a message that is not the bridge's
  const json first = json::parse(replies[0].args[0].get<std::string>());
  const json second = json::parse(replies[1].args[0].get<std::string>());
  EXPECT_EQ(first["id"], 1);
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(json::parse(first["body"].get<std::string>()), json::parse(R"({"n":1})"));
  EXPECT_EQ(second["id"], 2);
  EXPECT_EQ(second["ok"], false);
  EXPECT_EQ(json::parse(second["body"].get<std::string>()), "Command echo not allowed by ACL");
}

// The number of the newest web view the stand-in made (its controller note).
int newest_view(const std::vector<LogLine>& log) {
  int view = -1;
  for (const LogLine& l : log) {
    if (l.name == "standin:controller") view = l.args[0].get<int>();
  }
  return view;
}

// Each ProcessFailed the stand-in played, in order: the view, the kind, and what the glue
// loaded in answer ("reload", or the address it navigated to; "" for nothing).
struct Answer {
  int view;
  int kind;
  std::string loaded;
  bool operator==(const Answer&) const = default;
};

std::vector<Answer> answers_to_failures(const std::vector<LogLine>& log) {
  std::vector<Answer> out;
  for (const LogLine& l : log) {
    if (l.name == "standin:event" && l.args[0] == "ProcessFailed") {
      out.push_back({l.args[1].get<int>(), l.args[2].get<int>(), ""});
    } else if (!out.empty() && l.name == "ICoreWebView2::Reload") {
      out.back().loaded += "reload";
    } else if (!out.empty() && l.name == "ICoreWebView2::Navigate") {
      out.back().loaded += l.args[0].get<std::string>();
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "{view " << a.view << ", kind " << a.kind << ", loaded '" << a.loaded << "'}";
}

// Only the loss of the top document's renderer costs the page; the runtime's other reports
// leave it, and a busy page is noted unresponsive until it answers. A popup recovers by the
// same bounded steps, from the address it opened.
TEST_F(GlueTest, ProcessFailuresAreAnsweredByTheirKind) {
  auto main_window = [this] { return static_cast<toolkit::win32::Win32WebWindow*>(app_->find_window("main")); };
  auto failed = [](int kind) { return json{{"event", "process_failed"}, {"kind", kind}}; };
  std::vector<bool> unresponsive;
  int main_view = -1;
  int popup_view = -1;
  ClientRun run = run_client(
      [](const std::string& uri) { return uri.starts_with(kService); },
      [&](const auto& play) {
        main_view = newest_view(log_so_far());
        // a third party's frame, utility, sandbox helper, GPU, plug-in, unknown processes
        for (int kind : {3, 4, 5, 6, 7, 8, 9}) play(failed(kind));
        unresponsive.push_back(main_window()->page_unresponsive());
        // a busy page, reported again and again
        for (int i = 0; i < 3; ++i) play(failed(2));
        unresponsive.push_back(main_window()->page_unresponsive());
        // it answers: a message of its own
        play({{"event", "web_message"}, {"source", "https://service.test/start"}, {"json", {{"kind", "other"}}}});
        unresponsive.push_back(main_window()->page_unresponsive());
        // the page's renderer is lost three times in a row
        for (int i = 0; i < 3; ++i) play(failed(1));
        play({{"event", "new_window"}, {"uri", "https://service.test/popup?x=1"}});
      },
      {[&](const auto& play) {
        popup_view = newest_view(log_so_far());
        for (int i = 0; i < 3; ++i) play({{"event", "process_failed"}, {"kind", 1}, {"view", popup_view}});
      }});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_NE(popup_view, main_view);
  EXPECT_EQ(unresponsive, (std::vector<bool>{false, true, false}));
  std::vector<Answer> expected;
  for (int kind : {3, 4, 5, 6, 7, 8, 9, 2, 2, 2}) expected.push_back({main_view, kind, ""});
  expected.push_back({main_view, 1, "reload"});
  expected.push_back({main_view, 1, "https://service.test/start"});
  expected.push_back({main_view, 1, ""});
  expected.push_back({popup_view, 1, "reload"});
  expected.push_back({popup_view, 1, "https://service.test/popup?x=1"});
  expected.push_back({popup_view, 1, ""});
  EXPECT_EQ(answers_to_failures(run.log), expected);
}

// The runtime adds document-created scripts asynchronously: the start address is loaded only
// after it has completed every one of them, so the first document has them all.
TEST_F(GlueTest, TheStartAddressWaitsForEveryDocumentScript) {
  ClientRun run = run_client([](const std::string&) { return true; }, [](const auto&) {});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 0);
  std::size_t adds = 0;
  std::size_t added = 0;
  std::size_t navigate = run.log.size();
  std::size_t last_added = 0;
  for (std::size_t i = 0; i < run.log.size(); ++i) {
    const LogLine& l = run.log[i];
    if (l.name == "ICoreWebView2::AddScriptToExecuteOnDocumentCreated") ++adds;
    if (l.name == "standin:script-added") {
      ++added;
      last_added = i;
    }
    if (l.name == "ICoreWebView2::Navigate" && navigate == run.log.size()) navigate = i;
  }
  EXPECT_GE(adds, 2u);  // the bridge and the key report at least
  EXPECT_EQ(added, adds);
  ASSERT_LT(navigate, run.log.size());
  EXPECT_LT(last_added, navigate);
  const auto documents = run.named("standin:document");
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(documents[0].args[2], adds);
}

// A script the client asks for before the web view exists runs in the start page, the first
// document of the service, not in the web view's initial blank document that the start page
// replaces. The stand-in runs ExecuteScript where the reference says: in the current document,
// or during a navigation in its new document once that starts loading.
TEST_F(GlueTest, AScriptQueuedBeforeTheViewRunsInTheStartPage) {
  early_scripts_ = {"window.__early = 1;", "window.__early += 1;"};
  ClientRun run = run_client([](const std::string&) { return true; }, [](const auto&) {});
  early_scripts_.clear();
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::pair<std::string, std::string>> ran;
  for (const LogLine& l : run.named("standin:script-ran")) {
    ran.emplace_back(l.args[1].get<std::string>(), l.args[2].get<std::string>());
  }
  const std::string start = std::string(kService) + "/start";
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, std::string>>{{start, "window.__early = 1;"},
                                                                   {start, "window.__early += 1;"}}));
  EXPECT_TRUE(run.named("standin:script-lost").empty());
}

TEST_F(GlueTest, AScriptTheRuntimeCannotAddEndsStartUpWithoutLoading) {
  SetEnvironmentVariableW(L"QLMK_STANDIN_FAIL_SCRIPT", L"2");
  ClientRun run = run_client([](const std::string&) { return true; }, [](const auto&) {});
  SetEnvironmentVariableW(L"QLMK_STANDIN_FAIL_SCRIPT", nullptr);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.named("ICoreWebView2::Navigate").empty());
  EXPECT_TRUE(run.named("standin:document").empty());
}

}  // namespace
