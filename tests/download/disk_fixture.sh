#!/bin/sh
# Real disks for the download window's disk tests, as drive letters of the test prefixes:
#   T:  a tmpfs of 8 MiB, which a test fills up
#   R:  a read-only bind mount holding the folder Games
#   U:  a folder the test can rename away, as a USB disk is pulled out (the drive letter then
#       leads nowhere)
# Without the rights to mount, STATE/unavailable says why and those tests skip.
#   disk_fixture.sh start|stop STATE_DIR BUILD_DIR
set -u
cmd=$1; state=$2; build=$3
full=$state/full; ro=$state/ro; ro_src=$state/ro-src; usb=$state/usb

link_drives() {  # target-or-empty for t:, r:, u:
  for prefix in "${WINEPREFIX:-}" "$build/wineprefix32" "$build/wineprefix64" "$build"/desktops/*/prefix; do
    [ -n "$prefix" ] && [ -d "$prefix/dosdevices" ] || continue
    rm -f "$prefix/dosdevices/t:" "$prefix/dosdevices/r:" "$prefix/dosdevices/u:"
    [ -n "$1" ] || continue
    ln -s "$full" "$prefix/dosdevices/t:"
    ln -s "$ro" "$prefix/dosdevices/r:"
    ln -s "$state/usb-link" "$prefix/dosdevices/u:"
  done
}

case "$cmd" in
start)
  sh "$0" stop "$state" "$build"
  mkdir -p "$full" "$ro" "$ro_src/Games" "$usb/Games"
  rm -f "$state/unavailable"
  ln -sfn "$usb" "$state/usb-link"
  if ! mount -t tmpfs -o size=8m norr-full "$full" 2>"$state/mount.log"; then
    echo "cannot mount a tmpfs: $(cat "$state/mount.log")" >"$state/unavailable"
    exit 0
  fi
  if ! mount --bind "$ro_src" "$ro" 2>>"$state/mount.log" ||
     ! mount -o remount,bind,ro "$ro" 2>>"$state/mount.log"; then
    echo "cannot mount read-only: $(cat "$state/mount.log")" >"$state/unavailable"
    umount "$ro" 2>/dev/null; umount "$full"
    exit 0
  fi
  link_drives yes
  echo "T: $full (tmpfs), R: $ro (read-only), U: $usb"
  ;;
stop)
  link_drives ""
  umount "$ro" 2>/dev/null
  umount "$full" 2>/dev/null
  rm -rf "$state/usb-link" "$state/usb-link-gone" "$state/usb-away" "$usb"
  ;;
*) echo "usage: $0 start|stop STATE_DIR BUILD_DIR" >&2; exit 2 ;;
esac
exit 0
