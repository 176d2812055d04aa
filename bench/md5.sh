#!/usr/bin/env bash
# ComputeFileMd5 on a 50 MiB file against md5sum on the same file, in the same run.
#   bench/md5.sh [HOST_BUILD_DIR] [WIN64_BUILD_DIR]
# Prints each tool's digest and best-of-three time; the digests must agree.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
host="${1:-$root/build/bench-host}"
win="${2:-$root/build/bench-win64}"
configure_release "$host" -DNORR_BUILD_TESTS=OFF
configure_release "$win" -DNORR_BUILD_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake"
ninja -C "$host" -j2 md5_bench >/dev/null
ninja -C "$win" -j2 md5_bench >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/installer.bin"
head -c 52428800 /dev/urandom >"$file"

best_md5sum() {
  local best=""
  for _ in 1 2 3; do
    local start end ms
    start=$(date +%s%N)
    digest=$(md5sum "$file" | cut -d' ' -f1)
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$digest $best"
}

read -r sum_digest sum_ms < <(best_md5sum)
read -r native_digest native_ms native_rate < <("$host/bench/md5_bench" "$file")
read -r wine_digest wine_ms wine_rate < <("$root/scripts/wine-run.sh" "$win/bench/md5_bench.exe" \
  "Z:${file//\//\\}" | tr -d '\r')

printf '%-34s %-34s %10s\n' "tool (50 MiB file)" "digest" "best ms"
printf '%-34s %-34s %10s\n' "md5sum" "$sum_digest" "$sum_ms"
printf '%-34s %-34s %10s\n' "digest core, native" "$native_digest" "$native_ms"
printf '%-34s %-34s %10s\n' "ComputeFileMd5, Wine 64-bit" "$wine_digest" "$wine_ms"
if [ "$sum_digest" != "$native_digest" ] || [ "$sum_digest" != "$wine_digest" ]; then
  echo "DIGESTS DIFFER" >&2
  exit 1
fi
echo "digests agree; ComputeFileMd5 / md5sum time ratio: $(awk "BEGIN{printf \"%.2f\", $wine_ms / ($sum_ms > 0 ? $sum_ms : 1)}")"
