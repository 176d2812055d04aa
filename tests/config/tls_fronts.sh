#!/bin/sh
# https in front of the configuration test server, with certificates of the tests' own CA:
# one for 127.0.0.1 (trusted once the test CA is), one for another host name, and one for
# 127.0.0.1 from a CA nobody trusts.
#   tls_fronts.sh start STATE_DIR BACKEND_PORT_FILE PKI_DIR   -> STATE_DIR/<name>.port
#   tls_fronts.sh stop  STATE_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cmd=$1; state=$2
case "$cmd" in
start)
  backend=$(cat "$3"); pki=$4
  python3 "$root/tests/support/test_pki.py" make "$pki"
  mkdir -p "$state"
  for name in server wrong-host rogue-server; do
    rm -f "$state/$name.port"
    nohup python3 "$root/testserver/tls_front.py" --port-file "$state/$name.port" \
      --cert "$pki/$name.pem" --key "$pki/$name.key" --backend "$backend" \
      >"$state/$name.log" 2>&1 &
    echo $! >"$state/$name.pid"
  done
  for name in server wrong-host rogue-server; do
    i=0
    while [ ! -s "$state/$name.port" ]; do
      i=$((i + 1))
      [ $i -le 600 ] || { echo "tls front $name did not start" >&2; cat "$state/$name.log" >&2; exit 1; }
      sleep 0.1
    done
  done
  ;;
stop)
  for pid in "$state"/*.pid; do
    [ -f "$pid" ] || continue
    kill "$(cat "$pid")" 2>/dev/null || true
    rm -f "$pid"
  done
  ;;
*) echo "usage: $0 start|stop STATE_DIR ..." >&2; exit 2 ;;
esac
