// The page side of the web-message bridge, run in a JavaScript engine of the system (node):
// two documents of the same origin one after the other, each with its own instance of the
// bridge script, and the host's replies reaching whichever document is shown at the time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"
#include "toolkit/bridge.hpp"

namespace {

using json = nlohmann::json;

// Makes two documents A and B (B loaded after A, on the same channel); each calls "echo";
// A's reply, as the host answers A's call (id and document token from the call), arrives
// while B is shown, then B's own reply. Prints what each call settled with.
constexpr const char* kHarness = R"JS(
const vm = require('vm');
const script = require('fs').readFileSync(process.argv[2], 'utf8');
function load() {
  const listeners = [];
  const posted = [];
  const channel = {
    postMessage(message) { posted.push(JSON.parse(JSON.stringify(message))); },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); }
  };
  const page = { chrome: { webview: channel }, crypto: require('crypto').webcrypto };
  page.window = page;
  vm.createContext(page);
  vm.runInContext(script, page);
  return { page, posted, deliver(reply) { for (const l of listeners) l({ data: reply }); } };
}
function answer(call, body) {
  return { kind: 'toolkit-bridge-reply', id: call.id, doc: call.doc, ok: true, body: JSON.stringify(body) };
}
const settled = { a: 'pending', b: 'pending' };
const a = load();
a.page.__T__.invoke('echo', { from: 'a' }).then((v) => { settled.a = v; }, (e) => { settled.a = 'rejected'; });
const b = load();  // the window moved on to B before A's reply came
b.page.__T__.invoke('echo', { from: 'b' }).then((v) => { settled.b = v; }, (e) => { settled.b = 'rejected'; });
b.deliver(answer(a.posted[0], 'reply for a'));
setTimeout(() => {
  const afterA = settled.b;
  b.deliver(answer(b.posted[0], 'reply for b'));
  setTimeout(() => {
    process.stdout.write(JSON.stringify({ b_after_a_reply: afterA, b: settled.b, a: settled.a,
                                          ids: [a.posted[0].id, b.posted[0].id],
                                          same_doc: a.posted[0].doc === b.posted[0].doc }));
  }, 0);
}, 0);
)JS";

TEST(WebMessageBridgeDocuments, AReplyForAnotherDocumentIsDropped) {
#if defined(_WIN32)
  GTEST_SKIP() << "runs the page's script in node, on the build machine";
#else
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no node to run the page's script";
  test_support::TempDir dir("bridge-doc");
  const auto script = dir.path() / "bridge.js";
  const auto harness = dir.path() / "harness.js";
  std::ofstream(script) << toolkit::bridge_init_script_web_message("__T__");
  std::ofstream(harness) << kHarness;
  const std::string command = "node '" + harness.string() + "' '" + script.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  ASSERT_EQ(pclose(out), 0) << text;
  const json seen = json::parse(text, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << text;
  // ids start over in every document: only the token tells the two calls apart
  EXPECT_EQ(seen["ids"], json::array({1, 1}));
  EXPECT_EQ(seen["same_doc"], false);
  EXPECT_EQ(seen["b_after_a_reply"], "pending");
  EXPECT_EQ(seen["b"], "reply for b");
  EXPECT_EQ(seen["a"], "pending");  // A is gone; its reply went to B, which dropped it
#endif
}

// A call from an iframe's document, in both worlds the runtime's reference leaves open: the
// frame's document has window.chrome.webview (its messages reach the host on the frame's own
// channel, and the host refuses a foreign frame's call there), or it has none at its creation.
// Either way the call settles, never left pending.
constexpr const char* kFrameHarness = R"JS(
const vm = require('vm');
const script = require('fs').readFileSync(process.argv[2], 'utf8');
function frame(withChannel) {
  const listeners = [];
  const posted = [];
  const page = { crypto: require('crypto').webcrypto, top: {} };
  if (withChannel) {
    page.chrome = { webview: {
      postMessage(message) { posted.push(JSON.parse(JSON.stringify(message))); },
      addEventListener(type, listener) { if (type === 'message') listeners.push(listener); } } };
  }
  page.window = page;
  vm.createContext(page);
  vm.runInContext(script, page);
  return { page, posted, deliver(reply) { for (const l of listeners) l({ data: reply }); } };
}
const settled = { with_channel: 'pending', without_channel: 'pending' };
const on = (key) => [(v) => { settled[key] = { ok: true, value: v }; }, (e) => { settled[key] = { ok: false, error: e }; }];
const a = frame(true);
a.page.__T__.invoke('confirm_workspace', { companyId: 1 }).then(...on('with_channel'));
const call = a.posted[0];
a.deliver({ kind: 'toolkit-bridge-reply', id: call.id, doc: call.doc, ok: false,
            body: JSON.stringify('Command confirm_workspace not allowed by ACL') });
const b = frame(false);
b.page.__T__.invoke('confirm_workspace', { companyId: 1 }).then(...on('without_channel'));
setTimeout(() => process.stdout.write(JSON.stringify(settled)), 0);
)JS";

#if !defined(_WIN32)
std::string run_in_node(const char* harness_text, const char* name) {
  test_support::TempDir dir(name);
  const auto script = dir.path() / "bridge.js";
  const auto harness = dir.path() / "harness.js";
  std::ofstream(script) << toolkit::bridge_init_script_web_message("__T__");
  std::ofstream(harness) << harness_text;
  const std::string command = "node '" + harness.string() + "' '" + script.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return {};
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  if (pclose(out) != 0) return "exit: " + text;
  return text;
}
#endif

TEST(WebMessageBridgeDocuments, AFramesCallSettlesWithOrWithoutTheRuntimesChannel) {
#if defined(_WIN32)
  GTEST_SKIP() << "runs the page's script in node, on the build machine";
#else
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no node to run the page's script";
  const std::string text = run_in_node(kFrameHarness, "bridge-frame");
  const json seen = json::parse(text, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << text;
  EXPECT_EQ(seen["with_channel"], (json{{"ok", false}, {"error", "Command confirm_workspace not allowed by ACL"}}));
  EXPECT_EQ(seen["without_channel"], (json{{"ok", false}, {"error", "no transport for IPC calls"}}));
#endif
}

}  // namespace
