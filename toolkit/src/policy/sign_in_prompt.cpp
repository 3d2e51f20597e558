#include "policy/sign_in_prompt.hpp"

namespace toolkit {

bool may_prompt_for_credentials(const NavigationScope& scope, std::string_view origin, bool for_proxy) {
  if (for_proxy || scope.empty()) return true;
  auto url = Url::parse(origin);
  return url && scope.contains(*url);
}

}  // namespace toolkit
