// The URL Standard's basic URL parser, host parser and URL serialiser.
//
// The parser works on UTF-8 bytes rather than decoded code points. That is equivalent because
// every character the state machine looks at is ASCII, and every percent-encode set encodes all
// code points above U+007E, so percent-encoding a code point is percent-encoding its UTF-8
// bytes one by one. Input that is not valid UTF-8 is first repaired the way the Encoding
// Standard's UTF-8 decode does it: each maximal invalid subsequence becomes U+FFFD.
#include "toolkit/url.hpp"

#include "text/ascii.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "toolkit/utf8.hpp"
#include "url/idna.hpp"

namespace toolkit {
namespace {

constexpr int kEof = -1;

constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
using ascii::to_lower;
constexpr int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether `c` ends the authority, the host, the port or a path segment: EOF, '/', '?', '#',
// and for a special scheme '\' as well.
constexpr bool ends_part(int c, bool special) {
  return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// ---------------------------------------------------------------------------------------------
// Percent-encode sets, as one bit per set for each ASCII byte. Bytes outside printable ASCII
// (C0 controls, DEL and everything non-ASCII) belong to every set.
enum EncodeSet : std::uint8_t {
  kC0Control = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
  kComponent = 1 << 6,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) table[static_cast<std::size_t>(b)] = 0x7F;  // every set
  }
  auto add = [&table](std::string_view chars, std::uint8_t sets) {
    for (char ch : chars) table[static_cast<unsigned char>(ch)] |= sets;
  };
  // Each set includes the ones it is built from.
  add(" \"<>`", kFragment);
  add(" \"#<>", kQuery | kSpecialQuery | kPath | kUserinfo | kComponent);
  add("'", kSpecialQuery);
  add("?^`{}", kPath | kUserinfo | kComponent);
  add("/:;=@[\\]|", kUserinfo | kComponent);
  add("$%&+,", kComponent);
  return table;
}
constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

constexpr char kHexUpper[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (kEncodeTable[b] & set) {
    const char escaped[3] = {'%', kHexUpper[b >> 4], kHexUpper[b & 0xF]};
    out.append(escaped, 3);
  } else {
    out.push_back(static_cast<char>(b));
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  // Copies runs of bytes that need no escape in one go.
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && !(kEncodeTable[static_cast<unsigned char>(text[run])] & set)) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    append_encoded(out, static_cast<unsigned char>(text[run]), set);
    i = run + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// UTF-8 repair.

// UTF-8 decode with replacement, re-encoded: the Encoding Standard's decoder emits one U+FFFD
// for each maximal prefix of a valid sequence that is cut short, and one for a lone byte.
std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Decoded d = decode_utf8(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Schemes.

// Default port of a special scheme; -1 for none (file) and -2 for a scheme that is not special.
int special_scheme_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "ftp") return 21;
      if (scheme == "wss") return 443;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return -1;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return -2;
}

bool is_special_scheme(std::string_view scheme) { return special_scheme_port(scheme) != -2; }

// ---------------------------------------------------------------------------------------------
// Hosts.

constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Parses one IPv4 address part: decimal, 0-prefixed octal or 0x-prefixed hexadecimal.
// Values are saturated well above 2^32 so oversized parts still fail the range checks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : s) {
    int digit;
    if (radix == 16) {
      if (!is_hex(ch)) return std::nullopt;
      digit = hex_value(ch);
    } else {
      if (!is_digit(ch)) return std::nullopt;
      digit = ch - '0';
      if (digit >= radix) return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  // A single trailing empty label is ignored ("1.2.3.4." still ends in a number).
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char ch : last) all_digits = all_digits && is_digit(ch);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view s) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);  // one trailing dot is allowed
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (count == 4) return std::unexpected("IPv4 address has too many parts");
    const auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected("IPv4 address part is not a number");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::unexpected("IPv4 address part out of range");
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return std::unexpected("IPv4 address out of range");
  }
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));

  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : kEof; };
  const auto fail = [](const char* why) { return std::unexpected(std::string(why)); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("IPv6 address starts with a single ':'");
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail("IPv6 address has too many pieces");
    if (at(p) == ':') {
      if (compress != -1) return fail("IPv6 address has more than one '::'");
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("IPv6 address has an empty IPv4 part");
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return fail("IPv6 address has no room for an IPv4 part");
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail("IPv6 address has an invalid IPv4 part");
          }
        }
        if (!is_digit(at(p))) return fail("IPv6 address has an invalid IPv4 part");
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail("IPv6 address has an IPv4 part with a leading zero");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail("IPv6 address has an IPv4 part out of range");
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("IPv6 address has a short IPv4 part");
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail("IPv6 address ends with ':'");
    } else if (at(p) != kEof) {
      return fail("IPv6 address has an invalid code point");
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("IPv6 address has too few pieces");
  }

  // Serialise: compress the first longest run of two or more zero pieces.
  int best_start = -1;
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[8];
    const auto res = std::to_chars(buf, buf + sizeof buf, address[static_cast<std::size_t>(i)], 16);
    out.append(buf, res.ptr);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::expected<std::string, std::string> parse_opaque_host(std::string_view in) {
  for (char ch : in) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) {
      return std::unexpected("host contains a forbidden code point");
    }
  }
  std::string out;
  out.reserve(in.size());
  append_encoded(out, in, kC0Control);
  return out;
}

// Domain to ASCII with beStrict=false, plus the URL Standard's checks on its result.
// `domain` is valid UTF-8.
std::expected<std::string, std::string> domain_to_ascii(std::string&& domain) {
  // An ASCII domain is only lower-cased: the URL Standard leaves ASCII labels (even ones that
  // are not valid punycode) as they are, like browsers do.
  bool ascii_fast = true;
  for (char ch : domain) ascii_fast = ascii_fast && static_cast<unsigned char>(ch) < 0x80;
  std::string result;
  if (ascii_fast) {
    for (char& ch : domain) ch = to_lower(ch);
    result = std::move(domain);
  } else {
    auto converted = idna::domain_to_ascii(domain, false);
    if (!converted) return std::unexpected(std::move(converted.error()));
    result = std::move(*converted);
  }
  if (result.empty()) return std::unexpected("host is empty after IDNA processing");
  if (auto refused = idna::refused_ace_label(result)) return std::unexpected(std::move(*refused));
  for (char ch : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) {
      return std::unexpected("host contains a forbidden code point");
    }
  }
  return result;
}

std::expected<std::string, std::string> parse_host(std::string_view in, bool is_opaque) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return std::unexpected("IPv6 address lacks its ']'");
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(in);
  std::string domain = in.find('%') == std::string_view::npos ? std::string(in) : percent_decode(in);
  if (!is_valid_utf8(domain)) return std::unexpected("host is not valid UTF-8 after percent-decoding");
  auto ascii = domain_to_ascii(std::move(domain));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---------------------------------------------------------------------------------------------
// Path helpers.

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

using ascii::iequals;

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return iequals(s, ".%2e") || iequals(s, "%2e.");
    case 6: return iequals(s, "%2e%2e");
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The basic URL parser (without state override: this toolkit has no URL setters).

class UrlParser {
 public:
  static std::expected<Url, std::string> run(std::string_view input, const Url* base);

 private:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
    Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  // Drops the last path segment, except a file URL's lone drive letter.
  static void shorten_path(Url& url) {
    std::string& path = url.path_;
    if (url.scheme_ == "file" && path.size() == 3 && path[0] == '/' && is_alpha(path[1]) &&
        path[2] == ':') {
      return;
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
  }

  static bool first_segment_is_normalized_drive_letter(const std::string& path) {
    return path.size() >= 3 && path[0] == '/' && is_alpha(path[1]) && path[2] == ':' &&
           (path.size() == 3 || path[3] == '/');
  }
};

std::expected<Url, std::string> UrlParser::run(std::string_view raw, const Url* base) {
  // Trim leading and trailing C0 controls and spaces; drop every tab and newline.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string owned;
  std::string_view in = raw;
  constexpr auto npos = std::string_view::npos;
  if (in.find('\t') != npos || in.find('\n') != npos || in.find('\r') != npos) {
    owned.reserve(in.size());
    for (char ch : in) {
      if (ch != '\t' && ch != '\n' && ch != '\r') owned.push_back(ch);
    }
    in = owned;
  }
  if (!is_valid_utf8(in)) {
    owned = repair_utf8(in);
    in = owned;
  }

  Url url;
  State state = State::SchemeStart;
  bool special = false;
  const std::size_t n = in.size();
  std::size_t p = 0;
  auto remaining_starts_with = [&](char ch) { return p + 1 < n && in[p + 1] == ch; };
  const auto fail = [](std::string why) -> std::expected<Url, std::string> {
    return std::unexpected(std::move(why));
  };
  // '?' and '#' open an empty query or fragment and move the parser there.
  const auto begin_query = [&] {
    url.query_.emplace();
    state = State::Query;
  };
  const auto begin_fragment = [&] {
    url.fragment_.emplace();
    state = State::Fragment;
  };
  // A relative reference without an authority of its own keeps the base's.
  const auto copy_base_authority = [&] {
    url.username_ = base->username_;
    url.password_ = base->password_;
    url.host_ = base->host_;
    url.port_ = base->port_;
  };

  while (true) {
    const int c = p < n ? static_cast<unsigned char>(in[p]) : kEof;
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          continue;
        }
        break;

      case State::Scheme:
        // The scheme is the run of scheme characters before the first ':'; without that ':'
        // the input has no scheme and is read again from its start.
        while (p < n && (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' ||
                         in[p] == '.')) {
          ++p;
        }
        if (p == n || in[p] != ':') {
          state = State::NoScheme;
          p = 0;
          continue;
        }
        url.scheme_.resize(p);
        for (std::size_t i = 0; i < p; ++i) url.scheme_[i] = to_lower(in[i]);
        special = is_special_scheme(url.scheme_);
        if (url.scheme_ == "file") {
          state = State::File;
        } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
          state = State::SpecialRelativeOrAuthority;
        } else if (special) {
          state = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          state = State::PathOrAuthority;
          ++p;
        } else {
          url.opaque_path_ = true;
          state = State::OpaquePath;
        }
        break;

      case State::NoScheme:
        if (base == nullptr || (base->opaque_path_ && c != '#')) {
          return fail("relative address without a usable base");
        }
        if (base->opaque_path_ && c == '#') {
          url.scheme_ = base->scheme_;
          special = is_special_scheme(url.scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          begin_fragment();
        } else if (base->scheme_ != "file") {
          state = State::Relative;
          continue;
        } else {
          state = State::File;
          continue;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          continue;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          continue;
        }
        break;

      case State::Relative:
        url.scheme_ = base->scheme_;
        special = is_special_scheme(url.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_base_authority();
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path(url);
            state = State::Path;
            continue;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_base_authority();
          state = State::Path;
          continue;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          continue;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          continue;
        }
        break;

      case State::Authority: {
        // The authority runs to the first '/', '?', '#' (or '\' when special). Userinfo is
        // everything before its last '@'; earlier '@'s are part of the userinfo (as %40).
        std::size_t end = p;
        while (end < n) {
          const auto ch = static_cast<unsigned char>(in[end]);
          if (ends_part(ch, special)) break;
          ++end;
        }
        const std::string_view authority = in.substr(p, end - p);
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
          const std::string_view userinfo = authority.substr(0, at);
          const std::size_t colon = userinfo.find(':');
          append_encoded(url.username_, userinfo.substr(0, colon), kUserinfo);
          if (colon != std::string_view::npos) {
            append_encoded(url.password_, userinfo.substr(colon + 1), kUserinfo);
          }
          if (at + 1 == authority.size()) return fail("credentials without a host");
          p += at + 1;
        }
        state = State::Host;
        continue;
      }

      case State::Host: {
        // The host runs to ':' (outside brackets) or to the end of the authority.
        const std::size_t start = p;
        bool inside_brackets = false;
        while (p < n) {
          const auto ch = static_cast<unsigned char>(in[p]);
          if (ch == ':' && !inside_brackets) break;
          if (ends_part(ch, special)) break;
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
          ++p;
        }
        const std::string_view host_text = in.substr(start, p - start);
        const bool at_port = p < n && in[p] == ':';
        if (host_text.empty() && (at_port || special)) return fail("missing host");
        auto host = parse_host(host_text, !special);
        if (!host) return fail(std::move(host.error()));
        url.host_ = std::move(*host);
        if (at_port) {
          state = State::Port;
          break;  // skip the ':'
        }
        state = State::PathStart;
        continue;
      }

      case State::Port: {
        const std::size_t start = p;
        std::uint32_t port = 0;
        while (p < n && is_digit(in[p])) {
          port = port * 10 + static_cast<std::uint32_t>(in[p] - '0');
          if (port > 65535) return fail("port out of range");
          ++p;
        }
        const int next = p < n ? static_cast<unsigned char>(in[p]) : kEof;
        if (!ends_part(next, special)) {
          return fail("port is not a number");
        }
        if (p != start) {
          if (static_cast<int>(port) == special_scheme_port(url.scheme_)) {
            url.port_.reset();
          } else {
            url.port_ = static_cast<std::uint16_t>(port);
          }
        }
        state = State::PathStart;
        continue;
      }

      case State::File:
        url.scheme_ = "file";
        special = true;
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(in.substr(p))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            state = State::Path;
            continue;
          }
        } else {
          state = State::Path;
          continue;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(in.substr(p)) &&
                first_segment_is_normalized_drive_letter(base->path_)) {
              url.path_.append(base->path_, 0, 3);
            }
          }
          state = State::Path;
          continue;
        }
        break;

      case State::FileHost: {
        const std::size_t start = p;
        while (p < n) {
          const auto ch = static_cast<unsigned char>(in[p]);
          if (ends_part(ch, /*special=*/true)) break;  // file is a special scheme
          ++p;
        }
        const std::string_view host_text = in.substr(start, p - start);
        if (is_windows_drive_letter(host_text)) {
          // "file://C:/..." : the drive letter is the first path segment, not a host.
          p = start;
          state = State::Path;
          continue;
        }
        if (host_text.empty()) {
          url.host_.emplace();
        } else {
          auto host = parse_host(host_text, false);
          if (!host) return fail(std::move(host.error()));
          if (*host == "localhost") host->clear();
          url.host_ = std::move(*host);
        }
        state = State::PathStart;
        continue;
      }

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') continue;
        } else if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') continue;
        }
        break;

      case State::Path: {
        // One segment per visit, percent-encoded straight into the path and then checked for
        // dot segments and drive letters.
        const std::size_t segment_start = url.path_.size();
        url.path_.push_back('/');
        std::size_t run = p;  // start of the bytes not yet copied
        while (p < n) {
          const auto ch = static_cast<unsigned char>(in[p]);
          if (ends_part(ch, special)) break;
          if (kEncodeTable[ch] & kPath) {
            url.path_.append(in, run, p - run);
            append_encoded(url.path_, ch, kPath);
            run = p + 1;
          }
          ++p;
        }
        url.path_.append(in, run, p - run);
        const int end = p < n ? static_cast<unsigned char>(in[p]) : kEof;
        const bool slash = end == '/' || (special && end == '\\');
        const std::string_view segment =
            std::string_view(url.path_).substr(segment_start + 1);
        if (is_double_dot(segment)) {
          url.path_.resize(segment_start);
          shorten_path(url);
          if (!slash) url.path_.push_back('/');
        } else if (is_single_dot(segment)) {
          url.path_.resize(segment_start);
          if (!slash) url.path_.push_back('/');
        } else if (segment_start == 0 && url.scheme_ == "file" && is_windows_drive_letter(segment)) {
          url.path_[2] = ':';
        }
        if (end == kEof) return url;
        if (end == '?') {
          begin_query();
        } else if (end == '#') {
          begin_fragment();
        }
        ++p;  // past the terminator
        continue;
      }

      case State::OpaquePath:
        while (p < n && in[p] != '?' && in[p] != '#') {
          if (in[p] == ' ') {
            // A space right before the query or fragment would be lost as trailing space.
            if (p + 1 < n && (in[p + 1] == '?' || in[p + 1] == '#')) {
              url.path_ += "%20";
            } else {
              url.path_.push_back(' ');
            }
          } else {
            append_encoded(url.path_, static_cast<unsigned char>(in[p]), kC0Control);
          }
          ++p;
        }
        if (p == n) return url;
        if (in[p] == '?') {
          begin_query();
        } else {
          begin_fragment();
        }
        ++p;
        continue;

      case State::Query: {
        if (c == kEof) break;
        // Everything up to '#' is the query.
        const std::size_t hash = in.find('#', p);
        const std::size_t end = hash == std::string_view::npos ? n : hash;
        append_encoded(*url.query_, in.substr(p, end - p), special ? kSpecialQuery : kQuery);
        p = end;
        if (p < n) {
          begin_fragment();
          break;
        }
        continue;  // EOF next
      }

      case State::Fragment:
        if (c != kEof) {
          append_encoded(*url.fragment_, in.substr(p), kFragment);
          p = n;
          continue;  // EOF next
        }
        break;
    }
    if (c == kEof) break;
    ++p;
  }
  return url;
}

std::expected<Url, std::string> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::run(input, base);
}

// ---------------------------------------------------------------------------------------------
// Serialiser and getters.

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + username_.size() + password_.size() + path_.size() + 16 +
              (host_ ? host_->size() : 0) + (query_ ? query_->size() + 1 : 0) +
              (fragment_ ? fragment_->size() + 1 : 0));
  out += scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    out += "/.";
  }
  out += path_;
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_ ? *host_ : std::string(); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::string Url::pathname() const { return path_; }

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // The origin of a blob URL is that of the URL in its path, when that is http(s).
    const auto inner = Url::parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  const int default_port = special_scheme_port(scheme_);
  if (default_port < 0) return "null";  // file and non-special schemes: opaque origin
  return scheme_ + "://" + host();
}

}  // namespace toolkit
