#include "policy/hand_off_gate.hpp"

#include <utility>

namespace toolkit {

HandOffGate::HandOffGate(NavigationScope scope, Clock clock) : scope_(std::move(scope)), clock_(std::move(clock)) {}

bool HandOffGate::count() { return admitted_.admit(clock_()); }

bool HandOffGate::admit(const Url& url, const NavigationEvent& event) {
  if (scope_.contains(url)) return true;
  // The top document's own navigations go out whoever started them; what the engine does not
  // report as the top document's (a frame's, or one of unknown target) needs the user.
  if (event.target == NavigationTarget::TopDocument) return count();
  return user_asked_for(event) && count();
}

bool HandOffGate::admit_new_window(const NavigationEvent& event) { return user_asked_for(event) && count(); }

}  // namespace toolkit
