// Domain to ASCII (UTS #46 processing as the URL Standard configures it).
//
// Kept behind this small interface so that each platform build can supply its own
// implementation (the Linux build uses ICU, see idna_icu.cpp).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace toolkit::idna {

// Runs UTS #46 ToASCII on `domain` (valid UTF-8) with CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, Transitional_Processing=false, and UseSTD3ASCIIRules and VerifyDnsLength
// both equal to `be_strict`. Returns the ASCII domain, or an error text when the domain is
// refused. Does not apply the URL Standard's extra checks (empty result, forbidden domain code
// points); the caller does.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict);

}  // namespace toolkit::idna
