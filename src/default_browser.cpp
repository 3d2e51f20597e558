/*
 * Binds open_with to the system's default-handler call and standard error.
 */
#include "default_browser.hpp"

#include <cstdio>

#include "external_links.hpp"
#include "toolkit/os.hpp"

namespace quillmark {

void open_in_default_browser(std::string_view url) {
  open_with(url, toolkit::os::open_with_default_handler, stderr);
}

}  // namespace quillmark
