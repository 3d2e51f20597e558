// The window's own page for an unreachable address: which failures get it, when it retries,
// and its HTML.
#include "window/error_page.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "toolkit/url.hpp"

namespace toolkit {

namespace {

// One row per load error: how it is handled and, for certificate errors only, the text shown as
// the reason.
struct ErrorEntry {
  LoadError error;
  FailureKind kind;
  std::string_view certificate_fault;
};

constexpr std::array<ErrorEntry, 18> kErrors = {{
    {LoadError::NameNotResolved, FailureKind::Connectivity, ""},
    {LoadError::ConnectionRefused, FailureKind::Connectivity, ""},
    {LoadError::ConnectionReset, FailureKind::Connectivity, ""},
    {LoadError::ConnectionClosed, FailureKind::Connectivity, ""},
    {LoadError::TimedOut, FailureKind::Connectivity, ""},
    {LoadError::NetworkUnreachable, FailureKind::Connectivity, ""},
    {LoadError::HostUnreachable, FailureKind::Connectivity, ""},
    {LoadError::ProxyFailed, FailureKind::Connectivity, ""},
    {LoadError::CertificateUntrusted, FailureKind::Certificate, "the certificate is not issued by a trusted authority"},
    {LoadError::CertificateExpired, FailureKind::Certificate, "the certificate has expired"},
    {LoadError::CertificateNotYetValid, FailureKind::Certificate, "the certificate is not valid yet"},
    {LoadError::CertificateWrongHost, FailureKind::Certificate, "the certificate is for another host"},
    {LoadError::CertificateRevoked, FailureKind::Certificate, "the certificate has been revoked"},
    {LoadError::CertificateInsecure, FailureKind::Certificate, "the certificate uses an insecure algorithm"},
    {LoadError::CertificateInvalid, FailureKind::Certificate, "the certificate is not valid"},
    {LoadError::Cancelled, FailureKind::NotOurs, ""},
    {LoadError::Policy, FailureKind::NotOurs, ""},
    {LoadError::Other, FailureKind::NotOurs, ""},
}};

// Linear search of the table; returns null for an error with no row.
const ErrorEntry* find_entry(LoadError error) {
  auto it = std::ranges::find(kErrors, error, &ErrorEntry::error);
  return it == kErrors.end() ? nullptr : &*it;
}

// Standard base64 with '=' padding. For example, "Man" gives "TWFu", and a lone "M" gives "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The output size is rounded up to whole groups of four digits.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    // A final group of one or two bytes pads its missing digits with '='.
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

// Nothing is fetched and no script runs: styles and the data: icon are the only content.
constexpr std::string_view kContentPolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";

// An inline sheet, which the content policy admits through 'unsafe-inline'.
constexpr std::string_view kStyle =
    "html{height:100%}body{margin:0;min-height:100%;display:flex;align-items:center;justify-content:center;"
    "font:15px/1.5 system-ui,sans-serif;color:#1f2933;background:#f4f6f8}"
    "main{max-width:34em;padding:2em;text-align:center}"
    "img{width:72px;height:72px}"
    "h1{font-size:1.1em;font-weight:600;color:#52606d;margin:.6em 0 1.4em}"
    "p{margin:.4em 0}.headline{font-size:1.35em;font-weight:600}"
    ".reason{color:#52606d;overflow-wrap:anywhere}.note{color:#7b8794;font-size:.9em}"
    "a.retry{display:inline-block;margin-top:1.4em;padding:.55em 1.8em;border-radius:6px;"
    "background:#2563eb;color:#fff;text-decoration:none;font-weight:600}"
    "a.retry:focus,a.retry:hover{background:#1d4ed8}";

// Maps a runtime status number to a load error and the text used as the page's reason.
struct StatusEntry {
  int status;
  LoadError error;
  std::string_view description;
};

// The runtime's COREWEBVIEW2_WEB_ERROR_STATUS values. A server's 4xx or 5xx answer is the
// server's page, not a failure of the connection: whether the runtime completes it as a
// success or as UNKNOWN, it gets no page of ours (a 503 maintenance page stays the service's).
constexpr std::array<StatusEntry, 19> kWebErrorStatuses = {{
    {0, LoadError::Other, "unknown error"},                                           // UNKNOWN
    {1, LoadError::CertificateWrongHost, "certificate for another host"},             // CERTIFICATE_COMMON_NAME_IS_INCORRECT
    {2, LoadError::CertificateExpired, "certificate expired"},                        // CERTIFICATE_EXPIRED
    {3, LoadError::CertificateInvalid, "client certificate contains errors"},         // CLIENT_CERTIFICATE_CONTAINS_ERRORS
    {4, LoadError::CertificateRevoked, "certificate revoked"},                        // CERTIFICATE_REVOKED
    {5, LoadError::CertificateInvalid, "certificate is invalid"},                     // CERTIFICATE_IS_INVALID
    {6, LoadError::HostUnreachable, "the server is unreachable"},                     // SERVER_UNREACHABLE
    {7, LoadError::TimedOut, "the connection timed out"},                             // TIMEOUT
    {8, LoadError::Other, "the server's answer was not valid HTTP"},                  // ERROR_HTTP_INVALID_SERVER_RESPONSE
    {9, LoadError::ConnectionClosed, "the connection was aborted"},                   // CONNECTION_ABORTED
    {10, LoadError::ConnectionReset, "the connection was reset"},                     // CONNECTION_RESET
    {11, LoadError::NetworkUnreachable, "the network connection was lost"},           // DISCONNECTED
    {12, LoadError::ConnectionRefused, "cannot connect to the server"},               // CANNOT_CONNECT
    {13, LoadError::NameNotResolved, "the host name could not be resolved"},          // HOST_NAME_NOT_RESOLVED
    {14, LoadError::Cancelled, "the navigation was cancelled"},                       // OPERATION_CANCELED
    {15, LoadError::Other, "a redirect failed"},                                      // REDIRECT_FAILED
    {16, LoadError::Other, "unexpected error"},                                       // UNEXPECTED_ERROR
    {17, LoadError::Other, "credentials are required"},                               // VALID_AUTHENTICATION_CREDENTIALS_REQUIRED
    {18, LoadError::ProxyFailed, "the proxy needs credentials"},                      // VALID_PROXY_AUTHENTICATION_REQUIRED
}};

}  // namespace

// A status with no row, such as 19 or a negative number, becomes Other. `failure_kind` treats
// Other as NotOurs, so such a failure gets no page.
EngineFailure web_error_status_failure(int status) {
  auto it = std::ranges::find(kWebErrorStatuses, status, &StatusEntry::status);
  if (it == kWebErrorStatuses.end()) return {LoadError::Other, "unknown error"};
  return {it->error, it->description};
}

// True only for about:blank and for data: addresses whose media type is text/html, compared
// case-insensitively.
bool is_string_document_address(std::string_view uri) {
  auto url = Url::parse(uri);
  if (!url) return false;
  // Any other about: address, such as about:srcdoc, is false.
  if (url->scheme() == "about") return url->pathname() == "blank";
  if (url->scheme() != "data") return false;
  // The media type, up to its parameters or the data: only HTML documents.
  const std::string path = url->pathname();
  // With no ';' or ',' in the path, `find_first_of` returns npos and the whole path is taken as
  // the type. For "data:TEXT/HTML;charset=utf-8,…" the type is "TEXT/HTML", which gives true. For
  // "data:,hi" the type is empty, which gives false.
  const std::string_view type = std::string_view(path).substr(0, path.find_first_of(";,"));
  return type.size() == 9 && std::ranges::equal(type, std::string_view("text/html"), [](char a, char b) {
           // Only the address's character is lowered; the literal is already lowercase.
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// An error missing from the table is treated as NotOurs, so it never gets the page.
FailureKind failure_kind(LoadError error) {
  const ErrorEntry* entry = find_entry(error);
  return entry ? entry->kind : FailureKind::NotOurs;
}

// Gives an empty view for non-certificate errors and for errors with no row.
std::string_view certificate_fault(LoadError error) {
  const ErrorEntry* entry = find_entry(error);
  return entry ? entry->certificate_fault : std::string_view{};
}

// Returns the current delay and doubles the next one, up to `kLongest`. A schedule at 2 s returns
// 2, 4, 8 and so on, and then `kLongest` from then on.
std::chrono::seconds RetrySchedule::next() {
  const std::chrono::seconds delay = next_;
  next_ = std::min(next_ * 2, kLongest);
  return delay;
}

// Quotes are escaped as well because the result also goes into the href attribute.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The policy meta tag comes first in the head, before any page content. Every text from the page's
// texts or the failure is escaped before insertion.
std::string render_error_page(const ErrorPageTexts& texts, const ErrorPageContent& content) {
  std::string html;
  html += "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  html += kContentPolicy;
  html += "\"><meta name=\"referrer\" content=\"no-referrer\"><title>";
  html += html_escape(texts.title);
  html += "</title><style>";
  html += kStyle;
  html += "</style></head><body><main id=\"toolkit-error-page\">";
  // The icon is optional; an empty SVG string leaves out the img element.
  if (!texts.icon_svg.empty()) {
    html += "<img alt=\"\" src=\"data:image/svg+xml;base64,";
    // Base64 keeps the SVG's own quotes and angle brackets out of the src attribute.
    html += base64(texts.icon_svg);
    html += "\">";
  }
  html += "<h1>" + html_escape(texts.title) + "</h1>";
  html += "<p class=\"headline\">" + html_escape(texts.headline) + "</p>";
  html += "<p class=\"reason\">" + html_escape(content.reason) + "</p>";
  // Connectivity failures show the retrying note; the only other kind that reaches a page is
  // Certificate, which shows the certificate note.
  const std::string& note = content.retries_by_itself ? texts.retrying_note : texts.certificate_note;
  if (!note.empty()) html += "<p class=\"note\">" + html_escape(note) + "</p>";
  // Retry is a plain link to the failed address.
  html += "<a class=\"retry\" href=\"" + html_escape(content.url) + "\">" + html_escape(texts.retry_label) + "</a>";
  html += "</main></body></html>\n";
  return html;
}

ErrorPageController::ErrorPageController(NavigationHook rule, ErrorPageTexts texts)
    : rule_(std::move(rule)), texts_(std::move(texts)) {}

// Produces a page only for connectivity or certificate failures of an http or https address. It
// records that page as pending until its own load commits.
std::optional<ErrorPageLoad> ErrorPageController::load_failed(std::string_view uri, LoadError error,
                                                              std::string_view engine_message) {
  const FailureKind kind = failure_kind(error);
  if (kind == FailureKind::NotOurs) return std::nullopt;
  auto url = Url::parse(uri);
  if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
  // Only an address the window may show gets the page, so Retry leads nowhere else.
  if (rule_ && !rule_(*url)) return std::nullopt;

  ErrorPageContent content;
  content.url = url->href();
  content.retries_by_itself = kind == FailureKind::Connectivity;
  const std::string host = url->host();
  if (kind == FailureKind::Certificate) {
    // Certificate failures give the table's wording, not the engine's message.
    content.reason = host + ": " + std::string(certificate_fault(error));
  } else {
    // An empty engine message leaves only the host as the reason.
    content.reason = engine_message.empty() ? host : host + ": " + std::string(engine_message);
  }
  ErrorPageLoad load{content.url, render_error_page(texts_, content), std::nullopt};
  // Only connectivity failures take a step of the backoff, so certificate pages leave the schedule
  // untouched and carry no automatic retry.
  if (content.retries_by_itself) load.retry_after = schedule_.next();
  pending_ = load;
  // Marks the next load start as the start of this page's own load.
  own_load_started_ = false;
  return load;
}

// The first load start after a page is pending is the page's own, and it returns false. Any other
// start drops the pending page and returns true.
bool ErrorPageController::load_started() {
  reloaded_ = false;
  if (pending_ && !own_load_started_) {
    own_load_started_ = true;
    return false;
  }
  pending_.reset();
  own_load_started_ = false;
  return true;
}

// Handles a commit in one of three cases: the pending page itself, a reload of the shown page from
// the engine's copy, or a server document.
std::optional<std::chrono::seconds> ErrorPageController::committed(bool from_server) {
  if (pending_ && own_load_started_) {
    // Returns the automatic retry delay, which is nothing for a certificate page.
    shown_ = std::move(pending_);
    pending_.reset();
    own_load_started_ = false;
    showing_ = true;
    return shown_->retry_after;
  }
  // The engine reloads the page of ours from its own copy, without asking the server: for
  // the user that is asking to try the failed address again.
  if (!from_server && showing_ && shown_) {
    pending_.reset();
    own_load_started_ = false;
    // Lets `retry_now` give the address even for a certificate page, which has no automatic retry.
    reloaded_ = true;
    return std::chrono::seconds{0};
  }
  // A document of the server: the outage, if any, is over.
  pending_.reset();
  shown_.reset();
  own_load_started_ = false;
  showing_ = false;
  reloaded_ = false;
  // The next outage starts the backoff again from its first delay.
  schedule_.reset();
  return std::nullopt;
}

// The failed address while a page is shown, and nothing otherwise.
std::optional<std::string> ErrorPageController::retry_asked() const {
  if (!showing_ || !shown_) return std::nullopt;
  return shown_->url;
}

ErrorPageController::Completion ErrorPageController::navigation_completed(std::string_view uri, bool own_document,
                                                                          std::optional<LoadError> failure,
                                                                          std::string_view engine_message) {
  Completion out;
  if (!failure) {
    // A successful load of the window's own document counts as not coming from the server.
    out.retry_after = committed(!own_document);
    return out;
  }
  // A cancelled navigation leaves the document that was shown, and so does a failure of the
  // page of ours itself.
  if (own_document || *failure == LoadError::Cancelled) return out;
  // The page or nothing, decided by the same filters as `load_failed`.
  out.show = load_failed(uri, *failure, engine_message);
  // Not ours to show: the engine's own handling replaces the window's document.
  if (!out.show) committed(true);
  return out;
}

void ErrorPageController::document_stayed(bool server_document_loaded) {
  // Nothing changes unless a server document has loaded in its place.
  if (server_document_loaded) committed(true);
}

std::optional<std::string> ErrorPageController::retry_now() const {
  // Gives an address only while a page is shown that either has an automatic delay or has just
  // been reloaded.
  if (!showing_ || !shown_ || !(shown_->retry_after || reloaded_)) return std::nullopt;
  return shown_->url;
}

}  // namespace toolkit
