#include "workspace_cache.hpp"

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "quillmark/config.hpp"
#include "toolkit/os.hpp"
#include "toolkit/utf8.hpp"

namespace quillmark {

namespace {

constexpr std::string_view kFileName = "workspace.json";
constexpr std::string_view kCompanyIdKey = "company_id";
constexpr std::string_view kDisplayNameKey = "display_name";
constexpr std::string_view kLogoUrlKey = "logo_url";

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// Reads the file's JSON through nlohmann's SAX interface, which shows what a DOM would hide:
// repeated keys, and whether a number was written as an integer or with a fraction or exponent.
// Returning false from any callback stops the parse and makes the file unreadable.
class CacheReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  WorkspaceCache result;

  bool null() { return scalar(Kind::null); }
  bool boolean(bool /*value*/) { return scalar(Kind::other); }
  bool number_integer(number_integer_t value) {
    if (depth_ != 1) return depth_ > 1;
    Field f = next_field();
    if (f == Field::invalid) return false;
    if (f == Field::none) return true;
    if (f != Field::company_id) return false;
    result.company_id = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    if (depth_ != 1) return depth_ > 1;
    Field f = next_field();
    if (f == Field::invalid) return false;
    if (f == Field::none) return true;
    if (f != Field::company_id) return false;
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    result.company_id = static_cast<std::int64_t>(value);
    return true;
  }
  bool number_float(number_float_t /*value*/, const string_t& /*literal*/) {
    return scalar(Kind::other);
  }
  bool string(string_t& value) {
    if (depth_ != 1) return depth_ > 1;
    Field f = next_field();
    if (f == Field::invalid) return false;
    if (f == Field::none) return true;
    if (f == Field::display_name) {
      result.display_name = std::move(value);
      return true;
    }
    if (f == Field::logo_url) {
      result.logo_url = std::move(value);
      return true;
    }
    return false;
  }
  bool binary(binary_t& /*value*/) { return false; }  // never produced by JSON text

  bool start_object(std::size_t /*elements*/) { return open(Form::object); }
  bool start_array(std::size_t /*elements*/) { return open(Form::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (depth_ != 1) return true;  // inside a skipped value
    current_ = Field::none;
    if (name == kCompanyIdKey) {
      current_ = Field::company_id;
    } else if (name == kDisplayNameKey) {
      current_ = Field::display_name;
    } else if (name == kLogoUrlKey) {
      current_ = Field::logo_url;
    } else {
      return true;
    }
    bool& seen = seen_[static_cast<std::size_t>(current_)];
    if (seen) return false;  // a repeated key
    seen = true;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

 private:
  enum class Form { none, object, array };
  enum class Kind { null, other };
  // Which field the next value at the top container's level fills.
  enum class Field : std::size_t { company_id = 0, display_name = 1, logo_url = 2, none, invalid };

  // The field of the value that starts now at depth 1 (object member or array element).
  Field next_field() {
    if (form_ == Form::object) {
      Field f = current_;
      current_ = Field::none;
      return f;
    }
    if (index_ >= 3) return Field::invalid;
    return static_cast<Field>(index_++);
  }

  bool scalar(Kind kind) {
    if (depth_ != 1) return depth_ > 1;  // a bare top-level scalar is unreadable
    Field f = next_field();
    if (f == Field::invalid) return false;
    if (f == Field::none) return true;
    return kind == Kind::null;  // null leaves the field absent; anything else is a breach
  }

  bool open(Form form) {
    if (depth_ == 0) {
      form_ = form;
    } else if (depth_ == 1) {
      // Only the value of an unknown key may be a container.
      if (next_field() != Field::none) return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (depth_ == 1 && form_ == Form::array && index_ != 3) return false;
    --depth_;
    return true;
  }

  Form form_ = Form::none;
  std::size_t depth_ = 0;
  std::size_t index_ = 0;
  Field current_ = Field::none;
  bool seen_[3] = {false, false, false};
};

}  // namespace

std::optional<std::filesystem::path> workspace_cache_path() {
  auto base = toolkit::os::user_state_dir();
  if (!base) return std::nullopt;
  return *base / std::filesystem::path(config::kIdentifier) / std::filesystem::path(kFileName);
}

std::optional<std::string> format_workspace_cache(const WorkspaceCache& cache) {
  if ((cache.display_name && !toolkit::is_valid_utf8(*cache.display_name)) ||
      (cache.logo_url && !toolkit::is_valid_utf8(*cache.logo_url))) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(48 + (cache.display_name ? cache.display_name->size() : 0) +
              (cache.logo_url ? cache.logo_url->size() : 0));
  out += '{';
  append_json_string(out, kCompanyIdKey);
  out += ':';
  out += cache.company_id ? std::to_string(*cache.company_id) : std::string("null");
  out += ',';
  append_json_string(out, kDisplayNameKey);
  out += ':';
  append_optional_text(out, cache.display_name);
  out += ',';
  append_json_string(out, kLogoUrlKey);
  out += ':';
  append_optional_text(out, cache.logo_url);
  out += '}';
  return out;
}

std::optional<WorkspaceCache> parse_workspace_cache(std::string_view text) {
  // The parser below would quietly skip a byte-order mark; the file must not carry one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!toolkit::is_valid_utf8(text)) return std::nullopt;
  // The parser also takes a NUL byte for the end of its input, which would let anything after
  // one through. JSON text never holds a raw NUL (inside strings it must be escaped).
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    CacheReader reader;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // strict: nothing but JSON whitespace may follow the value; comments are not allowed.
    if (!nlohmann::json::sax_parse(begin, end, &reader, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
    return std::move(reader.result);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<WorkspaceCache> read_workspace_cache(const std::filesystem::path& path) {
  try {
    auto text = toolkit::os::read_file(path, kMaxWorkspaceFileBytes);
    if (!text) return std::nullopt;
    return parse_workspace_cache(*text);
  } catch (...) {
    return std::nullopt;
  }
}

std::expected<void, std::string> write_workspace_cache(const std::filesystem::path& path,
                                                       const WorkspaceCache& cache) {
  std::filesystem::path dir = path.parent_path();
  if (!dir.empty()) {
    if (auto made = toolkit::os::create_dir_all(dir); !made) {
      return std::unexpected(made.error().text());
    }
  }
  auto text = format_workspace_cache(cache);
  if (!text) return std::unexpected(std::string("workspace record is not valid UTF-8"));
  if (auto written = toolkit::os::replace_file(path, *text); !written) {
    return std::unexpected(written.error().text());
  }
  return {};
}

}  // namespace quillmark
