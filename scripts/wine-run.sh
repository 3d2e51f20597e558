#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: the Windows build's test launcher
# (CMAKE_CROSSCOMPILING_EMULATOR). Makes the Wine prefix on first use.
# usage: scripts/wine-run.sh <program.exe> [args...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_prefix_ensure
exec "$QUILLMARK_WINE" "$@"
