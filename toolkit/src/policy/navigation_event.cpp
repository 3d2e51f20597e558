#include "policy/navigation_event.hpp"

namespace toolkit {

bool user_asked_for(const NavigationEvent& event) {
  return event.user_gesture || (event.server_redirect && event.redirected_request_gesture) || event.own_load;
}

}  // namespace toolkit
