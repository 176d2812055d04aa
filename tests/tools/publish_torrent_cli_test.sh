#!/bin/sh
# norr-publish --torrent, as an independent BitTorrent client (aria2c) meets it: the torrent it
# writes, served by the publisher's site, downloads the installer from the web seed alone.
# usage: publish_torrent_cli_test.sh NORR_PUBLISH SERVE_SH PROGRAM WORK_DIR
set -eu
publish=$1 serve=$2 program=$3 work=$4
[ -f "$program" ] || { echo "no $program to stamp: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work/dl"
cleanup() { sh "$serve" stop "$work/site-state" >/dev/null 2>&1 || true; }
trap cleanup EXIT
head -c 3000001 /dev/urandom > "$work/Setup.exe"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$publish" --guid '{6B29FC40-CA47-1067-B31D-00DD010662DA}' --game-number 7 --channel c \
  --game-name G --installer "$work/Setup.exe" --program "$program" \
  --mirror "http://127.0.0.1:$port/files/" --out "$work/site" --torrent >/dev/null
iconv -f utf-16 -t utf-8 "$work/site/Interface/getToolsDataApi/guid/{6B29FC40-CA47-1067-B31D-00DD010662DA}" |
  grep -q "^SeedUrl=http://127.0.0.1:$port/files/Setup.exe.torrent" || { echo "no SeedUrl"; exit 1; }
sh "$serve" start "$work/site" "127.0.0.1:$port" "$work/site-state" >/dev/null
timeout 120 aria2c -q --enable-dht=false --bt-enable-lpd=false --enable-peer-exchange=false \
  --seed-time=0 -d "$work/dl" "$work/site/files/Setup.exe.torrent"
want=$(md5sum < "$work/Setup.exe")
got=$(md5sum < "$work/dl/Setup.exe")
[ "$want" = "$got" ] || { echo "aria2c got other bytes"; exit 1; }
echo "aria2c downloaded the installer from the torrent's web seed"
