# Desktops for GUI tests that run side by side. Sourced, not run.
# Each desktop has its own Xvfb display and its own copy of the Wine prefix, and so its own
# wineserver: windows that take the focus or the mouse never meet, and what a test leaves in
# its prefix (registrations, drive letters, roots) stays there. Desktop 1 is the session's own
# display and prefix. ctest hands a GUI test one desktop (the resource "desktop" of its
# RESOURCE_GROUPS); wine-run.sh and desktop-run.sh put the test on it (desktop_env).
NORR_DESKTOPS_DIR=$NORR_BUILD/desktops
NORR_DESKTOP_XVFB_PIDS=()
NORR_DESKTOP_PREFIXES=()

# Copies of the prefix for desktops 2..N; made while no wineserver holds the prefix, so the
# copies start from its saved registry.
copy_desktop_prefixes() {  # count arch
  local count=$1 arch=$2
  wine_env "$arch"
  rm -rf "$NORR_DESKTOPS_DIR"
  mkdir -p "$NORR_DESKTOPS_DIR"
  local i
  for i in $(seq 2 "$count"); do
    mkdir -p "$NORR_DESKTOPS_DIR/$i"
    cp -a "$WINEPREFIX" "$NORR_DESKTOPS_DIR/$i/prefix"
  done
}

# Displays and wineservers of the desktops, the env file of each and ctest's resource file.
start_desktops() {  # count arch  (after start_session)
  local count=$1 arch=$2
  wine_env "$arch"
  write_desktop 1 "$DISPLAY" "$WINEPREFIX"
  local i prefix
  for i in $(seq 2 "$count"); do
    start_xvfb
    NORR_DESKTOP_XVFB_PIDS+=("$NORR_LAST_XVFB_PID")
    prefix=$NORR_DESKTOPS_DIR/$i/prefix
    NORR_DESKTOP_PREFIXES+=("$prefix")
    WINEPREFIX=$prefix "$WINESERVER" -p >/dev/null 2>&1
    WINEPREFIX=$prefix DISPLAY=$NORR_LAST_DISPLAY "$WINELOADER" wineboot </dev/null >/dev/null 2>&1 || true
    WINEPREFIX=$prefix DISPLAY=$NORR_LAST_DISPLAY wine_window_manager no
    write_desktop "$i" "$NORR_LAST_DISPLAY" "$prefix"
  done
  {
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktop": ['
    for i in $(seq 1 "$count"); do
      [ "$i" = 1 ] || printf ', '
      printf '{"id": "%s", "slots": 1}' "$i"
    done
    printf ']}]}\n'
  } > "$NORR_DESKTOPS_DIR/resources.json"
  log "$count desktops for GUI tests"
}

write_desktop() {  # id display prefix
  printf 'export DISPLAY=%s WINEPREFIX=%s\n' "$2" "$3" > "$NORR_DESKTOPS_DIR/$1.env"
}

stop_desktops() {
  local prefix pid
  for prefix in "${NORR_DESKTOP_PREFIXES[@]}"; do
    WINEPREFIX=$prefix "$WINESERVER" -k >/dev/null 2>&1 || true
  done
  for pid in "${NORR_DESKTOP_XVFB_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
