#include "text/unicode_id.hpp"

#include <algorithm>
#include <iterator>

#include "text/unicode_id_tables.hpp"

namespace toolkit::unicode {
namespace {

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t cp) {
  // The first range whose end is not below cp holds it, if any does.
  const auto* it = std::lower_bound(std::begin(ranges), std::end(ranges), cp,
                                    [](const CodePointRange& r, char32_t c) { return r.last < c; });
  return it != std::end(ranges) && it->first <= cp;
}

}  // namespace

bool is_id_start(char32_t cp) { return in_ranges(kIdStartRanges, cp); }
bool is_id_continue(char32_t cp) { return in_ranges(kIdContinueRanges, cp); }

}  // namespace toolkit::unicode
