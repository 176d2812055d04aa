#!/usr/bin/env bash
# The engine's finishing check on a large file served by the publisher's nginx site on
# 127.0.0.1: the time from the download's last byte to the finished, checked file (MD5 and
# SHA-256 of every byte), and in the same run the floor of reading the file once: sha256sum,
# and md5sum plus sha256sum. The front hasher reads the file while it downloads, so only the
# tail is left at the last byte; LIMIT (nginx's per-connection rate) sets how fast the
# download runs against the hashing.
#   bench/finish.sh [HOST_BUILD_DIR]
# environment: SIZE_MIB (2048), LIMIT (0: none; e.g. 16m), BENCH_DIR (build/finish)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
host="${1:-$root/build/bench-host}"
size_mib=${SIZE_MIB:-2048}
limit=${LIMIT:-0}
dir=$(bench_dir finish)
require_tools nginx sha256sum md5sum
configure_release "$host" -DNORR_BUILD_TESTS=OFF
ninja -C "$host" -j2 finish_bench >/dev/null

mkdir -p "$dir/www/files" "$dir/out"
file=$dir/www/files/big.bin
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size_mib * 1048576)) ]; then
  echo "generating a ${size_mib} MiB file..." >&2
  head -c $((size_mib * 1048576)) /dev/urandom > "$file.tmp" && mv "$file.tmp" "$file"
  md5sum "$file" | cut -d' ' -f1 > "$file.md5"
fi
size=$(stat -c %s "$file")
port=$(free_port)
serve=$root/tools/publish/serve.sh
out=$dir/out/big.bin
cleanup() { sh "$serve" stop "$dir/site"; rm -rf "$dir/out"; }
trap cleanup EXIT
sh "$serve" start "$dir/www" "127.0.0.1:$port" "$dir/site" "$limit" >/dev/null

rm -f "$out" "$out.P2P" "$out.P2P.map"
read -r download_ms finish_ms hashed state flags < <("$host/bench/finish_bench" \
  "http://127.0.0.1:$port/files/big.bin" "$size" "$(cat "$file.md5")" "$out")
[ "$state" = 1 ] && [ "$flags" = 3 ] || die "the download did not finish with its digests"

elapsed_ms() { local start end; start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo $(( (end - start) / 1000000 )); }
sha_ms=$(elapsed_ms sha256sum "$out")
both_ms=$(( sha_ms + $(elapsed_ms md5sum "$out") ))

printf '%-44s %10s\n' "file" "$((size / 1048576)) MiB"
printf '%-44s %10s\n' "download, first to last byte (ms)" "$download_ms"
printf '%-44s %9s%%\n' "read by the front hasher at the last byte" "$((hashed * 100 / size))"
printf '%-44s %10s\n' "last byte to checked file (ms)" "$finish_ms"
printf '%-44s %10s\n' "sha256sum of the file (ms)" "$sha_ms"
printf '%-44s %10s\n' "md5sum + sha256sum of the file (ms)" "$both_ms"
python3 -c "import sys; a, b = map(int, sys.argv[1:]); print('%-44s %10.2f' % ('last byte to checked / sha256sum', a / max(b, 1)))" \
  "$finish_ms" "$sha_ms"
