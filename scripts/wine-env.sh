# Wine settings for the project's tests and demo. Sourced, not run.
# Chooses the loader and prefix for an architecture (i686 or x86_64).
wine_env() {
  local arch=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  if [ "$arch" = i686 ]; then
    export WINEPREFIX=$NORR_BUILD/wineprefix32 WINEARCH=win32 WINELOADER=/usr/lib/wine/wine
  else
    export WINEPREFIX=$NORR_BUILD/wineprefix64 WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
  fi
  export WINESERVER=/usr/lib/wine/wineserver
  [ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
}

# A test that ctest gave a desktop (scripts/desktops.sh) runs on its display and prefix.
desktop_env() {
  local group=${CTEST_RESOURCE_GROUP_0_DESKTOP:-}
  [ -n "$group" ] || return 0
  local id=${group#id:}
  id=${id%%,*}
  local file=$NORR_BUILD/desktops/$id.env
  [ -f "$file" ] || return 0
  # shellcheck disable=SC1090
  source "$file"
}

# PE machine of an executable: i686 or x86_64.
pe_arch() {
  local off machine
  off=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j$((off + 4)) -N2 "$1" | tr -d ' ')
  [ "$machine" = 8664 ] && echo x86_64 || echo i686
}
