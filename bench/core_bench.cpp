// Hot paths of the client that run per navigation or per page call: URL parsing, the link
// rule, the access check, the whole bridge round trip of a command, and the cache file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "external_links.hpp"
#include "quillmark/config.hpp"
#include "toolkit/access.hpp"
#include "toolkit/app.hpp"
#include "toolkit/bridge.hpp"
#include "toolkit/url.hpp"
#include "workspace_cache.hpp"
#include "workspace_commands.hpp"

namespace {

const std::vector<std::string> kAddresses = {
    "https://app.quillmark.example/desktop/start",
    "https://APP.Quillmark.example:8443/a/./b/../c?q=1&r=%zz#frag",
    "https://user:pw@other.example.org/path/with%20spaces/and/more/segments?x=y",
    "mailto:someone@example.org?subject=hello",
    "http://[::ffff:192.168.0.1]:8080/",
    "https://xn--nxasmq6b.example/ünïcödé/pfad",
};

std::string policy_text() {
  return std::string(reinterpret_cast<const char*>(quillmark_access_policy_json),
                     quillmark_access_policy_json_size);
}

class NoWindows : public toolkit::AppHandle {
 public:
  std::expected<void, std::string> create_window(toolkit::WindowConfig) override { return {}; }
  toolkit::WebWindow* find_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

void BM_UrlParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& address : kAddresses) benchmark::DoNotOptimize(toolkit::Url::parse(address));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kAddresses.size()));
}
BENCHMARK(BM_UrlParse);

void BM_LinkRule(benchmark::State& state) {
  std::vector<toolkit::Url> urls;
  for (const auto& address : kAddresses) urls.push_back(*toolkit::Url::parse(address));
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(quillmark::is_service_url(url));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_LinkRule);

void BM_AccessCheck(benchmark::State& state) {
  const auto policy = toolkit::load_access_policy(policy_text());
  if (!policy) {
    state.SkipWithError(policy.error().c_str());
    return;
  }
  const auto origin = toolkit::CallerOrigin::make_remote(
      *toolkit::Url::parse(std::string(quillmark::config::kServiceOrigin) + "/"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        toolkit::check_command_access(*policy, "get_cached_company_id", "main", "main", origin));
  }
}
BENCHMARK(BM_AccessCheck);

// A whole page call as the transport hands it over: decode, check, dispatch, file read, encode.
void BM_BridgeGetCachedCompanyId(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "quillmark-bench-state";
  std::filesystem::create_directories(dir);
  setenv("XDG_STATE_HOME", dir.c_str(), 1);
  const auto path = quillmark::workspace_cache_path();
  (void)quillmark::write_workspace_cache(*path, {42, "North Depot", std::nullopt});

  const auto policy = toolkit::load_access_policy(policy_text());
  if (!policy) {
    state.SkipWithError(policy.error().c_str());
    return;
  }
  toolkit::CommandHandler handler = quillmark::handle_command;
  toolkit::BridgeContext ctx;
  ctx.policy = &*policy;
  ctx.local_scheme = std::string(quillmark::config::kLocalScheme);
  ctx.handler = &handler;
  toolkit::IpcRequest request{"POST", "/get_cached_company_id", std::string(quillmark::config::kServiceOrigin),
                              "application/json", "{}", "main", "main", {}};
  NoWindows app;
  for (auto _ : state) benchmark::DoNotOptimize(toolkit::handle_ipc_request(app, ctx, request));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BridgeGetCachedCompanyId);

void BM_CacheFormatParse(benchmark::State& state) {
  const quillmark::WorkspaceCache cache{9223372036854775807, "Nörth \"Depot\"\n", "https://cdn.example/logo.png"};
  for (auto _ : state) {
    auto text = quillmark::format_workspace_cache(cache);
    benchmark::DoNotOptimize(quillmark::parse_workspace_cache(*text));
  }
}
BENCHMARK(BM_CacheFormatParse);

}  // namespace

BENCHMARK_MAIN();
