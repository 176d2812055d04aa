#!/usr/bin/env bash
# Compares norr-get with aria2c and curl on one 1 GiB file served by the publisher's nginx site
# (tools/publish) on 127.0.0.1, in three settings:
#   limited   every connection limited by nginx's limit_rate
#   unlimited no limit
#   mirrors   two mirrors of the file, the first one slow (curl can only use the first)
#   capped    nginx with limit_conn 2 per address (503 beyond it) and limit_rate per connection,
#             as origins and CDNs cap a client; with CONNECTIONS
#   capped16  the same with 16 connections (aria2c -x 16 -s 16)
# Prints, per tool and setting, the median wall time, CPU seconds per GiB, peak memory and
# bytes the mirrors served per byte of the file (their access logs' body bytes) of RUNS runs,
# and the throughput ratios ours/aria2c and ours/curl.
#
# Then bench/engine_rate.sh: --limit-rate at 64k, 256k, 1m and 8m against aria2c's limit
# (NO_RATE=1 leaves it out).
#
# usage: bench/engine.sh [NORR_GET]   (default build/dist/norr-get)
# environment: RUNS (3), CONNECTIONS (8), SIZE_MIB (1024), LIMIT (32m), SLOW_LIMIT (16m),
#              BENCH_DIR (build/bench), SETTINGS (all of the above)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
norr_get=${1:-$root/build/dist/norr-get}
runs=${RUNS:-3}
conns=${CONNECTIONS:-8}
size_mib=${SIZE_MIB:-1024}
limit=${LIMIT:-32m}
slow_limit=${SLOW_LIMIT:-16m}
settings=${SETTINGS:-limited unlimited mirrors capped capped16}
dir=$(bench_dir bench)
require_tools nginx aria2c curl /usr/bin/time "$norr_get"

mkdir -p "$dir/www/files" "$dir/out"
file=$dir/www/files/big.bin
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size_mib * 1048576)) ]; then
  echo "generating a ${size_mib} MiB file..." >&2
  head -c $((size_mib * 1048576)) /dev/urandom > "$file.tmp" && mv "$file.tmp" "$file"
  md5sum "$file" | cut -d' ' -f1 > "$file.md5"
fi
want_md5=$(cat "$file.md5")
size=$(stat -c %s "$file")

port_limited=$(free_port); port_fast=$(free_port); port_slow=$(free_port); port_capped=$(free_port)

# The publisher's nginx site, three times: every connection limited, no limit, a slow mirror.
serve=$root/tools/publish/serve.sh
# A capped origin: two connections per address, 503 beyond; every connection limited.
start_capped() {
  local state=$dir/site-capped user=""
  mkdir -p "$state/tmp"
  [ "$(id -u)" -eq 0 ] && user="user root;"
  cat > "$state/nginx.conf" <<CONF
$user worker_processes 1; pid $state/nginx.pid; error_log $state/error.log warn;
events { worker_connections 512; }
http { access_log $state/access.log; default_type application/octet-stream;
  client_body_temp_path $state/tmp/body; proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi; uwsgi_temp_path $state/tmp/uwsgi; scgi_temp_path $state/tmp/scgi;
  limit_conn_zone \$binary_remote_addr zone=per_address:1m;
  server { listen 127.0.0.1:$port_capped; root $dir/www;
    limit_conn per_address 2; limit_conn_status 503; limit_rate $limit; } }
CONF
  nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log"
}
stop_capped() {
  local pid_file=$dir/site-capped/nginx.pid
  [ -f "$pid_file" ] || return 0
  kill "$(cat "$pid_file")" 2>/dev/null || true
  for _ in $(seq 200); do [ -f "$pid_file" ] || break; sleep 0.05; done
}
stop_sites() {
  for site in limited fast slow; do sh "$serve" stop "$dir/site-$site"; done
  stop_capped
  rm -rf "$dir/out"
}
trap stop_sites EXIT
sh "$serve" start "$dir/www" "127.0.0.1:$port_limited" "$dir/site-limited" "$limit" >/dev/null
sh "$serve" start "$dir/www" "127.0.0.1:$port_fast" "$dir/site-fast" 0 >/dev/null
sh "$serve" start "$dir/www" "127.0.0.1:$port_slow" "$dir/site-slow" "$slow_limit" >/dev/null
start_capped

limited_url=http://127.0.0.1:$port_limited/files/big.bin
fast_url=http://127.0.0.1:$port_fast/files/big.bin
slow_url=http://127.0.0.1:$port_slow/files/big.bin
capped_url=http://127.0.0.1:$port_capped/files/big.bin

# Body bytes the three sites have logged so far.
served_so_far() {
  local total=0 site log
  for site in limited fast slow capped; do
    log=$dir/site-$site/access.log
    [ -f "$log" ] || continue
    total=$((total + $(awk '{s += $10} END {printf "%.0f", s}' "$log")))
  done
  echo "$total"
}

# A site logs a request once it is done with it, which for a request the client left early
# is when it next writes: the count is read once it stops growing.
settled_served() {
  local last=-1 now; now=$(served_so_far)
  while [ "$now" != "$last" ]; do
    sleep 0.3
    last=$now; now=$(served_so_far)
  done
  echo "$now"
}

# run_tool TOOL SETTING RUN: one download; appends "wall cpu rss_kib served/size" to the
# results file.
run_tool() {
  local tool=$1 setting=$2 run=$3 out=$dir/out/file.bin
  rm -f "$dir/out/"*
  local -a cmd
  case "$tool:$setting" in
    ours:limited)   cmd=("$norr_get" -n "$conns" "$limited_url" "$out") ;;
    ours:unlimited) cmd=("$norr_get" -n "$conns" "$fast_url" "$out") ;;
    ours:mirrors)   cmd=("$norr_get" -n "$conns" "pdown://$slow_url|$fast_url" "$out") ;;
    ours:capped)    cmd=("$norr_get" -n "$conns" "$capped_url" "$out") ;;
    ours:capped16)  cmd=("$norr_get" -n 16 "$capped_url" "$out") ;;
    aria2c:*)
      local -a urls=("$limited_url")
      local n=$conns
      [ "$setting" = unlimited ] && urls=("$fast_url")
      [ "$setting" = mirrors ] && urls=("$slow_url" "$fast_url")
      case $setting in capped*) urls=("$capped_url") ;; esac
      [ "$setting" = capped16 ] && n=16
      cmd=(aria2c -q -x "$n" -s "$n" -k 1M --file-allocation=none --allow-overwrite=true
           --auto-file-renaming=false -d "$dir/out" -o file.bin "${urls[@]}") ;;
    curl:limited)   cmd=(curl -s -o "$out" "$limited_url") ;;
    curl:unlimited) cmd=(curl -s -o "$out" "$fast_url") ;;
    curl:mirrors)   cmd=(curl -s -o "$out" "$slow_url") ;;
    curl:capped*)   cmd=(curl -s -o "$out" "$capped_url") ;;
  esac
  local served_before; served_before=$(served_so_far)
  /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" "${cmd[@]}" >/dev/null
  local served=$(( $(settled_served) - served_before ))
  local got; got=$(stat -c %s "$out" 2>/dev/null || echo 0)
  [ "$got" -eq "$size" ] || { echo "$tool/$setting: got $got of $size bytes" >&2; exit 1; }
  if [ "$run" -eq 1 ]; then
    [ "$(md5sum "$out" | cut -d' ' -f1)" = "$want_md5" ] || { echo "$tool/$setting: wrong MD5" >&2; exit 1; }
  fi
  read -r wall user sys rss < "$dir/time.txt"
  echo "$wall $(echo "$user + $sys" | bc -l) $rss $(echo "$served / $size" | bc -l)" >> "$dir/results.$tool.$setting"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

rm -f "$dir"/results.*
for setting in $settings; do
  for run in $(seq "$runs"); do
    for tool in ours aria2c curl; do
      echo "$setting run $run: $tool" >&2
      run_tool "$tool" "$setting" "$run"
    done
  done
done

gib=$(echo "$size / 1073741824" | bc -l)
printf '\n%s MiB file, %s connections (aria2c -x %s -s %s -k 1M), limit_rate %s, slow mirror %s, median of %s runs\n' \
  "$size_mib" "$conns" "$conns" "$conns" "$limit" "$slow_limit" "$runs"
printf '%-10s %-7s %9s %10s %12s %10s %12s\n' setting tool wall_s MiB/s cpu_s/GiB peak_MiB served/size
for setting in $settings; do
  for tool in ours aria2c curl; do
    f=$dir/results.$tool.$setting
    wall=$(cut -d' ' -f1 "$f" | median)
    cpu=$(cut -d' ' -f2 "$f" | median)
    rss=$(cut -d' ' -f3 "$f" | median)
    served=$(cut -d' ' -f4 "$f" | median)
    printf '%-10s %-7s %9.2f %10.1f %12.2f %10.1f %12.3f\n' "$setting" "$tool" "$wall" \
      "$(echo "$size / 1048576 / $wall" | bc -l)" "$(echo "$cpu / $gib" | bc -l)" "$(echo "$rss / 1024" | bc -l)" "$served"
    eval "wall_${tool}_${setting}=$wall"
  done
done
echo
printf '%-10s %16s %14s\n' setting ours/aria2c ours/curl
for setting in $settings; do
  eval "o=\$wall_ours_$setting a=\$wall_aria2c_$setting c=\$wall_curl_$setting"
  printf '%-10s %15.2fx %13.2fx\n' "$setting" "$(echo "$a / $o" | bc -l)" "$(echo "$c / $o" | bc -l)"
done
case " $settings " in *" capped"*)
  echo "(capped: the target is ours/aria2c time at most 1.1, a throughput ratio of at least 0.91)" ;;
esac
echo "(ratios of throughput: above 1 means norr-get is faster)"

[ -n "${NO_RATE:-}" ] || "$root/bench/engine_rate.sh" "$norr_get"
