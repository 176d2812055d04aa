#!/bin/sh
# Starts or stops norr_testserver.py in the background for a test run.
#   fixture.sh start STATE_DIR [server args...]   -> STATE_DIR/port, STATE_DIR/pid
#   fixture.sh stop  STATE_DIR
# The port file appears only once the server listens, so "start" returns when it is usable.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1; state=$2; shift 2
case "$cmd" in
start)
  mkdir -p "$state"
  if [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
  fi
  rm -f "$state/port" "$state/pid"
  nohup python3 "$here/norr_testserver.py" --port-file "$state/port" "$@" \
    >"$state/server.log" 2>&1 &
  echo $! >"$state/pid"
  i=0
  while [ ! -s "$state/port" ]; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      echo "test server did not start:" >&2; cat "$state/server.log" >&2; exit 1
    fi
    sleep 0.1
  done
  echo "test server on 127.0.0.1:$(cat "$state/port")"
  ;;
stop)
  if [ -f "$state/pid" ]; then
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do i=$((i + 1)); sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$state/pid" "$state/port"
  fi
  ;;
*) echo "usage: $0 start|stop STATE_DIR [args]" >&2; exit 2 ;;
esac
