// The workspace file reader on any file content: it never crashes, and a record it accepts,
// written in the file's text form and read again, is the same record, and is written the same
// way again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "workspace_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = quillmark::parse_workspace_cache(text);
  if (!record) return 0;

  auto written = quillmark::format_workspace_cache(*record);
  if (!written) {
    std::fprintf(stderr, "an accepted record cannot be written\n");
    std::abort();
  }
  auto again = quillmark::parse_workspace_cache(*written);
  if (!again || *again != *record) {
    std::fprintf(stderr, "written record reads back differently:\n%s\n", written->c_str());
    std::abort();
  }
  auto rewritten = quillmark::format_workspace_cache(*again);
  if (!rewritten || *rewritten != *written) {
    std::fprintf(stderr, "the text form of one record is not unique:\n%s\n", written->c_str());
    std::abort();
  }
  return 0;
}
