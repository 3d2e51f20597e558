// The Unicode identifier properties ID_Start and ID_Continue, from compiled-in tables
// (unicode_id_tables.hpp, generated from ICU), so no platform needs a Unicode library for them.
#pragma once

namespace toolkit::unicode {

struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive
};

bool is_id_start(char32_t cp);
bool is_id_continue(char32_t cp);

}  // namespace toolkit::unicode
