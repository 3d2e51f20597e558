#include "control.hpp"

#include <windows.h>

#include <algorithm>
#include <charconv>

#include "call_log.hpp"

namespace standin {

namespace {

std::optional<std::string> read_whole(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  CloseHandle(file);
  return data;
}

}  // namespace

long long control_number(std::string_view name) {
  long long number = -1;
  std::from_chars(name.data(), name.data() + name.size(), number);
  return number;
}

std::optional<ControlFolder> ControlFolder::from_environment() {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"QLMK_STANDIN_CONTROL", buffer, static_cast<DWORD>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return std::nullopt;
  return ControlFolder(std::wstring(buffer, n));
}

std::vector<ControlCommand> ControlFolder::take() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder_ + L"\\*.json").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    const std::wstring file = found.cFileName;
    // The pattern also matches longer extensions on some systems; only "*.json" counts.
    if (file.size() > 5 && file.ends_with(L".json") && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(to_utf8(file.substr(0, file.size() - 5)));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::ranges::sort(names, [](const std::string& a, const std::string& b) {
    const long long na = control_number(a);
    const long long nb = control_number(b);
    return na != nb ? na < nb : a < b;
  });

  std::vector<ControlCommand> commands;
  for (const std::string& name : names) {
    const std::wstring path = folder_ + L"\\" + to_utf16(name) + L".json";
    const std::optional<std::string> text = read_whole(path);
    if (!text) continue;  // gone or not readable yet: seen again next time
    MoveFileExW(path.c_str(), (path + L".done").c_str(), MOVEFILE_REPLACE_EXISTING);
    ControlCommand command{name, nullptr, {}};
    nlohmann::json body = nlohmann::json::parse(*text, nullptr, false);
    if (body.is_object()) {
      command.body = std::move(body);
    } else {
      command.error = body.is_discarded() ? "not JSON" : "not a JSON object";
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace standin
