/*
 * Decides which addresses the main window may load and hands the others to an opener. The service
 * host is parsed once from kServiceOrigin and cached; service_scope builds on it, and
 * is_service_url tests against that scope. Both hooks share one rule: a service address is
 * allowed, anything else is refused, and only http, https, mailto and tel addresses reach the
 * opener. open_with reports a failed hand-off as one line.
 */
#include "external_links.hpp"

#include <array>

#include "quillmark/config.hpp"

namespace quillmark {

namespace {

// Compared byte for byte in may_leave_client, so case matters.
constexpr std::array<std::string_view, 4> kLeavingSchemes = {"http", "https", "mailto", "tel"};

// Refuses the address in the client and hands it on when its scheme may leave.
bool refuse_and_hand_off(const toolkit::Url& url, const Opener& open) {
  // Returns false whether or not the address was handed on; an empty opener is skipped.
  if (may_leave_client(url.scheme()) && open) open(url.href());
  return false;
}

}  // namespace

const std::optional<std::string>& service_host() {
  // Computed on first call only; a parse failure or a hostless origin is cached as nothing.
  static const std::optional<std::string> host = []() -> std::optional<std::string> {
    auto origin = toolkit::Url::parse(config::kServiceOrigin);
    if (!origin || !origin->has_host()) return std::nullopt;
    return origin->hostname();
  }();
  return host;
}

const toolkit::NavigationScope& service_scope() {
  static const toolkit::NavigationScope scope = [] {
    toolkit::NavigationScope out;
    // Without a host the scope stays empty, so is_service_url rejects every address.
    if (const auto& host = service_host()) out.sites.push_back({"https", *host});
    return out;
  }();
  return scope;
}

bool is_service_url(const toolkit::Url& url) { return service_scope().contains(url); }

bool may_leave_client(std::string_view scheme) {
  for (std::string_view s : kLeavingSchemes) {
    if (scheme == s) return true;
  }
  return false;
}

std::string open_failure_line(const toolkit::os::OsError& error) {
  return "Quillmark: failed to open external URL in default browser: " + error.text() + "\n";
}

void open_with(std::string_view url, const DefaultHandler& handler, std::FILE* err) {
  auto opened = handler(url);
  if (opened) return;
  // One write, so the line is not interleaved with other output.
  const std::string line = open_failure_line(opened.error());
  std::fwrite(line.data(), 1, line.size(), err);
  // Flushed at once so the line is not left waiting in the stream's buffer.
  std::fflush(err);
}

bool handle_navigation(const toolkit::Url& url, const Opener& open) {
  if (is_service_url(url)) return true;
  return refuse_and_hand_off(url, open);
}

bool handle_new_window(const toolkit::Url& url, const toolkit::NewWindowFeatures& /*features*/,
                       const Opener& open) {
  if (is_service_url(url)) return true;
  return refuse_and_hand_off(url, open);
}

}  // namespace quillmark
