#!/usr/bin/env bash
# Benchmark of the packed libraries: decoder speed natively, and under Wine the program's
# start-up cost of unpacking, writing and loading the engine next to a plain copy.
#   bench/extract.sh [HOST_BUILD_DIR] [WINDOWS_BUILD_DIR]
# The Windows build is the product's (32-bit) where this machine runs 32-bit programs, else the
# 64-bit build of the same sources.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
arch=$(test_arch)
host="${1:-$root/build/host}"
win="${2:-$(win_build_dir "$arch")}"
configure_release "$host"
configure_release "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake"
ninja -C "$host" -j2 lzari_speed
ninja -C "$win" -j2 extract_bench norr_packed_libraries

echo "== decoder, native, on the engine library =="
# The engine as the program carries it: stripped by the packing step.
"$host/bench/lzari_speed" "$win/packed/norr_packed_libraries/120_DOWNLOAD_LIB.dll"
echo "== start-up under Wine ($arch build; target: extract + load + bind under 300 ms) =="
cd "$win" && "$root/scripts/wine-run.sh" bench/extract_bench.exe
