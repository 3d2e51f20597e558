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
bash scripts/with-demo-env.sh ctest --preset ci -j "${QUILLMARK_JOBS:-2}"
