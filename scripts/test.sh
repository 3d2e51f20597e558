#!/usr/bin/env bash
# The test command: sets up a fresh Debian 12 machine as far as needed, then
#   1. builds the "ci" preset (Linux, against the local demo service, warnings as errors) and
#      runs every test, unit and end-to-end, with ctest inside the demo environment;
#   2. builds the "sanitize" preset (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and
#      runs every unit test once more under the sanitizers, and each fuzz target for a few
#      seconds;
#   3. builds the "windows" preset (cross-built with MinGW-w64, warnings as errors) and runs
#      its tests (unit tests, resources, the client under Wine with the stand-in runtime) in a
#      Wine prefix made afresh for this run, inside the demo environment (for its X server).
# Ends with one summary line over all runs, in ctest's form; the exit status is non-zero when
# anything fails.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/lib.sh
source scripts/wine-env.sh

ensure_packages
jobs="${QUILLMARK_JOBS:-2}"

failed_runs=0
passed=0
failed=0
parts=()
# Runs ctest for one preset (with an optional wrapper command) and adds its summary to the totals.
run_ctest() {
  local preset="$1" log="build/$1/ctest-output.log" status line
  shift
  set +e
  "$@" ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
  if [[ "$line" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    parts+=("$preset $((BASH_REMATCH[2] - BASH_REMATCH[1]))/${BASH_REMATCH[2]}")
  else
    parts+=("$preset: no summary")
  fi
  if [[ $status -ne 0 || -z "$line" ]]; then
    failed_runs=$((failed_runs + 1))
    echo "ctest --preset $preset: ${line:-no summary} (status $status)"
  fi
}

# Linux: every test of the client, unit and end-to-end, inside the demo environment.
cmake --preset ci
cmake --build --preset ci -j "$jobs"
run_ctest ci bash scripts/with-demo-env.sh

# The unit tests again under the sanitizers, and the fuzz targets; no demo service needed.
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
run_ctest sanitize

# Windows: cross-built, run under Wine in a prefix of this run's own.
cmake --preset windows
cmake --build --preset windows -j "$jobs"
export WINEPREFIX="$repo/build/windows/wine-prefix"
wine_prefix_stop
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
wine_prefix_ensure
run_ctest windows bash scripts/with-demo-env.sh
wine_prefix_stop

# One line over all runs, after ctest's lists of skipped or failed tests.
total=$((passed + failed))
echo
if [[ $total -eq 0 ]]; then
  echo "ctest gave no summary"
  exit 1
fi
summary="$(IFS=,; echo "${parts[*]}")"
echo "passed per run: ${summary//,/, }"
echo "$((passed * 100 / total))% tests passed, $failed tests failed out of $total"
[[ $failed_runs -eq 0 && $failed -eq 0 ]]
