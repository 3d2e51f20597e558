// Whether a page may open a new window.
#pragma once

#include "policy/hand_off_gate.hpp"
#include "policy/navigation_event.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// A page's request for a new window, reported as `event`: the hook decides; an address that
// does not parse is denied without asking. No hook allows. With a gate, a request it does not
// admit is denied without asking.
bool new_window_allowed(const NewWindowHook& hook, const NavigationEvent& event, HandOffGate* gate = nullptr);

}  // namespace toolkit
