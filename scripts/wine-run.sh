#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix. Picks the 32- or 64-bit loader
# from the program's header. The program takes this script's place: its signals (Ctrl+C) and
# output streams are the caller's.
#   wine-run.sh [--test] PROGRAM.exe [ARGS...]
# --test (ctest's emulator for the Windows tests): Wine may start one of its services for the
# program, and the service inherits the program's output; it lingers for minutes after the
# program ended, and ctest would wait for it (a test of one second took two minutes). The output
# then goes through a file, followed while the program runs, so only this script holds ctest's
# pipe.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
follow=
if [ "${1:-}" = --test ]; then follow=1; shift; fi
[ $# -ge 1 ] || die "usage: wine-run.sh [--test] PROGRAM.exe [ARGS...]"
wine_env "$(pe_arch "$1")"
desktop_env
# Every process of one wineserver shares the desktop of the first: a run without a display
# would leave all later windows without a driver.
export DISPLAY=${DISPLAY:-:99}
[ -f "$WINEPREFIX/.norr-ready" ] || "$NORR_ROOT/scripts/wine-prefix.sh"
[ -n "$follow" ] || exec "$WINELOADER" "$@"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$WINELOADER" "$@" >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.2 -f --pid="$program" "$out" &
follower=$!
rc=0
wait "$program" || rc=$?
wait "$follower" || true
exit $rc
