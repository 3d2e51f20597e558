// Hand-offs: the hook hands a refused address to the system, launching another program. With
// a HandOffGate, an address outside the scope reaches the hook only a few times a second, and,
// unless the engine reports the navigation as the top document's, only when the user asked
// for it (the engine's gesture for it, a server redirect of a request that had one, or the
// window's own load); otherwise it is refused silently.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "policy/navigation_event.hpp"
#include "policy/rate_limit.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// Admits what launches or opens something for a navigation: a hand-off of an address outside
// the scope, and a new window (of any address); together at most kBurst within any kPeriod,
// the rest are dropped. A navigation of the top document is handed off whoever started it (a
// link, a script, a form, a redirect of any of these): the top document is the service's own,
// and a frame of another site can move it only where the engine lets it (after the user
// interacted with that frame). A frame's navigation, one whose frame the engine does not say,
// and every new window need the user to have asked (user_asked_for). Addresses inside the
// scope hand nothing off: admit() lets them pass uncounted.
class HandOffGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kBurst = 3;
  static constexpr std::chrono::milliseconds kPeriod{1000};

  explicit HandOffGate(NavigationScope scope, Clock clock = std::chrono::steady_clock::now);

  const NavigationScope& scope() const { return scope_; }
  // True when the hook may be asked about `url` now; an admitted hand-off is counted.
  bool admit(const Url& url, const NavigationEvent& event);
  // True when a new window may be opened (or its address handed off) now; counted.
  bool admit_new_window(const NavigationEvent& event);

 private:
  bool count();

  NavigationScope scope_;
  Clock clock_;
  RateLimit admitted_{kBurst, kPeriod};
};

}  // namespace toolkit
