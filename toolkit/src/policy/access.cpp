// The access check of page commands and the loading of the declarative policy.
#include "toolkit/access.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace toolkit {

namespace {

// The toolkit's built-in commands, by group. Queries that only read state are in each group's
// default set; commands that change windows, open things or reach outside the page are not.
constexpr std::array kBuiltinCommands = {
    BuiltinCommand{"app", "info", true},
    BuiltinCommand{"app", "hide", false},

    BuiltinCommand{"event", "listen", true},
    BuiltinCommand{"event", "unlisten", true},
    BuiltinCommand{"event", "emit", true},

    BuiltinCommand{"image", "decode", true},

    BuiltinCommand{"menu", "create", true},
    BuiltinCommand{"menu", "popup", true},
    BuiltinCommand{"menu", "install", false},

    BuiltinCommand{"path", "resolve", true},
    BuiltinCommand{"path", "known_folder", true},

    BuiltinCommand{"resources", "release", true},

    BuiltinCommand{"tray", "create", true},
    BuiltinCommand{"tray", "set_icon", true},

    BuiltinCommand{"webview", "list", true},
    BuiltinCommand{"webview", "create", false},
    BuiltinCommand{"webview", "print", false},
    BuiltinCommand{"webview", "set_zoom", false},

    BuiltinCommand{"window", "list", true},
    BuiltinCommand{"window", "inner_size", true},
    BuiltinCommand{"window", "is_visible", true},
    BuiltinCommand{"window", "create", false},
    BuiltinCommand{"window", "set_title", false},
    BuiltinCommand{"window", "minimize", false},
    BuiltinCommand{"window", "maximize", false},
    BuiltinCommand{"window", "hide", false},
    BuiltinCommand{"window", "close", false},
    BuiltinCommand{"window", "start_drag", false},

    BuiltinCommand{"opener", "open_url", true},
    BuiltinCommand{"opener", "reveal_item", true},
    BuiltinCommand{"opener", "open_path", false},
};

// A permission resolved to the commands it allows and denies.
struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

std::string hyphenated(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '_', '-');
  return out;
}

std::string full_name(const BuiltinCommand& c) { return std::string(c.group) + ":" + std::string(c.name); }

// The catalogue's permissions, keyed by identifier.
std::map<std::string, Permission, std::less<>> catalogue_permissions() {
  std::map<std::string, Permission, std::less<>> out;
  for (const BuiltinCommand& c : kBuiltinCommands) {
    const std::string group(c.group);
    out[group + ":allow-" + hyphenated(c.name)].allow.push_back(full_name(c));
    out[group + ":deny-" + hyphenated(c.name)].deny.push_back(full_name(c));
    Permission& defaults = out[group + ":default"];
    if (c.in_default) defaults.allow.push_back(full_name(c));
  }
  return out;
}

// Decodes one UTF-8 code point (lenient: a stray byte stands for itself).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      cp = b0;
      break;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out += next_code_point(s, i);
  return out;
}

// Matches a bracket set starting at p[i] == '['. On a well-formed set, stores whether `c` is
// in it and the index after ']' and returns true; returns false when there is no closing ']'.
bool match_set(const std::u32string& p, std::size_t i, char32_t c, bool& in_set, std::size_t& after) {
  std::size_t k = i + 1;
  bool negate = false;
  if (k < p.size() && (p[k] == U'!' || p[k] == U'^')) {
    negate = true;
    ++k;
  }
  bool found = false;
  bool first = true;
  while (k < p.size() && (first || p[k] != U']')) {
    first = false;
    char32_t lo = p[k];
    if (lo == U'\\' && k + 1 < p.size()) lo = p[++k];
    ++k;
    char32_t hi = lo;
    if (k + 1 < p.size() && p[k] == U'-' && p[k + 1] != U']') {
      hi = p[k + 1];
      if (hi == U'\\' && k + 2 < p.size()) hi = p[++k + 1];
      k += 2;
    }
    if (lo <= c && c <= hi) found = true;
  }
  if (k >= p.size()) return false;
  in_set = found != negate;
  after = k + 1;
  return true;
}

bool glob(const std::u32string& p, std::size_t pi, const std::u32string& s, std::size_t si,
          std::vector<signed char>& memo) {
  const std::size_t key = pi * (s.size() + 1) + si;
  if (memo[key] >= 0) return memo[key] != 0;
  bool ok = false;
  if (pi == p.size()) {
    ok = si == s.size();
  } else if (p[pi] == U'*') {
    for (std::size_t end = si; end <= s.size() && !ok; ++end) ok = glob(p, pi + 1, s, end, memo);
  } else if (p[pi] == U'?') {
    ok = si < s.size() && glob(p, pi + 1, s, si + 1, memo);
  } else if (p[pi] == U'[' && si < s.size()) {
    bool in_set = false;
    std::size_t after = 0;
    if (match_set(p, pi, s[si], in_set, after)) {
      ok = in_set && glob(p, after, s, si + 1, memo);
    } else {
      ok = s[si] == U'[' && glob(p, pi + 1, s, si + 1, memo);  // no closing ']': a plain '['
    }
  } else {
    std::size_t pn = pi;
    if (p[pn] == U'\\' && pn + 1 < p.size()) ++pn;
    ok = si < s.size() && s[si] == p[pn] && glob(p, pn + 1, s, si + 1, memo);
  }
  memo[key] = ok ? 1 : 0;
  return ok;
}

bool admits_origin(const AccessEntry& e, const CallerOrigin& origin) {
  if (origin.local) return e.local;
  return e.remote && origin.remote && e.remote->test(*origin.remote);
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](const std::string& p) { return label_matches(p, label); });
}

// --- policy JSON -----------------------------------------------------------------------------

using json = nlohmann::json;

std::expected<void, std::string> check_keys(const json& obj, std::string_view what, std::set<std::string_view> known) {
  if (!obj.is_object()) return std::unexpected(std::string(what) + " must be an object");
  for (const auto& [key, value] : obj.items()) {
    if (!known.contains(key)) return std::unexpected(std::string(what) + " has unknown key '" + key + "'");
  }
  return {};
}

std::expected<std::vector<std::string>, std::string> string_list(const json& obj, const char* key,
                                                                 std::string_view what) {
  std::vector<std::string> out;
  const auto it = obj.find(key);
  if (it == obj.end()) return out;
  if (!it->is_array()) return std::unexpected(std::string(what) + ": '" + key + "' must be an array of strings");
  for (const json& v : *it) {
    if (!v.is_string()) return std::unexpected(std::string(what) + ": '" + key + "' must be an array of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::expected<std::string, std::string> identifier_of(const json& obj, std::string_view what) {
  const auto it = obj.find("identifier");
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string(what) + " needs a non-empty string 'identifier'");
  }
  return it->get<std::string>();
}

std::expected<AccessPolicy, std::string> load(std::string_view text) {
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected("access policy is not valid JSON");
  if (auto ok = check_keys(doc, "access policy", {"permissions", "policies"}); !ok) return std::unexpected(ok.error());

  // The application's own permissions.
  std::map<std::string, Permission, std::less<>> own;
  if (const auto it = doc.find("permissions"); it != doc.end()) {
    if (!it->is_array()) return std::unexpected("'permissions' must be an array");
    for (const json& p : *it) {
      if (auto ok = check_keys(p, "permission", {"identifier", "allow", "deny"}); !ok) return std::unexpected(ok.error());
      auto id = identifier_of(p, "permission");
      if (!id) return std::unexpected(id.error());
      if (id->find(':') != std::string::npos) {
        return std::unexpected("permission '" + *id + "': ':' is reserved for built-in permissions");
      }
      const std::string what = "permission '" + *id + "'";
      auto allow = string_list(p, "allow", what);
      if (!allow) return std::unexpected(allow.error());
      auto deny = string_list(p, "deny", what);
      if (!deny) return std::unexpected(deny.error());
      if (!own.emplace(*id, Permission{std::move(*allow), std::move(*deny)}).second) {
        return std::unexpected("permission '" + *id + "' is defined twice");
      }
    }
  }
  const auto catalogue = catalogue_permissions();

  AccessPolicy policy;
  const auto policies = doc.find("policies");
  if (policies == doc.end() || !policies->is_array()) return std::unexpected("'policies' must be an array");
  for (const json& p : *policies) {
    if (auto ok = check_keys(p, "policy", {"identifier", "windows", "webviews", "local", "remote", "permissions"});
        !ok) {
      return std::unexpected(ok.error());
    }
    auto id = identifier_of(p, "policy");
    if (!id) return std::unexpected(id.error());
    const std::string what = "policy '" + *id + "'";
    auto windows = string_list(p, "windows", what);
    if (!windows) return std::unexpected(windows.error());
    auto webviews = string_list(p, "webviews", what);
    if (!webviews) return std::unexpected(webviews.error());
    auto remote_sources = string_list(p, "remote", what);
    if (!remote_sources) return std::unexpected(remote_sources.error());
    auto permission_ids = string_list(p, "permissions", what);
    if (!permission_ids) return std::unexpected(permission_ids.error());
    bool local = false;
    if (const auto it = p.find("local"); it != p.end()) {
      if (!it->is_boolean()) return std::unexpected(what + ": 'local' must be true or false");
      local = it->get<bool>();
    }
    if (windows->empty() && webviews->empty()) return std::unexpected(what + " names no window and no web view");
    if (!local && remote_sources->empty()) return std::unexpected(what + " admits no origin");

    std::vector<UrlPattern> remote;
    for (const std::string& source : *remote_sources) {
      auto pattern = UrlPattern::parse(source);
      if (!pattern) return std::unexpected(what + ": " + pattern.error());
      remote.push_back(std::move(*pattern));
    }

    const auto add_entries = [&](std::vector<AccessEntry>& into, const std::string& command) {
      const auto make = [&] {
        AccessEntry e;
        e.command = command;
        e.windows = *windows;
        e.webviews = *webviews;
        return e;
      };
      if (local) {
        AccessEntry e = make();
        e.local = true;
        into.push_back(std::move(e));
      }
      for (const UrlPattern& pattern : remote) {
        AccessEntry e = make();
        e.remote = pattern;
        into.push_back(std::move(e));
      }
    };

    for (const std::string& pid : *permission_ids) {
      const auto& table = pid.find(':') == std::string::npos ? own : catalogue;
      const auto found = table.find(pid);
      if (found == table.end()) return std::unexpected(what + ": unknown permission '" + pid + "'");
      for (const std::string& command : found->second.allow) add_entries(policy.allow, command);
      for (const std::string& command : found->second.deny) add_entries(policy.deny, command);
    }
  }
  return policy;
}

}  // namespace

std::span<const BuiltinCommand> builtin_commands() { return kBuiltinCommands; }

bool label_matches(std::string_view pattern, std::string_view label) {
  const std::u32string p = code_points(pattern);
  const std::u32string s = code_points(label);
  std::vector<signed char> memo((p.size() + 1) * (s.size() + 1), -1);
  return glob(p, 0, s, 0, memo);
}

std::string access_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::expected<std::vector<const AccessEntry*>, std::string> check_command_access(
    const AccessPolicy& policy, std::string_view command, std::string_view window_label,
    std::string_view webview_label, const CallerOrigin& origin) {
  // 1. A denial that admits the caller's origin wins over every grant.
  for (const AccessEntry& e : policy.deny) {
    if (e.command == command && admits_origin(e, origin)) return std::unexpected(access_refusal_text(command));
  }
  // 2. and 3. Grants for this command whose origin admits the caller and whose web-view or
  // window label patterns match the caller's labels.
  std::vector<const AccessEntry*> matching;
  for (const AccessEntry& e : policy.allow) {
    if (e.command != command || !admits_origin(e, origin)) continue;
    if (any_label_matches(e.webviews, webview_label) || any_label_matches(e.windows, window_label)) {
      matching.push_back(&e);
    }
  }
  // 4. Nothing left: refused.
  if (matching.empty()) return std::unexpected(access_refusal_text(command));
  return matching;
}

std::expected<AccessPolicy, std::string> load_access_policy(std::string_view policy_json) {
  try {
    return load(policy_json);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("access policy: ") + e.what());
  } catch (...) {
    return std::unexpected("access policy: unexpected failure");
  }
}

}  // namespace toolkit
