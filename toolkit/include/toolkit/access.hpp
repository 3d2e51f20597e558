// Per-call access check of page commands against a compiled-in policy.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/url.hpp"
#include "toolkit/url_pattern.hpp"

namespace toolkit {

// Where a calling document comes from: the app's own local origin, or a remote address.
struct CallerOrigin {
  bool local = false;
  std::optional<Url> remote;  // set when !local

  static CallerOrigin make_local() { return {true, std::nullopt}; }
  static CallerOrigin make_remote(Url url) { return {false, std::move(url)}; }
};

// One checked grant (or denial) of one command for one kind of origin.
struct AccessEntry {
  std::string command;
  bool local = false;                      // admits local callers
  std::optional<UrlPattern> remote;        // admits remote callers whose address matches
  std::vector<std::string> windows;        // shell-style label patterns
  std::vector<std::string> webviews;       // shell-style label patterns
};

struct AccessPolicy {
  std::vector<AccessEntry> allow;
  std::vector<AccessEntry> deny;
};

// One command of the toolkit's built-in catalogue. Every command has the permissions
// "<group>:allow-<name>" and "<group>:deny-<name>" (underscores written as hyphens); the
// commands marked `in_default` make up the permission "<group>:default".
struct BuiltinCommand {
  std::string_view group;  // "window", "opener", ...
  std::string_view name;   // "start_drag"; the command is "<group>:<name>"
  bool in_default = false;
};

// The catalogue of built-in commands (app, event, image, menu, path, resources, tray, webview,
// window and the opener), in a fixed order.
std::span<const BuiltinCommand> builtin_commands();

// Shell-style wildcard match ('*' any run, '?' one character, '[...]' a set, '\\' escapes the
// next character) of a whole label.
bool label_matches(std::string_view pattern, std::string_view label);

// "Command <name> not allowed by ACL"
std::string access_refusal_text(std::string_view command);

// The four-step check: denials first, then allowing entries by origin, then by label.
// On success, the matching allowing entries; on refusal, the refusal text.
std::expected<std::vector<const AccessEntry*>, std::string> check_command_access(
    const AccessPolicy& policy, std::string_view command, std::string_view window_label,
    std::string_view webview_label, const CallerOrigin& origin);

// Builds the policy from its declarative JSON form (see config/access-policy.json) and the
// toolkit's catalogue of built-in permissions:
//   { "permissions": [ { "identifier": "allow-x", "allow": ["x"], "deny": [] }, ... ],
//     "policies": [ { "identifier": "...", "windows": ["main"], "webviews": [], "local": true,
//                     "remote": ["https://host/*"], "permissions": ["allow-x", "window:allow-start-drag"] } ] }
// The application's own permission ids have no ':'; "<group>:<id>" names a catalogue
// permission. Each command a granted permission allows (or denies) becomes one entry per
// admitted origin kind: one for local pages when "local" is true, one per remote pattern.
// Unknown permission ids, unknown keys, and unsupported patterns are errors.
std::expected<AccessPolicy, std::string> load_access_policy(std::string_view policy_json);

}  // namespace toolkit
