#include "app_url.hpp"

#ifndef QUILLMARK_APP_URL
#error "QUILLMARK_APP_URL must be defined by the build"
#endif

namespace quillmark {

// Expands the build's macro; the #error above refuses builds without it.
const std::string_view kAppUrl = QUILLMARK_APP_URL;

}  // namespace quillmark
