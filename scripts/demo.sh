#!/usr/bin/env bash
# The program's main job, end to end on this machine: build, stamp a demo copy with a build
# identity, start it under Wine (on a private Xvfb display when none is set), take a
# screenshot, then close it the way a user would and check it ended cleanly.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
source "$(dirname "$0")/session.sh"

DEMO_GUID=${NORR_DEMO_GUID:-"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"}
DEMO_STAMP="${DEMO_GUID}_1234_demo"
DEMO_SECONDS=${NORR_DEMO_SECONDS:-8}

[ -n "${NORR_SKIP_BUILD:-}" ] || "$NORR_ROOT/scripts/build.sh"

TEST_ARCH=$(test_arch)
if [ "$TEST_ARCH" = i686 ]; then
  PROGRAM=$NORR_BUILD/dist/NorrDownloader.exe
else
  # This machine cannot run 32-bit programs: the demo runs the 64-bit build of the same sources.
  PROGRAM=$NORR_BUILD/dist/x86_64/NorrDownloader.exe
fi
DEMO_DIR=$NORR_BUILD/demo
mkdir -p "$DEMO_DIR"
cp "$PROGRAM" "$DEMO_DIR/NorrDownloader.exe"
"$NORR_BUILD/dist/norr-stamp" "$DEMO_DIR/NorrDownloader.exe" "$DEMO_STAMP"
log "demo copy stamped: $("$NORR_BUILD/dist/norr-stamp" --print "$DEMO_DIR/NorrDownloader.exe")"

start_session "$TEST_ARCH"
trap stop_session EXIT

"$WINELOADER" "$DEMO_DIR/NorrDownloader.exe" &
APP_PID=$!
log "program started (pid $APP_PID); showing it for $DEMO_SECONDS s on $DISPLAY"
sleep "$DEMO_SECONDS"
if command -v import >/dev/null; then
  import -window root "$DEMO_DIR/screenshot.png" 2>/dev/null && log "screenshot: $DEMO_DIR/screenshot.png"
fi

# A clean close: taskkill without /F asks the program's windows to close.
"$WINELOADER" taskkill /IM NorrDownloader.exe >/dev/null 2>&1 || true
for _ in $(seq 1 100); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$APP_PID" 2>/dev/null; then
  kill "$APP_PID" 2>/dev/null || true
  die "the program did not close"
fi
wait "$APP_PID" && rc=0 || rc=$?
log "program closed with exit code $rc"
exit "$rc"
