#include "policy/new_window.hpp"

namespace toolkit {

bool new_window_allowed(const NewWindowHook& hook, const NavigationEvent& event, HandOffGate* gate) {
  auto url = Url::parse(event.uri);
  if (!url) return false;
  if (gate && !gate->admit_new_window(event)) return false;
  return !hook || hook(*url, NewWindowFeatures{});
}

}  // namespace toolkit
