// Hand-offs: the hook hands a refused address to the system, launching another program. With
// a HandOffGate, an address outside the scope reaches the hook only when the user asked for
// the navigation (the engine's gesture for it, a server redirect of a request that had one,
// or the window's own load) and only a few times a second; otherwise it is refused silently.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "policy/navigation_event.hpp"
#include "policy/rate_limit.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// Admits what launches or opens something for a navigation: a hand-off of an address outside
// the scope, and a new window (of any address). Both need the user to have asked for the
// navigation, and together at most kBurst within any kPeriod; the rest are dropped. Addresses
// inside the scope hand nothing off: admit() lets them pass uncounted.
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
