// UTF-8 <-> UTF-16 at the Win32 boundary, and system error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace toolkit::win32 {

// Invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);
// A runtime string (CoTaskMemAlloc'ed) as UTF-8; frees it. Null gives "".
std::string take_co_string(LPWSTR text);
// The system's message for `code`, trailing white space removed, + " (os error N)".
std::string last_error_text(DWORD code);

}  // namespace toolkit::win32
