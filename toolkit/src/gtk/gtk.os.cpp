// Hand-off of an address to the desktop's default handler for its scheme.
#include <gio/gio.h>

#include <string>

#include "toolkit/os.hpp"

namespace toolkit::os {

std::expected<void, OsError> open_with_default_handler(std::string_view uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) return {};
  OsError failure;
  failure.code = error ? error->code : 0;
  failure.message = error && error->message ? error->message : "cannot open the address";
  if (error) g_error_free(error);
  while (!failure.message.empty() && g_ascii_isspace(failure.message.back())) failure.message.pop_back();
  return std::unexpected(failure);
}

}  // namespace toolkit::os
