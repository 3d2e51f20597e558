#!/usr/bin/env bash
# The test command: sets up a fresh Debian 12 machine as far as needed, then
#   1. builds the "ci" preset (Linux, against the local demo service, warnings as errors) and
#      runs every test, unit and end-to-end, with ctest inside the demo environment;
#   2. builds the "windows" preset (cross-built with MinGW-w64, warnings as errors) and runs
#      its tests (unit tests, resources, the client under Wine with the stand-in runtime) in a
#      Wine prefix made afresh for this run, inside the demo environment (for its X server).
# Ends with one summary line over both; the exit status is non-zero when anything fails.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/lib.sh
source scripts/wine-env.sh

jobs="${QUILLMARK_JOBS:-2}"
ensure_packages

# ctest's "N% tests passed, F tests failed out of T" line of a log, or nothing.
summary_of() { grep -E '^[0-9]+% tests passed' "$1" | tail -n 1 || true; }

cmake --preset ci
cmake --build --preset ci -j "$jobs"
linux_log="build/ci/ctest-output.log"
set +e
bash scripts/with-demo-env.sh ctest --preset ci -j "$jobs" 2>&1 | tee "$linux_log"
linux_status=${PIPESTATUS[0]}
set -e

cmake --preset windows
cmake --build --preset windows -j "$jobs"
windows_log="build/windows/ctest-output.log"
export WINEPREFIX="$repo/build/windows/wine-prefix"
wine_prefix_stop
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
set +e
wine_prefix_ensure
bash scripts/with-demo-env.sh ctest --preset windows -j "$jobs" 2>&1 | tee "$windows_log"
windows_status=${PIPESTATUS[0]}
wine_prefix_stop
set -e

# One line over both runs, after ctest's lists of skipped or failed tests.
python3 - "$(summary_of "$linux_log")" "$(summary_of "$windows_log")" "$linux_status" "$windows_status" <<'PY'
import re, sys
total = failed = 0
parts = []
for name, line, status in (("linux", sys.argv[1], sys.argv[3]), ("windows", sys.argv[2], sys.argv[4])):
    m = re.match(r"(\d+)% tests passed, (\d+) tests? failed out of (\d+)", line)
    if not m:
        parts.append(f"{name}: no summary (status {status})")
        total += 1
        failed += 1
        continue
    f, t = int(m.group(2)), int(m.group(3))
    total += t
    failed += f
    parts.append(f"{name} {t - f}/{t}")
passed = total - failed
percent = 100 * passed // total if total else 0
print()
print(f"{percent}% tests passed, {failed} tests failed out of {total} ({', '.join(parts)})")
PY
if [[ $linux_status -ne 0 || $windows_status -ne 0 ]]; then
  exit 1
fi
