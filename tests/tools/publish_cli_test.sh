#!/bin/sh
# norr-publish on bad input: a message naming the problem, a non-zero exit and an output
# directory left as it was.
set -u
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work/out"
printf 'installer bytes' > "$work/setup.exe"
printf 'not a program' > "$work/program.exe"
failures=0

expect_refusal() {  # message-part args...
  part=$1
  shift
  if "$tool" "$@" >"$work/stdout" 2>"$work/stderr"; then
    echo "FAIL: accepted: $*"; failures=$((failures + 1)); return
  fi
  if ! grep -q -- "$part" "$work/stderr"; then
    echo "FAIL: message lacks \"$part\":"; cat "$work/stderr"; failures=$((failures + 1))
  fi
  if [ -n "$(ls -A "$work/out")" ]; then
    echo "FAIL: left files behind for: $*"; find "$work/out"; failures=$((failures + 1))
    rm -rf "$work/out"; mkdir -p "$work/out"
  fi
}

good="--guid {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0} --game-number 7 --channel web --game-name Demo"
# shellcheck disable=SC2086
{
expect_refusal "is not a readable file" $good --installer "$work/missing.exe" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "GUID" --guid nope --game-number 7 --channel web --game-name Demo \
  --installer "$work/setup.exe" --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "at most 128" --guid "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}" --game-number 7 \
  --channel "$(printf '%090d' 0)" --game-name Demo --installer "$work/setup.exe" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "stamping the program: .*not a PE image" $good --installer "$work/setup.exe" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "is required" $good --installer "$work/setup.exe" --program "$work/program.exe"
expect_refusal "no mirror" $good --installer "$work/setup.exe" --program "$work/program.exe" --out "$work/out"
expect_refusal "--game-name holds a control character" --guid "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}" \
  --game-number 7 --channel web --game-name "$(printf 'Demo\rGameMd5=0')" --installer "$work/setup.exe" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "--seed-url" $good --installer "$work/setup.exe" --seed-url ftp://127.0.0.1/x.torrent \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "password" $good --installer "$work/setup.exe" \
  --mirror http://user:secret@127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "device name" $good --installer "$work/con.exe" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "--signer-ca needs --signer" $good --installer "$work/setup.exe" --signer-ca /etc/hostname \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
expect_refusal "--signer needs a name" $good --installer "$work/setup.exe" --signer "" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
# Not a program at all (or no osslsigncode here): either way the check refuses it.
expect_refusal "checking the installer's signature" $good --installer "$work/setup.exe" --signer "Norr" \
  --mirror http://127.0.0.1/files/ --program "$work/program.exe" --out "$work/out"
# The trackers a torrent names (a build with torrents only).
if "$tool" --help | grep -q -- "--tracker URL"; then
  site="$good --installer $work/setup.exe --mirror http://127.0.0.1/files/ --program $work/program.exe --out $work/out"
  expect_refusal "they need --torrent" $site --tracker udp://127.0.0.1:6969/announce
  expect_refusal "user name or password" $site --torrent --tracker http://user:pw@127.0.0.1:6969/announce
  expect_refusal "not an http://, https:// or udp://" $site --torrent --tracker ws://127.0.0.1:6969/announce
  expect_refusal "is not HOST:PORT" $site --torrent --site-tracker 127.0.0.1
  expect_refusal "exclude each other" $site --torrent --site-tracker 127.0.0.1:6969 --no-site-tracker
  expect_refusal "--tracker needs a value" $site --torrent --tracker
fi
}
# Another run holds the folder (flock(1) stands in for it): --no-wait fails, naming why.
if command -v flock >/dev/null; then
  # shellcheck disable=SC2086
  if flock "$work/out" "$tool" $good --installer "$work/setup.exe" --mirror http://127.0.0.1/files/ \
      --program "$work/program.exe" --out "$work/out" --no-wait 2>"$work/stderr"; then
    echo "FAIL: published beside another run"; failures=$((failures + 1))
  fi
  grep -q "another norr-publish is writing" "$work/stderr" || { echo "FAIL: the busy folder not named"; cat "$work/stderr"; failures=$((failures + 1)); }
  [ -z "$(ls -A "$work/out")" ] || { echo "FAIL: left files behind"; find "$work/out"; failures=$((failures + 1)); }
fi
# An output folder that cannot be written: a file stands where a directory must go.
printf 'x' > "$work/out/Interface"
# shellcheck disable=SC2086
if "$tool" $good --installer "$work/setup.exe" --mirror http://127.0.0.1/files/ \
    --program "$work/program.exe" --out "$work/out" 2>"$work/stderr"; then
  echo "FAIL: wrote through a file"; failures=$((failures + 1))
fi
grep -q "cannot create directory" "$work/stderr" || { echo "FAIL: unwritable output not named"; cat "$work/stderr"; failures=$((failures + 1)); }
[ "$(ls -A "$work/out")" = Interface ] || { echo "FAIL: left files behind"; find "$work/out"; failures=$((failures + 1)); }

[ $failures = 0 ] && echo "publish cli: all refusals clean"
exit $failures
