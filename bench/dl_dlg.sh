#!/usr/bin/env bash
# The download window's own work per poll tick and the program's memory while it downloads a
# 1 GiB and a 4 GiB file from the publisher's nginx site on 127.0.0.1, against the idle window
# (each size in a process of its own). The files are sparse: their content does not matter.
#
# usage: bench/dl_dlg.sh
# environment: SIZES_MIB ("1024 4096"), LIMIT (nginx limit_rate per connection, 16m, so the
# poll is measured while the download runs), BENCH_DIR (build/bench-dldlg)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../scripts/wine-env.sh"
source "$(dirname "$0")/../scripts/session.sh"

arch=$(test_arch)
build=$(win_build_dir "$arch")
cmake --build "$build" --target dl_dlg_bench >/dev/null
dir=$(bench_dir bench-dldlg)
sizes=${SIZES_MIB:-1024 4096}
mkdir -p "$dir/www/files" "$dir/save"

for mib in $sizes; do
  truncate -s "$((mib * 1048576))" "$dir/www/files/f$mib.bin"
done
port=$(free_port)
serve=$NORR_ROOT/tools/publish/serve.sh
sh "$serve" start "$dir/www" "127.0.0.1:$port" "$dir/site" "${LIMIT:-16m}" >/dev/null
NORR_PRIVATE_DISPLAY=1 start_session "$arch"
trap 'sh "$serve" stop "$dir/site"; stop_session; rm -rf "$dir/save" "$dir/www"' EXIT

for mib in $sizes; do
  rm -rf "$dir/save" && mkdir -p "$dir/save"
  echo "== ${mib} MiB"
  "$NORR_ROOT/scripts/wine-run.sh" "$build/bench/dl_dlg_bench.exe" \
    "http://127.0.0.1:$port/files/f$mib.bin" "$((mib * 1048576))" "Z:${dir//\//\\}\\save\\" | tr -d '\r'
done
