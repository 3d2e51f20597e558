// Windows implementation of the portable part of toolkit/os.hpp: error texts, the roaming
// application-data folder, directory creation and whole-file reads and replacements.
// (open_with_default_handler lives with the backend.)
#if defined(_WIN32)

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "toolkit/os.hpp"

namespace toolkit::os {

namespace {

// Every file this layer opens shares read, write and delete access, so another copy of the
// client (or any other reader) is never locked out and ReplaceFileW can swap the file under it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string to_utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void trim_trailing_space(std::string& text) {
  while (!text.empty() && is_space(text.back())) text.pop_back();
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = to_utf8(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  trim_trailing_space(text);
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text;
}

std::unexpected<OsError> fail(DWORD code) { return std::unexpected(OsError::from_win32(code)); }
std::unexpected<OsError> last_error() { return fail(::GetLastError()); }

// Closes the handle when the scope ends.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  // Closes now; false (with the system's error) when closing failed.
  bool close() {
    if (!valid()) return true;
    BOOL ok = ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    return ok != 0;
  }
};

bool is_folder(const std::filesystem::path& dir) {
  DWORD attributes = ::GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool write_all(HANDLE file, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);  // no progress: give up rather than spin
      return false;
    }
    p += written;
    left -= written;
  }
  return true;
}

// The temporary file's name next to the target, as on POSIX: ".<name>.tmp-<pid>-<n>-<tick>".
std::wstring temp_name(const std::filesystem::path& file, unsigned attempt) {
  static std::atomic<unsigned long> counter{0};
  std::wstring name = L".";
  name += file.filename().wstring();
  name += L".tmp-";
  name += std::to_wstring(::GetCurrentProcessId());
  name += L'-';
  name += std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed));
  name += L'-';
  name += std::to_wstring(::GetTickCount64() % 1000000007ull + attempt);
  return name;
}

}  // namespace

std::string OsError::text() const {
  return message + " (os error " + std::to_string(code) + ")";
}

OsError OsError::from_errno(int err) {
  char buf[256] = {};
  std::string text = ::strerror_s(buf, sizeof buf, err) == 0 ? std::string(buf) : std::string();
  trim_trailing_space(text);
  if (text.empty()) text = "Unknown error " + std::to_string(err);
  return OsError{std::move(text), err};
}

OsError OsError::from_win32(unsigned long code) {
  return OsError{system_message(code), static_cast<int>(code)};
}

std::optional<std::filesystem::path> user_state_dir() {
  wchar_t* folder = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && folder != nullptr && folder[0] != L'\0') {
    result = std::filesystem::path(folder);
  }
  ::CoTaskMemFree(folder);  // required even when the call failed; null is allowed
  return result;
}

std::expected<void, OsError> create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  if (::CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS) {
    if (is_folder(dir)) return {};
    return fail(err);
  }
  if (err != ERROR_PATH_NOT_FOUND) {
    if (is_folder(dir)) return {};  // e.g. a drive root, which cannot be "created"
    return fail(err);
  }
  // Some ancestor is missing: create the parent chain, then this folder.
  std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return fail(err);
  if (auto made = create_dir_all(parent); !made) return made;
  if (::CreateDirectoryW(dir.c_str(), nullptr)) return {};
  err = ::GetLastError();
  if (is_folder(dir)) return {};
  return fail(err);
}

std::expected<std::string, OsError> read_file(const std::filesystem::path& file,
                                              std::size_t max_bytes) {
  // The final component is opened as it is, not followed when it is a reparse point
  // (a symbolic link or junction), and only a regular disk file is read.
  Handle handle(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.h, &info)) return last_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(ERROR_CANT_RESOLVE_FILENAME);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(handle.h) != FILE_TYPE_DISK) {
    return fail(ERROR_ACCESS_DENIED);
  }
  std::string data;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handle.h, &size) && size.QuadPart > 0) {
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
      return fail(ERROR_FILE_TOO_LARGE);
    }
    data.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buf[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle.h, buf, sizeof buf, &got, nullptr)) return last_error();
    if (got == 0) break;
    if (got > max_bytes - data.size()) return fail(ERROR_FILE_TOO_LARGE);
    data.append(buf, got);
  }
  return data;
}

std::expected<void, OsError> replace_file(const std::filesystem::path& file, std::string_view data) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = L".";

  Handle out;
  std::filesystem::path temp;
  for (unsigned attempt = 0;; ++attempt) {
    temp = dir / temp_name(file, attempt);
    out.h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.valid()) break;
    DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS || attempt >= 100) return fail(err);
  }

  auto give_up = [&](DWORD err) -> std::expected<void, OsError> {
    out.close();
    ::DeleteFileW(temp.c_str());
    return fail(err);
  };

  if (!write_all(out.h, data)) return give_up(::GetLastError());
  if (!::FlushFileBuffers(out.h)) return give_up(::GetLastError());
  if (!out.close()) return give_up(::GetLastError());

  // A folder is never replaced by a file (Wine's ReplaceFileW would do it; POSIX rename
  // refuses with EISDIR).
  DWORD target = ::GetFileAttributesW(file.c_str());
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return give_up(ERROR_ACCESS_DENIED);
  }

  // ReplaceFileW keeps the target's identity and succeeds while another handle holds the
  // target open with delete sharing; MoveFileExW would fail with access denied then. It needs
  // an existing target, so the first write moves the temporary file into place.
  if (::ReplaceFileW(file.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
    return {};
  }
  DWORD err = ::GetLastError();
  if (err == ERROR_FILE_NOT_FOUND &&
      ::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  if (err == ERROR_FILE_NOT_FOUND) err = ::GetLastError();
  ::DeleteFileW(temp.c_str());
  return fail(err);
}

}  // namespace toolkit::os

#endif  // _WIN32
