#!/usr/bin/env bash
# norr-get --limit-rate against aria2c --max-overall-download-limit, both measured in the same
# run against the publisher's nginx site (no limit of its own) on 127.0.0.1: for each RATE a
# file of RATE x SECONDS bytes, the rate each tool held (bytes over wall time) and its ratio
# to the target. Run by bench/engine.sh, or alone.
#
# usage: bench/engine_rate.sh [NORR_GET]   (default build/dist/norr-get)
# environment: RATES ("64k 256k 1m 8m"), SECONDS_EACH (30), CONNECTIONS (8), BENCH_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
norr_get=${1:-$root/build/dist/norr-get}
rates=${RATES:-64k 256k 1m 8m}
seconds=${SECONDS_EACH:-30}
conns=${CONNECTIONS:-8}
dir=$(bench_dir bench-rate)
require_tools nginx aria2c "$norr_get"

bytes_of() {  # 64k -> 65536
  local n=${1%[kKmM]}
  case $1 in *[kK]) echo $((n * 1024)) ;; *[mM]) echo $((n * 1048576)) ;; *) echo "$n" ;; esac
}

mkdir -p "$dir/www/files" "$dir/out"
port=$(free_port)
serve=$root/tools/publish/serve.sh
trap 'sh "$serve" stop "$dir/site"; rm -rf "$dir/out"' EXIT
sh "$serve" start "$dir/www" "127.0.0.1:$port" "$dir/site" 0 >/dev/null

now() { date +%s.%N; }
declare -A held
for rate in $rates; do
  size=$(( $(bytes_of "$rate") * seconds ))
  file=$dir/www/files/rate-$rate.bin
  [ -f "$file" ] && [ "$(stat -c %s "$file")" -eq "$size" ] || head -c "$size" /dev/urandom > "$file"
  want=$(md5sum < "$file" | cut -d' ' -f1)
  url=http://127.0.0.1:$port/files/rate-$rate.bin
  for tool in ours aria2c; do
    rm -f "$dir/out/"*
    echo "rate $rate: $tool" >&2
    began=$(now)
    case $tool in
      ours) "$norr_get" -q -n "$conns" --limit-rate "$rate" "$url" "$dir/out/file.bin" ;;
      aria2c) aria2c -q -x "$conns" -s "$conns" -k 1M --file-allocation=none \
                --max-overall-download-limit="$rate" --allow-overwrite=true \
                --auto-file-renaming=false -d "$dir/out" -o file.bin "$url" ;;
    esac
    ended=$(now)
    [ "$(md5sum < "$dir/out/file.bin" | cut -d' ' -f1)" = "$want" ] ||
      { echo "$tool at $rate: wrong file" >&2; exit 1; }
    held[$tool.$rate]=$(echo "$size / ($ended - $began)" | bc -l)
  done
done

printf '\n--limit-rate over %s s, %s connections: bytes/s held and the ratio to the target\n' \
  "$seconds" "$conns"
printf '%-6s %12s %12s %9s %12s %9s\n' rate target ours ours/t aria2c aria2c/t
for rate in $rates; do
  target=$(bytes_of "$rate")
  o=${held[ours.$rate]} a=${held[aria2c.$rate]}
  printf '%-6s %12d %12.0f %9.3f %12.0f %9.3f\n' "$rate" "$target" "$o" \
    "$(echo "$o / $target" | bc -l)" "$a" "$(echo "$a / $target" | bc -l)"
done
echo "(within 5 % of the target: a ratio from 0.95 to 1.05)"
