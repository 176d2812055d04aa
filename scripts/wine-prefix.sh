#!/usr/bin/env bash
# Creates the Wine prefix the tests and the demo use, once: no Mono/Gecko dialogs, and the
# Chinese UI fonts mapped onto the installed CJK font, no crash dialog.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"

make_prefix() {
  local arch=$1
  wine_env "$arch"
  [ -f "$WINEPREFIX/.norr-ready" ] && return 0
  log "creating Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" "$WINELOADER" wineboot -i >/dev/null 2>&1 || true
  "$WINESERVER" -w
  local reg
  reg=$(mktemp --suffix=.reg)
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    local face
    for face in "宋体" "微软雅黑" "黑体" "Tahoma" "SimSun" "新宋体" "Microsoft YaHei"; do
      printf '"%s"="WenQuanYi Zen Hei"\r\n' "$face"
    done
    printf '\r\n'
    # A crashing program's debugger reports to the log, with no dialog to wait on.
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n\r\n'
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$reg"
  "$WINELOADER" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1
  "$WINESERVER" -w
  rm -f "$reg"
  touch "$WINEPREFIX/.norr-ready"
}

winepath_of() { printf 'Z:%s' "$(echo "$1" | tr / '\\')"; }

make_prefix "$(test_arch)"
