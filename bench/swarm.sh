#!/usr/bin/env bash
# The swarm benchmark: CLIENTS norr-get downloads of a SIZE_MIB file at once from one mirror
# whose uplink is capped at CAP_MIB MiB/s for all of them together (the publisher's nginx site
# behind a capping proxy), with the swarm on and off, and one client alone with and without it.
# Then one client against a mirror that caps each connection, with and without the torrent and
# with a lying peer. Prints tables: time until every client has the verified file, bytes the
# mirror sent. Last the café case (bench/swarm_cafe.py): mirror egress per download when the
# PCs behind one router find each other by local discovery.
#
# usage: bench/swarm.sh [NORR_GET]   (default build/dist/norr-get)
# environment: SIZE_MIB (512), CLIENTS (8), CAP_MIB (40), BENCH_DIR (build/bench-swarm),
#              SWARM_CAFE (0: no café case), CAFE_* (see bench/swarm_cafe.py)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$NORR_ROOT
norr_get=${1:-$root/build/dist/norr-get}
dir=$(bench_dir bench-swarm)
require_tools nginx python3 "$norr_get"
mkdir -p "$dir"
# Debian's own Python has libtorrent's bindings for the lying peer.
python=$(command -v /usr/bin/python3 || command -v python3)
"$python" "$root/bench/swarm_bench.py" "$norr_get" "$root/tools/publish/serve.sh" \
  "$root/testserver" "$dir"
# The café: PCs behind one router that find each other by local discovery (namespaces, root).
[ "${SWARM_CAFE:-1}" = 0 ] || "$python" "$root/bench/swarm_cafe.py" "$norr_get"
