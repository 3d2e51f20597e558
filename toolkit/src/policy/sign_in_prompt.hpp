// Which sites may ask the user for HTTP credentials over the window.
#pragma once

#include <string_view>

#include "toolkit/window.hpp"

namespace toolkit {

// Whether a site may put a sign-in prompt (HTTP authentication) over the window: only the
// sites of the scope may; an empty scope lets every site. `origin` is the asking site's
// origin ("https://host:port"); proxies, which are the user's own, always may.
bool may_prompt_for_credentials(const NavigationScope& scope, std::string_view origin, bool for_proxy);

}  // namespace toolkit
