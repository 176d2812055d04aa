#!/bin/sh
# Serves a folder written by norr-publish with nginx (Debian's nginx-light is enough).
#   serve.sh start ROOT LISTEN STATE [RATE]   e.g. serve.sh start /srv/norr 0.0.0.0:80 /var/lib/norr-site
#   serve.sh stop STATE
# Started as root, the workers run as SITE_USER (default: the account that starts it, so a
# site under a private home folder can be read).
# Several sites (mirrors) may run side by side, each with its own STATE folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
NGINX=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}
cmd=${1:-}
case "$cmd" in
start)
  [ $# -ge 4 ] || { echo "usage: $0 start ROOT LISTEN STATE [RATE]" >&2; exit 2; }
  root=$(cd "$2" && pwd); listen=$3; state=$4; rate=${5:-0}
  mkdir -p "$state/tmp"
  state=$(cd "$state" && pwd)
  if [ -f "$state/nginx.pid" ] && kill -0 "$(cat "$state/nginx.pid")" 2>/dev/null; then
    kill "$(cat "$state/nginx.pid")" 2>/dev/null || true
    sleep 0.2
  fi
  user_line=""
  [ "$(id -u)" != 0 ] || user_line="user ${SITE_USER:-$(id -un)};"
  sed -e "s|@USER@|$user_line|g" -e "s|@LISTEN@|$listen|g" -e "s|@ROOT@|$root|g" -e "s|@STATE@|$state|g" -e "s|@RATE@|$rate|g" \
    "$here/nginx-site.conf.in" > "$state/nginx.conf"
  "$NGINX" -p "$state" -c "$state/nginx.conf" -e "$state/error.log"
  i=0
  while [ ! -s "$state/nginx.pid" ]; do
    i=$((i + 1)); [ $i -le 50 ] || { echo "nginx did not start" >&2; cat "$state/error.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "serving $root on http://$listen/ (state in $state)"
  ;;
stop)
  [ $# -ge 2 ] || { echo "usage: $0 stop STATE" >&2; exit 2; }
  state=$2
  if [ -f "$state/nginx.pid" ]; then
    pid=$(cat "$state/nginx.pid")
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do i=$((i + 1)); sleep 0.1; done
    rm -f "$state/nginx.pid"
  fi
  ;;
*) echo "usage: $0 start ROOT LISTEN STATE [RATE] | stop STATE" >&2; exit 2 ;;
esac
