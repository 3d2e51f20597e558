#!/usr/bin/env bash
# The benchmark command: the client side by side with the bare web view (engine defaults and
# compositing "never") and Chromium's app mode against the demo service's start page (see
# bench/compare.py). Installs what is missing (Chromium, matplotlib, the frame counter's X
# libraries too), builds the client, the bare view and the frame counter of the "ci" preset, runs
# the comparison inside the demo environment and writes docs/performance.md with its charts.
# Figures, not a test: it fails only when something cannot run.
#
# usage: bash scripts/bench.sh [runs]      (runs of each contestant, default 10)
#        bash scripts/bench.sh --report-only   (the report again from the last run's figures,
#                                               docs/performance/runs.json)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
runs="${1:-10}"
notes=()
[[ -f "$repo/bench/performance-notes.md" ]] && notes=(--notes "$repo/bench/performance-notes.md")
if [[ "$runs" == --report-only ]]; then
  exec /usr/bin/python3 "$repo/bench/compare.py" --report-only \
    --client "$repo/build/ci/src/quillmark" --bare "$repo/build/ci/bench/bare_view" \
    --frames "$repo/build/ci/bench/frame_counter" --chromium chromium --out "$repo/docs/performance.md" "${notes[@]}"
fi

source "$repo/scripts/lib.sh"
# libxdamage-dev, libxtst-dev: the frame counter (the X server's Damage reports; XTest turns the
# wheel).
QUILLMARK_PACKAGES+=(chromium python3-matplotlib libxdamage-dev libxtst-dev)
ensure_packages

cmake --preset ci >/dev/null
# quillmark_traced: the client with its start-up trace, the one the benchmark runs (the report's
# start-up steps); the shipped build's size is shown.
cmake --build --preset ci -j2 --target quillmark quillmark_traced bare_view frame_counter

# Debian's own Python, which has the Debian packages (matplotlib) whatever else is on PATH.
exec bash "$repo/scripts/with-demo-env.sh" /usr/bin/python3 "$repo/bench/compare.py" \
  --client "$repo/build/ci/src/quillmark" --traced-client "$repo/build/ci/src/quillmark-traced" \
  --bare "$repo/build/ci/bench/bare_view" \
  --frames "$repo/build/ci/bench/frame_counter" --chromium "$(command -v chromium)" --runs "$runs" --out "$repo/docs/performance.md" "${notes[@]}"
