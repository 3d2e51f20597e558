#include "toolkit/url_pattern.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/url.hpp"
#include "url/url_pattern_parts.hpp"

namespace {

using toolkit::Url;
using toolkit::UrlPattern;

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
};

class UrlPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, TestsParsedUrl) {
  const MatchCase& c = GetParam();
  auto pattern = UrlPattern::parse(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  auto url = Url::parse(c.url);
  ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error();
  EXPECT_EQ(pattern->test(*url), c.matches) << c.pattern << " vs " << c.url;
}

// The access policy's shape: a service origin followed by "/*".
INSTANTIATE_TEST_SUITE_P(ServiceOrigin, UrlPatternMatch, testing::Values(
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example/", true},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example", true},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example/desktop/start", true},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example/dashboard?tab=1#top", true},
    MatchCase{"https://app.quillmark.example/*", "https://APP.Quillmark.Example/x", true},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example:443/x", true},
    MatchCase{"https://app.quillmark.example/*", "https://user:pw@app.quillmark.example/", true},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example:8443/x", false},
    MatchCase{"https://app.quillmark.example/*", "http://app.quillmark.example/", false},
    MatchCase{"https://app.quillmark.example/*", "wss://app.quillmark.example/", false},
    MatchCase{"https://app.quillmark.example/*", "https://evil.example/", false},
    MatchCase{"https://app.quillmark.example/*", "https://sub.app.quillmark.example/", false},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.example.evil.com/", false},
    MatchCase{"https://app.quillmark.example/*", "https://evil.com/app.quillmark.example/", false},
    MatchCase{"https://app.quillmark.example/*", "https://app.quillmark.exampl/", false},
    // Fixed text of protocol and hostname is canonicalised like a parsed URL.
    MatchCase{"HTTPS://APP.Quillmark.EXAMPLE/*", "https://app.quillmark.example/x", true},
    MatchCase{"https://app.quillmark.example:443/*", "https://app.quillmark.example/x", true},
    MatchCase{"https://app.quillmark.example:8443/*", "https://app.quillmark.example:8443/x", true},
    MatchCase{"https://app.quillmark.example:8443/*", "https://app.quillmark.example/x", false},
    MatchCase{"https://b\xC3\xBC" "cher.example/*", "https://B\xC3\x9C" "CHER.example/x", true},
    MatchCase{"https://b\xC3\xBC" "cher.example/*", "https://xn--bcher-kva.example/", true},
    MatchCase{"https://127.0.0.1/*", "https://0x7f.0.0.1/", true},
    // No pathname given: the pathname is free.
    MatchCase{"https://app.quillmark.example", "https://app.quillmark.example/any/path?q", true}));

INSTANTIATE_TEST_SUITE_P(Wildcards, UrlPatternMatch, testing::Values(
    MatchCase{"https://*.example.com/*", "https://a.example.com/x", true},
    MatchCase{"https://*.example.com/*", "https://a.b.example.com/", true},
    MatchCase{"https://*.example.com/*", "https://example.com/", false},
    MatchCase{"https://*.b\xC3\xBC" "cher.example/*", "https://a.xn--bcher-kva.example/", true},
    MatchCase{"https://*.EXAMPLE.com/*", "https://a.example.com/", true},
    MatchCase{"https://:sub.example.com/*", "https://a.example.com/", true},
    MatchCase{"https://:sub.example.com/*", "https://a.b.example.com/", false},
    MatchCase{"https://example.com/users/:id", "https://example.com/users/42", true},
    MatchCase{"https://example.com/users/:id", "https://example.com/users/42/x", false},
    MatchCase{"https://example.com/users/:id", "https://example.com/users/", false},
    MatchCase{"https://example.com/users/:id/edit", "https://example.com/users/7/edit", true},
    MatchCase{"https://example.com/users/:id/edit", "https://example.com/users/7/8/edit", false},
    MatchCase{"https://example.com/files/*.txt", "https://example.com/files/a.txt", true},
    MatchCase{"https://example.com/files/*.txt", "https://example.com/files/a/b.txt", true},
    MatchCase{"https://example.com/files/*.txt", "https://example.com/files/a.png", false},
    MatchCase{"*://example.com/*", "http://example.com/x", true},
    MatchCase{"*://example.com/*", "https://example.com/x", true},
    MatchCase{"*://example.com/*", "https://example.org/x", false}));

// Groups and modifiers, with the standard's meaning: a group's prefix ("/" in pathnames, or
// the text inside "{...}") is optional or repeated together with it.
INSTANTIATE_TEST_SUITE_P(Modifiers, UrlPatternMatch, testing::Values(
    MatchCase{"https://example.com/:id?", "https://example.com/42", true},
    MatchCase{"https://example.com/:id?", "https://example.com/", false},
    MatchCase{"https://example.com/:id?", "https://example.com/4/2", false},
    MatchCase{"https://example.com/books/:id*", "https://example.com/books", true},
    MatchCase{"https://example.com/books/:id*", "https://example.com/books/1", true},
    MatchCase{"https://example.com/books/:id*", "https://example.com/books/1/2", true},
    MatchCase{"https://example.com/books/:id*", "https://example.com/books/", false},
    MatchCase{"https://example.com/books/:id*", "https://example.com/booksx", false},
    MatchCase{"https://example.com/:p+", "https://example.com/a/b/c", true},
    MatchCase{"https://example.com/:p+", "https://example.com/", false},
    MatchCase{"https://example.com/*?", "https://example.com/x/y", true},
    MatchCase{"https://example.com/files/**", "https://example.com/files", true},
    MatchCase{"https://example.com/files/**", "https://example.com/files/a/b", true},
    MatchCase{"https://example.com/files/**", "https://example.com/filesx", false},
    MatchCase{"https://example.com/a{/old}?/page", "https://example.com/a/old/page", true},
    MatchCase{"https://example.com/a{/old}?/page", "https://example.com/a/page", true},
    MatchCase{"https://example.com/a{/old}?/page", "https://example.com/a/new/page", false},
    MatchCase{"https://example.com/item{s}?", "https://example.com/item", true},
    MatchCase{"https://example.com/item{s}?", "https://example.com/items", true},
    MatchCase{"https://example.com/item{s}?", "https://example.com/itemss", false},
    MatchCase{"https://example.com/item{s}*", "https://example.com/itemss", true},
    MatchCase{"https://example.com/item{s}+", "https://example.com/item", false},
    MatchCase{"https://example.com/{abc}", "https://example.com/abc", true},
    MatchCase{"https://example.com/:a{-:b}?", "https://example.com/foo", true},
    MatchCase{"https://example.com/:a{-:b}?", "https://example.com/foo-bar", true},
    MatchCase{"https://example.com/{:n.}+end", "https://example.com/a.b.end", true},
    MatchCase{"https://example.com/{:n.}+end", "https://example.com/a.end", true},
    MatchCase{"https://example.com/{:n.}+end", "https://example.com/end", false},
    MatchCase{"https://example.com/{:n.}+end", "https://example.com/a.bend", false},
    MatchCase{"http{s}?://example.com/*", "http://example.com/x", true},
    MatchCase{"http{s}?://example.com/*", "https://example.com/x", true},
    MatchCase{"http{s}?://example.com/*", "ftp://example.com/x", false},
    MatchCase{"https://{*.}?example.com/*", "https://example.com/", true},
    MatchCase{"https://{*.}?example.com/*", "https://a.example.com/", true},
    MatchCase{"https://{*.}?example.com/*", "https://a.b.example.com/", true},
    MatchCase{"https://{*.}?example.com/*", "https://xexample.com/", false},
    MatchCase{"https://{:sub.}*example.com/*", "https://a.b.example.com/", true},
    MatchCase{"https://{:sub.}*example.com/*", "https://example.com/", true},
    MatchCase{"https://{:sub.}*example.com/*", "https://a-example.com/", false}));

INSTANTIATE_TEST_SUITE_P(FixedText, UrlPatternMatch, testing::Values(
    MatchCase{"https://example.com/a\\*b", "https://example.com/a*b", true},
    MatchCase{"https://example.com/a\\*b", "https://example.com/axb", false},
    MatchCase{"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9", true},
    MatchCase{"https://example.com/a b", "https://example.com/a%20b", true},
    MatchCase{"https://example.com/p?q=1", "https://example.com/p?q=1", true},
    MatchCase{"https://example.com/p?q=1", "https://example.com/p?q=1#x", true},
    MatchCase{"https://example.com/p?q=1", "https://example.com/p?q=2", false},
    MatchCase{"https://example.com/p?q=1", "https://example.com/p", false},
    MatchCase{"https://example.com/p#top", "https://example.com/p#top", true},
    MatchCase{"https://example.com/p#top", "https://example.com/p?x#top", false},
    // A search or hash right after the host fixes the pathname at "/" (and a hash the search
    // at ""), as the standard's constructor string does.
    MatchCase{"https://example.com?q=1", "https://example.com/?q=1", true},
    MatchCase{"https://example.com?q=1", "https://example.com/a?q=1", false},
    MatchCase{"https://example.com#top", "https://example.com/#top", true},
    MatchCase{"https://example.com#top", "https://example.com/?a#top", false},
    MatchCase{"https://example.com:8080", "https://example.com:8080/any", true},
    MatchCase{"https://user\\:pass@example.com/*", "https://user:pass@example.com/", true},
    MatchCase{"https://user\\:pass@example.com/*", "https://user:other@example.com/", false},
    // Unescaped, ":pass" is a named group inside the username, and the password is free.
    MatchCase{"https://user:pass@example.com/*", "https://user:pass@example.com/", false},
    MatchCase{"https://user:pass@example.com/*", "https://userX:anything@example.com/", true},
    MatchCase{"https://alice@example.com/*", "https://alice@example.com/", true},
    MatchCase{"https://alice@example.com/*", "https://bob@example.com/", false},
    MatchCase{"https://alice@example.com/*", "https://example.com/", false},
    MatchCase{"http://[\\:\\:1]/*", "http://[::1]/x", true},
    MatchCase{"http://[\\:\\:1]/*", "http://[::2]/x", false},
    MatchCase{"quillmark://localhost/*", "quillmark://localhost/index.html", true},
    MatchCase{"quillmark://localhost/*", "quillmark://other/index.html", false},
    // A non-special scheme has an opaque host, which the URL parser does not lower-case.
    MatchCase{"quillmark://LocalHost/*", "quillmark://LocalHost/x", true},
    MatchCase{"quillmark://LocalHost/*", "quillmark://localhost/x", false},
    MatchCase{"QUILLMARK://localhost/*", "quillmark://localhost/x", true}));

struct ErrorCase {
  const char* pattern;
  const char* why;
};

class UrlPatternError : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlPatternError, IsRefused) {
  const ErrorCase& c = GetParam();
  auto pattern = UrlPattern::parse(c.pattern);
  EXPECT_FALSE(pattern.has_value()) << c.pattern << " (" << c.why << ") parsed";
  if (!pattern) {
    EXPECT_NE(pattern.error().find(c.pattern), std::string::npos) << pattern.error();
  }
}

INSTANTIATE_TEST_SUITE_P(Unsupported, UrlPatternError, testing::Values(
    ErrorCase{"https://example.com/(foo|bar)", "regexp group"},
    ErrorCase{"https://example.com/:id(\\d+)", "regexp after a name"},
    ErrorCase{"https://example.com/{(a)}", "regexp group inside braces"},
    ErrorCase{"https://example.com/a+", "modifier after plain text"},
    ErrorCase{"https://example.com/a}", "stray close brace"},
    ErrorCase{"https://example.com/{a", "unclosed brace group"},
    ErrorCase{"https://example.com/{{a}}", "nested brace groups"},
    ErrorCase{"https://example.com{/old}?/page", "a group right after the host belongs to the hostname"},
    ErrorCase{"https://example.com/:id/:id", "duplicate group name"},
    ErrorCase{"https://example.com/{:id}/:id", "duplicate group name in a brace group"},
    ErrorCase{"https://example.com/a\\", "unfinished escape"},
    ErrorCase{"https://example.com/:", "colon without a name"},
    ErrorCase{"/relative/*", "no protocol"},
    ErrorCase{"", "empty"},
    ErrorCase{"https://exa mple.com/*", "space in hostname"},
    ErrorCase{"https://example.com:99999/*", "port out of range"},
    ErrorCase{"https://example.com:8x/*", "port with a letter"},
    ErrorCase{"ht tp://example.com/*", "invalid protocol"},
    ErrorCase{"https://example.com/\xFF", "invalid UTF-8"}));

// The matcher against an independent oracle: the ECMAScript regular expression the URL Pattern
// Standard generates for the same parts, run by std::regex, on many generated pattern strings
// (groups, modifiers, prefixes and suffixes mixed) and short inputs. The generator is seeded,
// so every run checks the same cases.
namespace parts = toolkit::url_pattern_parts;

std::string regex_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^${}()|[]\\/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string standard_regex(const parts::CompiledComponent& c) {
  const std::string segment =
      c.delimiter != 0 ? "[^" + regex_escape(std::string(1, c.delimiter)) + "]+?" : "[\\s\\S]+?";
  std::string out = "^";
  for (const parts::Part& p : c.parts) {
    const std::string modifier = p.modifier == parts::Modifier::None       ? ""
                                 : p.modifier == parts::Modifier::Optional ? "?"
                                 : p.modifier == parts::Modifier::ZeroOrMore ? "*"
                                                                             : "+";
    const bool once = p.modifier == parts::Modifier::None || p.modifier == parts::Modifier::Optional;
    if (p.type == parts::PartType::FixedText) {
      out += p.modifier == parts::Modifier::None ? regex_escape(p.value) : "(?:" + regex_escape(p.value) + ")" + modifier;
      continue;
    }
    const std::string body = p.type == parts::PartType::FullWildcard ? "[\\s\\S]*" : segment;
    const std::string prefix = regex_escape(p.prefix);
    const std::string suffix = regex_escape(p.suffix);
    if (p.prefix.empty() && p.suffix.empty()) {
      out += once ? "(" + body + ")" + modifier : "((?:" + body + ")" + modifier + ")";
    } else if (once) {
      out += "(?:" + prefix + "(" + body + ")" + suffix + ")" + modifier;
    } else {
      out += "(?:" + prefix + "((?:" + body + ")(?:" + suffix + prefix + "(?:" + body + "))*)" + suffix + ")";
      if (p.modifier == parts::Modifier::ZeroOrMore) out += "?";
    }
  }
  return out + "$";
}

TEST(UrlPatternParts, MatchLikeTheStandardsRegularExpression) {
  const std::vector<std::string> pieces = {"a", "b", "/", "/", ":x", ":y", "*", "{", "}", "?", "+",
                                           "*", "{a", "b}", "{/:z}", "{:w/}", "{a*b}", "\\*"};
  const std::vector<std::string> letters = {"a", "b", "/", "ab", "/a", "b/", "*"};
  std::mt19937 rng(20261216);
  int compared = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string pattern;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) pattern += pieces[rng() % pieces.size()];
    for (const parts::ComponentOptions options : {parts::kPathnameOptions, parts::kHostnameOptions,
                                                  parts::kDefaultOptions}) {
      auto component = parts::parse_component(pattern, options);
      if (!component) continue;
      const std::regex oracle(standard_regex(*component), std::regex::ECMAScript);
      for (int k = 0; k < 8; ++k) {
        std::string value;
        for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) value += letters[rng() % letters.size()];
        ASSERT_EQ(parts::component_matches(*component, value), std::regex_match(value, oracle))
            << "pattern " << pattern << " value " << value << " regex " << standard_regex(*component);
        ++compared;
      }
    }
  }
  // Most generated strings are valid patterns; a generator that produced none would check nothing.
  EXPECT_GT(compared, 20000);
}

TEST(UrlPatternSource, KeepsTheStringItWasParsedFrom) {
  auto pattern = UrlPattern::parse("https://app.quillmark.example/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->source(), "https://app.quillmark.example/*");
}

}  // namespace
