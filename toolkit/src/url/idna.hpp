// Domain to ASCII (UTS #46 processing as the URL Standard configures it).
//
// Kept behind this small interface so that each platform build can supply its own
// implementation (the Linux build uses ICU, see idna_icu.cpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit::idna {

// Runs UTS #46 ToASCII on `domain` (valid UTF-8) with CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, Transitional_Processing=false, and UseSTD3ASCIIRules and VerifyDnsLength
// both equal to `be_strict`. Returns the ASCII domain, or an error text when the domain is
// refused. Does not apply the URL Standard's extra checks (empty result, forbidden domain code
// points); the caller does.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict);

// Portable, the same for every platform's converter (idna_labels.cpp).
//
// RFC 3492 Punycode decoding of `input` (the part of a label after "xn--"); nothing when it is
// not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view input);

// UTS #46 processing since Unicode 15.1 refuses a label with the ACE prefix "xn--" (in any
// case) whose Punycode part is empty or decodes to ASCII only. Given an ASCII domain, returns
// why its first such label is refused, or nothing when no label is. Labels whose part is not
// valid Punycode are not judged here.
std::optional<std::string> refused_ace_label(std::string_view ascii_domain);

}  // namespace toolkit::idna
