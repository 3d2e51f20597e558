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

// The address without its fragment: the engine may keep or drop it on the request.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

HandOffGate::HandOffGate(NavigationScope scope, Clock clock) : scope_(std::move(scope)), clock_(std::move(clock)) {}

bool HandOffGate::admit(const Url& url, HandOffSource source) {
  if (scope_.contains(url)) return true;
  if (!source.user_gesture && !source.from_own_top_document) return false;
  const auto now = clock_();
  while (!admitted_.empty() && now - admitted_.front() >= kPeriod) admitted_.pop_front();
  if (admitted_.size() >= kBurst) return false;
  admitted_.push_back(now);
  return true;
}

bool new_window_allowed(const NewWindowHook& hook, std::string_view uri, HandOffGate* gate, bool user_gesture) {
  auto url = Url::parse(uri);
  if (!url) return false;
  // A new window never comes from the top document alone as far as the engine tells: the
  // request may be an embedded frame's, so only the user's gesture lets it be handed off.
  if (gate && !gate->admit(*url, HandOffSource{.user_gesture = user_gesture})) return false;
  return !hook || hook(*url, NewWindowFeatures{});
}

bool may_prompt_for_credentials(const NavigationScope& scope, std::string_view origin, bool for_proxy) {
  if (for_proxy || scope.empty()) return true;
  auto url = Url::parse(origin);
  return url && scope.contains(*url);
}

bool is_stopped_request(std::string_view uri) {
  auto url = Url::parse(uri);
  return url && url->scheme() == kStoppedRequestScheme;
}

TopFrameRequestFilter::TopFrameRequestFilter(NavigationScope scope) : scope_(std::move(scope)) {}

TopFrameRequestFilter::Verdict TopFrameRequestFilter::request(std::string_view uri,
                                                              std::optional<std::string_view> redirected_from,
                                                              std::string_view top_frame_uri) {
  const bool loads_top_frame = without_fragment(uri) == without_fragment(top_frame_uri);
  const bool follows_top_request =
      redirected_from && top_request_ && without_fragment(*redirected_from) == without_fragment(*top_request_);
  if (!loads_top_frame && !follows_top_request) return Verdict::Send;
  top_request_ = std::string(uri);
  auto url = Url::parse(uri);
  return url && scope_.contains(*url) ? Verdict::Send : Verdict::Refuse;
}

bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination) {
  auto url = Url::parse(uri);
  if (!url) return false;
  return !hook || hook(DownloadEvent{DownloadEvent::Kind::Requested, std::move(*url), std::string(destination), false});
}

TopLevelNavigationJudge::TopLevelNavigationJudge(NavigationHook hook, std::shared_ptr<HandOffGate> gate)
    : hook_(std::move(hook)), gate_(std::move(gate)) {}

bool TopLevelNavigationJudge::ask_for_top_frame(const Url& url) {
  if (gate_) {
    // The window's own top document: the one it shows lies in the scope, or it shows none
    // yet (the first load, which the program itself asked for).
    bool own = true;
    if (committed_) {
      auto current = Url::parse(*committed_);
      own = current && gate_->scope().contains(*current);
    }
    if (!gate_->admit(url, HandOffSource{.from_own_top_document = own})) return false;
  }
  return !hook_ || hook_(url);
}

bool TopLevelNavigationJudge::judge(std::string_view uri) {
  if (is_stopped_request(uri)) return false;
  if (last_ && last_->first == uri) return last_->second;
  auto url = Url::parse(uri);
  const bool allowed = url && ask_for_top_frame(*url);
  last_ = std::pair{std::string(uri), allowed};
  return allowed;
}

bool TopLevelNavigationJudge::navigation_action(std::string_view uri, bool user_gesture) {
  auto url = Url::parse(uri);
  if (!url || url->scheme() == kStoppedRequestScheme) return false;
  if (is_web_scheme(*url) || is_inert_document(*url)) return true;
  // Not a main-frame event: ask afresh, without touching the current load's record. The
  // frame is unknown, so only the user's gesture lets the address be handed off.
  if (gate_ && !gate_->admit(*url, HandOffSource{.user_gesture = user_gesture})) return false;
  return !hook_ || hook_(*url);
}

void TopLevelNavigationJudge::top_level_refused(std::string_view uri) { judge(uri); }

void TopLevelNavigationJudge::main_committed(std::string_view uri) { committed_ = std::string(uri); }

void TopLevelNavigationJudge::main_load_started() { last_.reset(); }

bool TopLevelNavigationJudge::main_redirected(std::string_view uri) { return judge(uri); }

bool TopLevelNavigationJudge::main_response(std::string_view uri) { return judge(uri); }

bool TopLevelNavigationJudge::main_load_failed(std::string_view uri, LoadFailure failure) {
  if (is_stopped_request(uri)) return true;  // the rule's doing: the current page stays
  if (last_ && last_->first == uri) return !last_->second;
  if (failure != LoadFailure::Network) return false;
  auto url = Url::parse(uri);
  if (!url || !is_web_scheme(*url)) return false;
  return !judge(uri);
}

}  // namespace toolkit
