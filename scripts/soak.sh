#!/usr/bin/env bash
# The soak command: a working day in minutes. Builds the client of the "ci" preset, then drives
# it against the demo service for the given minutes (bench/soak.py: navigations with links and
# the menu's keys, command calls from the page, popups, downloads, the service going away and
# coming back, killed web processes) while sampling the memory, descriptors and threads of the
# client and of its process tree; then the part of that drive a bare web view can take, on the
# client and on the benchmark's bare view side by side; writes docs/soak.md with its charts in
# docs/soak/.
# With --no-kills the same drive without killed web processes (a user's day has none), reported
# for the whole process tree (the client's, web and network processes) in docs/soak-no-kills.md
# with its figures in docs/soak/samples-no-kills.json, docs/soak/engine-no-kills.json and its
# charts in docs/soak/no-kills/; the full drive's figures and report stay as they are (its
# report gains a line pointing at the other).
# Figures, not a test: it fails only when the drive cannot go on.
#
# usage: bash scripts/soak.sh [--no-kills] [minutes [side-by-side minutes]]   (default 30 and 10;
#                                                       0 side by side skips that part)
#        bash scripts/soak.sh [--no-kills] --report-only   (the report again from the last run's
#                                 figures: docs/soak/samples.json, docs/soak/samples-no-kills.json;
#                                 without --no-kills both reports, each whose figures are there)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
mode=()
out="$repo/docs/soak.md"
if [[ "${1:-}" == --no-kills ]]; then
  mode=(--no-kills)
  out="$repo/docs/soak-no-kills.md"
  shift
fi
minutes="${1:-30}"
beside="${2:-10}"
if [[ "$minutes" == --report-only ]]; then
  if [[ ${#mode[@]} -eq 0 && -f "$repo/docs/soak/samples.json" ]]; then
    /usr/bin/python3 "$repo/bench/soak.py" --report-only --out "$repo/docs/soak.md"
  fi
  if [[ -f "$repo/docs/soak/samples-no-kills.json" ]]; then
    /usr/bin/python3 "$repo/bench/soak.py" --report-only --no-kills --out "$repo/docs/soak-no-kills.md"
  fi
  exit 0
fi

source "$repo/scripts/lib.sh"
ensure_packages

cmake --preset ci >/dev/null
cmake --build --preset ci -j2 --target quillmark bare_view

# Debian's own Python, whatever else is on PATH; the drive needs root (a network namespace of
# its own, where it stops and starts the service).
bash "$repo/scripts/with-demo-env.sh" /usr/bin/python3 "$repo/bench/soak.py" "${mode[@]}" \
  --client "$repo/build/ci/src/quillmark" --minutes "$minutes" --out "$out"
if [[ "$beside" != 0 ]]; then
  exec bash "$repo/scripts/with-demo-env.sh" /usr/bin/python3 "$repo/bench/soak.py" "${mode[@]}" \
    --client "$repo/build/ci/src/quillmark" --bare "$repo/build/ci/bench/bare_view" \
    --minutes "$beside" --out "$out"
fi
