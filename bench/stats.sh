#!/usr/bin/env bash
# norr-stats on a generated statistics log of LINES lines (default 10 million): lines per
# second and peak memory of reading it and of the report, against `wc -l` and `gzip -d` of the
# same file in the same run; then the crafted flood of 20 000 distinct versions and paths,
# whose report must take under 30 s.
#   bench/stats.sh [LINES] [HOST_BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
lines=${1:-10000000}
host="${2:-$root/build/bench-host}"
require_tools gzip wc awk /usr/bin/time
configure_release "$host" -DNORR_BUILD_TESTS=OFF
ninja -C "$host" -j4 norr-stats >/dev/null
stats="$host/tools/stats/norr-stats"

work="$(bench_dir stats-bench)"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# A site's log as nginx writes it: 40 games, a dozen versions each, a million machines, the
# program's events in the proportions a day of downloads gives them.
generate() {  # lines seed
  awk -v n="$1" -v seed="$2" 'BEGIN {
    srand(seed); t = 1764547200.000
    for (i = 0; i < n; i++) {
      t += 0.0025 + rand() * 0.005
      g = int(rand() * rand() * 40); v = int(rand() * rand() * 12); m = int(rand() * 1000000)
      guid = sprintf("{%08X-0000-4000-8000-%012X}", g * 2654435761 % 4294967296, g)
      base = sprintf("/stats/game%d?", g); ver = sprintf("1.%d.0.%d", v, 1000 + v)
      r = rand()
      if (r < 0.30) q = sprintf("action=0&tg=0&game=%s&mid=M%d&ver=%s", guid, m, ver)
      else if (r < 0.45) q = sprintf("action=%d&game=%s&mid=M%d&ver=%s", int(rand() * 100), guid, m, ver)
      else if (r < 0.65) q = sprintf("action=dlsuccess&name=%s&from=%d&mid=M%d&ver=%s&dlsizepct=100&dlsize=%d&dltime=%d&", guid, int(rand() * 200), m, ver, 3145728 + g, int(rand() * 200))
      else if (r < 0.85) q = sprintf("action=setupbox&from=%d&mid=M%d&ver=%s", rand() < 0.5, m, ver)
      else if (r < 0.87) q = sprintf("action=uuiderror&name=%032x&mid=M%d&ver=%s&w=81&e=%dE1", m, m, ver, int(rand() * 5))
      else { print sprintf("%.3f\t10.%d.%d.%d\t/static/a/161.3002.gif\t200", t, g, v, m % 250); continue }
      printf "%.3f\t10.%d.%d.%d\t%s%s\t204\n", t, g, v, m % 250, base, q
    }
  }'
}

# measure NAME INPUT_LINES COMMAND...: prints the wall seconds; notes them with the lines per
# second and the peak resident memory for the table.
measure() {
  local name=$1 count=$2; shift 2
  local start end seconds rss
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/out" 2>"$work/err" ||
    { cat "$work/err" >&2; die "$name failed"; }
  end=$(date +%s%N)
  seconds=$(awk "BEGIN{printf \"%.2f\", ($end - $start) / 1e9}")
  rss=$(tail -n 1 "$work/rss")
  echo "$name|$seconds|$(awk "BEGIN{printf \"%.0f\", $count / ($seconds > 0 ? $seconds : 0.01)}")|$((rss / 1024))" >>"$work/results"
  echo "$seconds"
}

log "generating $lines lines"
generate "$lines" 7 >"$work/stats.log"
gzip -1 -c "$work/stats.log" >"$work/stats.log.gz"
ls -l "$work/stats.log" "$work/stats.log.gz" >&2

wc_s=$(measure "wc -l" "$lines" wc -l "$work/stats.log")
gz_s=$(measure "gzip -d" "$lines" sh -c "gzip -dc '$work/stats.log.gz' >/dev/null")
read_s=$(measure "norr-stats, reading .gz" "$lines" "$stats" --db "$work/stats.db" --log "$work/stats.log.gz" --keep-days 0)
report_s=$(measure "norr-stats, report" "$lines" "$stats" --db "$work/stats.db" --report "$work/report" --keep-days 0)

# The crafted flood: 20 000 distinct versions of one game and 20 000 distinct paths.
awk 'BEGIN { for (i = 0; i < 20000; i++) {
  printf "%d.000\t192.0.2.7\t/stats/p%d?action=setupbox&from=1&mid=m%d&ver=9.%d\t204\n", 1764547200 + i, i, i, i
  printf "%d.000\t192.0.2.7\t/stats/star?action=dlsuccess&name={6B29FC40-CA47-1067-B31D-00DD010662DA}&from=3&mid=m%d&ver=1.%d&dlsizepct=100&dlsize=%d&dltime=3&\t204\n", 1764547200 + i, i, i, 1000 + i
} }' >"$work/flood.log"
flood_s=$(measure "norr-stats, flood log and report" 40000 "$stats" --db "$work/flood.db" --log "$work/flood.log" --report "$work/flood-report")
flood_bytes=$(du -sb "$work/flood-report" | cut -f1)
flood_pages=$(find "$work/flood-report" -type f | wc -l)

printf '%-36s %10s %14s %10s\n' "step ($lines lines)" "seconds" "lines/s" "peak MiB"
while IFS='|' read -r name seconds rate mib; do
  printf '%-36s %10s %14s %10s\n' "$name" "$seconds" "$rate" "$mib"
done <"$work/results"
ratio() { awk "BEGIN{printf \"%.1f\", $1 / ($2 > 0 ? $2 : 0.01)}"; }
echo "norr-stats reading / wc -l: $(ratio "$read_s" "$wc_s")x the time; / gzip -d: $(ratio "$read_s" "$gz_s")x"
echo "report / gzip -d: $(ratio "$report_s" "$gz_s")x"
echo "flood report: $flood_pages pages, $flood_bytes bytes, ${flood_s}s (limit 30 s)"
awk "BEGIN{exit !($flood_s < 30)}" || die "the flood's report took ${flood_s}s, over 30 s"
