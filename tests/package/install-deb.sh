#!/usr/bin/env bash
# Installs the one .deb of <package-dir> into a scratch system and runs <command> with
# QUILLMARK_INSTALL_ROOT naming the root the package went to; nothing of the real system
# changes.
#   - as root: a private mount namespace whose /usr and /var are overlays on the real ones, so
#     `dpkg -i` runs for real, checking the dependencies against the installed system, and
#     the client lands in /usr/bin;
#   - otherwise: a scratch dpkg root (`dpkg --root`), whose empty package database cannot hold
#     the dependencies (test_deb checks those against the system).
#
# usage: install-deb.sh <package-dir> <command> [args...]
set -euo pipefail

if [[ "${1:-}" == "--in-namespace" ]]; then
  shift
  scratch="$1" deb="$2"
  shift 2
  for dir in usr var; do
    mkdir -p "$scratch/$dir.upper" "$scratch/$dir.work"
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$scratch/$dir.upper,workdir=$scratch/$dir.work" "/$dir"
  done
  dpkg --log=/dev/null -i "$deb"
  export QUILLMARK_INSTALL_ROOT=/
  exec "$@"
fi

if [[ $# -lt 2 ]]; then
  echo "usage: $0 <package-dir> <command> [args...]" >&2
  exit 2
fi
package_dir="$1"
shift
package_name="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["package_name"])' \
  "$(dirname "${BASH_SOURCE[0]}")/../../config/app.json")"
debs=("$package_dir/${package_name}"_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
  echo "expected exactly one ${package_name}_*.deb in $package_dir, found: ${debs[*]}" >&2
  exit 1
fi
deb="$(realpath "${debs[0]}")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

if [[ "$(id -u)" == 0 ]] && unshare -m true 2>/dev/null; then
  status=0
  unshare -m --propagation private -- bash "${BASH_SOURCE[0]}" --in-namespace "$scratch" "$deb" "$@" ||
    status=$?
  exit "$status"
fi

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
echo "not root: installing into the scratch dpkg root $root (dependencies not checked there)"
dpkg --force-not-root --force-depends --force-script-chrootless --log=/dev/null --root="$root" -i "$deb"
export QUILLMARK_INSTALL_ROOT="$root"
status=0
"$@" || status=$?
exit "$status"
