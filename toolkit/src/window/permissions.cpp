#include "window/permissions.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "toolkit/url.hpp"

namespace toolkit {

namespace {

struct KindRow {
  PermissionKind kind;
  std::string_view key;
  std::string_view wants;  // what the prompt says the page wants to do
  bool holds_page;         // the asking page stands still until the answer
};

// The engine reads the clipboard for a page while that page's process waits for the answer;
// the other questions leave the page running.
constexpr std::array<KindRow, 6> kKinds = {{
    {PermissionKind::Notifications, "notifications", "show notifications", false},
    {PermissionKind::ClipboardRead, "clipboard-read", "see text and images copied to the clipboard", true},
    {PermissionKind::Geolocation, "geolocation", "know your location", false},
    {PermissionKind::Camera, "camera", "use your camera", false},
    {PermissionKind::Microphone, "microphone", "use your microphone", false},
    {PermissionKind::ScreenCapture, "screen-capture", "share your screen", false},
}};

const KindRow& row_of(PermissionKind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row;
  }
  return kKinds.front();
}

bool listed(const std::vector<std::string>& origins, std::string_view origin) {
  return std::ranges::find(origins, origin) != origins.end();
}

bool covers(std::span<const PermissionKind> outer, std::span<const PermissionKind> inner) {
  return std::ranges::all_of(inner, [&](PermissionKind k) { return std::ranges::find(outer, k) != outer.end(); });
}

}  // namespace

std::vector<PermissionKind> permission_kinds(std::span<const PermissionKind> kinds) {
  std::vector<PermissionKind> out;
  for (const KindRow& row : kKinds) {
    if (std::ranges::find(kinds, row.kind) != kinds.end()) out.push_back(row.kind);
  }
  return out;
}

std::string_view permission_key(PermissionKind kind) { return row_of(kind).key; }

bool permission_holds_page(std::span<const PermissionKind> kinds) {
  return std::ranges::any_of(kinds, [](PermissionKind kind) { return row_of(kind).holds_page; });
}

std::string permission_prompt_text(std::string_view origin, std::span<const PermissionKind> kinds) {
  auto url = Url::parse(origin);
  const std::vector<PermissionKind> sorted = permission_kinds(kinds);
  if (!url || url->hostname().empty() || sorted.empty()) return {};
  std::string text = url->hostname() + " wants to ";
  const bool camera_and_microphone = covers(sorted, std::array{PermissionKind::Camera, PermissionKind::Microphone});
  std::vector<std::string> parts;
  for (PermissionKind kind : sorted) {
    if (camera_and_microphone && kind == PermissionKind::Microphone) continue;
    parts.emplace_back(camera_and_microphone && kind == PermissionKind::Camera ? "use your camera and microphone"
                                                                               : row_of(kind).wants);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

PermissionAnswer PermissionChoices::answer(std::string_view origin, std::span<const PermissionKind> asked) const {
  if (asked.empty()) return PermissionAnswer::Deny;
  bool all_allowed = true;
  for (PermissionKind kind : asked) {
    const auto it = kinds.find(kind);
    if (it == kinds.end()) {
      all_allowed = false;
      continue;
    }
    if (listed(it->second.blocked, origin)) return PermissionAnswer::Deny;
    if (!listed(it->second.allowed, origin)) all_allowed = false;
  }
  return all_allowed ? PermissionAnswer::Allow : PermissionAnswer::Ask;
}

void PermissionChoices::choose(std::string_view origin, std::span<const PermissionKind> asked, bool allow) {
  for (PermissionKind kind : asked) kinds[kind].choose(origin, allow);
}

std::string PermissionChoices::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [kind, choices] : kinds) {
    out[std::string(permission_key(kind))] = nlohmann::json::parse(choices.to_json());
  }
  return out.dump();
}

PermissionChoices PermissionChoices::from_json(std::string_view text) {
  PermissionChoices out;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return out;
  for (const KindRow& row : kKinds) {
    const auto it = json.find(std::string(row.key));
    if (it == json.end() || !it->is_object()) continue;
    out.kinds[row.kind] = NotificationChoices::from_json(it->dump());
  }
  return out;
}

bool PermissionQueue::add(Request request) {
  waiting_.push_back(std::move(request));
  return waiting_.size() == 1;
}

std::vector<std::uint64_t> PermissionQueue::answered() {
  std::vector<std::uint64_t> ids;
  if (waiting_.empty()) return ids;
  const Request first = std::move(waiting_.front());
  waiting_.pop_front();
  ids.push_back(first.id);
  std::erase_if(waiting_, [&](const Request& r) {
    if (r.origin != first.origin || !covers(first.kinds, r.kinds)) return false;
    ids.push_back(r.id);
    return true;
  });
  return ids;
}

bool PermissionQueue::page_waits() const {
  return std::ranges::any_of(waiting_, [](const Request& r) { return permission_holds_page(r.kinds); });
}

std::vector<std::uint64_t> PermissionQueue::clear() {
  std::vector<std::uint64_t> ids;
  for (const Request& r : waiting_) ids.push_back(r.id);
  waiting_.clear();
  return ids;
}

}  // namespace toolkit
