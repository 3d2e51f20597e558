// Addresses in lines written to standard error: enough to tell which page a line is about,
// nothing the user may not want in a log. Queries and fragments carry search words, tokens
// and ids; user information carries names and passwords.
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// The address's scheme, host (with its port) and path, as the WHATWG URL Standard serialises
// them; no user information, query or fragment. An address that does not parse is not
// written at all: the result then says only that.
std::string address_for_log(std::string_view uri);

}  // namespace toolkit
