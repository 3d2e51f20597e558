// One navigation as a web engine reports it. Every backend turns its engine's reports into
// this, with the engine's facts and nothing guessed: the address, the target (the top document
// or a frame, or unknown where the engine does not say), the engine's user gesture, whether it
// is a server redirect, and whether it is one of the window's own loads.
#pragma once

#include <string>

namespace toolkit {

// Where a navigation takes place, as the engine reports it.
enum class NavigationTarget {
  TopDocument,  // the window's top-level document
  Frame,        // an embedded frame
  Unknown,      // the engine does not say which frame
};

// One navigation as the engine reports it.
struct NavigationEvent {
  std::string uri{};
  NavigationTarget target = NavigationTarget::Unknown;
  bool user_gesture = false;                // the engine's user gesture for this navigation
  bool server_redirect = false;             // a server redirect of an earlier request ...
  bool redirected_request_gesture = false;  // ... that had the engine's user gesture
  bool own_load = false;                    // the window's own load: start address, Home, Reload
};

// The user asked for this navigation: the engine's gesture for it, a server redirect of a
// request that had one, or one of the window's own loads.
bool user_asked_for(const NavigationEvent& event);

}  // namespace toolkit
