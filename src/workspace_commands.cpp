#include "workspace_commands.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "workspace_cache.hpp"

namespace quillmark {

namespace {

using nlohmann::json;

constexpr std::string_view kConfirmWorkspace = "confirm_workspace";
constexpr std::string_view kGetCachedCompanyId = "get_cached_company_id";

constexpr std::string_view kCompanyIdArg = "companyId";
constexpr std::string_view kDisplayNameArg = "displayName";
constexpr std::string_view kLogoUrlArg = "logoUrl";

// Longest display name and logo address, in bytes of UTF-8.
constexpr std::size_t kMaxTextBytes = 500;

constexpr std::string_view kDisplayNameTooLong = "display_name too long";
constexpr std::string_view kLogoUrlTooLong = "logo_url too long";
constexpr std::string_view kNoDataDir = "could not resolve app data directory";

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return text;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " expected a value for key ";
  text += key;
  text += " but the IPC call used a bytes payload";
  return text;
}

// A float the way the mismatch texts show it: the shortest digits that read back as the same
// number, laid out without exponent and always with a fractional part (1e3 -> "1000.0").
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::to_string(value);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // -d.ddde+XX
  std::string text;
  if (sci.front() == '-') {
    text += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // Position of the decimal point counted from the first digit.
  long point = static_cast<long>(exponent) + 1;
  auto count = static_cast<long>(digits.size());
  if (point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else if (point >= count) {
    text += digits;
    text.append(static_cast<std::size_t>(point - count), '0');
    text += ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

// A string quoted with its control characters escaped, as it appears in a mismatch text.
std::string debug_quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0x0F];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// What a value is, for "invalid type: <what>, expected ...".
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "unit value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// Reading the arguments: a present value, nothing for a missing key, or the detail of a
// failure.
struct Args {
  const toolkit::CommandCall& call;
  std::string_view command;

  // The value under `key`; nothing when missing or when the arguments are not an object.
  std::expected<const json*, std::string> find(std::string_view key) const {
    if (std::holds_alternative<std::vector<std::uint8_t>>(call.args)) {
      return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
    }
    const json& args = std::get<json>(call.args);
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    if (it == args.end()) return nullptr;
    return &*it;
  }

  std::expected<std::int64_t, std::string> i64(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::unexpected(found.error());
    const json* value = *found;
    if (value == nullptr) return std::unexpected(invalid_args(key, command, missing_key(command, key)));
    if (value->is_number_integer() && !value->is_number_unsigned()) {
      return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
      auto n = value->get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(n);
      }
      return std::unexpected(invalid_args(
          key, command, "invalid value: integer `" + std::to_string(n) + "`, expected i64"));
    }
    return std::unexpected(invalid_args(key, command, invalid_type(*value, "i64")));
  }

  std::expected<std::string, std::string> text(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::unexpected(found.error());
    const json* value = *found;
    if (value == nullptr) return std::unexpected(invalid_args(key, command, missing_key(command, key)));
    if (!value->is_string()) {
      return std::unexpected(invalid_args(key, command, invalid_type(*value, "a string")));
    }
    return value->get<std::string>();
  }

  // Missing and null both give an absent text.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::unexpected(found.error());
    const json* value = *found;
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) {
      return std::unexpected(invalid_args(key, command, invalid_type(*value, "a string")));
    }
    return std::optional<std::string>(value->get<std::string>());
  }
};

toolkit::CommandResult reject(std::string text) { return std::unexpected(json(std::move(text))); }

toolkit::CommandResult confirm_workspace(const toolkit::CommandCall& call) {
  Args args{call, kConfirmWorkspace};
  auto company_id = args.i64(kCompanyIdArg);
  if (!company_id) return reject(std::move(company_id).error());
  auto display_name = args.text(kDisplayNameArg);
  if (!display_name) return reject(std::move(display_name).error());
  auto logo_url = args.optional_text(kLogoUrlArg);
  if (!logo_url) return reject(std::move(logo_url).error());

  if (display_name->size() > kMaxTextBytes) return reject(std::string(kDisplayNameTooLong));
  if (*logo_url && (*logo_url)->size() > kMaxTextBytes) return reject(std::string(kLogoUrlTooLong));

  auto path = workspace_cache_path();
  if (!path) return reject(std::string(kNoDataDir));

  WorkspaceCache cache{*company_id, std::move(*display_name), std::move(*logo_url)};
  if (auto written = write_workspace_cache(*path, cache); !written) {
    return reject(std::move(written).error());
  }
  return json(nullptr);
}

toolkit::CommandResult get_cached_company_id() {
  auto path = workspace_cache_path();
  if (!path) return json(nullptr);
  auto cache = read_workspace_cache(*path);
  if (!cache || !cache->company_id) return json(nullptr);
  return json(*cache->company_id);
}

}  // namespace

std::optional<toolkit::CommandResult> handle_command(toolkit::AppHandle& /*app*/,
                                                     const toolkit::CommandCall& call) {
  if (call.command == kConfirmWorkspace) {
    try {
      return confirm_workspace(call);
    } catch (const std::exception& e) {
      return reject(e.what());
    } catch (...) {
      return reject("unexpected failure");
    }
  }
  if (call.command == kGetCachedCompanyId) {
    // The arguments are never looked at; every failure reads as nothing cached.
    try {
      return get_cached_company_id();
    } catch (...) {
      return toolkit::CommandResult(json(nullptr));
    }
  }
  return std::nullopt;
}

}  // namespace quillmark
