#include "policy/top_level_judge.hpp"

#include "policy/stopped_request.hpp"

namespace toolkit {

namespace {

bool is_web_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Documents the engine creates itself with nothing fetched: the empty document and the
// document of an iframe's srcdoc attribute. Embedded frames use them all the time, and an
// engine may not say whether the top frame or an iframe asked, so they pass.
// A top-level navigation to them shows an empty page or the page's own markup, reaches no
// other site and leaves the client's rule for other addresses intact.
bool is_inert_document(const Url& url) {
  return url.scheme() == "about" && (url.pathname() == "blank" || url.pathname() == "srcdoc");
}

// A navigation that starts unjudged when the engine does not say it is the top document's:
// an embedded frame's web page or inert document.
bool starts_freely(const Url& url) { return is_web_scheme(url) || is_inert_document(url); }

// The address without its fragment: the engine may keep or drop it on the request.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

TopLevelNavigationJudge::TopLevelNavigationJudge(NavigationHook hook, std::shared_ptr<HandOffGate> gate)
    : hook_(std::move(hook)), gate_(std::move(gate)) {}

void TopLevelNavigationJudge::own_load_requested() { own_load_pending_ = true; }

bool TopLevelNavigationJudge::ask(const Url& url, const NavigationEvent& event) {
  if (gate_ && !gate_->admit(url, event)) return false;
  return !hook_ || hook_(url);
}

bool TopLevelNavigationJudge::user_chose(const Url& url) {
  const NavigationEvent event{.uri = url.href(), .target = NavigationTarget::TopDocument, .user_gesture = true};
  if (!ask(url, event)) return false;
  own_load_requested();
  return true;
}

NavigationEvent TopLevelNavigationJudge::event_of_load(std::string_view uri, bool server_redirect) {
  bool first_request_gesture = load_.user_gesture;
  if (!server_redirect && load_.action_uri) {
    auto url = Url::parse(uri);
    first_request_gesture = first_request_gesture && url && without_fragment(url->href()) == without_fragment(*load_.action_uri);
  }
  return NavigationEvent{.uri = std::string(uri),
                         .target = NavigationTarget::TopDocument,
                         .user_gesture = server_redirect ? false : first_request_gesture,
                         .server_redirect = server_redirect,
                         .redirected_request_gesture = server_redirect && load_.user_gesture,
                         .own_load = load_.own};
}

bool TopLevelNavigationJudge::judge(const NavigationEvent& event) {
  if (is_stopped_request(event.uri)) return false;
  if (last_ && last_->first == event.uri) return last_->second;
  auto url = Url::parse(event.uri);
  const bool allowed = url && ask(*url, event);
  last_ = std::pair{event.uri, allowed};
  return allowed;
}

bool TopLevelNavigationJudge::navigation_starting(NavigationEvent event) {
  if (event.target == NavigationTarget::TopDocument) {
    if (event.server_redirect) {
      // The engine's redirect of the current load: it carries the first request's gesture.
      event.redirected_request_gesture = load_.user_gesture;
      event.own_load = load_.own;
      load_.redirected = true;
    } else {
      event.own_load = std::exchange(own_load_pending_, false);
      load_ = Load{.user_gesture = event.user_gesture, .own = event.own_load};
      last_.reset();
    }
    return judge(event);
  }
  auto url = Url::parse(event.uri);
  if (!url || url->scheme() == kStoppedRequestScheme) return false;
  // A frame must load; a top-level load of unknown target is judged at the main frame's
  // events, which take its gesture from the view's record of navigation actions.
  if (starts_freely(*url)) return true;
  // Not a main-frame load: asked afresh, without touching the current load's record.
  return ask(*url, event);
}

void TopLevelNavigationJudge::main_load_started(NavigationActions& actions) {
  // The navigation of unknown target the engine let start last: one that starts freely.
  const auto action = actions.take_for_load([](std::string_view uri) {
    auto url = Url::parse(uri);
    return url && starts_freely(*url);
  });
  std::string action_uri;
  if (auto url = action ? Url::parse(action->uri) : std::unexpected(std::string())) action_uri = url->href();
  load_ = Load{.user_gesture = action && action->user_gesture,
               .own = std::exchange(own_load_pending_, false),
               .action_uri = std::move(action_uri)};
  last_.reset();
}

void TopLevelNavigationJudge::top_level_refused(std::string_view uri, bool server_redirect) {
  if (server_redirect) load_.redirected = true;
  judge(event_of_load(uri, server_redirect));
}

bool TopLevelNavigationJudge::judge_stopped(std::string_view uri) {
  auto refused = stopped_request_names(uri);
  if (!refused) return false;
  auto url = Url::parse(*refused);
  if (url && is_web_scheme(*url)) judge(event_of_load(url->href(), load_.redirected));
  return false;
}

bool TopLevelNavigationJudge::main_redirected(std::string_view uri) {
  load_.redirected = true;
  if (is_stopped_request(uri)) return judge_stopped(uri);
  return judge(event_of_load(uri, true));
}

bool TopLevelNavigationJudge::main_response(std::string_view uri) {
  if (is_stopped_request(uri)) return judge_stopped(uri);
  return judge(event_of_load(uri, load_.redirected));
}

bool TopLevelNavigationJudge::main_load_failed(std::string_view uri, LoadFailure failure) {
  if (is_stopped_request(uri)) {  // the rule's doing: the current page stays
    judge_stopped(uri);
    return true;
  }
  if (last_ && last_->first == uri) return !last_->second;
  if (failure != LoadFailure::Network) return false;
  auto url = Url::parse(uri);
  if (!url || !is_web_scheme(*url)) return false;
  return !judge(event_of_load(uri, load_.redirected));
}

}  // namespace toolkit
