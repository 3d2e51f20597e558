// URL parser conformance: every case of the URL Standard's shared test data, plus the few
// properties the client relies on that the data does not show.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <fstream>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "toolkit/url.hpp"
#include "url/idna.hpp"
#include "wine.hpp"

namespace {

using nlohmann::json;

// Stands in for an escaped lone surrogate, which has no UTF-8 form (nlohmann refuses it).
// U+10FFFF, checked to be absent from the data before it is used.
constexpr const char* kLoneSurrogateEscape = "\\uDBFF\\uDFFF";
constexpr const char* kLoneSurrogateUtf8 = "\xF4\x8F\xBF\xBF";

// Shows control and non-ASCII bytes as escapes, so failing inputs are readable.
std::string printable(const std::string& s) {
  std::ostringstream out;
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch >= 0x7F || ch == '\\') {
      out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(ch)
          << std::dec;
    } else {
      out << static_cast<char>(ch);
    }
  }
  return out.str();
}

// Replaces each JSON "\uXXXX" escape of a lone surrogate by kLoneSurrogateEscape.
std::string mark_lone_surrogates(const std::string& text) {
  auto escape_at = [&text](std::size_t i) -> int {  // value of "\uXXXX" at i, or -1
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char ch = text[k];
      int digit;
      if (ch >= '0' && ch <= '9') digit = ch - '0';
      else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
      else return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {  // other escape
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    const int unit = escape_at(i);
    if (unit < 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = escape_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += kLoneSurrogateEscape;
    } else {
      out.append(text, i, 6);
    }
    i += 6;
  }
  return out;
}

struct DataFile {
  json cases = json::array();
  std::string error;  // empty when the file loaded
};

DataFile load(const std::string& name) {
  DataFile file;
  const std::string path = std::string(QUILLMARK_SOURCE_DIR) + "/tests/data/url/" + name;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    file.error = "cannot open " + path;
    return file;
  }
  std::ostringstream content;
  content << stream.rdbuf();
  const std::string text = content.str();
  std::string lowered = text;
  for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (text.find(kLoneSurrogateUtf8) != std::string::npos ||
      lowered.find("\\udbff\\udfff") != std::string::npos) {
    file.error = name + " already holds the lone-surrogate marker U+10FFFF";
    return file;
  }
  json parsed = json::parse(mark_lone_surrogates(text), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    file.error = "cannot parse " + path;
    return file;
  }
  for (auto& item : parsed) {
    if (item.is_object()) file.cases.push_back(std::move(item));  // strings are comments
  }
  if (file.cases.empty()) file.error = path + " holds no cases";
  return file;
}

bool has_lone_surrogate(const std::string& s) {
  return s.find(kLoneSurrogateUtf8) != std::string::npos;
}

// Cases this build cannot pass for a reason outside the parser, each with that reason.
// Keyed by data file, input and base ("" for none).
using SkipKey = std::tuple<std::string, std::string, std::string>;
const std::map<SkipKey, std::string>& known_skips() {
  static const std::string kNewerIgnored =
      " is disallowed by the IDNA data of ICU 72 (Unicode 15.0); the newer UTS #46 data of the "
      "test set ignores it";
  static const std::string kNewerMapped =
      " is disallowed by the IDNA data of ICU 72 (Unicode 15.0); the newer UTS #46 data of the "
      "test set maps it to ";
  static const std::string kSharpS =
      "ICU 72 (Unicode 15.0) maps U+1E9E to \"ss\"; UTS #46 data since Unicode 15.1 maps it to "
      "U+00DF";
  static const std::string kAcePrefixOnly =
      "this copy of the test set predates UTS #46 processing as of Unicode 15.1, which refuses a "
      "label that is only the ACE prefix \"xn--\"; UrlIdna.RefusesAceLabelsWithoutNonAsciiContent "
      "tests the current rule";
  static const std::map<SkipKey, std::string> skips = {
      {{"toascii.json", "look\u180Eout.net", ""}, "U+180E" + kNewerIgnored},
      {{"toascii.json", "look\u206Bout.net", ""}, "U+206B" + kNewerIgnored},
      {{"toascii.json", "\u04C0.com", ""}, "U+04C0" + kNewerMapped + "U+04CF"},
      {{"toascii.json", "\U0002F868.com", ""}, "U+2F868" + kNewerMapped + "U+36FC"},
      {{"toascii.json", "\u2183.com", ""}, "U+2183" + kNewerMapped + "U+2184"},
      {{"toascii.json", "\u1E9E.com", ""}, kSharpS},
      {{"toascii.json", "\u1E9E.foo.com", ""}, kSharpS},
      {{"urltestdata.json", "file://xn--/p", ""}, kAcePrefixOnly},
      {{"urltestdata.json", "https://xn--/", ""}, kAcePrefixOnly},
  };
  if (!test_support::under_wine()) return skips;
  // The Windows build converts domains with the system's IdnToAscii; Wine's implements
  // IDNA 2003, not UTS #46 as the URL Standard asks.
  static const std::string kTransitional =
      "Wine's IdnToAscii (IDNA 2003) maps deviation characters away (\u00DF to ss, final sigma "
      "to sigma, joiners removed)";
  static const std::string kNoBidi = "Wine's IdnToAscii (IDNA 2003) does not apply the Bidi rule";
  static const std::string kLength =
      "Wine's IdnToAscii (IDNA 2003) always checks label lengths and hyphens";
  static const std::string kPunycode = "Wine's IdnToAscii does not validate xn-- labels";
  static const std::map<SkipKey, std::string> wine_skips = [] {
    std::map<SkipKey, std::string> all = skips;
    const std::pair<const char*, const std::string*> toascii[] = {
        {"a\u2020--", &kLength},
        {"-x.\u00DF", &kTransitional},
        {"x-.\u00DF", &kTransitional},
        {"x..\u00DF", &kTransitional},
        {"xn--a.\u00DF", &kPunycode},
        {"xn--zca.\u00DF", &kTransitional},
        {"ab--c.\u00DF", &kTransitional},
        {"\u064Aa", &kNoBidi},
        {"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", &kTransitional},
        {"\u0646\u0627\u0645\u0647\u200C\u0627\u06CC", &kTransitional},
        {"x01234567890123456789012345678901234567890123456789012345678901\u2020", &kLength},
        {"x01234567890123456789012345678901234567890123456789012345678901x.\u00DF", &kTransitional},
        {"faß.de", &kTransitional},
        {"\u03B2\u03CC\u03BB\u03BF\u03C2.com", &kTransitional},
        {"\u0DC1\u0DCA\u200D\u0DBB\u0DD3.com", &kTransitional},
        {"\u0646\u0627\u0645\u0647\u200C\u0627\u06CC.com", &kTransitional},
        {"look\u05BEout.net", &kNoBidi},
    };
    for (const auto& [input, reason] : toascii) all[{"toascii.json", input, ""}] = *reason;
    std::string five_labels;
    for (int i = 0; i < 4; ++i) five_labels += "01234567890123456789012345678901234567890123456789.";
    five_labels += "0123456789012345678901234567890123456789012345678.\u00DF";
    all[{"toascii.json", five_labels, ""}] = kTransitional;
    all[{"urltestdata.json", "https://fa\u00DF.ExAmPlE/", ""}] = kTransitional;
    return all;
  }();
  return wine_skips;
}

struct UrlCase {
  std::string file;
  std::size_t index = 0;
  json data;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.file << " #" << c.index << " input=\"" << printable(c.data.value("input", ""))
      << "\"";
  if (c.data.contains("base") && c.data["base"].is_string()) {
    *os << " base=\"" << printable(c.data["base"].get<std::string>()) << "\"";
  }
}

std::vector<UrlCase> cases_of(const std::string& name, const DataFile& file) {
  std::vector<UrlCase> out;
  for (std::size_t i = 0; i < file.cases.size(); ++i) out.push_back({name, i, file.cases[i]});
  return out;
}

const DataFile& url_test_data() {
  static const DataFile file = load("urltestdata.json");
  return file;
}
const DataFile& toascii_data() {
  static const DataFile file = load("toascii.json");
  return file;
}
const DataFile& percent_encoding_data() {
  static const DataFile file = load("percent-encoding.json");
  return file;
}

std::string case_name(const ::testing::TestParamInfo<UrlCase>& info) {
  return "case_" + std::to_string(info.param.index);
}

// Skips the case when its input or base cannot be given to a UTF-8 parser, or is listed in
// known_skips(). Returns true when skipped.
bool skip_reason(const std::string& file, const std::string& input, const std::string& base,
                 std::string& reason) {
  if (has_lone_surrogate(input) || has_lone_surrogate(base)) {
    reason = "input or base holds a lone surrogate, which is not valid UTF-8";
    return true;
  }
  const auto it = known_skips().find({file, input, base});
  if (it != known_skips().end()) {
    reason = it->second;
    return true;
  }
  return false;
}

TEST(UrlDataFiles, Load) {
  EXPECT_EQ(url_test_data().error, "");
  EXPECT_EQ(toascii_data().error, "");
  EXPECT_EQ(percent_encoding_data().error, "");
}

// ---------------------------------------------------------------------------------------------
// urltestdata.json: parse input against base; failure or every API attribute.

class UrlTestData : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTestData, MatchesExpectedParts) {
  const json& c = GetParam().data;
  const std::string input = c.at("input").get<std::string>();
  const bool has_base = c.contains("base") && c["base"].is_string();
  const std::string base_text = has_base ? c["base"].get<std::string>() : "";
  std::string reason;
  if (skip_reason(GetParam().file, input, base_text, reason)) GTEST_SKIP() << reason;
  SCOPED_TRACE("input=\"" + printable(input) + "\" base=" +
               (has_base ? "\"" + printable(base_text) + "\"" : std::string("null")));

  std::optional<toolkit::Url> base;
  if (has_base) {
    auto parsed_base = toolkit::Url::parse(base_text);
    if (parsed_base) base = std::move(*parsed_base);
  }
  const bool expect_failure = c.value("failure", false);
  if (has_base && !base) {
    EXPECT_TRUE(expect_failure) << "the base itself failed to parse";
    return;
  }
  const auto url = toolkit::Url::parse(input, base ? &*base : nullptr);
  if (expect_failure) {
    EXPECT_FALSE(url.has_value()) << "parsed to " << printable(url ? url->href() : "");
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), c.at("href").get<std::string>());
  EXPECT_EQ(url->protocol(), c.at("protocol").get<std::string>());
  EXPECT_EQ(url->username(), c.at("username").get<std::string>());
  EXPECT_EQ(url->password(), c.at("password").get<std::string>());
  EXPECT_EQ(url->host(), c.at("host").get<std::string>());
  EXPECT_EQ(url->hostname(), c.at("hostname").get<std::string>());
  EXPECT_EQ(url->port(), c.at("port").get<std::string>());
  EXPECT_EQ(url->pathname(), c.at("pathname").get<std::string>());
  EXPECT_EQ(url->search(), c.at("search").get<std::string>());
  EXPECT_EQ(url->hash(), c.at("hash").get<std::string>());
  if (c.contains("origin")) {
    EXPECT_EQ(url->origin(), c["origin"].get<std::string>());
  }
  // Reparsing the serialisation gives the same URL.
  const auto again = toolkit::Url::parse(url->href());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData,
                         ::testing::ValuesIn(cases_of("urltestdata.json", url_test_data())),
                         case_name);

// ---------------------------------------------------------------------------------------------
// toascii.json: the host of "https://" + input + "/x".

class UrlToAscii : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlToAscii, HostBecomesExpectedAscii) {
  const json& c = GetParam().data;
  const std::string input = c.at("input").get<std::string>();
  std::string reason;
  if (skip_reason(GetParam().file, input, "", reason)) GTEST_SKIP() << reason;
  SCOPED_TRACE("input=\"" + printable(input) + "\"");

  const auto url = toolkit::Url::parse("https://" + input + "/x");
  if (c.at("output").is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed to " << printable(url ? url->href() : "");
    return;
  }
  const std::string output = c["output"].get<std::string>();
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->host(), output);
  EXPECT_EQ(url->hostname(), output);
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + output + "/x");
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlToAscii,
                         ::testing::ValuesIn(cases_of("toascii.json", toascii_data())), case_name);

// ---------------------------------------------------------------------------------------------
// percent-encoding.json, "utf-8" column: the input placed in the query and in the fragment.

class UrlPercentEncoding : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlPercentEncoding, QueryAndFragmentEncodeAsUtf8) {
  const json& c = GetParam().data;
  const std::string input = c.at("input").get<std::string>();
  std::string reason;
  if (skip_reason(GetParam().file, input, "", reason)) GTEST_SKIP() << reason;
  if (!c.at("output").contains("utf-8")) GTEST_SKIP() << "no utf-8 expectation";
  const std::string output = c["output"]["utf-8"].get<std::string>();
  SCOPED_TRACE("input=\"" + printable(input) + "\"");

  const auto url = toolkit::Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->search(), "?" + output);
  EXPECT_EQ(url->hash(), "#" + output);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPercentEncoding,
                         ::testing::ValuesIn(cases_of("percent-encoding.json",
                                                      percent_encoding_data())),
                         case_name);

// ---------------------------------------------------------------------------------------------
// Properties the client relies on that the shared data does not show.

TEST(Url, ServiceAddressTypedInCapitalsIsNormalised) {
  const auto url = toolkit::Url::parse("HTTPS://LOCALHOST:8443/a?b#c");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), "https://localhost:8443/a?b#c");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "localhost:8443");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->origin(), "https://localhost:8443");
  EXPECT_EQ(*url, *toolkit::Url::parse("https://localhost:8443/a?b#c"));
}

struct ShapeCase {
  const char* input;
  const char* scheme;
  bool has_host;
  bool is_special;
  bool has_opaque_path;
};

class UrlShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(UrlShape, AccessorsDescribeTheParsedUrl) {
  const ShapeCase& c = GetParam();
  const auto url = toolkit::Url::parse(c.input);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->has_host(), c.has_host);
  EXPECT_EQ(url->is_special(), c.is_special);
  EXPECT_EQ(url->has_opaque_path(), c.has_opaque_path);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlShape,
                         ::testing::Values(ShapeCase{"HTTP://x/", "http", true, true, false},
                                           ShapeCase{"file:///etc/x", "file", true, true, false},
                                           ShapeCase{"mailto:a@b.example", "mailto", false, false, true},
                                           ShapeCase{"Sc://h/p", "sc", true, false, false},
                                           ShapeCase{"sc:/p", "sc", false, false, false},
                                           ShapeCase{"about:blank", "about", false, false, true}));

// Input bytes that are not UTF-8 are decoded as the Encoding Standard does: each maximal
// invalid sequence becomes U+FFFD (then percent-encoded like any other code point).
TEST(Url, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::optional<std::string> href;  // nullopt: must fail
  };
  const Case cases[] = {
      {"https://example.com/a\xFF" "b", "https://example.com/a%EF%BF%BDb"},
      {"https://example.com/?\xE2\x82", "https://example.com/?%EF%BF%BD"},
      {"https://example.com/#\xED\xA0\x80", "https://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://example.com/\xF0\x9F\x98\x80\xC0", "https://example.com/%F0%9F%98%80%EF%BF%BD"},
      {"https://exa\xFFmple.com/", std::nullopt},  // U+FFFD is not allowed in a domain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.input));
    const auto url = toolkit::Url::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), *c.href);
  }
}

// The domain-to-ASCII function is per platform; these are the UTS #46 error kinds that the
// URL Standard tolerates when not strict, and that a strict call still refuses.
TEST(UrlIdna, ToleratesOnlyTheErrorsTheUrlStandardIgnores) {
  const std::string long_label(64, 'a');
  struct Case {
    std::string domain;
    std::optional<std::string> lenient;  // nullopt: refused
    bool strict_ok;
  };
  const Case cases[] = {
      {"a..b", "a..b", false},                                     // empty label
      {"-a.b-", "-a.b-", true},                                    // hyphens (never checked)
      {"ab--c", "ab--c", true},                                    // hyphens in 3rd and 4th
      {long_label + ".com", long_label + ".com", false},           // label longer than 63
      {"B\xC3\xBC" "cher.example", "xn--bcher-kva.example", true},  // mapping and punycode
      {"a_b", "a_b", false},                                       // STD3 rules only when strict
      {"xn--a.b\xC3\x9F", std::nullopt, false},                     // invalid punycode
      {"a\xE2\x80\x8D" "b", std::nullopt, false},                   // ZWJ outside its context
  };
  // Rows Wine's IdnToAscii (IDNA 2003) answers differently: it applies the hyphen rules with
  // STD3, checks STD3 before mapping upper case, leaves xn-- labels unchecked and deletes joiners.
  const std::set<std::string> wine_differs = {"-a.b-", "B\xC3\xBC" "cher.example",
                                              "xn--a.b\xC3\x9F", "a\xE2\x80\x8D" "b"};
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.domain));
    if (test_support::under_wine() && wine_differs.contains(c.domain)) continue;
    const auto lenient = toolkit::idna::domain_to_ascii(c.domain, false);
    if (c.lenient) {
      ASSERT_TRUE(lenient.has_value()) << lenient.error();
      EXPECT_EQ(*lenient, *c.lenient);
    } else {
      EXPECT_FALSE(lenient.has_value());
    }
    EXPECT_EQ(toolkit::idna::domain_to_ascii(c.domain, true).has_value(), c.strict_ok);
  }
}

// Current UTS #46 processing (since Unicode 15.1) refuses ACE labels that are not really
// internationalised: "xn--" alone, and a Punycode part that decodes to nothing or to ASCII
// only. The URL parser applies this whatever the platform's converter, and also to ASCII
// domains, which it otherwise only lower-cases.
TEST(UrlIdna, RefusesAceLabelsWithoutNonAsciiContent) {
  struct Case {
    std::string input;
    std::optional<std::string> host;  // nullopt: the address does not parse
  };
  const Case cases[] = {
      {"https://xn--/", std::nullopt},
      {"file://xn--/p", std::nullopt},
      {"https://XN--/", std::nullopt},
      {"https://xn--.example/", std::nullopt},
      {"https://www.xn--.example/", std::nullopt},
      {"https://example.xn--/", std::nullopt},
      {"https://xn--ascii-/", std::nullopt},                 // decodes to "ascii"
      {"https://xn--ASCII-.example/", std::nullopt},
      {"https://a.xn--a-.b/", std::nullopt},                 // decodes to "a"
      {"https://xn--ascii-.b\xC3\xBC" "cher/", std::nullopt},  // next to a label that needs IDNA
      {"https://xn--zca/", "xn--zca"},                       // U+00DF: a real ACE label
      {"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"https://xn--a/", "xn--a"},                           // not valid Punycode: left as it is
      {"https://ab--c.example/", "ab--c.example"},           // hyphens in 3rd and 4th, no prefix
      {"https://xnx--.example/", "xnx--.example"},
      {"https://localhost:8443/", "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.input));
    const auto url = toolkit::Url::parse(c.input);
    if (c.host) {
      ASSERT_TRUE(url.has_value()) << url.error();
      EXPECT_EQ(url->hostname(), *c.host);
    } else {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    }
  }
}

TEST(UrlIdna, PunycodeDecodesTheSamplesOfItsDefinition) {
  struct Case {
    std::string input;
    std::optional<std::u32string> output;  // nullopt: not valid Punycode
  };
  const Case cases[] = {
      {"", U""},
      {"-", std::nullopt},            // a lone delimiter is read as a digit
      {"ascii-", U"ascii"},
      {"zca", U"\u00DF"},
      {"bcher-kva", U"b\u00FCcher"},
      {"a", U"\u0080"},
      {"ihqwcrb4cv8a8dqg056pqjye", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587"},
      {"3B-ww4c5e180e575a65lsy2b", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F"},
      {"te\xC5\xA1la", std::nullopt},  // non-ASCII input
      {"ls8h=", std::nullopt},        // not a digit
      {"99999999999999", std::nullopt},  // beyond U+10FFFF
      {"abc-9", std::nullopt},        // ends inside a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.input));
    EXPECT_EQ(toolkit::idna::punycode_decode(c.input), c.output);
  }
}

}  // namespace
