#include "platform/downloads.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>  // mkdtemp
#include <unistd.h>
#endif

namespace toolkit {

namespace {

constexpr std::string_view kFallbackName = "download";
// An extension longer than this is taken as part of the name when a name is cut.
constexpr std::size_t kMaxKeptExtension = 16;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Characters no file name may hold on one of the systems the files may travel to.
bool is_reserved(char c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The longest prefix of `text` of at most `bytes` bytes that ends at a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  auto strip = [](char c) { return c == '.' || c == ' '; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

// Where the extension of a file name starts (its last dot), or npos.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

#ifdef _WIN32
std::error_code last_error_code() {
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(err), std::system_category());
}
#else
std::error_code errno_code(int err) { return std::error_code(err, std::generic_category()); }
#endif

// Creates a new folder named kStagingPrefix and six random characters in `folder`: the call
// that creates it fails when the name holds anything, so the folder is never one that was there.
std::expected<std::filesystem::path, std::error_code> make_private_folder(const std::filesystem::path& folder) {
#ifdef _WIN32
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::error_code last = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kStagingPrefix);
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % kLetters.size()]);
    const std::filesystem::path candidate = folder / name;
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    last = last_error_code();
    if (last != std::errc::file_exists) break;
  }
  return std::unexpected(last);
#else
  std::string pattern = (folder / (std::string(kStagingPrefix) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 and fails rather than reuse a name that exists.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_code(errno));
  return std::filesystem::path(pattern);
#endif
}

#ifndef _WIN32
// What renameat2 answers where the file system (or the kernel) lacks RENAME_NOREPLACE.
bool no_replace_flag(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP; }
// What link answers where the file system has no hard links.
bool no_hard_links(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP; }
#endif

// Numbered names tried before giving up.
constexpr unsigned kMaxNumber = 9999;

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  // The last part of a path, whichever separator it uses.
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string cleaned;
  cleaned.reserve(suggested.size());
  for (char c : suggested) {
    if (is_control(static_cast<unsigned char>(c))) continue;
    cleaned.push_back(is_reserved(c) ? '_' : c);
  }
  std::string_view name = trim(cleaned);
  if (name.empty()) return std::string(kFallbackName);
  if (name.size() <= kMaxDownloadNameBytes) return std::string(name);
  std::string_view extension;
  const std::size_t dot = extension_start(name);
  if (dot != std::string_view::npos && name.size() - dot <= kMaxKeptExtension) extension = name.substr(dot);
  std::string_view stem = trim(cut_utf8(name.substr(0, name.size() - extension.size()),
                                        kMaxDownloadNameBytes - extension.size()));
  if (stem.empty()) return std::string(kFallbackName) + std::string(extension);
  return std::string(stem) + std::string(extension);
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t dot = extension_start(name);
  if (dot == std::string_view::npos) return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::filesystem::path download_folder(std::optional<std::string_view> desktop_folder, std::string_view home) {
  const std::filesystem::path home_path(home);
  if (desktop_folder && !desktop_folder->empty()) {
    const std::filesystem::path folder(*desktop_folder);
    // A desktop that names the home folder itself (the usual way to switch the folder off)
    // would scatter downloads among the user's own files.
    if (folder.lexically_normal() != home_path.lexically_normal() &&
        folder.lexically_normal() != (home_path / "").lexically_normal()) {
      return folder;
    }
  }
  return home_path / "Downloads";
}

std::expected<StagedDownload, std::string> stage_download(const std::filesystem::path& folder,
                                                          std::string_view suggested) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot create the folder " + folder.string() + ": " + error.message());
  auto staging = make_private_folder(folder);
  if (!staging) {
    return std::unexpected("cannot create a private folder in " + folder.string() + ": " + staging.error().message());
  }
  return StagedDownload{folder, *staging, safe_download_name(suggested)};
}

std::filesystem::path likely_download_path(const StagedDownload& staged) {
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::filesystem::path candidate = staged.folder / numbered_download_name(staged.name, n);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(candidate, error);
    if (status.type() == std::filesystem::file_type::not_found) return candidate;
  }
  return staged.folder / staged.name;
}

std::expected<void, std::error_code> move_without_replacing(const std::filesystem::path& from,
                                                            const std::filesystem::path& to) {
#ifdef _WIN32
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return std::unexpected(last_error_code());
#else
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (!no_replace_flag(err)) return std::unexpected(errno_code(err));
  // A file system without the flag: a hard link is never made over a name that exists.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  err = errno;
  if (!no_hard_links(err)) return std::unexpected(errno_code(err));
  // Nor hard links: a file of our own is created new at `to`, then replaced by the rename.
  const int fd = ::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_code(errno));
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return std::unexpected(errno_code(err));
  }
  return {};
#endif
}

std::expected<std::filesystem::path, std::string> place_download(const StagedDownload& staged) {
  return place_download(staged, move_without_replacing);
}

std::expected<std::filesystem::path, std::string> place_download(const StagedDownload& staged,
                                                                 const MoveWithoutReplacing& move) {
  std::expected<std::filesystem::path, std::string> result =
      std::unexpected("too many files named like " + staged.name + " in " + staged.folder.string());
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::filesystem::path candidate = staged.folder / numbered_download_name(staged.name, n);
    auto moved = move(staged.file(), candidate);
    if (moved) {
      result = candidate;
      break;
    }
    if (moved.error() != std::errc::file_exists) {
      result = std::unexpected("cannot move the download to " + candidate.string() + ": " + moved.error().message());
      break;
    }
  }
  discard_download(staged);
  return result;
}

void discard_download(const StagedDownload& staged) {
  if (staged.staging.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(staged.staging, ignored);  // removes links themselves, never their targets
}

DownloadGuard::DownloadGuard(NavigationScope scope) : scope_(std::move(scope)) {}

bool DownloadGuard::in_scope(const Url& url) const {
  if (url.scheme() == "blob") {
    auto origin = Url::parse(url.origin());
    return origin && scope_.contains(*origin);
  }
  return scope_.contains(url);
}

bool DownloadGuard::may_start_from_link(const Url& url, bool user_gesture) const {
  if (url.scheme() != "blob" && url.scheme() != "data") return false;
  return user_gesture || in_scope(url);
}

DownloadVerdict DownloadGuard::decide(const DownloadRequest& request) {
  if (request.sandboxed_frame) return DownloadVerdict::Refuse;
  const bool the_scopes_own = request.from_scope_document && in_scope(request.url);
  if (request.user_gesture) return DownloadVerdict::Proceed;
  if (!the_scopes_own) return DownloadVerdict::Refuse;
  if (several_allowed_) return DownloadVerdict::Proceed;
  if (without_gesture_ == 0) {
    ++without_gesture_;
    return DownloadVerdict::Proceed;
  }
  asked_ = true;
  return DownloadVerdict::AskUser;
}

void DownloadGuard::new_document() {
  without_gesture_ = 0;
  several_allowed_ = false;
  asked_ = false;
}

void DownloadGuard::allow_several() {
  several_allowed_ = true;
  asked_ = false;
}

std::string format_download_size(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr std::string_view kUnits[] = {"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Rounded to one decimal, 999.95 kB would read "1000.0 kB": move up a unit before that.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, std::string(kUnits[unit]).c_str());
  return text;
}

std::string download_status_text(DownloadState state, std::uint64_t received, std::optional<std::uint64_t> total,
                                 std::optional<DownloadFailure> failure) {
  switch (state) {
    case DownloadState::Running:
      if (total && *total > 0) return format_download_size(received) + " of " + format_download_size(*total);
      return format_download_size(received);
    case DownloadState::Done:
      return format_download_size(received);
    case DownloadState::Cancelled:
      return "Cancelled";
    case DownloadState::Failed:
      switch (failure.value_or(DownloadFailure::Other)) {
        case DownloadFailure::Network:
          return "Failed: the connection was lost";
        case DownloadFailure::Destination:
          return "Failed: the file could not be written";
        case DownloadFailure::Other:
          break;
      }
      return "Failed";
  }
  return {};
}

std::optional<double> download_fraction(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  if (received >= *total) return 1.0;
  return static_cast<double>(received) / static_cast<double>(*total);
}

}  // namespace toolkit
