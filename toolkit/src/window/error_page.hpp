// A window's own page for a top-level load of an allowed address that failed because the
// server could not be reached, or because its certificate was refused.
//
// The backend reports the main frame's load events and failures, each failure named by a
// portable LoadError. The controller decides:
//  - which failures get the page: connectivity failures (name resolution, refused, reset or
//    timed-out connections, no network) and certificate failures; a cancelled load, a load
//    refused by a policy decision and any other failure keep what the engine does;
//  - that only addresses the window's navigation rule allows get the page: a refused address
//    stays refused (the navigation glue handles it) and never shows a page of ours, and the
//    page's Retry therefore only ever leads to an address the window may show;
//  - when to try again: a connectivity failure after a back-off (2 s, doubled each time up to
//    60 s) and at once when the system reports that the network came back; a certificate
//    failure never by itself (it is not cured by waiting, and it offers no way around the
//    check);
//  - the page's HTML: the texts the client gave, the reason, a Retry link to the failed
//    address. It holds no script and loads nothing from outside (a content security policy
//    forbids both), and the icon is a data: image.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/window.hpp"

namespace toolkit {

// A main-frame load failure, as each backend names it from its engine's error.
enum class LoadError {
  NameNotResolved,
  ConnectionRefused,
  ConnectionReset,
  ConnectionClosed,
  TimedOut,
  NetworkUnreachable,
  HostUnreachable,
  ProxyFailed,
  CertificateUntrusted,    // issuer unknown, self-signed
  CertificateExpired,
  CertificateNotYetValid,
  CertificateWrongHost,
  CertificateRevoked,
  CertificateInsecure,     // weak algorithm
  CertificateInvalid,      // any other certificate fault
  Cancelled,               // stopped by the user, a new load, or the navigation rule
  Policy,                  // refused by a policy decision or turned into a download
  Other,
};

enum class FailureKind {
  Connectivity,  // the page, retried with back-off and when the network comes back
  Certificate,   // the page with the certificate's fault, no retry by itself
  NotOurs,       // the engine's own handling
};

FailureKind failure_kind(LoadError error);

// A short lower-case description of a certificate fault ("the certificate has expired");
// empty for other errors.
std::string_view certificate_fault(LoadError error);

// The delays between automatic retries: 2 s, doubled after each, at most 60 s.
class RetrySchedule {
 public:
  static constexpr std::chrono::seconds kFirst{2};
  static constexpr std::chrono::seconds kLongest{60};

  // The delay before the next retry; each call gives the following one.
  std::chrono::seconds next();
  void reset() { next_ = kFirst; }

 private:
  std::chrono::seconds next_ = kFirst;
};

// Escapes text for HTML element content and double-quoted attribute values.
std::string html_escape(std::string_view text);

// What the page says about one failure.
struct ErrorPageContent {
  std::string url;     // the failed address, Retry's only target
  std::string reason;  // one line: the engine's error or the certificate's fault, and the host
  bool retries_by_itself = false;
};

// The page's HTML document for `content` with the client's texts.
std::string render_error_page(const ErrorPageTexts& texts, const ErrorPageContent& content);

// What the backend does for a failed load: load `html` in place of `url` (as the engine's
// own error pages are), and once it is shown, retry after `retry_after` if set.
struct ErrorPageLoad {
  std::string url;
  std::string html;
  std::optional<std::chrono::seconds> retry_after;
};

// A failed navigation as the Windows web view runtime reports it: its web error status (the
// runtime's enumeration value) named as a LoadError, with a short description for the page's
// reason line, since that engine reports no text of its own. Unknown values are Other.
struct EngineFailure {
  LoadError error;
  std::string_view description;
};
EngineFailure web_error_status_failure(int status);

// Whether `uri` is an address an engine gives a document it made from a string (about:blank,
// or a data: address of HTML): how the Windows web view reports the page of ours.
bool is_string_document_address(std::string_view uri);

class ErrorPageController {
 public:
  // `rule` is the window's navigation hook (none allows every address).
  ErrorPageController(NavigationHook rule, ErrorPageTexts texts);

  // The main frame's load of `uri` failed. `engine_message` is the engine's description of
  // the error. Returns the page to show, or nothing when the engine's handling stays.
  std::optional<ErrorPageLoad> load_failed(std::string_view uri, LoadError error, std::string_view engine_message);

  // The main frame started a load. True when it is not the page's own load: a retry timer
  // that is armed must be cancelled (the user or the page retried or went elsewhere).
  bool load_started();

  // The main frame committed a document; `from_server` is false for a document the engine
  // made without a server's answer (the page of ours, or its reload). Returns the delay
  // after which to retry: the back-off's when it is the page of ours for a connectivity
  // failure, none for a certificate failure, and zero when the page of ours was reloaded
  // (the user asked to try again). A document of the server ends the outage and restarts
  // the back-off.
  std::optional<std::chrono::seconds> committed(bool from_server);

  // The retry timer fired, or the system reports that the network is available again:
  // the address to load now, if the window shows the page for a connectivity failure, or
  // the user reloaded the page.
  std::optional<std::string> retry_now() const;

  // True while the window's document is the page of ours.
  bool showing() const { return showing_; }

  // The user asks to try again (Reload) while the window shows the page of ours: the failed
  // address, for a certificate failure too; nothing when the page is not shown.
  std::optional<std::string> retry_asked() const;

  // For engines that end each main-frame navigation with one completion, a success or a
  // failure with its error, and that show the page of ours as a document of its own address
  // (made from a string), not at the failed address. `uri` is the address the navigation
  // went to, `own_document` whether it was the page of ours.
  struct Completion {
    std::optional<ErrorPageLoad> show;                // load this page of ours
    std::optional<std::chrono::seconds> retry_after;  // arm the retry timer
  };
  Completion navigation_completed(std::string_view uri, bool own_document, std::optional<LoadError> failure,
                                  std::string_view engine_message);

  // The window's navigation ended without replacing its document (a download, a cancelled or
  // aborted load: see navigation_pairing.hpp). When a document of the server had started
  // loading before the load stopped, that document is what the window shows now.
  void document_stayed(bool server_document_loaded);

 private:
  NavigationHook rule_;
  ErrorPageTexts texts_;
  RetrySchedule schedule_;
  std::optional<ErrorPageLoad> pending_;   // asked to be shown, not yet committed
  std::optional<ErrorPageLoad> shown_;     // committed
  bool own_load_started_ = false;
  bool showing_ = false;
  bool reloaded_ = false;  // the page of ours was reloaded: retry at once, whatever the failure
};

}  // namespace toolkit
