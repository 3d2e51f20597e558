// Hand-off of an address to the system's default handler.
#pragma once

#include <string_view>

namespace quillmark {

// Hands `url` to the system's default handler for its scheme. On failure writes one line,
// "Quillmark: failed to open external URL in default browser: <system message> (os error N)",
// to standard error; nothing else happens and nothing is retried.
//
// Kept in its own file: it is the one place the client reaches the system's hand-off, so
// code that takes an opener as a parameter links without it.
void open_in_default_browser(std::string_view url);

}  // namespace quillmark
