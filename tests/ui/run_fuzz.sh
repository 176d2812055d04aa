#!/usr/bin/env bash
# Fuzzes the markup parser and the PNG/JPEG decoders natively with libFuzzer (clang-14, ASan,
# UBSan), seeded from the test fixtures. Usage: tests/ui/run_fuzz.sh [seconds per target, default 180]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_PER_TARGET=${1:-180}
BUILD=$ROOT/build/ui-fuzz
WORK=$BUILD/corpus

CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD" -G Ninja -DNORR_UI_FUZZ=ON -DNORR_BUILD_TESTS=OFF >/dev/null
ninja -C "$BUILD" -j2 fuzz_ui_markup fuzz_ui_image >/dev/null

mkdir -p "$WORK/markup" "$WORK/image"
python3 - "$ROOT/tests/ui/fixtures" "$WORK" <<'PY'
import glob, os, sys
fixtures, work = sys.argv[1], sys.argv[2]
seeds = ["a{&#color=255}b{&#/color}c", "{&#a=button:0x20}{&#acolor=#ff0000}xy{&#/a}z",
         "{&#font=14}x{&#/font}", "ab{&#color=255", "{&#a=T}{&#acolor=5}x{&#/acolor}y"]
for i, s in enumerate(seeds):
    open(os.path.join(work, "markup", "seed%d" % i), "wb").write(s.encode("utf-16-le"))
for f in glob.glob(os.path.join(fixtures, "*.png")):
    open(os.path.join(work, "image", os.path.basename(f)), "wb").write(b"\x00" + open(f, "rb").read())
for f in glob.glob(os.path.join(fixtures, "*.jpg")):
    open(os.path.join(work, "image", os.path.basename(f)), "wb").write(b"\x01" + open(f, "rb").read())
PY

cd "$WORK"
"$BUILD/ui/fuzz_ui_markup" markup -max_total_time="$SECONDS_PER_TARGET" -max_len=8192 -rss_limit_mb=2048
"$BUILD/ui/fuzz_ui_image" image -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048
