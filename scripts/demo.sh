#!/usr/bin/env bash
# The program's main job, end to end on this machine: build, start the demo configuration
# and download service on 127.0.0.1:18080 (the program's built-in configuration host), stamp
# a demo copy with a build identity, start it under Wine (on a private Xvfb display when none
# is set): a screenshot of the start panel while the service is slow to answer, then one of
# the screen that follows it; download the demo installer with our engine (its Windows build,
# under Wine) and check size and MD5; then close the program the way a user would and check it
# ended cleanly.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
source "$(dirname "$0")/session.sh"

DEMO_GUID=${NORR_DEMO_GUID:-"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"}
DEMO_STAMP="${DEMO_GUID}_1234_demo"
DEMO_SECONDS=${NORR_DEMO_SECONDS:-3}
DEMO_PORT=${NORR_DEMO_PORT:-18080}
DEMO_SIZE=${NORR_DEMO_SIZE:-268435456}

[ -n "${NORR_SKIP_BUILD:-}" ] || "$NORR_ROOT/scripts/build.sh"

TEST_ARCH=$(test_arch)
if [ "$TEST_ARCH" = i686 ]; then
  PROGRAM=$NORR_BUILD/dist/NorrDownloader.exe
  ENGINE_CLI=$NORR_BUILD/win32/p2sp/norr-get.exe
else
  # This machine cannot run 32-bit programs: the demo runs the 64-bit build of the same sources.
  PROGRAM=$NORR_BUILD/dist/x86_64/NorrDownloader.exe
  ENGINE_CLI=$NORR_BUILD/win64/p2sp/norr-get.exe
fi
DEMO_DIR=$NORR_BUILD/demo
rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR/www" "$DEMO_DIR/ini" "$DEMO_DIR/downloads"

# The service: the configuration document of the demo build and the installer it names.
"$NORR_ROOT/testserver/fixture.sh" start "$DEMO_DIR/server" --port "$DEMO_PORT" \
  --root "$DEMO_DIR/www" --ini-dir "$DEMO_DIR/ini" >&2
stop_demo() {
  stop_session
  "$NORR_ROOT/testserver/fixture.sh" stop "$DEMO_DIR/server"
}
INSTALLER_PATH="/_gen/$DEMO_SIZE/NorrDemoSetup.exe"
INSTALLER_URL="http://127.0.0.1:$DEMO_PORT$INSTALLER_PATH"
INSTALLER_MD5=$(curl -s "http://127.0.0.1:$DEMO_PORT/_ctl/md5?path=$INSTALLER_PATH" | cut -c1-32)
DEMO_LINK="pdown://$INSTALLER_URL|b2=$DEMO_SIZE|h1=$INSTALLER_MD5|"
printf '[GameConfig]\r\nGameName=示例游戏\r\nGameSize=%s\r\nGameDownloadLink=%s\r\nGameMd5=%s\r\n[DownLoader]\r\nNewVersion=1.2.0.1027\r\n' \
  "$DEMO_SIZE" "$DEMO_LINK" "$INSTALLER_MD5" | iconv -f UTF-8 -t UTF-16LE |
  { printf '\xff\xfe'; cat; } > "$DEMO_DIR/ini/$DEMO_GUID.ini"
log "configuration service on 127.0.0.1:$DEMO_PORT; installer $INSTALLER_URL ($DEMO_SIZE bytes, MD5 $INSTALLER_MD5)"
cp "$PROGRAM" "$DEMO_DIR/NorrDownloader.exe"
"$NORR_BUILD/dist/norr-stamp" "$DEMO_DIR/NorrDownloader.exe" "$DEMO_STAMP"
log "demo copy stamped: $("$NORR_BUILD/dist/norr-stamp" --print "$DEMO_DIR/NorrDownloader.exe")"

start_session "$TEST_ARCH"
trap stop_demo EXIT

screenshot() {  # file
  if command -v import >/dev/null; then
    import -window root "$1" 2>/dev/null && log "screenshot: $1"
  fi
}

# The service answers the configuration request after a while, so the start panel shows.
curl -s "http://127.0.0.1:$DEMO_PORT/_ctl/defaults?delay_ms=4000" >/dev/null
"$WINELOADER" "$DEMO_DIR/NorrDownloader.exe" &
APP_PID=$!
log "program started (pid $APP_PID) on $DISPLAY; the start panel waits for the configuration"
sleep 2
screenshot "$DEMO_DIR/start_panel.png"
curl -s "http://127.0.0.1:$DEMO_PORT/_ctl/defaults?delay_ms=" >/dev/null
# The next screen carries the game's name in its title. Before it opens, the panel measures the
# installer on the web server (under Wine that request's end reads the body through).
for _ in $(seq 1 120); do
  xdotool search --name "示例游戏专版" >/dev/null 2>&1 && break
  sleep 0.5
done
xdotool search --name "示例游戏专版" >/dev/null 2>&1 || die "the start panel was not followed by the download window"
log "showing the next screen for $DEMO_SECONDS s"
sleep "$DEMO_SECONDS"
screenshot "$DEMO_DIR/screenshot.png"

# The installer, downloaded by the engine over 8 connections, checked for size and MD5.
TARGET="$DEMO_DIR/downloads/NorrDemoSetup.exe"
log "downloading the installer with the engine: $DEMO_LINK"
"$WINELOADER" "$ENGINE_CLI" -n 8 "$DEMO_LINK" "Z:${TARGET//\//\\}" </dev/null 2>&1 | tr '\r' '\n' | tail -n 2 >&2 ||
  die "the engine did not finish the download"
[ "$(stat -c %s "$TARGET")" = "$DEMO_SIZE" ] || die "downloaded size differs"
[ "$(md5sum "$TARGET" | cut -c1-32)" = "$INSTALLER_MD5" ] || die "downloaded MD5 differs"
log "installer downloaded and verified: $TARGET"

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
