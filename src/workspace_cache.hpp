// The remembered workspace: its record, the file that holds it, and how that file is read and
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// The workspace (company) the user last confirmed. Every field is optional because a file read
// from disk may lack any of them; a record the client writes has company_id and display_name.
struct WorkspaceCache {
  std::optional<std::int64_t> company_id;
  std::optional<std::string> display_name;
  std::optional<std::string> logo_url;

  friend bool operator==(const WorkspaceCache&, const WorkspaceCache&) = default;
};

// <per-user data folder>/<application identifier>/workspace.json, or nothing when the data
// folder cannot be determined. Creates nothing.
std::optional<std::filesystem::path> workspace_cache_path();

// The exact text of the file: one compact object with the keys company_id, display_name and
// logo_url in this order; an absent field is written as null. Nothing when a text is not valid
// UTF-8 (such a file could not be read back).
std::optional<std::string> format_workspace_cache(const WorkspaceCache& cache);

// Reads a record from the file's text; nothing when the text breaks any reading rule.
std::optional<WorkspaceCache> parse_workspace_cache(std::string_view text);

// The largest file the reader takes in. A record the client writes is a few kilobytes at most
// (two texts of up to 500 bytes, each byte escaped to at most six); anything much larger is
// not one of ours.
inline constexpr std::size_t kMaxWorkspaceFileBytes = 64 * 1024;

// Reads the file; nothing on any failure (missing, unreadable, malformed, a symbolic link, not
// a regular file such as a FIFO, longer than kMaxWorkspaceFileBytes). Never modifies it and
// never waits for a writer.
std::optional<WorkspaceCache> read_workspace_cache(const std::filesystem::path& path);

// Creates the file's folder and every missing ancestor, then replaces the file with the record.
// The replacement is atomic: a failure leaves the previous file as it was. The error is the
// operating system's description of the failed step.
std::expected<void, std::string> write_workspace_cache(const std::filesystem::path& path,
                                                       const WorkspaceCache& cache);

}  // namespace quillmark
