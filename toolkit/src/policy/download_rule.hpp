// Whether a download the engine started may proceed.
#pragma once

#include <string_view>

#include "toolkit/window.hpp"

namespace toolkit {

// A download the engine started from `uri`: the hook decides whether it proceeds; a download
// whose address does not parse is refused without asking. No hook lets it proceed.
bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination);

}  // namespace toolkit
