// Operating-system helpers: per-user folders, whole-file I/O, hand-off to default handlers.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit::os {

struct OsError {
  std::string message;  // the system's message for `code`, trailing white space removed
  int code = 0;
  // message + " (os error " + code + ")"
  std::string text() const;
  // A C library errno value with the C library's message.
  static OsError from_errno(int err);
#if defined(_WIN32)
  // A Windows system error code (GetLastError) with the system's message in the default
  // language, from FormatMessageW.
  static OsError from_win32(unsigned long code);
#endif
};

// The user's own state folder: per-user, persistent, writable, for small application records.
// Linux: $XDG_STATE_HOME if set and absolute, else <home>/.local/state, where <home> is
// $HOME when set and absolute, else the user's password-database entry. Windows: the
// roaming application-data known folder. Nothing when it cannot be determined.
std::optional<std::filesystem::path> user_state_dir();

// Creates `dir` and every missing ancestor; an existing directory is success. On POSIX the
// folders it creates are private to their owner (mode 0700); existing ones are left as they are.
std::expected<void, OsError> create_dir_all(const std::filesystem::path& dir);

// Reads a whole regular file of at most `max_bytes` bytes. Refused, each with its error:
// a final path component that is a symbolic link (POSIX: ELOOP), a folder (EISDIR), any other
// file that is not a regular file, such as a FIFO or a device (EINVAL; opened without
// blocking and never read), and a file longer than `max_bytes` (EFBIG; at most max_bytes + 1
// bytes are read to tell). On Windows the file is opened sharing read, write and delete
// access with other openers, and a final reparse point is not followed.
std::expected<std::string, OsError> read_file(const std::filesystem::path& file, std::size_t max_bytes);

// Replaces `file` with `data` atomically: writes a temporary file in the same folder,
// flushes it, renames it over `file`. On failure the temporary file is removed and the old
// content stays intact. On POSIX the new file is readable and writable by its owner only.
// Temporary files of earlier replacements of the same file that were left behind (the
// process ended between creating and renaming one) are removed once they are a minute old;
// a younger one may belong to a replacement still under way in another process.
// On Windows the rename is ReplaceFileW over an existing file (it succeeds while another
// handle that shares delete access holds the file open), MoveFileExW when there is none.
std::expected<void, OsError> replace_file(const std::filesystem::path& file, std::string_view data);

// Hands `uri` to the system's default handler for its scheme (implemented by the backend).
std::expected<void, OsError> open_with_default_handler(std::string_view uri);

}  // namespace toolkit::os
