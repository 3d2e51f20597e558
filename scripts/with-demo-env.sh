#!/usr/bin/env bash
# Runs a command in the demo environment:
#   - certificates for the demo service (generated when missing, see make-certs.sh);
#   - an X server (Xvfb) when there is no DISPLAY, or always with QUILLMARK_DEMO_XVFB=1;
#   - the demo service on https://localhost:8443 (and http://localhost:8080), waited for;
#   - a private mount namespace in which /etc/ssl/certs/ca-certificates.crt is the system
#     bundle plus the demo CA and /etc/hosts also names sub.localhost, so the web view trusts
#     the demo without any change to the client's own certificate checks, and elsewhere.test:
#     a plain-http host that is not the local one (127.0.0.2, added to the loopback device,
#     where the demo service listens on the http port too);
#   - a session D-Bus and a private XDG_RUNTIME_DIR when none is set.
# Everything started here is stopped when the command ends; the command's status is returned.
# Inside an environment already set up by this script, the command just runs.
#
# usage: scripts/with-demo-env.sh <command> [args...]
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi
if [[ "${QUILLMARK_DEMO_ENV:-}" == 1 ]]; then
  exec "$@"
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# As root, everything runs in a network namespace of its own (loopback only), so the demo
# ports never clash with another demo environment on the same machine and nothing started
# here can reach beyond this machine.
if [[ "$(id -u)" == 0 && -z "${QUILLMARK_DEMO_NETNS:-}" ]] && unshare -n true 2>/dev/null; then
  export QUILLMARK_DEMO_NETNS=1
  exec unshare -n -- /bin/sh -c 'ip link set lo up && exec bash "$0" "$@"' \
    "$repo/scripts/with-demo-env.sh" "$@"
fi

# Without root, bubblewrap gives the same network namespace of its own where user namespaces
# are allowed.
if [[ "$(id -u)" != 0 && -z "${QUILLMARK_DEMO_NETNS:-}" ]] && command -v bwrap >/dev/null &&
   bwrap --dev-bind / / --unshare-net true 2>/dev/null; then
  export QUILLMARK_DEMO_NETNS=1
  exec bwrap --dev-bind / / --unshare-net --die-with-parent -- \
    bash "$repo/scripts/with-demo-env.sh" "$@"
fi

port="${QUILLMARK_DEMO_PORT:-8443}"
http_port="${QUILLMARK_DEMO_HTTP_PORT:-8080}"
certs="$repo/demo/certs"

bash "$repo/scripts/make-certs.sh"

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-demo.XXXXXX")"
demo_pid=""
xvfb_pid=""
cleanup() {
  local pid
  for pid in "$demo_pid" "$xvfb_pid"; do
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# X server
if [[ -z "${DISPLAY:-}" || "${QUILLMARK_DEMO_XVFB:-}" == 1 ]]; then
  exec 3>"$run_dir/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [[ -s "$run_dir/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$run_dir/xvfb.log" >&2; echo "Xvfb failed to start" >&2; exit 1; }
    sleep 0.1
  done
  [[ -s "$run_dir/display" ]] || { echo "Xvfb did not report a display" >&2; exit 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$run_dir/display")"
fi

# Demo service
if curl -s -o /dev/null --max-time 2 --cacert "$certs/ca.pem" "https://localhost:$port/healthz" 2>/dev/null ||
   curl -sk -o /dev/null --max-time 2 "https://localhost:$port/healthz" 2>/dev/null; then
  echo "port $port already answers: stop the other demo service first" >&2
  exit 1
fi
# The client has the service's port compiled in, so the demo cannot move to another one: a
# port taken by anything else is said plainly.
for p in "$port" "$http_port"; do
  if ! python3 -c 'import socket, sys; s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1])))' \
       "$p" 2>/dev/null; then
    echo "port $p on 127.0.0.1 is in use by another program; the demo service needs it" \
         "(the client is built for it). Stop that program, or run as root or with bubblewrap" \
         "installed, which give the demo a network namespace of its own." >&2
    exit 1
  fi
done
# A loopback address of its own for elsewhere.test (in the network namespace; the kernel
# routes all of 127.0.0.0/8 to the loopback device anyway, so a failure here changes nothing).
elsewhere_addr=127.0.0.2
ip addr add "$elsewhere_addr/32" dev lo 2>/dev/null || true
python3 "$repo/demo/server.py" --port "$port" --http-port "$http_port" --elsewhere-bind "$elsewhere_addr" \
  --cert "$certs/server.pem" --key "$certs/server.key" >"$run_dir/demo.log" 2>&1 &
demo_pid=$!
ready=""
for _ in $(seq 1 150); do
  if curl -s -o /dev/null --max-time 2 --cacert "$certs/ca.pem" "https://localhost:$port/healthz"; then
    ready=1
    break
  fi
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$ready" ]]; then
  cat "$run_dir/demo.log" >&2
  echo "the demo service did not start" >&2
  exit 1
fi

# Files that replace the system ones inside the namespace.
{ cat /etc/hosts; echo "127.0.0.1 sub.localhost"; echo "$elsewhere_addr elsewhere.test"; } >"$run_dir/hosts"
cp "$certs/bundle.pem" "$run_dir/bundle.pem"

if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  mkdir -m 700 "$run_dir/runtime"
  export XDG_RUNTIME_DIR="$run_dir/runtime"
fi
export QUILLMARK_DEMO_ENV=1
export QUILLMARK_DEMO_ORIGIN="https://localhost:$port"
export QUILLMARK_DEMO_OTHER_ORIGIN="https://127.0.0.1:$port"
export QUILLMARK_DEMO_HTTP_ORIGIN="http://localhost:$http_port"
export QUILLMARK_DEMO_ELSEWHERE_ORIGIN="http://elsewhere.test:$http_port"
export QUILLMARK_DEMO_CA="$certs/ca.pem"
export QUILLMARK_DEMO_LOG="$run_dir/demo.log"
export NO_AT_BRIDGE=1

inner=("$@")
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null; then
  inner=(dbus-run-session -- "${inner[@]}")
fi

status=0
if [[ "$(id -u)" == 0 ]] && unshare -m true 2>/dev/null; then
  unshare -m --propagation private -- /bin/sh -c '
    mount --bind "$1" /etc/ssl/certs/ca-certificates.crt &&
    mount --bind "$2" /etc/hosts || exit 1
    shift 2
    exec "$@"' sh "$run_dir/bundle.pem" "$run_dir/hosts" "${inner[@]}" || status=$?
elif command -v bwrap >/dev/null; then
  bwrap --dev-bind / / \
    --ro-bind "$run_dir/bundle.pem" /etc/ssl/certs/ca-certificates.crt \
    --ro-bind "$run_dir/hosts" /etc/hosts \
    -- "${inner[@]}" || status=$?
else
  echo "need root (unshare -m) or bubblewrap to trust the demo certificate" >&2
  status=1
fi
exit "$status"
