// URL patterns in the constructor-string syntax of the URL Pattern Standard.
//
// A pattern string such as "https://app.example.com/*" is split into its eight components
// (protocol, username, password, hostname, port, pathname, search, hash) by the standard's
// constructor-string parser; each component is then parsed into a list of parts (fixed text,
// `:name` segment wildcards, `*` full wildcards, `{...}` groups, each optionally with a `?`,
// `*` or `+` modifier) whose fixed text is canonicalised the way a parsed URL spells it.
// Matching compares each part list with the URL's canonical component.
//
// Regular-expression groups "(...)" are not supported; they are refused at parse time so that
// a pattern never matches more than its author meant. Matching is always case-sensitive (the
// standard's ignore-case option is not offered).
#include "toolkit/url_pattern.hpp"

#include "text/ascii.hpp"

#include "toolkit/utf8.hpp"
#include "url/url_pattern_parts.hpp"

#include "text/unicode_id.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

namespace url_pattern_parts {

namespace {

// ---------------------------------------------------------------------------------------------
// Small text helpers

// Decodes one UTF-8 code point at `i`; on success advances `i`. Rejects ill-formed input.
bool decode_utf8_at(std::string_view s, std::size_t& i, char32_t& cp) {
  const Utf8Decoded d = decode_utf8(s, i);
  if (!d.valid) return false;
  cp = d.code_point;
  i += d.length;
  return true;
}

// The percent-encode sets of the URL Standard, for one byte of UTF-8.
enum class EncodeSet { C0Control, Fragment, Query, Path, Userinfo };

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;  // C0 controls and everything above '~'
  const auto has = [b](std::string_view chars) { return chars.find(static_cast<char>(b)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return has(" \"<>`");
    case EncodeSet::Query:
      return has(" \"#<>");
    case EncodeSet::Path:
      return has(" \"#<>?^`{}");
    case EncodeSet::Userinfo:
      return has(" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

std::string percent_encode(std::string_view s, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type = TokenType::End;
  std::size_t index = 0;  // byte offset of the token in the input
  std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp == U'$' || cp == U'_') return true;
  if (first) return unicode::is_id_start(cp);
  if (cp == 0x200C || cp == 0x200D) return true;
  return unicode::is_id_continue(cp);
}

std::expected<std::vector<Token>, std::string> tokenize(std::string_view input, TokenizePolicy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  std::string error;

  const auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back(Token{type, index, std::string(input.substr(value_pos, value_len))});
    index = next;
  };
  // A tokenizing error: fatal in strict mode, an invalid-char token in lenient mode.
  const auto fail = [&](std::size_t next, std::size_t value_pos, std::string what) -> bool {
    if (policy == TokenizePolicy::Strict) {
      error = std::move(what);
      return false;
    }
    add(TokenType::InvalidChar, next, value_pos, next - value_pos);
    return true;
  };

  while (index < input.size()) {
    std::size_t next = index;
    char32_t cp = 0;
    if (!decode_utf8_at(input, next, cp)) return std::unexpected("pattern is not valid UTF-8");

    if (cp == U'*') {
      add(TokenType::Asterisk, next, index, next - index);
    } else if (cp == U'+' || cp == U'?') {
      add(TokenType::OtherModifier, next, index, next - index);
    } else if (cp == U'\\') {
      if (next == input.size()) {
        if (!fail(next, index, "pattern ends with an unfinished escape")) return std::unexpected(error);
        continue;
      }
      const std::size_t escaped = next;
      char32_t ignored = 0;
      if (!decode_utf8_at(input, next, ignored)) return std::unexpected("pattern is not valid UTF-8");
      add(TokenType::EscapedChar, next, escaped, next - escaped);
    } else if (cp == U'{') {
      add(TokenType::Open, next, index, next - index);
    } else if (cp == U'}') {
      add(TokenType::Close, next, index, next - index);
    } else if (cp == U':') {
      const std::size_t name_start = next;
      std::size_t pos = name_start;
      while (pos < input.size()) {
        std::size_t after = pos;
        char32_t c = 0;
        if (!decode_utf8_at(input, after, c)) return std::unexpected("pattern is not valid UTF-8");
        if (!is_valid_name_code_point(c, pos == name_start)) break;
        pos = after;
      }
      if (pos <= name_start) {
        if (!fail(name_start, index, "':' is not followed by a group name")) return std::unexpected(error);
        continue;
      }
      add(TokenType::Name, pos, name_start, pos - name_start);
    } else if (cp == U'(') {
      // Scanned as the standard does so that the constructor-string split stays right; the
      // pattern parser refuses the resulting token.
      int depth = 1;
      const std::size_t start = next;
      std::size_t pos = start;
      bool bad = false;
      while (pos < input.size()) {
        std::size_t after = pos;
        char32_t c = 0;
        if (!decode_utf8_at(input, after, c)) return std::unexpected("pattern is not valid UTF-8");
        if (c > 0x7F || (pos == start && c == U'?')) {
          bad = true;
          break;
        }
        if (c == U'\\') {
          if (after == input.size()) {
            bad = true;
            break;
          }
          char32_t e = 0;
          if (!decode_utf8_at(input, after, e) || e > 0x7F) {
            bad = true;
            break;
          }
          pos = after;
          continue;
        }
        if (c == U')') {
          if (--depth == 0) {
            pos = after;
            break;
          }
        } else if (c == U'(') {
          ++depth;
          if (after == input.size() || input[after] != '?') {
            bad = true;
            break;
          }
        }
        pos = after;
      }
      if (bad || depth != 0 || pos - start <= 1) {
        if (!fail(start, index, "malformed regular-expression group")) return std::unexpected(error);
        continue;
      }
      add(TokenType::Regexp, pos, start, pos - start - 1);
    } else {
      add(TokenType::Char, next, index, next - index);
    }
  }
  tokens.push_back(Token{TokenType::End, input.size(), {}});
  return tokens;
}

// ---------------------------------------------------------------------------------------------
// Components and their parts

enum Component : std::size_t { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };
constexpr std::size_t kComponentCount = 8;
constexpr std::array<std::string_view, kComponentCount> kComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

// How one component's fixed text is canonicalised.
using Encoder = std::function<std::expected<std::string, std::string>(std::string_view text, bool whole)>;

std::expected<std::string, std::string> encode_protocol(std::string_view text, bool) {
  if (text.empty()) return std::string();
  auto url = Url::parse(std::string(text) + "://dummy.invalid/");
  if (!url || url->scheme() != ascii::lower(text)) return std::unexpected("invalid protocol '" + std::string(text) + "'");
  return url->scheme();
}

std::expected<std::string, std::string> encode_userinfo(std::string_view text, bool) {
  return percent_encode(text, EncodeSet::Userinfo);
}

// Hostname text goes through the URL parser under the pattern's scheme (`https` when the
// scheme is not one fixed text), so that case, internationalised names and numeric addresses
// are spelled as a parsed URL spells them; a non-special scheme keeps an opaque host as it is.
// A piece of a special hostname that sits next to a wildcard is not a host on its own
// (".example.com"); plain ASCII pieces are only lower-cased, since that is all the parser
// would do to them inside a whole name.
std::expected<std::string, std::string> encode_hostname(std::string_view text, bool whole, const std::string& scheme) {
  if (text.empty()) return std::string();
  const auto invalid = [&] { return std::unexpected("invalid hostname '" + std::string(text) + "'"); };
  if (text.find_first_of("/?#\\:@[]") != std::string_view::npos) return invalid();
  const bool special = scheme == "https";
  if (special && !whole) {
    bool plain = true;
    for (char c : text) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
      plain = plain && ok;
    }
    if (plain) return ascii::lower(text);
  }
  auto url = Url::parse(scheme + "://" + std::string(text) + "/");
  if (!url || !url->username().empty() || !url->password().empty() || !url->port().empty() ||
      url->pathname() != "/") {
    return invalid();
  }
  return url->hostname();
}

std::expected<std::string, std::string> encode_ipv6_hostname(std::string_view text, bool) {
  std::string out;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return std::unexpected("invalid IPv6 hostname '" + std::string(text) + "'");
    out += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::expected<std::string, std::string> encode_port(std::string_view text, bool) {
  if (text.empty()) return std::string();
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid port '" + std::string(text) + "'");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::unexpected("port out of range '" + std::string(text) + "'");
  }
  return std::to_string(value);
}

std::expected<std::string, std::string> encode_path(std::string_view text, bool) {
  return percent_encode(text, EncodeSet::Path);
}
std::expected<std::string, std::string> encode_opaque_path(std::string_view text, bool) {
  return percent_encode(text, EncodeSet::C0Control);
}
std::expected<std::string, std::string> encode_search(std::string_view text, bool) {
  return percent_encode(text, EncodeSet::Query);
}
std::expected<std::string, std::string> encode_hash(std::string_view text, bool) {
  return percent_encode(text, EncodeSet::Fragment);
}

std::string describe(const Token& t) {
  switch (t.type) {
    case TokenType::Open:
      return "nested '{' groups are not allowed";
    case TokenType::Close:
      return "unexpected '}'";
    case TokenType::Regexp:
      return "regular-expression groups are not supported";
    case TokenType::OtherModifier:
    case TokenType::Asterisk:
      return "modifier '" + t.value + "' does not follow a group";
    case TokenType::End:
      return "unclosed '{' group";
    default:
      return "unexpected '" + t.value + "'";
  }
}

// Parses one component's pattern string into parts and canonicalises their fixed text.
std::expected<CompiledComponent, std::string> compile_component(std::string_view input, ComponentOptions options,
                                                                const Encoder& encode) {
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return std::unexpected(tokens.error());
  const std::vector<Token>& list = *tokens;

  CompiledComponent out;
  out.delimiter = options.delimiter;
  std::string pending;
  std::set<std::string> names;
  int next_numeric_name = 0;
  std::size_t i = 0;

  const auto try_consume = [&](TokenType type) -> const Token* {
    if (list[i].type != type) return nullptr;
    return &list[i++];
  };
  const auto try_consume_modifier = [&]() -> Modifier {
    if (list[i].type == TokenType::OtherModifier) {
      return list[i++].value == "?" ? Modifier::Optional : Modifier::OneOrMore;
    }
    if (list[i].type == TokenType::Asterisk) {
      ++i;
      return Modifier::ZeroOrMore;
    }
    return Modifier::None;
  };
  const auto consume_text = [&] {
    std::string text;
    for (;;) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) return text;
      text += t->value;
    }
  };
  const auto flush_pending = [&] {
    if (pending.empty()) return;
    Part part;
    part.value = std::move(pending);
    out.parts.push_back(std::move(part));
    pending.clear();
  };
  // A group, a named segment or a wildcard, with its modifier.
  const auto add_part = [&](std::string prefix, const Token* name, const Token* wildcard, std::string suffix,
                            Modifier modifier) -> std::expected<void, std::string> {
    if (!name && !wildcard && modifier == Modifier::None) {
      pending += prefix;  // "{text}" is plain text
      return {};
    }
    flush_pending();
    Part part;
    part.modifier = modifier;
    if (!name && !wildcard) {
      if (prefix.empty()) return {};
      part.value = std::move(prefix);  // "{text}?": optional or repeated text
      out.parts.push_back(std::move(part));
      return {};
    }
    part.type = wildcard ? PartType::FullWildcard : PartType::SegmentWildcard;
    part.prefix = std::move(prefix);
    part.suffix = std::move(suffix);
    part.name = name ? name->value : std::to_string(next_numeric_name++);
    if (!names.insert(part.name).second) return std::unexpected("duplicate group name '" + part.name + "'");
    out.parts.push_back(std::move(part));
    return {};
  };

  while (list[i].type != TokenType::End) {
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    if (list[i].type == TokenType::Regexp) return std::unexpected(describe(list[i]));
    const Token* wildcard = name_token ? nullptr : try_consume(TokenType::Asterisk);
    if (name_token || wildcard) {
      std::string prefix = char_token ? char_token->value : std::string();
      if (!prefix.empty() && (options.prefix == 0 || prefix != std::string(1, options.prefix))) {
        pending += prefix;
        prefix.clear();
      }
      flush_pending();
      const Modifier modifier = try_consume_modifier();
      if (auto added = add_part(std::move(prefix), name_token, wildcard, {}, modifier); !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed) {
      pending += fixed->value;
      continue;
    }
    if (try_consume(TokenType::Open)) {
      std::string prefix = consume_text();
      const Token* name = try_consume(TokenType::Name);
      if (list[i].type == TokenType::Regexp) return std::unexpected(describe(list[i]));
      const Token* group_wildcard = name ? nullptr : try_consume(TokenType::Asterisk);
      std::string suffix = consume_text();
      if (!try_consume(TokenType::Close)) return std::unexpected(describe(list[i]));
      const Modifier modifier = try_consume_modifier();
      if (auto added = add_part(std::move(prefix), name, group_wildcard, std::move(suffix), modifier); !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    flush_pending();
    return std::unexpected(describe(list[i]));
  }
  flush_pending();

  // Canonicalise fixed text as the URL parser spells it. A component that is one piece of
  // fixed text is canonicalised whole.
  const bool whole =
      out.parts.size() == 1 && out.parts[0].type == PartType::FixedText && out.parts[0].modifier == Modifier::None;
  for (Part& part : out.parts) {
    for (std::string* text : {&part.value, &part.prefix, &part.suffix}) {
      auto encoded = encode(*text, whole);
      if (!encoded) return std::unexpected(encoded.error());
      *text = std::move(*encoded);
    }
  }
  // Text that canonicalises to nothing leaves no part behind.
  std::erase_if(out.parts, [](const Part& p) { return p.type == PartType::FixedText && p.value.empty(); });
  return out;
}

// ---------------------------------------------------------------------------------------------
// Matching

// Matches a whole component string against its parts, by dynamic programming from the end
// of the string: row p holds, for every position, whether parts p.. can match the rest of the
// string from there. Every part, with or without a modifier, fills its row in linear time, so
// no pattern can make a match slow. The rows accept exactly what the standard's generated
// regular expression accepts (laziness only changes which groups capture, never whether the
// string matches).
class Matcher {
 public:
  Matcher(const CompiledComponent& c, std::string_view s) : c_(c), s_(s), n_(s.size()) {
    next_delimiter_.assign(n_ + 1, n_);
    for (std::size_t q = n_; q-- > 0;) {
      next_delimiter_[q] = (c.delimiter != 0 && s_[q] == c.delimiter) ? q : next_delimiter_[q + 1];
    }
  }

  bool run() {
    Row row(n_ + 1, 0);
    row[n_] = 1;
    for (std::size_t p = c_.parts.size(); p-- > 0;) row = fill(c_.parts[p], row);
    return row[0] != 0;
  }

 private:
  using Row = std::vector<char>;

  bool at(std::string_view text, std::size_t pos) const { return s_.substr(pos).starts_with(text); }

  // Summaries of a set of accepted end positions X, for "some end of the body from q is in X".
  struct Reach {
    Row any_from;                     // any_from[x]: some e >= x is in X
    std::vector<std::size_t> first;   // first[x]: smallest e >= x in X, or n + 1
    explicit Reach(std::size_t n) : any_from(n + 2, 0), first(n + 2, n + 1) {}
    void set(std::size_t x, bool in) {
      any_from[x] = static_cast<char>(in || any_from[x + 1]);
      first[x] = in ? x : first[x + 1];
    }
  };

  // Whether some match of the part's body starting at q ends in X (summarised by `reach` and
  // `x`), counting an empty body match at q only when `allow_empty`.
  bool body_reaches(const Part& part, std::size_t q, const Row& x, const Reach& reach, bool allow_empty) const {
    if (q > n_) return false;
    switch (part.type) {
      case PartType::FixedText:
        return at(part.value, q) && x[q + part.value.size()] != 0;
      case PartType::FullWildcard:
        return allow_empty ? reach.any_from[q] != 0 : reach.any_from[q + 1] != 0;
      case PartType::SegmentWildcard:
        return q < n_ && reach.first[q + 1] <= next_delimiter_[q];
    }
    return false;
  }

  Row fill(const Part& part, const Row& next) const {
    const bool framed = part.type != PartType::FixedText && !(part.prefix.empty() && part.suffix.empty());
    const std::string_view prefix = framed ? std::string_view(part.prefix) : std::string_view();
    const std::string_view suffix = framed ? std::string_view(part.suffix) : std::string_view();

    // done[b]: having just matched a body ending at b, the suffix and the later parts match.
    Row done(n_ + 1, 0);
    Reach done_reach(n_);
    for (std::size_t b = n_ + 1; b-- > 0;) {
      done[b] = static_cast<char>(at(suffix, b) && next[b + suffix.size()] != 0);
      done_reach.set(b, done[b] != 0);
    }

    Row out(n_ + 1, 0);
    if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
      for (std::size_t pos = 0; pos <= n_; ++pos) {
        const bool once = at(prefix, pos) && body_reaches(part, pos + prefix.size(), done, done_reach, true);
        const bool skipped = part.modifier == Modifier::Optional && next[pos] != 0;
        out[pos] = static_cast<char>(once || skipped);
      }
      return out;
    }

    // Repeated: prefix body (suffix prefix body)* suffix, or body+ when there is no frame.
    // more[b]: after a body ending at b, the rest matches, with or without further bodies.
    // A further body starts after suffix+prefix; without a frame an empty repetition adds
    // nothing, so it is not counted (it would only refer back to b itself).
    const std::string between = std::string(suffix) + std::string(prefix);
    Row more(n_ + 1, 0);
    Reach more_reach(n_);
    for (std::size_t b = n_ + 1; b-- > 0;) {
      bool again = false;
      if (at(between, b)) {
        const std::size_t q = b + between.size();
        again = body_reaches(part, q, more, more_reach, /*allow_empty=*/q != b);
      }
      more[b] = static_cast<char>(done[b] != 0 || again);
      more_reach.set(b, more[b] != 0);
    }
    for (std::size_t pos = 0; pos <= n_; ++pos) {
      const bool some = at(prefix, pos) && body_reaches(part, pos + prefix.size(), more, more_reach, true);
      const bool none = part.modifier == Modifier::ZeroOrMore && next[pos] != 0;
      out[pos] = static_cast<char>(some || none);
    }
    return out;
  }

  const CompiledComponent& c_;
  std::string_view s_;
  std::size_t n_;
  std::vector<std::size_t> next_delimiter_;
};

}  // namespace

bool component_matches(const CompiledComponent& c, std::string_view s) { return Matcher(c, s).run(); }

std::expected<CompiledComponent, std::string> parse_component(std::string_view pattern, ComponentOptions options) {
  return compile_component(pattern, options, [](std::string_view text, bool) -> std::expected<std::string, std::string> {
    return std::string(text);
  });
}

}  // namespace url_pattern_parts

namespace {

using namespace url_pattern_parts;

// ---------------------------------------------------------------------------------------------
// Constructor-string parser: splits a pattern string into component pattern strings.

enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

std::optional<Component> component_of(State s) {
  switch (s) {
    case State::Protocol:
      return kProtocol;
    case State::Username:
      return kUsername;
    case State::Password:
      return kPassword;
    case State::Hostname:
      return kHostname;
    case State::Port:
      return kPort;
    case State::Pathname:
      return kPathname;
    case State::Search:
      return kSearch;
    case State::Hash:
      return kHash;
    default:
      return std::nullopt;
  }
}

using ComponentStrings = std::array<std::optional<std::string>, kComponentCount>;

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  std::expected<ComponentStrings, std::string> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind();
          state_ = State::Hostname;
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          if (is_char(index_, ":")) {
            rewind();
            state_ = State::Protocol;
          }
          break;
        case State::Protocol:
          if (is_char(index_, ":")) {
            auto special = protocol_is_special();
            if (!special) return std::unexpected(special.error());
            special_ = *special;
            State next = State::Pathname;
            std::size_t skip = 1;
            if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
              next = State::Authority;
              skip = 3;
            } else if (special_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          if (is_char(index_, "@")) {
            rewind();
            state_ = State::Username;
          } else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
            rewind();
            state_ = State::Hostname;
          }
          break;
        case State::Username:
          if (is_char(index_, ":")) {
            change_state(State::Password, 1);
          } else if (is_char(index_, "@")) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_char(index_, "@")) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          if (is_char(index_, "[")) {
            ++ipv6_depth_;
          } else if (is_char(index_, "]")) {
            --ipv6_depth_;
          } else if (is_char(index_, ":") && ipv6_depth_ == 0) {
            change_state(State::Port, 1);
          } else if (is_char(index_, "/")) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_char(index_, "/")) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done:
          break;
      }
      index_ += increment_;
    }
    if (result_[kHostname] && !result_[kPort]) result_[kPort] = std::string();
    return result_;
  }

 private:
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

  // True when token `i` is the plain character `c` (not a pattern syntax token).
  bool is_char(std::size_t i, std::string_view c) const {
    const Token& t = safe_token(i);
    if (t.value != c) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }

  bool is_hash_prefix() const { return is_char(index_, "#"); }

  bool is_search_prefix() const {
    if (is_char(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType prev = safe_token(index_ - 1).type;
    return prev != TokenType::Name && prev != TokenType::Regexp && prev != TokenType::Close &&
           prev != TokenType::Asterisk;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }

  std::string component_string() const {
    const std::size_t begin = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(begin, end - begin));
  }

  std::expected<bool, std::string> protocol_is_special() const {
    auto compiled = compile_component(component_string(), kDefaultOptions, encode_protocol);
    if (!compiled) return std::unexpected(compiled.error());
    for (std::string_view scheme : kSpecialSchemes) {
      if (component_matches(*compiled, scheme)) return true;
    }
    return false;
  }

  void change_state(State next, std::size_t skip) {
    if (auto c = component_of(state_)) result_[*c] = component_string();
    if (state_ != State::Init && next != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                               state_ == State::Username || state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host &&
          (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) &&
          !result_[kHostname]) {
        result_[kHostname] = std::string();
      }
      if (before_path && (next == State::Search || next == State::Hash) && !result_[kPathname]) {
        result_[kPathname] = special_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && next == State::Hash && !result_[kSearch]) {
        result_[kSearch] = std::string();
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  ComponentStrings result_;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool special_ = false;
  State state_ = State::Init;
};

bool is_special_scheme(std::string_view s) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (s == scheme) return true;
  }
  return false;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

}  // namespace

struct UrlPattern::Compiled {
  std::array<CompiledComponent, kComponentCount> components;
};

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view pattern) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected("invalid URL pattern '" + std::string(pattern) + "': " + why);
  };
  auto tokens = tokenize(pattern, TokenizePolicy::Lenient);
  if (!tokens) return fail(tokens.error());
  auto split = ConstructorStringParser(pattern, std::move(*tokens)).run();
  if (!split) return fail(split.error());
  ComponentStrings& init = *split;
  if (!init[kProtocol]) return fail("no protocol");

  // Components the string leaves out match anything.
  std::array<std::string, kComponentCount> text;
  for (std::size_t c = 0; c < kComponentCount; ++c) text[c] = init[c] ? *init[c] : "*";
  if (is_special_scheme(text[kProtocol]) && text[kPort] == default_port(text[kProtocol])) text[kPort].clear();

  auto compiled = std::make_shared<Compiled>();
  const auto compile = [&](Component c, ComponentOptions options, const Encoder& encode) -> std::optional<std::string> {
    auto result = compile_component(text[c], options, encode);
    if (!result) return std::string(kComponentNames[c]) + ": " + result.error();
    compiled->components[c] = std::move(*result);
    return std::nullopt;
  };

  std::optional<std::string> error;
  const std::string& host = text[kHostname];
  const bool ipv6 = host.starts_with("[") || host.starts_with("{[") || host.starts_with("\\[");
  if ((error = compile(kProtocol, kDefaultOptions, encode_protocol)) ||
      (error = compile(kUsername, kDefaultOptions, encode_userinfo)) ||
      (error = compile(kPassword, kDefaultOptions, encode_userinfo)) ||
      (error = compile(kPort, kDefaultOptions, encode_port))) {
    return fail(*error);
  }
  // The scheme whose host rules apply to the hostname's fixed text.
  std::string host_scheme = "https";
  if (const auto& parts = compiled->components[kProtocol].parts;
      parts.size() == 1 && parts[0].type == PartType::FixedText && !is_special_scheme(parts[0].value)) {
    host_scheme = parts[0].value;
  }
  const Encoder hostname_encoder = [&host_scheme](std::string_view t, bool whole) {
    return encode_hostname(t, whole, host_scheme);
  };
  if ((error = compile(kHostname, kHostnameOptions, ipv6 ? Encoder(encode_ipv6_hostname) : hostname_encoder))) {
    return fail(*error);
  }
  bool special = false;
  for (std::string_view scheme : kSpecialSchemes) {
    special = special || component_matches(compiled->components[kProtocol], scheme);
  }
  if ((error = special ? compile(kPathname, kPathnameOptions, encode_path)
                       : compile(kPathname, kDefaultOptions, encode_opaque_path)) ||
      (error = compile(kSearch, kDefaultOptions, encode_search)) ||
      (error = compile(kHash, kDefaultOptions, encode_hash))) {
    return fail(*error);
  }

  UrlPattern out;
  out.source_ = std::string(pattern);
  out.compiled_ = std::move(compiled);
  return out;
}

bool UrlPattern::test(const Url& url) const {
  if (!compiled_) return false;
  std::string protocol = url.protocol();
  if (protocol.ends_with(':')) protocol.pop_back();
  std::string search = url.search();
  if (search.starts_with('?')) search.erase(0, 1);
  std::string hash = url.hash();
  if (hash.starts_with('#')) hash.erase(0, 1);
  const std::array<std::string, kComponentCount> values = {
      protocol, url.username(), url.password(), url.hostname(), url.port(), url.pathname(), search, hash};
  for (std::size_t c = 0; c < kComponentCount; ++c) {
    if (!component_matches(compiled_->components[c], values[c])) return false;
  }
  return true;
}

}  // namespace toolkit
