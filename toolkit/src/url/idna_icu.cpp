// Domain to ASCII on top of ICU's UTS #46 implementation.
#include "url/idna.hpp"

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>

namespace toolkit::idna {
namespace {

// Errors that the URL Standard does not treat as failures when not strict: empty labels and
// DNS length limits (VerifyDnsLength=false) and all hyphen placement rules (CheckHyphens=false).
constexpr std::uint32_t kLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One immutable converter per strictness; ICU's UTS #46 object may be used from several
// threads at once.
const UIDNA* converter(bool be_strict) {
  static const auto open = [](bool strict) -> UIDNA* {
    UErrorCode status = U_ZERO_ERROR;
    std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    if (strict) options |= UIDNA_USE_STD3_RULES;
    UIDNA* idna = uidna_openUTS46(options, &status);
    return U_FAILURE(status) ? nullptr : idna;
  };
  static const UIDNA* const lenient = open(false);
  static const UIDNA* const strict = open(true);
  return be_strict ? strict : lenient;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = converter(be_strict);
  if (idna == nullptr) return std::unexpected("IDNA converter unavailable");
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return std::unexpected("domain too long");
  }

  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
        static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(std::string("IDNA failure: ") + u_errorName(status));
    std::uint32_t errors = info.errors & ~kHyphenErrors;
    if (!be_strict) errors &= ~kLengthErrors;
    if (errors != 0) return std::unexpected("invalid domain name (IDNA errors " + std::to_string(errors) + ")");
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected("IDNA output size changed");
}

}  // namespace toolkit::idna
