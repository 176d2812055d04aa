#!/usr/bin/env bash
# The download window's own work per poll tick and the program's memory while it downloads a
# 1 GiB and a 4 GiB file from nginx on 127.0.0.1, against the idle window (each size in a
# process of its own). The files are sparse: their content does not matter here.
#
# usage: bench/dl_dlg.sh
# environment: SIZES_MIB ("1024 4096"), LIMIT (nginx limit_rate per connection, 16m, so the
# poll is measured while the download runs), BENCH_DIR (build/bench-dldlg)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
source "$(dirname "$0")/../scripts/wine-env.sh"
source "$(dirname "$0")/../scripts/session.sh"

arch=$(test_arch)
build=$(win_build_dir "$arch")
cmake --build "$build" --target dl_dlg_bench >/dev/null
dir=${BENCH_DIR:-$NORR_BUILD/bench-dldlg}
sizes=${SIZES_MIB:-1024 4096}
mkdir -p "$dir/www" "$dir/nginx/logs" "$dir/save"

for mib in $sizes; do
  truncate -s "$((mib * 1048576))" "$dir/www/f$mib.bin"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$dir/nginx/nginx.conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $dir/www; limit_rate ${LIMIT:-16m}; }
}
CONF
nginx -p "$dir/nginx" -c "$dir/nginx/nginx.conf" &
nginx_pid=$!
NORR_PRIVATE_DISPLAY=1 start_session "$arch"
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; stop_session; rm -rf "$dir/save" "$dir/www"' EXIT
sleep 1

for mib in $sizes; do
  rm -rf "$dir/save" && mkdir -p "$dir/save"
  echo "== ${mib} MiB"
  "$NORR_ROOT/scripts/wine-run.sh" "$build/bench/dl_dlg_bench.exe" \
    "http://127.0.0.1:$port/f$mib.bin" "$((mib * 1048576))" "Z:${dir//\//\\}\\save\\" | tr -d '\r'
done
