#include "platform/downloads.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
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

std::expected<void, std::error_code> create_exclusively(const std::filesystem::path& path) {
#ifdef _WIN32
  const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  _close(fd);
#else
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  ::close(fd);
#endif
  return {};
}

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

std::expected<std::filesystem::path, std::string> reserve_download_file(const std::filesystem::path& folder,
                                                                        std::string_view name) {
  return reserve_download_file(folder, name, create_exclusively);
}

std::expected<std::filesystem::path, std::string> reserve_download_file(const std::filesystem::path& folder,
                                                                        std::string_view name,
                                                                        const ExclusiveCreate& create) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot create the folder " + folder.string() + ": " + error.message());
  const std::string safe = safe_download_name(name);
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::filesystem::path candidate = folder / numbered_download_name(safe, n);
    auto created = create(candidate);
    if (created) return candidate;
    if (created.error() != std::errc::file_exists) {
      return std::unexpected("cannot create " + candidate.string() + ": " + created.error().message());
    }
  }
  return std::unexpected("too many files named like " + safe + " in " + folder.string());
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
