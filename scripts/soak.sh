#!/usr/bin/env bash
# The soak command: a working day in minutes. Builds the client of the "ci" preset, then drives
# it against the demo service for the given minutes (bench/soak.py: navigations with links and
# the menu's keys, command calls from the page, popups, downloads, the service going away and
# coming back, killed web processes) while sampling the memory, descriptors and threads of the
# client and of its process tree; then the part of that drive a bare web view can take, on the
# client and on the benchmark's bare view side by side; writes docs/soak.md with its charts in
# docs/soak/.
# Figures, not a test: it fails only when the drive cannot go on.
#
# usage: bash scripts/soak.sh [minutes [side-by-side minutes]]   (default 30 and 10; 0 side by
#                                                                 side skips that part)
#        bash scripts/soak.sh --report-only   (the report again from the last run's figures,
#                                             docs/soak/samples.json)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
minutes="${1:-30}"
beside="${2:-10}"
if [[ "$minutes" == --report-only ]]; then
  exec /usr/bin/python3 "$repo/bench/soak.py" --report-only --out "$repo/docs/soak.md"
fi

source "$repo/scripts/lib.sh"
ensure_packages

cmake --preset ci >/dev/null
cmake --build --preset ci -j2 --target quillmark bare_view

# Debian's own Python, whatever else is on PATH; the drive needs root (a network namespace of
# its own, where it stops and starts the service).
bash "$repo/scripts/with-demo-env.sh" /usr/bin/python3 "$repo/bench/soak.py" \
  --client "$repo/build/ci/src/quillmark" --minutes "$minutes" --out "$repo/docs/soak.md"
if [[ "$beside" != 0 ]]; then
  exec bash "$repo/scripts/with-demo-env.sh" /usr/bin/python3 "$repo/bench/soak.py" \
    --client "$repo/build/ci/src/quillmark" --bare "$repo/build/ci/bench/bare_view" \
    --minutes "$beside" --out "$repo/docs/soak.md"
fi
