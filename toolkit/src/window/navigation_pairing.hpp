// The top document's navigations of one window, paired by the id the engine gives each one.
//
// An engine that names every navigation (the Windows web view runtime: NavigationId on the
// start, the content loading and the completion of one navigation, the same for its redirects)
// does not end navigations in the order they start: a second navigation that starts before the
// first ends gets its start before the first's completion, which then reports a failure
// (cancelled or aborted) although nothing failed for the window. The pairing decides what a
// completion means for the window:
//  - a completion of a navigation that is not the window's current one (another started since,
//    or it was never the window's, or it already completed) changes nothing;
//  - a failure that the runtime reports for a navigation it ended itself keeps the document:
//    the navigation became a download (reported before or after its completion), it was
//    cancelled, or it was aborted (CONNECTION_ABORTED: a page stopping its own load, a
//    download whose report comes after the completion, a navigation taken over) — nothing
//    the runtime reports tells an aborted connection from the last two, and retrying a
//    download would request the file again and again;
//  - any other failure of the current navigation is for the window's error page to judge by
//    its kind.
// A download has no id of its own: it belongs to the current navigation when that navigation
// has not loaded a document (the server answered it with a file instead).
//
// It also says when the first document of the service starts loading (not the page of ours,
// not the engine's error page): scripts queued before then are for that document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window/error_page.hpp"

namespace toolkit {

using NavigationId = std::uint64_t;

enum class CompletionMeaning {
  NotCurrent,     // nothing changes
  Succeeded,      // the current navigation loaded its document
  DocumentStays,  // the current navigation ended without replacing the window's document
  Failed,         // the current navigation failed: the error page's to judge
};

struct CompletionVerdict {
  CompletionMeaning meaning = CompletionMeaning::NotCurrent;
  std::string uri;     // the navigation's address, after its redirects
  bool own = false;    // the navigation was the page of ours
  bool download = false;         // it became a download
  bool server_document_loaded = false;  // a document of the server had started loading (then was stopped)
};

class NavigationPairing {
 public:
  // A top-level navigation the window lets go on. A server redirect keeps the navigation's id
  // and changes its address; any other start is the window's current navigation from now on.
  void started(NavigationId id, std::string uri, bool own, bool redirected);

  // The navigation's content starts loading (`error_page`: the engine's own error page). True
  // once: for the first document of the service, in which queued scripts are to run.
  bool content_loading(NavigationId id, bool error_page);

  // The engine starts a download. True when it belongs to the current navigation.
  bool download_starting();

  // The navigation ended: with success (`failure` empty) or with a failure.
  CompletionVerdict completed(NavigationId id, std::optional<LoadError> failure);

  // Whether the first document of the service has started loading.
  bool service_document_started() const { return service_document_started_; }

 private:
  struct Navigation {
    NavigationId id = 0;
    std::string uri;
    bool own = false;
    bool loading = false;    // its content started loading
    bool download = false;   // it became a download
    bool completed = false;
    bool failed = false;
  };
  std::optional<Navigation> current_;
  bool service_document_started_ = false;
};

}  // namespace toolkit
