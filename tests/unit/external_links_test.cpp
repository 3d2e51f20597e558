// The rule that keeps the main window on the service, over the table of addresses.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "external_links.hpp"
#include "quillmark/config.hpp"

namespace {

// The service host, read from the build's ServiceOrigin.
std::string host() {
  // The service host is optional; when absent it becomes the empty string, which check_outcomes
  // rejects with a failed assertion before any row runs.
  const auto& h = quillmark::service_host();
  return h ? *h : std::string();
}

// Passes each byte through unsigned char so bytes above 127 never reach toupper as negative
// values; rows built with it differ from others only in capitals.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Subdomain and trailing-dot rows only make sense for a domain host, not an IP address.
bool service_host_is_domain() {
  // A bracketed host is an IPv6 literal, so it is not a domain.
  const std::string h = host();
  if (h.empty() || h.front() == '[') return false;
  const auto dot = h.rfind('.');
  const std::string last = dot == std::string::npos ? h : h.substr(dot + 1);
  for (char c : last) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// One row of the outcome table; rows marked domain_only are skipped when the service host is an IP
// address.
struct Case {
  std::string address;
  bool allowed;
  // std::nullopt means the hook must hand nothing at all to the default handler.
  std::optional<std::string> handed_off;  // exact text given to the default handler
  bool domain_only = false;
};

std::vector<Case> outcome_table() {
  const std::string h = host();
  return {
      // the service: any port, path, query, fragment or user information
      {"https://" + h + "/", true, std::nullopt},
      {"https://" + h + ":8443/reports/q3?year=2026&x=%20#top", true, std::nullopt},
      {"https://user:secret@" + h + "/account", true, std::nullopt},
      {"https://" + h + "/desktop/start", true, std::nullopt},
      // capitals in scheme and host
      {"HTTPS://" + upper(h) + "/Dashboard?Q=1#Frag", true, std::nullopt},
      // plain http to the service host leaves
      {"http://" + h + "/login?next=%2F#x", false, "http://" + h + "/login?next=%2F#x"},
      {"HTTP://" + upper(h) + "/A?B=C#D", false, "http://" + h + "/A?B=C#D"},
      // subdomains, look-alikes and a trailing dot are other hosts
      {"https://www." + h + "/", false, "https://www." + h + "/", true},
      {"https://" + h + ".evil.example/path", false, "https://" + h + ".evil.example/path", true},
      {"https://x" + h + "/", false, "https://x" + h + "/", true},
      {"https://" + h + "./", false, "https://" + h + "./", true},
      {"https://" + h + ".:443/p", false, "https://" + h + "./p", true},
      // other hosts
      {"https://other.example/docs?lang=en#intro", false, "https://other.example/docs?lang=en#intro"},
      {"HTTPS://Other.EXAMPLE/Case/Kept?Q=Kept#Kept", false, "https://other.example/Case/Kept?Q=Kept#Kept"},
      {"https://203.0.113.7/", false, "https://203.0.113.7/"},
      {"https://[2001:db8::7]:8443/x", false, "https://[2001:db8::7]:8443/x"},
      {"http://other.example:8080/", false, "http://other.example:8080/"},
      // mail and telephone go to their handlers
      {"mailto:support@example.com?subject=Hello%20there", false, "mailto:support@example.com?subject=Hello%20there"},
      {"MAILTO:Someone@Example.com", false, "mailto:Someone@Example.com"},
      {"tel:+1-555-0100", false, "tel:+1-555-0100"},
      // every other scheme is refused and nothing is opened
      {"about:blank", false, std::nullopt},
      {"data:text/html,<p>hi</p>", false, std::nullopt},
      {"blob:https://" + h + "/6f1c-44aa", false, std::nullopt},
      {"file:///etc/passwd", false, std::nullopt},
      {"file://" + h + "/share/doc.txt", false, std::nullopt},
      {"ftp://" + h + "/pub/file.txt", false, std::nullopt},
      {"ws://" + h + "/socket", false, std::nullopt},
      {"wss://" + h + "/socket", false, std::nullopt},
      {"javascript:alert(1)", false, std::nullopt},
      {"quillmark-open://workspace/7", false, std::nullopt},
      {"https+x://" + h + "/", false, std::nullopt},
  };
}

// Runs `hook` over every row, recording what it hands to the default handler.
template <typename Hook>
void check_outcomes(const char* name, Hook hook) {
  // Without a host every row would test an empty authority, so the whole check stops here.
  ASSERT_FALSE(host().empty()) << "ServiceOrigin " << quillmark::config::kServiceOrigin << " has no host";
  for (const Case& c : outcome_table()) {
    if (c.domain_only && !service_host_is_domain()) continue;
    SCOPED_TRACE(std::string(name) + " " + c.address);
    auto url = toolkit::Url::parse(c.address);
    ASSERT_TRUE(url.has_value()) << url.error();
    std::vector<std::string> handed;
    // The opener only records the text it gets, so the count of calls is checked as well as their
    // content.
    const bool allowed = hook(*url, [&](std::string_view text) { handed.emplace_back(text); });
    // Both the hook's return and is_service_url are compared with the same column, so a navigation
    // is allowed exactly when the address belongs to the service.
    EXPECT_EQ(allowed, c.allowed);
    EXPECT_EQ(quillmark::is_service_url(*url), c.allowed);
    if (c.handed_off) {
      EXPECT_EQ(handed, std::vector<std::string>{*c.handed_off});
    } else {
      // The streamed message is evaluated only when the expectation fails, that is when handed is
      // non-empty, so front() has an element.
      EXPECT_TRUE(handed.empty()) << "handed off: " << handed.front();
    }
  }
}

TEST(ExternalLinks, NavigationOutcomes) {
  check_outcomes("navigation", [](const toolkit::Url& url, const quillmark::Opener& open) {
    return quillmark::handle_navigation(url, open);
  });
}

TEST(ExternalLinks, NewWindowOutcomesIgnoreTheFeatures) {
  // One default feature set and one with a 300 by 200 size; every row must come out the same for
  // both.
  for (const auto& features : {toolkit::NewWindowFeatures{}, toolkit::NewWindowFeatures{toolkit::LogicalSize{300, 200}}}) {
    check_outcomes("new window", [&](const toolkit::Url& url, const quillmark::Opener& open) {
      return quillmark::handle_new_window(url, features, open);
    });
  }
}

TEST(ExternalLinks, TheOriginItselfAndItsPagesBelongToTheService) {
  // The bare origin with no path, a page under it and the dashboard address must all parse and
  // count as the service.
  for (const std::string& text : {std::string(quillmark::config::kServiceOrigin),
                                  std::string(quillmark::config::kServiceOrigin) + "/desktop/start",
                                  std::string(quillmark::config::kDashboardUrl)}) {
    auto url = toolkit::Url::parse(text);
    ASSERT_TRUE(url.has_value()) << text << ": " << url.error();
    EXPECT_TRUE(quillmark::is_service_url(*url)) << text;
  }
}

TEST(ExternalLinks, OnlyFourSchemesMayLeave) {
  // The match is exact and case-sensitive: "HTTP", "tel:" with its colon, "httpss" and the empty
  // scheme are all refused.
  for (std::string_view scheme : {"http", "https", "mailto", "tel"}) EXPECT_TRUE(quillmark::may_leave_client(scheme)) << scheme;
  for (std::string_view scheme : {"", "HTTP", "ftp", "file", "about", "data", "blob", "sms", "tel:", "httpss"}) {
    EXPECT_FALSE(quillmark::may_leave_client(scheme)) << scheme;
  }
}

// Reads back what was written to a temporary stream.
std::string contents(std::FILE* file) {
  // The writes left the position at the end, so it must go back before reading; chunks of 256
  // bytes are appended until fread returns 0.
  std::rewind(file);
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) out.append(buffer, n);
  return out;
}

TEST(OpenInDefaultBrowser, WritesOneLineWhenTheHandOffFails) {
  // A temporary file stands in for the error stream so that what open_with writes can be read
  // back.
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  std::vector<std::string> asked;
  // The opener fails with an OS error; open_with must call it once with the exact text and write
  // one line that joins the message and its code.
  quillmark::open_with(
      "mailto:a@example.com?subject=x#y",
      [&](std::string_view uri) -> std::expected<void, toolkit::os::OsError> {
        asked.emplace_back(uri);
        return std::unexpected(toolkit::os::OsError{"No application is associated with the specified file", 1155});
      },
      err);
  EXPECT_EQ(asked, std::vector<std::string>{"mailto:a@example.com?subject=x#y"});
  EXPECT_EQ(contents(err),
            "Quillmark: failed to open external URL in default browser: "
            "No application is associated with the specified file (os error 1155)\n");
  std::fclose(err);
}

TEST(OpenInDefaultBrowser, WritesNothingWhenTheHandOffSucceeds) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  int calls = 0;
  // The opener succeeds here; one call and an empty stream are expected.
  quillmark::open_with(
      "https://other.example/",
      [&](std::string_view) -> std::expected<void, toolkit::os::OsError> {
        ++calls;
        return {};
      },
      err);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(contents(err), "");
  std::fclose(err);
}

}  // namespace
