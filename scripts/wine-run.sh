#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix: ctest's emulator for the Windows
# tests. Picks the 32- or 64-bit loader from the program's header.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
[ $# -ge 1 ] || die "usage: wine-run.sh PROGRAM.exe [ARGS...]"
wine_env "$(pe_arch "$1")"
desktop_env
# Every process of one wineserver shares the desktop of the first: a run without a display
# would leave all later windows without a driver.
export DISPLAY=${DISPLAY:-:99}
[ -f "$WINEPREFIX/.norr-ready" ] || "$NORR_ROOT/scripts/wine-prefix.sh"
exec "$WINELOADER" "$@"
