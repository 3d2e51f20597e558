# Sourced: the Wine set-up that runs the Windows build's programs on Linux.
#   wine_env              exports the environment every Wine run uses
#   wine_prefix_ensure    makes the prefix once (about 6 s) and switches the crash dialog off
#   wine_prefix_stop      stops the prefix's wineserver
# The prefix is $WINEPREFIX when set, else build/windows/wine-prefix in the source tree.

QUILLMARK_WINE="${QUILLMARK_WINE:-/usr/lib/wine/wine64}"
QUILLMARK_WINESERVER="${QUILLMARK_WINESERVER:-/usr/lib/wine/wineserver64}"

wine_env() {
  local repo
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  export WINEPREFIX="${WINEPREFIX:-$repo/build/windows/wine-prefix}"
  export WINEDEBUG=-all
  # No Mono or Gecko install prompts: the programs need neither.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  export WINESERVER="$QUILLMARK_WINESERVER"
}

wine_prefix_ensure() {
  wine_env
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Several tests may start at once: one makes the prefix, the others wait for it.
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/.quillmark-ready" ]]; then
      "$QUILLMARK_WINE" wineboot -i >/dev/null 2>&1 || true
      # A crashing program must exit, not wait for someone to close Wine's crash dialog.
      "$QUILLMARK_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
        /t REG_DWORD /d 0 /f >/dev/null 2>&1
      "$QUILLMARK_WINESERVER" -w
      if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        echo "wine-env: could not make the Wine prefix $WINEPREFIX" >&2
        exit 1
      fi
      touch "$WINEPREFIX/.quillmark-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

wine_prefix_stop() {
  wine_env
  if [[ -d "$WINEPREFIX" ]]; then
    "$QUILLMARK_WINESERVER" -k >/dev/null 2>&1 || true
  fi
}
