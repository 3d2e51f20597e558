#include "navigation.hpp"

#include <utility>

namespace toolkit {

namespace {

bool is_web_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Documents the engine creates itself with nothing fetched: the empty document and the
// document of an iframe's srcdoc attribute. Embedded frames use them all the time, and the
// navigation action does not say whether the top frame or an iframe asked, so they pass.
// A top-level navigation to them shows an empty page or the page's own markup, reaches no
// other site and leaves the client's rule for other addresses intact.
bool is_inert_document(const Url& url) {
  return url.scheme() == "about" && (url.pathname() == "blank" || url.pathname() == "srcdoc");
}

}  // namespace

bool new_window_allowed(const NewWindowHook& hook, std::string_view uri) {
  auto url = Url::parse(uri);
  if (!url) return false;
  return !hook || hook(*url, NewWindowFeatures{});
}

bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination) {
  auto url = Url::parse(uri);
  if (!url) return false;
  return !hook || hook(DownloadEvent{DownloadEvent::Kind::Requested, std::move(*url), std::string(destination), false});
}

TopLevelNavigationJudge::TopLevelNavigationJudge(NavigationHook hook) : hook_(std::move(hook)) {}

bool TopLevelNavigationJudge::judge(std::string_view uri) {
  if (last_ && last_->first == uri) return last_->second;
  auto url = Url::parse(uri);
  const bool allowed = url && (!hook_ || hook_(*url));
  last_ = std::pair{std::string(uri), allowed};
  return allowed;
}

bool TopLevelNavigationJudge::navigation_action(std::string_view uri) {
  auto url = Url::parse(uri);
  if (!url) return false;
  if (is_web_scheme(*url) || is_inert_document(*url)) return true;
  // Not a main-frame event: ask afresh, without touching the current load's record.
  return !hook_ || hook_(*url);
}

void TopLevelNavigationJudge::main_load_started() { last_.reset(); }

bool TopLevelNavigationJudge::main_redirected(std::string_view uri) { return judge(uri); }

bool TopLevelNavigationJudge::main_response(std::string_view uri) { return judge(uri); }

bool TopLevelNavigationJudge::main_load_failed(std::string_view uri, LoadFailure failure) {
  if (last_ && last_->first == uri) return !last_->second;
  if (failure != LoadFailure::Network) return false;
  auto url = Url::parse(uri);
  if (!url || !is_web_scheme(*url)) return false;
  return !judge(uri);
}

}  // namespace toolkit
