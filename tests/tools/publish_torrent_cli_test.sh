#!/bin/sh
# norr-publish --torrent, as an independent BitTorrent client (aria2c) meets it: the torrent it
# writes, served by the publisher's site, downloads the installer from the web seed alone.
# usage: publish_torrent_cli_test.sh NORR_PUBLISH SERVE_SH PROGRAM WORK_DIR
set -eu
publish=$1 serve=$2 program=$3 work=$4
[ -f "$program" ] || { echo "no $program to stamp: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work/dl"
# Started as root, the site's workers run as an unprivileged account: the served folder is put
# within its reach wherever the build tree is (a checkout under /root is not).
served=$(mktemp -d "${TMPDIR:-/tmp}/norr-publish-site.XXXXXX")
chmod 755 "$served"
cleanup() { sh "$serve" stop "$served/site-state" >/dev/null 2>&1 || true; rm -rf "$served"; }
trap cleanup EXIT
head -c 3000001 /dev/urandom > "$work/Setup.exe"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$publish" --guid '{6B29FC40-CA47-1067-B31D-00DD010662DA}' --game-number 7 --channel c \
  --game-name G --installer "$work/Setup.exe" --program "$program" \
  --mirror "http://127.0.0.1:$port/files/" --out "$served/site" --torrent >/dev/null
iconv -f utf-16 -t utf-8 "$served/site/Interface/getToolsDataApi/guid/{6B29FC40-CA47-1067-B31D-00DD010662DA}" |
  grep -q "^SeedUrl=http://127.0.0.1:$port/files/Setup.exe.torrent" || { echo "no SeedUrl"; exit 1; }
sha256=$(sha256sum < "$work/Setup.exe" | cut -c1-64)
iconv -f utf-16 -t utf-8 "$served/site/Interface/getToolsDataApi/guid/{6B29FC40-CA47-1067-B31D-00DD010662DA}" |
  grep -q "^GameSha256=$sha256" || { echo "no GameSha256 of the installer"; exit 1; }
sh "$serve" start "$served/site" "127.0.0.1:$port" "$served/site-state" >/dev/null
timeout 120 aria2c -q --enable-dht=false --bt-enable-lpd=false --enable-peer-exchange=false \
  --seed-time=0 -d "$work/dl" "$served/site/files/Setup.exe.torrent"
want=$(md5sum < "$work/Setup.exe")
got=$(md5sum < "$work/dl/Setup.exe")
[ "$want" = "$got" ] || { echo "aria2c got other bytes"; exit 1; }
echo "aria2c downloaded the installer from the torrent's web seed"

# A new version over the old one: a new file name goes live, --remove-old drops the old one.
guid='{6B29FC40-CA47-1067-B31D-00DD010662DA}'
doc="$served/site/Interface/getToolsDataApi/guid/$guid"
publish_again() {  # installer extra-args...
  installer=$1
  shift
  "$publish" --guid "$guid" --game-number 7 --channel c --game-name G --installer "$installer" \
    --program "$program" --mirror "http://127.0.0.1:$port/files/" --out "$served/site" --torrent "$@"
}
head -c 2000003 /dev/urandom > "$work/Setup2.exe"
publish_again "$work/Setup2.exe" --remove-old >/dev/null
iconv -f utf-16 -t utf-8 "$doc" | grep -q "/files/Setup2.exe|b2=2000003|" || { echo "document not switched"; exit 1; }
[ ! -e "$served/site/files/Setup.exe" ] && [ ! -e "$served/site/files/Setup.exe.torrent" ] ||
  { echo "--remove-old left the old installer"; exit 1; }
curl -sf "http://127.0.0.1:$port/files/Setup2.exe" | cmp -s - "$work/Setup2.exe" ||
  { echo "the site does not serve the new installer"; exit 1; }

# The same file name with other bytes would change what clients of the live document fetch.
before=$(cd "$served/site" && find . -type f | sort | xargs md5sum)
head -c 1000 /dev/urandom > "$work/Setup2.exe"
if publish_again "$work/Setup2.exe" >/dev/null 2>"$work/stderr"; then echo "overwrote a live installer"; exit 1; fi
grep -q "new installer file name" "$work/stderr" || { echo "refusal not explained"; cat "$work/stderr"; exit 1; }
[ "$before" = "$(cd "$served/site" && find . -type f | sort | xargs md5sum)" ] || { echo "site changed"; exit 1; }
publish_again "$work/Setup2.exe" --replace-installer | grep -q "not atomic" || { echo "no warning"; exit 1; }
iconv -f utf-16 -t utf-8 "$doc" | grep -q "|b2=1000|" || { echo "not replaced"; exit 1; }
echo "republishing keeps the site whole"
