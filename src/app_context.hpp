// The build-time data handed to the toolkit when the application is assembled.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "toolkit/app.hpp"

namespace quillmark {

// The default window icon: the first image of icons/icon.ico as 32 x 32 RGBA pixels.
std::span<const std::uint8_t> default_icon_rgba();

// Identity, settings, local pages, default icon and the access policy, all compiled in.
// Fails only when the embedded access policy cannot be loaded.
std::expected<toolkit::Context, std::string> make_app_context();

}  // namespace quillmark
