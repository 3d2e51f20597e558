// Addresses in diagnostic lines: what a line on standard error may say about an address.
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// `uri` with its scheme, host (and port) and path only: no user name or password, query or
// fragment, which can carry tokens. An address with an opaque path (mailto:, data:, ...) is
// its scheme and a colon, its path being the whole message or document; text that does not
// parse as an address is not repeated at all.
std::string address_for_log(std::string_view uri);

}  // namespace toolkit
