# A display and one Wine server for a run of tests or the demo. Sourced, not run.
# start_session exports DISPLAY (a private Xvfb unless one is given) and keeps a wineserver
# alive so each Wine process starts fast; stop_session ends both.
NORR_XVFB_PID=
NORR_OWN_DISPLAY=

# Starts an Xvfb on a free display and prints ":N"; its pid goes to NORR_LAST_XVFB_PID (call
# it without a subshell). The server picks the display itself and says which once it listens:
# runs started side by side never share one, as they could when the shell looked for a free one.
start_xvfb() {
  local said n
  said=$(mktemp -u "${TMPDIR:-/tmp}/norr-xvfb.XXXXXX")
  mkfifo "$said"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$said" >/dev/null 2>&1 &
  NORR_LAST_XVFB_PID=$!
  read -r n < "$said" || true
  rm -f "$said"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  NORR_LAST_DISPLAY=":$n"
}

start_session() {
  local arch=$1
  if [ -z "${DISPLAY:-}" ] || [ -n "${NORR_PRIVATE_DISPLAY:-}" ]; then
    start_xvfb
    NORR_XVFB_PID=$NORR_LAST_XVFB_PID
    export DISPLAY=$NORR_LAST_DISPLAY
    NORR_OWN_DISPLAY=1
    log "Xvfb on $DISPLAY"
  fi
  wine_env "$arch"
  "$WINESERVER" -k >/dev/null 2>&1 || true
  # Its list of objects left at exit is no test's output.
  "$WINESERVER" -p >/dev/null 2>&1
  # Start Wine's own services now, detached from our output: started by the first test they
  # would inherit its output pipe and keep ctest waiting for it to close.
  "$WINELOADER" wineboot </dev/null >/dev/null 2>&1 || true
  if [ -n "$NORR_OWN_DISPLAY" ]; then wine_window_manager no; else wine_window_manager yes; fi
}

# Whether a window manager runs on the display. Xvfb runs none, and Wine would wait two seconds
# for one each time it hides a window it had left to the manager (every prompt that ends).
wine_window_manager() {  # yes|no
  local key='HKCU\Software\Wine\X11 Driver'
  if [ "$1" = no ]; then
    "$WINELOADER" reg add "$key" /v Managed /d N /f
  else
    "$WINELOADER" reg delete "$key" /v Managed /f
  fi </dev/null >/dev/null 2>&1 || true
}

stop_session() {
  if [ -n "${WINESERVER:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
  fi
  if [ -n "$NORR_XVFB_PID" ]; then
    kill "$NORR_XVFB_PID" 2>/dev/null || true
    wait "$NORR_XVFB_PID" 2>/dev/null || true
  fi
}
