// Hand-off of an address to the system's default handler for its scheme.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "toolkit/os.hpp"
#include "win32/win32.text.hpp"

namespace toolkit::os {

std::expected<void, OsError> open_with_default_handler(std::string_view uri) {
  const std::wstring file = win32::to_wide(uri);
  // Only these members are set: no mask flags (the shell may show its own message or choice
  // of application), no owner window, the handler's default verb, no parameters or folder.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return std::unexpected(OsError::from_win32(GetLastError()));
}

}  // namespace toolkit::os
