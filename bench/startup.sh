#!/usr/bin/env bash
# The program's start-up step by step (bench/startup_steps_bench.cpp), each step against a plain
# window measured in the same run: medians of RUNS runs (default 5), the plain process and the
# steps process taking turns. Loopback only, no fixed port: safe beside the journey tests.
#
# usage: bench/startup.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../scripts/wine-env.sh"
source "$(dirname "$0")/../scripts/session.sh"

arch=$(test_arch)
build=$(win_build_dir "$arch")
cmake --build "$build" --target startup_steps_bench >/dev/null
dir=$(bench_dir bench-startup)
rm -rf "$dir" && mkdir -p "$dir/save"
# bench/journey.sh runs this in its own session.
if [ -z "${NORR_SESSION_STARTED:-}" ]; then
  NORR_PRIVATE_DISPLAY=1 start_session "$arch"
  trap 'stop_session; rm -rf "$dir"' EXIT
else
  trap 'rm -rf "$dir"' EXIT
fi
save="Z:${dir//\//\\}\\save\\"
for run in $(seq 1 "${RUNS:-5}"); do
  for mode in plain steps; do
    "$NORR_ROOT/scripts/wine-run.sh" "$build/bench/startup_steps_bench.exe" "$mode" "$save" |
      tr -d '\r' >> "$dir/$mode.txt"
  done
done
python3 - "$dir/plain.txt" "$dir/steps.txt" <<'PY'
import statistics, sys
def medians(path):
    rows = {}
    for line in open(path):
        _, ms, name = line.rstrip("\n").split(" ", 2)
        rows.setdefault(name, []).append(float(ms))
    return {name: statistics.median(v) for name, v in rows.items()}
plain = medians(sys.argv[1])
steps = medians(sys.argv[2])
peer = plain["plain window (first of the process)"]
print(f"start-up steps under Wine, medians; ratio: the step against a plain window ({peer:.1f} ms)")
print(f"  {'plain window (first of the process)':<44} {peer:8.1f} ms  1.00")
total = 0.0
for name, ms in steps.items():
    print(f"  {name:<44} {ms:8.1f} ms  {ms / peer:4.2f}")
    if not name.startswith("plain window"):
        total += ms
print(f"  {'all the program steps above':<44} {total:8.1f} ms  {total / peer:4.2f}")
PY
