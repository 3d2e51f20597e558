#!/usr/bin/env bash
# The test command: sets up a fresh Debian 12 machine as far as needed, builds the "ci"
# preset (against the local demo service, warnings as errors) and runs every test, unit and
# end-to-end, with ctest inside the demo environment. Ends with ctest's summary; the exit
# status is non-zero when anything fails.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/lib.sh

ensure_packages
cmake --preset ci
cmake --build --preset ci -j "${QUILLMARK_JOBS:-2}"

# Every test, unit and end-to-end, inside the demo environment. ctest's summary line is
# repeated last, after its lists of skipped or failed tests.
log="build/ci/ctest-output.log"
set +e
bash scripts/with-demo-env.sh ctest --preset ci -j "${QUILLMARK_JOBS:-2}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
summary="$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)"
echo
echo "${summary:-ctest gave no summary (status $status)}"
exit "$status"
