/*
 * Converts between UTF-8 and UTF-16 with the system's code page functions, each sizing its output
 * with one call and filling it with a second. It also turns system error codes into texts through
 * os::OsError.
 */
#include "win32/win32.text.hpp"

#include <objbase.h>

#include "toolkit/os.hpp"

namespace toolkit::win32 {

std::wstring to_wide(std::string_view utf8) {
  // Empty input returns early, since a zero length makes the conversion call fail.
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Takes ownership of the task-memory string: it is freed only after conversion.
std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = to_utf8(text);
  CoTaskMemFree(text);
  return out;
}

std::string last_error_text(DWORD code) { return os::OsError::from_win32(code).text(); }

}  // namespace toolkit::win32
