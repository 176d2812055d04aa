#!/bin/sh
# Two norr-publish processes on one site folder at once, while a third holder (flock(1), as a
# run still at work) has it: both say they wait, both go live in turn, and the release left is
# whole: the document names an installer that is on disk with the size and MD5 it states, and
# no staged file is left.
# usage: publish_concurrent_cli_test.sh NORR_PUBLISH PROGRAM WORK_DIR
set -eu
publish=$1 program=$2 work=$3
[ -f "$program" ] || { echo "no $program to stamp: skipped"; exit 77; }
command -v flock >/dev/null || { echo "no flock(1): skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work/site"
guid='{6B29FC40-CA47-1067-B31D-00DD010662DA}'
doc="$work/site/Interface/getToolsDataApi/guid/$guid"

# wait_for FILE TEXT: until FILE holds TEXT, at most a minute.
wait_for() {
  i=0
  until grep -q "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 600 ] || { echo "FAIL: no \"$2\" in $1 within a minute"; cat "$1"; exit 1; }
    sleep 0.1
  done
}

# However the test ends, the holder lets go (a failed wait below would otherwise leave it, and
# ctest waiting on its output, until the time-out).
trap 'touch "$work/go"' EXIT
flock "$work/site" sh -c "echo held > '$work/held'; until [ -e '$work/go' ]; do sleep 0.05; done" &
holder=$!
wait_for "$work/held" held
for n in 1 2; do
  head -c $((2000000 + n)) /dev/urandom > "$work/Setup$n.exe"
  "$publish" --guid "$guid" --game-number 7 --channel c --game-name G --installer "$work/Setup$n.exe" \
    --program "$program" --mirror http://127.0.0.1/files/ --out "$work/site" \
    >"$work/out$n" 2>"$work/err$n" &
  eval "run$n=\$!"
done
wait_for "$work/err1" "another norr-publish is writing"
wait_for "$work/err2" "another norr-publish is writing"
touch "$work/go"
wait "$holder"
status=0
# shellcheck disable=SC2154 # set by the eval above
{ wait "$run1" || status=1; wait "$run2" || status=1; }
[ $status = 0 ] || { echo "FAIL: a run failed"; cat "$work"/err*; exit 1; }
for n in 1 2; do
  grep -q "note: waited for another norr-publish" "$work/out$n" ||
    { echo "FAIL: run $n did not say it waited"; cat "$work/out$n"; exit 1; }
done

size=$(iconv -f utf-16 -t utf-8 "$doc" | tr -d '\r' | sed -n 's/^GameSize=//p')
md5=$(iconv -f utf-16 -t utf-8 "$doc" | tr -d '\r' | sed -n 's/^GameMd5=//p')
installer=""
for f in Setup1.exe Setup2.exe; do
  [ "$(stat -c %s "$work/site/files/$f" 2>/dev/null)" != "$size" ] || installer=$f
done
[ -n "$installer" ] || { echo "FAIL: the document's size $size is no installer on disk"; ls -l "$work/site/files"; exit 1; }
# (above 50 MiB the MD5 covers the tail only; these are whole)
[ "$(md5sum < "$work/site/files/$installer" | cut -c1-32)" = "$md5" ] ||
  { echo "FAIL: $installer is not what the document measured"; exit 1; }
leftovers=$(find "$work/site" -name '*.publish-*')
[ -z "$leftovers" ] || { echo "FAIL: staged files left: $leftovers"; exit 1; }
echo "two runs at once took turns; the live document names $installer, whole"
