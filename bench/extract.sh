#!/usr/bin/env bash
# Benchmark of the packed libraries: decoder speed natively, and under Wine the program's
# start-up cost of unpacking, writing and loading the engine next to a plain copy.
#   bench/extract.sh [HOST_BUILD_DIR] [WIN64_BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
host="${1:-$root/build/host}"
win="${2:-$root/build/win64}"
[ -f "$host/build.ninja" ] || cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release
[ -f "$win/build.ninja" ] || cmake -S "$root" -B "$win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake"
ninja -C "$host" -j2 lzari_speed
ninja -C "$win" -j2 extract_bench norr_packed_libraries

echo "== decoder, native, on the engine library =="
# The engine as the program carries it: stripped by the packing step.
"$host/bench/lzari_speed" "$win/packed/norr_packed_libraries/120_DOWNLOAD_LIB.dll"
echo "== start-up under Wine (64-bit build) =="
"$root/scripts/wine-run.sh" "$win/bench/extract_bench.exe"
