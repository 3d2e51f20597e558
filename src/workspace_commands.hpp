// The page-callable commands confirm_workspace and get_cached_company_id.
#pragma once

#include <optional>

#include "toolkit/app.hpp"
#include "toolkit/bridge.hpp"

namespace quillmark {

// The client's command handler: runs confirm_workspace and get_cached_company_id, matching
// the name exactly, and answers nothing for any other name (the call is not handled here).
// Rejections are JSON strings.
std::optional<toolkit::CommandResult> handle_command(toolkit::AppHandle& app,
                                                     const toolkit::CommandCall& call);

}  // namespace quillmark
