#!/usr/bin/env bash
# The run command: sets up a fresh Debian 12 machine as far as needed, builds the client
# against the local demo service ("demo" preset), starts the demo service and opens the
# client on its start page.
#
# With a DISPLAY, the client runs until you close its window. Without one, it runs under
# Xvfb: the script waits for the window and the start page, saves a screenshot to
# build/screenshot.png, and stops the client after QUILLMARK_RUN_SECONDS seconds (default 5;
# 0 keeps it running until Ctrl+C).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

if [[ "${1:-}" == "--inside-demo-env" ]]; then
  # Runs inside scripts/with-demo-env.sh.
  exe="$2"
  if [[ "${QUILLMARK_RUN_HEADLESS:-}" != 1 ]]; then
    exec "$exe"
  fi
  "$exe" 2>"$repo/build/client.stderr" &
  client=$!
  trap 'kill "$client" 2>/dev/null || true; wait "$client" 2>/dev/null || true' EXIT
  window=""
  for _ in $(seq 1 300); do
    window="$(xdotool search --onlyvisible --name '^Quillmark$' 2>/dev/null | head -n1 || true)"
    [[ -n "$window" ]] && break
    kill -0 "$client" 2>/dev/null || { cat "$repo/build/client.stderr" >&2; echo "the client ended" >&2; exit 1; }
    sleep 0.1
  done
  [[ -n "$window" ]] || { echo "no Quillmark window appeared" >&2; exit 1; }
  for _ in $(seq 1 30); do
    if curl -s --cacert "$QUILLMARK_DEMO_CA" "$QUILLMARK_DEMO_ORIGIN/reports?since=0&wait=1" |
       grep -q '"event": "load"'; then
      break
    fi
  done
  # Let the page paint: on a busy machine that takes a while, so the picture is taken again
  # until the page area below the menu bar shows more than one colour (at most ~30 s).
  for _ in $(seq 1 30); do
    sleep 1
    import -window "$window" "$repo/build/screenshot.png"
    colours="$(convert "$repo/build/screenshot.png" -crop +0+40 +repage -format %k info: 2>/dev/null || true)"
    [[ "${colours:-1}" -gt 1 ]] && break
  done
  echo "window $window is up on $QUILLMARK_DEMO_ORIGIN/desktop/start; screenshot: build/screenshot.png"
  seconds="${QUILLMARK_RUN_SECONDS:-5}"
  if [[ "$seconds" == 0 ]]; then
    echo "running until Ctrl+C"
    wait "$client"
  else
    sleep "$seconds"
    echo "stopping the client after ${seconds}s"
  fi
  exit 0
fi

source scripts/lib.sh
ensure_packages
cmake --preset demo
cmake --build --preset demo -j "${QUILLMARK_JOBS:-2}"
exe="$(find build/demo -maxdepth 3 -type f -name quillmark -perm -u+x | head -n1)"
[[ -n "$exe" ]] || { echo "the client binary was not built" >&2; exit 1; }
if [[ -z "${DISPLAY:-}" ]]; then
  export QUILLMARK_RUN_HEADLESS=1
fi
exec bash scripts/with-demo-env.sh bash "$repo/scripts/run.sh" --inside-demo-env "$repo/$exe"
