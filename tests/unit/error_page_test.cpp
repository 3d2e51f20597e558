// The window's own page for an unreachable address: which failures get it, its retries, its
// HTML, and the controller's states.
#include "window/error_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "toolkit/url.hpp"

namespace {

using namespace std::chrono_literals;
using toolkit::ErrorPageController;
using toolkit::FailureKind;
using toolkit::LoadError;

constexpr std::string_view kService = "https://svc.example";

toolkit::ErrorPageTexts texts() {
  return {.title = "Product <&>",
          .headline = "Product can't reach the service.",
          .retry_label = "Retry",
          .retrying_note = "It tries again.",
          .certificate_note = "Not verified.",
          .icon_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"};
}

TEST(ErrorPageFailureKind, NamesEachErrorOnce) {
  struct Case {
    LoadError error;
    FailureKind kind;
  };
  const Case cases[] = {
      {LoadError::NameNotResolved, FailureKind::Connectivity},
      {LoadError::ConnectionRefused, FailureKind::Connectivity},
      {LoadError::ConnectionReset, FailureKind::Connectivity},
      {LoadError::ConnectionClosed, FailureKind::Connectivity},
      {LoadError::TimedOut, FailureKind::Connectivity},
      {LoadError::NetworkUnreachable, FailureKind::Connectivity},
      {LoadError::HostUnreachable, FailureKind::Connectivity},
      {LoadError::ProxyFailed, FailureKind::Connectivity},
      {LoadError::CertificateUntrusted, FailureKind::Certificate},
      {LoadError::CertificateExpired, FailureKind::Certificate},
      {LoadError::CertificateNotYetValid, FailureKind::Certificate},
      {LoadError::CertificateWrongHost, FailureKind::Certificate},
      {LoadError::CertificateRevoked, FailureKind::Certificate},
      {LoadError::CertificateInsecure, FailureKind::Certificate},
      {LoadError::CertificateInvalid, FailureKind::Certificate},
      {LoadError::Cancelled, FailureKind::NotOurs},
      {LoadError::Policy, FailureKind::NotOurs},
      {LoadError::Other, FailureKind::NotOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    EXPECT_EQ(toolkit::failure_kind(c.error), c.kind);
    // Every certificate fault has its own description, and only those do.
    EXPECT_EQ(toolkit::certificate_fault(c.error).empty(), c.kind != FailureKind::Certificate);
  }
}

TEST(RetrySchedule, DoublesFromTwoSecondsUpToAMinuteAndStartsOverOnReset) {
  toolkit::RetrySchedule schedule;
  std::vector<std::chrono::seconds> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(schedule.next());
  EXPECT_EQ(delays, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), 2s);
}

TEST(HtmlEscape, EscapesMarkupAndQuotes) {
  EXPECT_EQ(toolkit::html_escape(R"(a<b>&"c'd)"), "a&lt;b&gt;&amp;&quot;c&#39;d");
  EXPECT_EQ(toolkit::html_escape("plain text, caf\xC3\xA9"), "plain text, caf\xC3\xA9");
}

TEST(ErrorPageHtml, HoldsTheTextsEscapedNoScriptAndNothingFromOutside) {
  toolkit::ErrorPageContent content{"https://svc.example/a?b=1&c=2", "svc.example: <refused>", true};
  const std::string html = toolkit::render_error_page(texts(), content);
  EXPECT_NE(html.find("<title>Product &lt;&amp;&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("Product can&#39;t reach the service."), std::string::npos);
  EXPECT_NE(html.find("svc.example: &lt;refused&gt;"), std::string::npos);
  EXPECT_NE(html.find("<a class=\"retry\" href=\"https://svc.example/a?b=1&amp;c=2\">Retry</a>"), std::string::npos);
  EXPECT_NE(html.find("It tries again."), std::string::npos);
  EXPECT_EQ(html.find("Not verified."), std::string::npos);
  // The policy forbids scripts and every fetch but data: images; there is no script anyway.
  EXPECT_NE(html.find("content=\"default-src 'none'; img-src data:;"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find(" on"), std::string::npos);  // no event handler attributes
  // The icon is a data: image of the SVG, not markup of the page.
  EXPECT_NE(html.find("src=\"data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4=\""),
            std::string::npos);
  EXPECT_EQ(html.find("<svg"), std::string::npos);

  content.retries_by_itself = false;
  const std::string certificate = toolkit::render_error_page(texts(), content);
  EXPECT_NE(certificate.find("Not verified."), std::string::npos);
  EXPECT_EQ(certificate.find("It tries again."), std::string::npos);
}

// A controller for a window whose rule allows only the service's https addresses; it
// records every address the rule was asked about.
struct ControllerFixture : testing::Test {
  std::vector<std::string> asked;
  ErrorPageController controller{[this](const toolkit::Url& url) {
                                   asked.push_back(url.href());
                                   return url.scheme() == "https" && url.hostname() == "svc.example";
                                 },
                                 texts()};

  // The engine loads the page (started, committed) and the controller's retry delay.
  std::optional<std::chrono::seconds> show() {
    EXPECT_FALSE(controller.load_started()) << "the page's own load cancels nothing";
    return controller.committed(false);
  }
};

TEST_F(ControllerFixture, ConnectivityFailureShowsThePageAndRetriesWithBackOffUntilTheServiceAnswers) {
  const std::string url = std::string(kService) + "/dashboard?x=1";
  auto page = controller.load_failed(url, LoadError::ConnectionRefused, "Could not connect: Connection refused");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->url, url);
  EXPECT_NE(page->html.find("svc.example: Could not connect: Connection refused"), std::string::npos);
  EXPECT_EQ(page->retry_after, 2s);
  EXPECT_FALSE(controller.showing()) << "not before the page is committed";
  EXPECT_EQ(show(), 2s);
  EXPECT_TRUE(controller.showing());
  EXPECT_EQ(controller.retry_now(), url) << "the failed address, not the start page";

  // The retry fails again: the next delay is longer.
  EXPECT_TRUE(controller.load_started());
  ASSERT_TRUE(controller.load_failed(url, LoadError::TimedOut, "timed out").has_value());
  EXPECT_EQ(show(), 4s);
  EXPECT_TRUE(controller.load_started());
  ASSERT_TRUE(controller.load_failed(url, LoadError::NameNotResolved, "").has_value());
  EXPECT_EQ(show(), 8s);

  // The service answers: the page is gone, nothing to retry, and the back-off starts over.
  EXPECT_TRUE(controller.load_started());
  EXPECT_EQ(controller.committed(true), std::nullopt);
  EXPECT_FALSE(controller.showing());
  EXPECT_EQ(controller.retry_now(), std::nullopt);
  ASSERT_TRUE(controller.load_failed(url, LoadError::ConnectionReset, "reset").has_value());
  EXPECT_EQ(show(), 2s);
}

TEST_F(ControllerFixture, CertificateFailureShowsThePageWithTheFaultAndNeverRetriesByItself) {
  const std::string url = std::string(kService) + "/desktop/start";
  auto page = controller.load_failed(url, LoadError::CertificateUntrusted, "Unacceptable TLS certificate");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->retry_after, std::nullopt);
  EXPECT_NE(page->html.find("svc.example: the certificate is not issued by a trusted authority"), std::string::npos);
  EXPECT_NE(page->html.find("Not verified."), std::string::npos);
  EXPECT_EQ(show(), std::nullopt);
  EXPECT_TRUE(controller.showing());
  // Neither a timer nor the network coming back retries it.
  EXPECT_EQ(controller.retry_now(), std::nullopt);
}

TEST_F(ControllerFixture, FailuresThatAreNotOursAndAddressesTheRuleRefusesGetNoPage) {
  struct Case {
    const char* name;
    std::string url;
    LoadError error;
    bool rule_asked;
  };
  const Case cases[] = {
      {"cancelled", std::string(kService) + "/a", LoadError::Cancelled, false},
      {"refused by policy", std::string(kService) + "/a", LoadError::Policy, false},
      {"another failure", std::string(kService) + "/a", LoadError::Other, false},
      {"another site", "https://other.example/a", LoadError::ConnectionRefused, true},
      {"plain http of the service host", "http://svc.example/a", LoadError::NameNotResolved, true},
      {"another site's certificate", "https://other.example/", LoadError::CertificateExpired, true},
      {"not a web address", "file:///etc/hosts", LoadError::ConnectionRefused, false},
      {"not an address", "not a url", LoadError::ConnectionRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    EXPECT_EQ(controller.load_failed(c.url, c.error, "message"), std::nullopt);
    EXPECT_EQ(asked.size(), c.rule_asked ? 1u : 0u);
    // Nothing of ours is loading: the next started load is someone else's.
    EXPECT_TRUE(controller.load_started());
    EXPECT_EQ(controller.committed(true), std::nullopt);
    EXPECT_FALSE(controller.showing());
  }
}

TEST_F(ControllerFixture, ALoadStartedOverThePageCancelsItsRetryAndItsDocumentIsNoLongerOurs) {
  const std::string url = std::string(kService) + "/page";
  ASSERT_TRUE(controller.load_failed(url, LoadError::HostUnreachable, "unreachable").has_value());
  EXPECT_EQ(show(), 2s);
  // The user reloads or goes home: the timer goes; until the new document commits, the
  // window still shows the page.
  EXPECT_TRUE(controller.load_started());
  EXPECT_TRUE(controller.showing());
  EXPECT_EQ(controller.committed(true), std::nullopt);
  EXPECT_FALSE(controller.showing());
}

// The engine reloads the page of ours from its own copy (Reload in the menu): that is the
// user asking to try again, at once, for a certificate failure too.
TEST_F(ControllerFixture, ReloadingThePageRetriesTheFailedAddressAtOnce) {
  struct Case {
    const char* name;
    LoadError error;
  };
  const Case cases[] = {{"connectivity", LoadError::ConnectionRefused}, {"certificate", LoadError::CertificateExpired}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = std::string(kService) + "/dashboard";
    ASSERT_TRUE(controller.load_failed(url, c.error, "message").has_value());
    show();
    EXPECT_TRUE(controller.load_started());
    EXPECT_EQ(controller.committed(false), 0s);
    EXPECT_TRUE(controller.showing());
    EXPECT_EQ(controller.retry_now(), url);
    // The retry itself starts a load; the service answers.
    EXPECT_TRUE(controller.load_started());
    EXPECT_EQ(controller.committed(true), std::nullopt);
    EXPECT_EQ(controller.retry_now(), std::nullopt);
  }
  // A document the engine makes itself while no page of ours is shown is no retry.
  EXPECT_TRUE(controller.load_started());
  EXPECT_EQ(controller.committed(false), std::nullopt);
  EXPECT_FALSE(controller.showing());
}

TEST_F(ControllerFixture, TheRetryAddressIsTheParsedFailedAddress) {
  // Characters that would break out of the link are escaped by the parser already and by
  // the page's escaping besides.
  auto page = controller.load_failed("https://svc.example/a\"><b>?q='x'", LoadError::ConnectionRefused, "");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->url, toolkit::Url::parse("https://svc.example/a\"><b>?q='x'")->href());
  EXPECT_EQ(page->html.find("<b>"), std::string::npos);
  EXPECT_EQ(page->html.find("a\">"), std::string::npos);
}

// The Windows web view's web error statuses, by their values in the runtime's interface.
TEST(WebErrorStatus, NamesEachStatusOfTheRuntime) {
  struct Case {
    int status;
    const char* name;
    LoadError error;
  };
  const Case cases[] = {
      {0, "UNKNOWN", LoadError::Other},
      {1, "CERTIFICATE_COMMON_NAME_IS_INCORRECT", LoadError::CertificateWrongHost},
      {2, "CERTIFICATE_EXPIRED", LoadError::CertificateExpired},
      {3, "CLIENT_CERTIFICATE_CONTAINS_ERRORS", LoadError::CertificateInvalid},
      {4, "CERTIFICATE_REVOKED", LoadError::CertificateRevoked},
      {5, "CERTIFICATE_IS_INVALID", LoadError::CertificateInvalid},
      {6, "SERVER_UNREACHABLE", LoadError::HostUnreachable},
      {7, "TIMEOUT", LoadError::TimedOut},
      {8, "ERROR_HTTP_INVALID_SERVER_RESPONSE", LoadError::Other},
      {9, "CONNECTION_ABORTED", LoadError::ConnectionClosed},
      {10, "CONNECTION_RESET", LoadError::ConnectionReset},
      {11, "DISCONNECTED", LoadError::NetworkUnreachable},
      {12, "CANNOT_CONNECT", LoadError::ConnectionRefused},
      {13, "HOST_NAME_NOT_RESOLVED", LoadError::NameNotResolved},
      {14, "OPERATION_CANCELED", LoadError::Cancelled},
      {15, "REDIRECT_FAILED", LoadError::Other},
      {16, "UNEXPECTED_ERROR", LoadError::Other},
      {17, "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED", LoadError::Other},
      {18, "VALID_PROXY_AUTHENTICATION_REQUIRED", LoadError::ProxyFailed},
      {19, "a value of a later runtime", LoadError::Other},
      {-1, "not a value", LoadError::Other},
  };
  std::vector<std::string_view> descriptions;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const toolkit::EngineFailure failure = toolkit::web_error_status_failure(c.status);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_FALSE(failure.description.empty());
    if (c.status >= 0 && c.status <= 18) descriptions.push_back(failure.description);
  }
  // Each status of the runtime reads differently on the page.
  std::ranges::sort(descriptions);
  EXPECT_EQ(std::ranges::adjacent_find(descriptions), descriptions.end());
}

TEST(StringDocumentAddress, OnlyBlankAndHtmlDataAddresses) {
  struct Case {
    const char* uri;
    bool string_document;
  };
  const Case cases[] = {
      {"about:blank", true},
      {"data:text/html;charset=utf-8;base64,PGgxPng8L2gxPg==", true},
      {"data:text/html,<p>x</p>", true},
      {"DATA:Text/HTML;base64,AAAA", true},
      {"about:srcdoc", false},
      {"data:text/plain,hello", false},
      {"data:text/htmlx,hello", false},
      {"data:image/svg+xml;base64,AAAA", false},
      {"https://svc.example/data:text/html", false},
      {"https://svc.example/", false},
      {"not an address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(toolkit::is_string_document_address(c.uri), c.string_document);
  }
}

// An engine that ends each navigation with one completion, and loads the page of ours as a
// document of its own address: the same outage as above, told in its events.
TEST_F(ControllerFixture, CompletionsShowThePageRetryTheFailedAddressAndEndWithTheServicesDocument) {
  const std::string url = std::string(kService) + "/desktop/start";
  auto failed = controller.navigation_completed(url, false, LoadError::ConnectionRefused, "cannot connect");
  ASSERT_TRUE(failed.show.has_value());
  EXPECT_EQ(failed.show->url, url);
  EXPECT_NE(failed.show->html.find("svc.example: cannot connect"), std::string::npos);
  EXPECT_EQ(failed.retry_after, std::nullopt) << "armed once the page is shown";
  // The page of ours loads and completes.
  EXPECT_FALSE(controller.load_started());
  auto shown = controller.navigation_completed("about:blank", true, std::nullopt, "");
  EXPECT_EQ(shown.show, std::nullopt);
  EXPECT_EQ(shown.retry_after, 2s);
  EXPECT_TRUE(controller.showing());
  EXPECT_EQ(controller.retry_now(), url);

  // The retry fails again: the page again, the next delay longer.
  EXPECT_TRUE(controller.load_started());
  ASSERT_TRUE(controller.navigation_completed(url, false, LoadError::TimedOut, "timed out").show.has_value());
  EXPECT_FALSE(controller.load_started());
  EXPECT_EQ(controller.navigation_completed("about:blank", true, std::nullopt, "").retry_after, 4s);

  // A navigation the rule cancelled changes nothing: the page and its retry stay.
  auto cancelled = controller.navigation_completed("https://other.example/", false, LoadError::Cancelled, "");
  EXPECT_EQ(cancelled.show, std::nullopt);
  EXPECT_EQ(cancelled.retry_after, std::nullopt);
  EXPECT_TRUE(controller.showing());
  EXPECT_EQ(controller.retry_now(), url);

  // The service answers: the page is gone, and the back-off starts over.
  EXPECT_TRUE(controller.load_started());
  EXPECT_EQ(controller.navigation_completed(url, false, std::nullopt, "").retry_after, std::nullopt);
  EXPECT_FALSE(controller.showing());
  EXPECT_EQ(controller.retry_now(), std::nullopt);
  ASSERT_TRUE(controller.navigation_completed(url, false, LoadError::ConnectionReset, "reset").show.has_value());
  EXPECT_FALSE(controller.load_started());
  EXPECT_EQ(controller.navigation_completed("about:blank", true, std::nullopt, "").retry_after, 2s);
}

TEST_F(ControllerFixture, CompletionsThatAreNotOursEndThePageAndCertificateFailuresWaitForTheUser) {
  const std::string url = std::string(kService) + "/dashboard";
  // A certificate failure: the page, no timer; Reload asks for the failed address.
  ASSERT_TRUE(controller.navigation_completed(url, false, LoadError::CertificateExpired, "expired").show.has_value());
  EXPECT_EQ(controller.retry_asked(), std::nullopt) << "nothing shown yet";
  EXPECT_FALSE(controller.load_started());
  EXPECT_EQ(controller.navigation_completed("about:blank", true, std::nullopt, "").retry_after, std::nullopt);
  EXPECT_EQ(controller.retry_now(), std::nullopt);
  EXPECT_EQ(controller.retry_asked(), url);

  // A failure of another kind replaces the page with the engine's own handling: the window
  // no longer shows the page of ours, and nothing retries.
  EXPECT_TRUE(controller.load_started());
  EXPECT_EQ(controller.navigation_completed(url, false, LoadError::Other, "bad answer").show, std::nullopt);
  EXPECT_FALSE(controller.showing());
  EXPECT_EQ(controller.retry_asked(), std::nullopt);
  // A failed address the rule refuses gets no page either.
  EXPECT_EQ(controller.navigation_completed("https://other.example/", false, LoadError::ConnectionRefused, "x").show,
            std::nullopt);
  EXPECT_FALSE(controller.showing());
}

}  // namespace
