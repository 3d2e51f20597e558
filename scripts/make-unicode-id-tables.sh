#!/usr/bin/env bash
# Regenerates toolkit/src/text/unicode_id_tables.hpp from the build host's ICU (libicu-dev), so the
# URL pattern parser has the identifier properties on platforms built without ICU.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 "$repo/scripts/unicode-id-tables.cpp" -o "$tmp/gen" $(pkg-config --cflags --libs icu-uc)
"$tmp/gen" > "$repo/toolkit/src/text/unicode_id_tables.hpp"
