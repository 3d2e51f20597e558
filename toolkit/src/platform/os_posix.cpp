// POSIX implementation of the portable part of toolkit/os.hpp: error texts, the per-user data
// folder, directory creation and whole-file reads and replacements.
// (open_with_default_handler lives with the backend.)
#if !defined(_WIN32)

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "toolkit/os.hpp"

namespace toolkit::os {

namespace {

// strerror_r comes in two flavours: the XSI one returns int and fills the buffer, the GNU one
// returns a pointer that may or may not point into the buffer. Overloads pick the right reading.
[[maybe_unused]] const char* strerror_result(int rc, const char* buf) {
  return rc == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* strerror_result(const char* result, const char* /*buf*/) {
  return result;
}

std::string system_message(int code) {
  char buf[256] = {};
  const char* msg = strerror_result(::strerror_r(code, buf, sizeof buf), buf);
  std::string text = (msg != nullptr && *msg != '\0') ? std::string(msg)
                                                      : "Unknown error " + std::to_string(code);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\v' || text.back() == '\f')) {
    text.pop_back();
  }
  return text;
}

std::unexpected<OsError> last_error(int err) { return std::unexpected(OsError::from_errno(err)); }

// An environment value that can name a folder: set, non-empty and absolute.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The home folder: $HOME when usable, else the password database's entry for this user.
std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    struct passwd pw{};
    struct passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
  }
}

int close_fd(int fd) {
  // On Linux the descriptor is released even when close reports EINTR; retrying could close
  // a descriptor another thread just opened, so EINTR counts as closed.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int write_all(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress on a regular file: give up rather than spin
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Folders this layer creates hold the user's own records.
constexpr mode_t kPrivateDirMode = 0700;

// How old a left-over temporary file must be before it counts as abandoned: a replacement
// under way keeps its file for milliseconds, not minutes.
constexpr std::chrono::seconds kStaleTempAge{60};

// Temporary files of `file` are named "." + file name + ".tmp-" + three decimal numbers
// joined by '-' (see temp_name).
std::string temp_prefix(const std::filesystem::path& file) { return "." + file.filename().string() + ".tmp-"; }

bool is_temp_name_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  int numbers = 0;
  for (;;) {
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 0) return false;
    ++numbers;
    name.remove_prefix(digits);
    if (name.empty()) return numbers == 3;
    if (name.front() != '-' || numbers == 3) return false;
    name.remove_prefix(1);
  }
}

// Removes temporary files of `file` in `dir` that earlier replacements left behind. Best
// effort: the replacement itself has succeeded already.
void remove_stale_temps(const std::filesystem::path& dir, const std::filesystem::path& file) {
  const std::string prefix = temp_prefix(file);
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  const auto now = std::chrono::system_clock::now();
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!is_temp_name_of(name, prefix)) continue;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (now - modified < kStaleTempAge) continue;
    (void)::unlink(it->path().c_str());
  }
}

// A name for the temporary file that is unlikely to collide; O_EXCL settles the rest.
std::string temp_name(const std::filesystem::path& file, unsigned attempt) {
  static std::atomic<unsigned long> counter{0};
  auto ticks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  std::string name = temp_prefix(file);
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  name += '-';
  name += std::to_string((ticks ^ (ticks >> 29)) % 1000000007ull + attempt);
  return name;
}

void sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Best effort: the rename already happened; a failed directory sync cannot undo it.
  (void)::fsync(fd);
  (void)::close(fd);
}

}  // namespace

std::string OsError::text() const {
  return message + " (os error " + std::to_string(code) + ")";
}

OsError OsError::from_errno(int err) { return OsError{system_message(err), err}; }

std::optional<std::filesystem::path> user_state_dir() {
  // XDG state folder: $XDG_STATE_HOME when set, non-empty and absolute, else ~/.local/state.
  if (auto state = absolute_env("XDG_STATE_HOME")) return state;
  if (auto home = home_dir()) return *home / ".local" / "state";
  return std::nullopt;
}

std::expected<void, OsError> create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  auto is_dir = [&] {
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (::mkdir(dir.c_str(), kPrivateDirMode) == 0) return {};
  int err = errno;
  if (err != ENOENT) {
    if (is_dir()) return {};
    return last_error(err);
  }
  // Some ancestor is missing: create the parent chain, then this folder.
  std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return last_error(err);
  if (auto made = create_dir_all(parent); !made) return made;
  if (::mkdir(dir.c_str(), kPrivateDirMode) == 0) return {};
  err = errno;
  if (is_dir()) return {};
  return last_error(err);
}

std::expected<std::string, OsError> read_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // O_NOFOLLOW: a symbolic link as the last component fails with ELOOP. O_NONBLOCK: opening a
  // FIFO does not wait for a writer; the type check below refuses it before any read.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error(errno);
  auto fail = [fd](int err) {
    (void)::close(fd);
    return last_error(err);
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return fail(EFBIG);

  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    // The file may grow while it is read: never take in more than one byte past the cap.
    const std::size_t room = max_bytes - data.size() + 1;
    ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > max_bytes) return fail(EFBIG);
  }
  (void)::close(fd);
  return data;
}

std::expected<void, OsError> replace_file(const std::filesystem::path& file, std::string_view data) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";

  // The record is the user's own: readable and writable by the owner only.
  int fd = -1;
  std::filesystem::path temp;
  for (unsigned attempt = 0;; ++attempt) {
    temp = dir / temp_name(file, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST || attempt >= 100) return last_error(errno);
  }

  auto fail = [&](int err, bool open) -> std::expected<void, OsError> {
    if (open) (void)::close(fd);
    (void)::unlink(temp.c_str());
    return last_error(err);
  };

  if (int err = write_all(fd, data)) return fail(err, true);
  if (::fsync(fd) != 0) return fail(errno, true);
  if (int err = close_fd(fd)) return fail(err, false);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno, false);
  sync_dir(dir);
  remove_stale_temps(dir, file);
  return {};
}

}  // namespace toolkit::os

#endif  // !_WIN32
