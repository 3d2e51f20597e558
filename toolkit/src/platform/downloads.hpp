// Downloads of a window's pages: where a file goes and under which name, which downloads a
// page may start, and the texts of the window's download bar. Portable; the backends feed it
// what their engine reports.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "toolkit/window.hpp"

namespace toolkit {

// --- where files go ---------------------------------------------------------------------

// The longest file name given to a download, in bytes (file systems allow 255).
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// A file name for a download from what the server or the page suggests: the last part of a
// path only, no control characters, no leading dot or blank, no trailing dot or blank, at
// most kMaxDownloadNameBytes bytes (cut at a character boundary, the extension kept). Nothing
// usable left: "download".
std::string safe_download_name(std::string_view suggested);

// `name` with " (n)" before its extension: "report.csv" -> "report (2).csv"; 0 gives `name`.
// The extension of "archive.tar.gz" is ".gz"; a name without a dot gets the number at the end.
std::string numbered_download_name(std::string_view name, unsigned n);

// The folder downloads go to: the user's download folder as the desktop names it, or
// `home`/Downloads when the desktop names none, or names the home folder itself.
std::filesystem::path download_folder(std::optional<std::string_view> desktop_folder, std::string_view home);

// Where a download is written while it runs. The engine writes the file it is given and files
// of its own beside it (a partial file, a backup of that); given a path in the download folder,
// it would write through whatever those names already hold there (a link to a file elsewhere,
// a FIFO). So every download is written in a folder made for it alone: new (created by the
// call that makes it, never one that was there), private to the user (mode 0700 on POSIX) and
// inside the download folder, on the same file system, so the finished file moves out without
// a copy.
struct StagedDownload {
  std::filesystem::path folder;   // the download folder the finished file goes to
  std::filesystem::path staging;  // the private folder, inside `folder`
  std::string name;               // the cleaned name (safe_download_name)
  // The path the engine is given.
  std::filesystem::path file() const { return staging / name; }
};

// The names of private folders: this prefix and six random characters.
inline constexpr std::string_view kStagingPrefix = ".download-";

// Makes the private folder of a download named `suggested` in `folder` (made first when
// missing).
std::expected<StagedDownload, std::string> stage_download(const std::filesystem::path& folder,
                                                          std::string_view suggested);

// The path the finished file will most likely get: the first of name, "name (1)", ... in the
// download folder that names nothing now (a link, even a dangling one, names something). For
// the bar while the download runs; place_download decides.
std::filesystem::path likely_download_path(const StagedDownload& staged);

// Moves the file `from` to `to` when `to` names nothing; when it names anything (a file, a
// folder, a FIFO, a link, even a dangling one) fails with std::errc::file_exists and changes
// nothing. POSIX: a rename that refuses to replace (renameat2 with RENAME_NOREPLACE); where
// the file system lacks it, a hard link at `to` (never made over a name) and the old name
// removed; where hard links are lacking too, a new file created exclusively at `to` and `from`
// renamed over that file of our own. Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING.
using MoveWithoutReplacing =
    std::function<std::expected<void, std::error_code>(const std::filesystem::path& from,
                                                       const std::filesystem::path& to)>;
std::expected<void, std::error_code> move_without_replacing(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);

// Moves the finished download into the download folder under its name, or the first of
// "name (1)", "name (2)" ... that names nothing, never replacing anything; then removes the
// private folder. Returns the file's path. On failure the private folder goes too and the
// download folder is as it was.
std::expected<std::filesystem::path, std::string> place_download(const StagedDownload& staged);
// The same, moving with `move` (tests put faults in).
std::expected<std::filesystem::path, std::string> place_download(const StagedDownload& staged,
                                                                 const MoveWithoutReplacing& move);

// A cancelled or failed download: removes its private folder and everything in it (a link in
// it is removed, never followed).
void discard_download(const StagedDownload& staged);

// --- which downloads a page may start ------------------------------------------------------

// What the engine reports about a download that is about to start.
struct DownloadRequest {
  Url url;
  // The download comes from a document of the scope: the window's top document loading an
  // address of the scope, or a frame whose document is of the scope. False when the engine
  // does not say which frame asked.
  bool from_scope_document = false;
  bool user_gesture = false;   // the engine reports a user's click or key behind it
  bool sandboxed_frame = false;  // from a frame sandboxed without allow-downloads
};

enum class DownloadVerdict {
  Proceed,
  AskUser,  // a further download without a gesture: refused until the user allows several
  Refuse,
};

// The rules, as browsers have them:
//  - a sandboxed frame cannot download;
//  - a download of an address outside the scope, or from a document outside it, needs the
//    user's gesture;
//  - a document may start one download without a gesture; further ones wait until the user
//    allows several downloads for it (once per document).
// One guard per window; new_document() when the top document changes.
class DownloadGuard {
 public:
  explicit DownloadGuard(NavigationScope scope);

  DownloadVerdict decide(const DownloadRequest& request);
  // Whether the address lies in the scope: a blob: address by the origin that made it; a
  // data: address never (it carries no origin).
  bool in_scope(const Url& url) const;
  // A page's link to a blob: or data: address with the download attribute reaches the engine
  // as a navigation action that says neither whether it is a download nor which frame asked.
  // True when such an action may go on because, should it become a download, the rules may
  // let it proceed; the navigation itself stays the navigation rule's (the backend refuses
  // such an address when the top document would show it).
  bool may_start_from_link(const Url& url, bool user_gesture) const;

  void new_document();
  void allow_several();
  bool asked_user() const { return asked_; }

 private:
  NavigationScope scope_;
  unsigned without_gesture_ = 0;
  bool several_allowed_ = false;
  bool asked_ = false;
};

// --- the download bar ----------------------------------------------------------------------

enum class DownloadState { Running, Done, Failed, Cancelled };

// Why a download failed, as far as the bar says.
enum class DownloadFailure { Network, Destination, Other };

struct DownloadBarTexts {
  static constexpr std::string_view kCancel = "_Cancel";
  static constexpr std::string_view kOpen = "_Open";
  static constexpr std::string_view kShowInFolder = "Show in _folder";
  static constexpr std::string_view kDismiss = "Dismiss";
  static constexpr std::string_view kAllow = "_Allow";
  static constexpr std::string_view kSeveralFiles = "This page wants to download several files";
};

// "512 bytes", "1.5 kB", "12.3 MB", "2.0 GB" (decimal units, one decimal from kB on).
std::string format_download_size(std::uint64_t bytes);
// The line under a download's name.
//   Running: "1.2 MB of 3.4 MB" (or "1.2 MB" when the size is not known)
//   Done: "3.4 MB"; Cancelled: "Cancelled"; Failed: "Failed: " and the reason.
std::string download_status_text(DownloadState state, std::uint64_t received, std::optional<std::uint64_t> total,
                                 std::optional<DownloadFailure> failure = std::nullopt);
// The fraction for the progress bar, 0 to 1; nothing when the size is not known.
std::optional<double> download_fraction(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace toolkit
