#!/bin/sh
# The publisher's nginx site: the document of a build by its GUID path, installers with byte
# ranges, nothing else.
set -u
serve=$1
work=$2
rm -rf "$work"
mkdir -p "$work/site/files" "$work/site/Interface/getToolsDataApi/guid"
guid='{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}'
head -c 300000 /dev/urandom > "$work/site/files/Setup.exe"
printf '\377\376[\000' > "$work/site/Interface/getToolsDataApi/guid/$guid"
printf 'secret' > "$work/site/private.txt"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sh "$serve" start "$work/site" "127.0.0.1:$port" "$work/state" || exit 1
trap 'sh "$serve" stop "$work/state"' EXIT
base="http://127.0.0.1:$port"
failures=0
check() {  # what expected actual
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
check "document status" 200 "$(curl -g -s -o "$work/doc" -w '%{http_code}' "$base/Interface/getToolsDataApi/guid/$guid")"
check "document bytes" "$(md5sum < "$work/site/Interface/getToolsDataApi/guid/$guid")" "$(md5sum < "$work/doc")"
check "document not cached" "no-cache" "$(curl -g -s -D - -o /dev/null "$base/Interface/getToolsDataApi/guid/$guid" | tr -d '\r' | sed -n 's/^Cache-Control: //p')"
check "unknown build" 404 "$(curl -g -s -o /dev/null -w '%{http_code}' "$base/Interface/getToolsDataApi/guid/{00000000-0000-0000-0000-000000000000}")"
check "range status" 206 "$(curl -s -r 1000-1999 -o "$work/part" -w '%{http_code}' "$base/files/Setup.exe")"
check "range bytes" "$(dd if="$work/site/files/Setup.exe" bs=1000 skip=1 count=1 2>/dev/null | md5sum)" "$(md5sum < "$work/part")"
check "whole file" "$(md5sum < "$work/site/files/Setup.exe")" "$(curl -s "$base/files/Setup.exe" | md5sum)"
check "other files" 404 "$(curl -s -o /dev/null -w '%{http_code}' "$base/private.txt")"
check "escape attempt" 404 "$(curl -s --path-as-is -o /dev/null -w '%{http_code}' "$base/files/../private.txt")"
[ $failures = 0 ] && echo "site: all checks passed"
exit $failures
