// Pairs a window's top-level navigation events by the engine's navigation id.
#include "window/navigation_pairing.hpp"

#include <utility>

namespace toolkit {

void NavigationPairing::started(NavigationId id, std::string uri, bool own, bool redirected) {
  if (redirected && current_ && current_->id == id && !current_->completed) {
    current_->uri = std::move(uri);
    return;
  }
  current_ = Navigation{.id = id, .uri = std::move(uri), .own = own};
}

bool NavigationPairing::content_loading(NavigationId id, bool error_page) {
  if (!current_ || current_->id != id || current_->completed || error_page) return false;
  current_->loading = true;
  if (current_->own || service_document_started_) return false;
  service_document_started_ = true;
  return true;
}

bool NavigationPairing::download_starting() {
  // The server answered the navigation with a file: no document of it loaded. The runtime may
  // report the download before or after it ends the navigation as failed.
  if (!current_ || current_->loading || (current_->completed && !current_->failed)) return false;
  current_->download = true;
  return true;
}

CompletionVerdict NavigationPairing::completed(NavigationId id, std::optional<LoadError> failure) {
  CompletionVerdict verdict;
  if (!current_ || current_->id != id || current_->completed) return verdict;
  Navigation& n = *current_;
  n.completed = true;
  n.failed = failure.has_value();
  verdict.uri = n.uri;
  verdict.own = n.own;
  verdict.download = n.download;
  verdict.server_document_loaded = n.loading && !n.own;
  if (!failure) {
    verdict.meaning = CompletionMeaning::Succeeded;
    // A runtime that raised no ContentLoading for it: the document is there all the same.
    if (!n.own) service_document_started_ = true;
  } else if (n.download || *failure == LoadError::Cancelled || *failure == LoadError::ConnectionClosed) {
    verdict.meaning = CompletionMeaning::DocumentStays;
  } else {
    verdict.meaning = CompletionMeaning::Failed;
  }
  return verdict;
}

}  // namespace toolkit
