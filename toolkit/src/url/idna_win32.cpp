// Domain to ASCII on Windows, without ICU: the system's IdnToAscii (normaliz).
//
// IdnToAscii maps and checks names by the system's own IDNA tables, which differ from UTS #46 in
// places (the unit tests on the URL test data show where); it has no switch for CheckHyphens
// or VerifyDnsLength, so the URL Standard's lenient form is approximated by retrying a name the
// system refuses label by label, keeping ASCII labels as they are.
#include "url/idna.hpp"

#include <windows.h>
#include <winnls.h>

#include <string>

namespace toolkit::idna {
namespace {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
  return out;
}

bool is_ascii(std::wstring_view text) {
  for (wchar_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One call of IdnToAscii; the output is ASCII, so it narrows one unit to one byte.
std::expected<std::string, std::string> system_to_ascii(std::wstring_view name, DWORD flags) {
  int size = ::IdnToAscii(flags, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) {
    return std::unexpected("invalid domain name (IdnToAscii error " +
                           std::to_string(::GetLastError()) + ")");
  }
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  size = ::IdnToAscii(flags, name.data(), static_cast<int>(name.size()), out.data(), size);
  if (size <= 0) {
    return std::unexpected("invalid domain name (IdnToAscii error " +
                           std::to_string(::GetLastError()) + ")");
  }
  out.resize(static_cast<std::size_t>(size));
  std::string ascii;
  ascii.reserve(out.size());
  for (wchar_t c : out) {
    if (c >= 0x80) return std::unexpected("IdnToAscii gave a non-ASCII result");
    ascii.push_back(static_cast<char>(c));
  }
  return ascii;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::wstring wide = to_wide(domain);
  if (wide.empty() && !domain.empty()) return std::unexpected("domain is not valid UTF-8");
  if (wide.size() > 0x10000) return std::unexpected("domain too long");
  const DWORD flags = be_strict ? IDN_USE_STD3_ASCII_RULES : 0;
  auto whole = system_to_ascii(wide, flags);
  if (whole || be_strict) return whole;

  // Not strict: empty labels, over-long names and ASCII labels are no failure for the URL
  // Standard, but IdnToAscii refuses them. Convert the other labels one by one. The label
  // separators are the full stop and the three dots UTS #46 maps to it.
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    const bool end = i == wide.size();
    if (!end && wide[i] != L'.' && wide[i] != 0x3002 && wide[i] != 0xFF0E && wide[i] != 0xFF61) {
      continue;
    }
    std::wstring_view label(wide.data() + start, i - start);
    if (is_ascii(label)) {
      for (wchar_t c : label) {
        char ch = static_cast<char>(c);
        out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
      }
    } else {
      auto converted = system_to_ascii(label, flags);
      if (!converted) return converted;
      out += *converted;
    }
    if (!end) out.push_back('.');
    start = i + 1;
  }
  return out;
}

}  // namespace toolkit::idna
