// The start address of the main window, fixed when the executable is built.
#pragma once

#include <string_view>

namespace quillmark {

// APP_URL as text. Defined in app_url.cpp from the QUILLMARK_APP_URL compile definition; that
// file is compiled into each executable on its own, so a build can link another address.
extern const std::string_view kAppUrl;

}  // namespace quillmark
