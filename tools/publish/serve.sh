#!/bin/sh
# Serves a folder written by norr-publish with nginx (Debian's nginx-light is enough).
#   serve.sh start ROOT LISTEN STATE [RATE] [--tls-cert FILE --tls-key FILE [--tls-listen ADDR:PORT]]
#                [--tracker-listen IPV4:PORT]
#       e.g. serve.sh start /srv/norr 0.0.0.0:80 /var/lib/norr-site --tracker-listen 0.0.0.0:6969
#       RATE: per-connection limit of the installer downloads (0 = none, e.g. 2m)
#       --tls-*: an https listener as well (default port 443 on LISTEN's address)
#       --tracker-listen: Debian's opentracker beside nginx (http and udp on that port), for
#           the swarms of the torrents published in ROOT only: it reads their info hashes from
#           ROOT/.norr-tracker-whitelist (norr-publish writes it) and rereads them whenever that
#           file is replaced (a watcher, inotifywait, tells it)
#   serve.sh stop STATE      stops the site (and its tracker) and waits for them to exit
#   serve.sh reload STATE    nginx rereads its configuration, the tracker its whitelist
#   serve.sh reopen STATE    reopens the logs (after logrotate moved them)
#   serve.sh install-logrotate STATE   (as root) installs this script where logrotate runs it
#       from (NORR_SITE_LIB, default /usr/local/lib/norr-site) and the site's logrotate snippet
#       (LOGROTATE_DIR, default /etc/logrotate.d): nothing logrotate runs stays in a checkout
# Started as root, the workers run as SITE_USER (default norr-site, created when missing),
# never as root; the published folder must be readable by that account. So do the tracker
# (confined to ROOT, without root's groups) and its watcher.
# Several sites (mirrors) may run side by side, each with its own STATE folder.
# STOP_TIMEOUT: seconds stop waits for nginx to exit (default 10).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
NGINX=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}
OPENTRACKER=${OPENTRACKER:-$(command -v opentracker || echo /usr/bin/opentracker)}
INOTIFYWAIT=${INOTIFYWAIT:-$(command -v inotifywait || echo /usr/bin/inotifywait)}
STOP_TIMEOUT=${STOP_TIMEOUT:-10}
# The published info hashes, in ROOT (nginx serves no dotfile).
WHITELIST=.norr-tracker-whitelist
USAGE="usage: $0 start ROOT LISTEN STATE [RATE] [--tls-cert FILE --tls-key FILE [--tls-listen ADDR:PORT]]
                [--tracker-listen IPV4:PORT]
       $0 stop STATE
       $0 reload STATE
       $0 reopen STATE
       $0 install-logrotate STATE"

die() { echo "serve.sh: $*" >&2; exit 1; }
usage() { echo "$USAGE" >&2; exit 2; }

# is_master_of PID STATE: PID is the nginx master started with STATE's configuration (a zombie
# or a process that took over a stale pid has another command line).
is_master_of() { command_line_has "$1" "nginx: master process" " -c $2/nginx.conf "; }

# command_line_has PID FIRST SECOND: PID runs with a command line (and a space after it) that
# holds FIRST and, after it, SECOND.
command_line_has() {
  case $1 in ''|*[!0-9]*) return 1 ;; esac
  cmdline=$(tr '\0' ' ' < "/proc/$1/cmdline" 2>/dev/null) || return 1
  case "$cmdline " in
    *"$2"*"$3"*) return 0 ;;
  esac
  return 1
}

# running_since PID: the start time of PID while it runs. An exiting process drops its command
# line before it closes its sockets and files, so only its end (gone, or a zombie) says it went.
running_since() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # shellcheck disable=SC2086 # the fields after the name, split on purpose
  set -- ${stat##*) }
  case $1 in Z|X|x) return 1 ;; esac
  echo "${20}"
}

# is_tracker_of PID STATE: PID is the tracker started with STATE's tracker.conf.
is_tracker_of() { command_line_has "$1" opentracker " -f $2/tracker.conf "; }

# is_watcher_of PID STATE: PID is the whitelist watcher of STATE's tracker.
is_watcher_of() { command_line_has "$1" " norr-site-watcher $2 " ""; }

# stop_named PID_FILE CHECK STATE NAME [GROUP]: stops the process the pid file names when CHECK
# finds it is STATE's NAME (with GROUP, its whole process group); a stale pid file is only removed.
stop_named() {
  pid_file=$1
  [ -f "$pid_file" ] || return 0
  pid=$(cat "$pid_file")
  if ! "$2" "$pid" "$3"; then
    # (nginx -t leaves an empty one behind: nothing to say about that)
    [ -z "$pid" ] || echo "serve.sh: $pid_file was stale (no $4 of this site); removed" >&2
    rm -f "$pid_file"
    return 0
  fi
  started=$(running_since "$pid") || started=""
  # It may be on its way out already (a stop sent earlier): what counts is that it goes.
  if [ -n "${5:-}" ]; then kill -TERM "-$pid" 2>/dev/null || true; else kill -TERM "$pid" 2>/dev/null || true; fi
  i=0
  while [ -n "$started" ] && [ "$(running_since "$pid")" = "$started" ]; do
    i=$((i + 1))
    [ $i -le $((STOP_TIMEOUT * 10)) ] || {
      echo "serve.sh: $4 $pid of $3 did not exit within ${STOP_TIMEOUT}s; $pid_file kept" >&2
      return 1
    }
    sleep 0.1
  done
  rm -f "$pid_file"
}

# stop_master STATE: stops the master its pid file names; a stale pid file is only removed.
stop_master() { stop_named "$1/nginx.pid" is_master_of "$1" nginx; }

# stop_tracker STATE: the watcher first (it signals the tracker), then the tracker.
stop_tracker() {
  stop_named "$1/watcher.pid" is_watcher_of "$1" "whitelist watcher" group || return 1
  stop_named "$1/tracker.pid" is_tracker_of "$1" tracker
}

owner_name() { id -nu "$1" 2>/dev/null || echo "uid $1"; }

# check_state STATE [SITE_USER]: nginx's master (root, when started as root) writes the logs and
# the pid file there and on reopen gives the logs to the workers' account: a symlink, or a folder
# another account may change, would let that account aim those writes at any file.
check_state() {
  [ ! -L "$1" ] || die "the state folder $1 is a symlink; refused (name the folder itself)"
  [ -d "$1" ] || return 0
  [ ! -L "$1/tmp" ] || die "$1/tmp is a symlink; refused"
  [ "$(id -u)" = 0 ] || return 0
  owner=$(stat -c %u "$1")
  [ "$owner" = 0 ] || die "the state folder $1 belongs to $(owner_name "$owner"), not root; refused (root's nginx would write where that account chooses)"
  case $(stat -c %A "$1") in
    ?????w????|????????w?) die "the state folder $1 is writable by other accounts; refused (chmod go-w $1)" ;;
  esac
  for name in access.log error.log stats.log nginx.pid nginx.conf tmp \
              tracker.log tracker.pid tracker.conf tracker.conf.new watcher.pid; do
    path=$1/$name
    [ -e "$path" ] || [ -L "$path" ] || continue
    [ ! -L "$path" ] || die "$path is a symlink; refused (root's nginx would write through it)"
    owner=$(stat -c %u "$path")
    [ "$owner" = 0 ] || { [ -n "${2:-}" ] && [ "$owner" = "$(id -u "$2")" ]; } ||
      die "$path belongs to $(owner_name "$owner"); refused (only root or the workers' account may own it)"
  done
}

# A quoted nginx string; "$" has no escape there, so it reads the one-character variable the
# site defines (the template's geo block).
nginx_string() {
  printf "'%s'" "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g" -e 's/\$/${norr_dollar}/g')"
}

# ensure_account NAME: the workers' account, created as a system account when missing (several
# sites may start at once, so a lost race to create it is no error).
ensure_account() {
  tries=0
  until id -u "$1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -le 20 ] || die "cannot create the account $1 for the nginx workers (useradd failed)"
    useradd --system --no-create-home --shell /usr/sbin/nologin "$1" 2>/dev/null || sleep 0.1
  done
  [ "$(id -u "$1")" != 0 ] || die "SITE_USER=$1 is root; the workers never run as root"
}

# check_readable_by USER ROOT STATE: nginx would answer 403 for what the workers cannot read,
# and could not reopen its logs in a state folder they cannot enter.
check_readable_by() {
  as_user="setpriv --reuid=$1 --regid=$(id -g "$1") --init-groups --"
  (cd / && $as_user test -x "$2") ||
    die "$2 is not readable by the account $1 that the nginx workers run as (it or a folder above it, e.g. /root, is closed to that account); publish to a folder it can read, e.g. /srv/norr, or give it access (chmod o+x on the folders above)"
  (cd / && $as_user test -x "$3") ||
    die "the state folder $3 cannot be entered by the account $1 that the nginx workers run as; choose one it can enter, e.g. /var/lib/norr-site"
  closed=$(cd / && $as_user find "$2" -mindepth 1 \( -name '.*' -o -name '*.publish-tmp' -o -name '*.publish-old' -o -name '*.tmp' \) -prune \
             -o -type d ! -executable -print -prune -o -type f ! -readable -print 2>/dev/null | head -n 5)
  [ -z "$closed" ] ||
    die "the account $1 that the nginx workers run as cannot read (chmod -R o+rX $2 opens them):
$closed"
}

# write_config USER_LINE LISTEN ROOT RATE TLS: the site's nginx.conf from the template.
write_config() {
  # Values go in through awk's environment as plain text: no character in them is special.
  USER_LINE=$1 LISTEN=$2 ROOT=$3 RATE=$4 TLS=$5 awk '
    function put(s, key, value,   out, i) {
      out = ""
      while ((i = index(s, "@" key "@")) > 0) {
        out = out substr(s, 1, i - 1) value
        s = substr(s, i + length(key) + 2)
      }
      return out s
    }
    /^[ \t]*#/ { print; next }  # the placeholders in the comments stay as they are
    { line = $0
      line = put(line, "USER", ENVIRON["USER_LINE"]); line = put(line, "LISTEN", ENVIRON["LISTEN"])
      line = put(line, "ROOT", ENVIRON["ROOT"]); line = put(line, "RATE", ENVIRON["RATE"])
      line = put(line, "TLS", ENVIRON["TLS"])
      print line }' "$here/nginx-site.conf.in"
}

# tls_block: the https lines of the server block (empty without a certificate and key).
tls_block() {
  if [ -z "$tls_cert$tls_key" ]; then
    [ -z "$tls_listen_given" ] || die "--tls-listen needs --tls-cert and --tls-key"
    return 0
  fi
  [ -n "$tls_cert" ] && [ -n "$tls_key" ] || die "--tls-cert and --tls-key go together"
  printf '%s' "$tls_listen" | grep -Eqx '[][0-9A-Za-z.:*_-]+' || die "bad --tls-listen address: $tls_listen"
  for f in "$tls_cert" "$tls_key"; do
    [ -r "$f" ] || die "cannot read $f"
    case $f in *'$'*) die "nginx cannot load a certificate or key whose path holds \"\$\": $f" ;; esac
  done
  cert=$(cd "$(dirname "$tls_cert")" && pwd -P)/$(basename "$tls_cert")
  key=$(cd "$(dirname "$tls_key")" && pwd -P)/$(basename "$tls_key")
  echo "    listen $tls_listen ssl;
    ssl_certificate $(nginx_string "$cert");
    ssl_certificate_key $(nginx_string "$key");
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:norr_tls:4m;"
}

# check_tracker_listen ADDR:PORT: opentracker (Debian's build) listens on IPv4 addresses only.
check_tracker_listen() {
  printf '%s' "$1" | grep -Eqx '([0-9]{1,3}\.){3}[0-9]{1,3}:[0-9]{1,5}' ||
    die "bad --tracker-listen address: $1 (an IPv4 address and a port, e.g. 0.0.0.0:6969)"
  port=${1##*:}
  [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || die "bad --tracker-listen port: $1"
  for byte in $(printf '%s' "${1%:*}" | tr '.' ' '); do
    [ "$byte" -le 255 ] || die "bad --tracker-listen address: $1"
  done
  [ -x "$OPENTRACKER" ] || die "the tracker needs opentracker (apt-get install opentracker)"
  [ -x "$INOTIFYWAIT" ] || die "the tracker's whitelist watcher needs inotifywait (apt-get install inotify-tools)"
}

# tracker_ready PID: the tracker has bound its sockets, left root (when it was root) and blocks
# SIGHUP, which from then on only makes it reread the whitelist (before, it would end it).
tracker_ready() {
  status=$(cat "/proc/$1/status" 2>/dev/null) || return 1
  blocked=$(printf '%s\n' "$status" | sed -n 's/^SigBlk:[[:space:]]*//p')
  case $blocked in *[13579bdfBDF]) ;; *) return 1 ;; esac
  [ -z "$site_user" ] || ! printf '%s\n' "$status" | grep -Eq '^Uid:[[:space:]]+[0-9]+[[:space:]]+0[[:space:]]'
}

# The watcher (run as the tracker's account): each time the whitelist is replaced or rewritten
# in ROOT, it signals the tracker that STATE's pid file names.
# shellcheck disable=SC2016 # expanded by the watcher's own shell
WATCH_SCRIPT='state=$1 root=$2 whitelist=$3
"$4" -m -e moved_to -e close_write --format %f -- "$root" | while IFS= read -r name; do
  [ "$name" = "$whitelist" ] || continue
  pid=$(cat "$state/tracker.pid" 2>/dev/null) || continue
  cmdline=$(tr "\0" " " < "/proc/$pid/cmdline" 2>/dev/null) || continue
  case "$cmdline " in *opentracker" -f $state/tracker.conf "*) ;; *) continue ;; esac
  kill -HUP "$pid" && echo "$(date "+%F %T") serve.sh: $root/$whitelist changed; the tracker rereads it"
done'

# start_tracker ROOT STATE ADDR:PORT: opentracker and its whitelist watcher; nginx is running.
start_tracker() {
  log=$2/tracker.log
  printf '# Written by serve.sh; the tracker runs as: opentracker -f this-file -d ROOT\nlisten.tcp_udp %s\naccess.whitelist %s\n' \
    "$3" "$WHITELIST" > "$2/tracker.conf.new"
  mv -f "$2/tracker.conf.new" "$2/tracker.conf"
  # As root it binds, confines itself to ROOT and becomes the site's account; root's
  # supplementary groups it would keep, so they go first.
  if [ -n "$site_user" ]; then
    setsid setpriv --clear-groups -- "$OPENTRACKER" -f "$2/tracker.conf" -d "$1" -u "$site_user" \
      </dev/null >>"$log" 2>&1 &
  else
    setsid "$OPENTRACKER" -f "$2/tracker.conf" -d "$1" </dev/null >>"$log" 2>&1 &
  fi
  tracker=$!
  echo "$tracker" > "$2/tracker.pid"
  i=0
  until is_tracker_of "$tracker" "$2" && tracker_ready "$tracker"; do
    i=$((i + 1))
    running_since "$tracker" >/dev/null || {
      rm -f "$2/tracker.pid"
      tail -n 5 "$log" >&2
      die "the tracker did not start on $3 (see above and $log); nginx serves the site without it"
    }
    [ $i -le 200 ] || {
      stop_tracker "$2" || true
      die "the tracker did not get ready on $3 within 20s (see $log); nginx serves the site without it"
    }
    sleep 0.1
  done
  # inotifywait says when its watch is set up: lines after this offset are this watcher's.
  offset=$(wc -c < "$log")
  as_site=""
  [ -z "$site_user" ] || as_site="setpriv --reuid=$site_user --regid=$(id -g "$site_user") --init-groups --"
  # shellcheck disable=SC2086 # the account's prefix, split on purpose
  setsid $as_site sh -c "$WATCH_SCRIPT" norr-site-watcher "$2" "$1" "$WHITELIST" "$INOTIFYWAIT" \
    </dev/null >>"$log" 2>&1 &
  watcher=$!
  echo "$watcher" > "$2/watcher.pid"
  i=0
  until tail -c +$((offset + 1)) "$log" | grep -q '^Watches established'; do
    i=$((i + 1))
    if [ $i -gt 200 ] || ! running_since "$watcher" >/dev/null; then
      tail -c +$((offset + 1)) "$log" | tail -n 5 >&2
      stop_tracker "$2" || true
      die "the tracker's whitelist watcher did not start (see above); nginx serves the site without a tracker"
    fi
    sleep 0.1
  done
  # A publish before the watch was set up is read now.
  kill -HUP "$tracker"
}

start() {
  root=$1 listen=$2 state=$3 rate=$4
  [ -d "$root" ] || die "$root is not a folder"
  root=$(cd "$root" && pwd -P)
  printf '%s' "$listen" | grep -Eqx '[][0-9A-Za-z.:*_-]+' || die "bad LISTEN address: $listen"
  printf '%s' "$rate" | grep -Eqx '[0-9]+[kKmMgG]?' || die "bad RATE: $rate (e.g. 0, 512k, 2m)"
  [ -n "$tls_listen" ] || tls_listen=$(case $listen in *:*) echo "${listen%:*}:443" ;; *) echo 443 ;; esac)
  tls=$(tls_block)
  [ -z "$tracker_listen" ] || check_tracker_listen "$tracker_listen"
  site_user=""
  [ "$(id -u)" != 0 ] || site_user=${SITE_USER:-norr-site}
  state=${state%"${state##*[!/]}"}
  check_state "$state" "$site_user"
  (umask 022 && mkdir -p "$state/tmp")
  state=$(cd "$state" && pwd -P)
  check_state "$state" "$site_user"
  user_line=""
  if [ -n "$site_user" ]; then
    ensure_account "$site_user"
    check_readable_by "$site_user" "$root" "$state"
    user_line="user $(nginx_string "$site_user") $(nginx_string "$(id -gn "$site_user")");"
  fi
  new_conf=$state/nginx.conf.new
  write_config "$user_line" "$listen" "$(nginx_string "$root")" "$rate" "$tls" > "$new_conf"
  # A configuration nginx refuses leaves the running site, if any, as it was.
  "$NGINX" -t -q -c "$new_conf" -p "$state/" -e "$state/error.log" ||
    { rm -f "$new_conf"; die "nginx refused the site's configuration (see above)"; }
  stop_master "$state"
  stop_tracker "$state"
  mv -f "$state/nginx.conf.new" "$state/nginx.conf"
  # -c first: nginx rewrites its command line into a title that may lose its tail.
  "$NGINX" -c "$state/nginx.conf" -p "$state/" -e "$state/error.log" ||
    die "nginx did not start (see above and $state/error.log)"
  i=0
  until [ -s "$state/nginx.pid" ] && is_master_of "$(cat "$state/nginx.pid")" "$state"; do
    i=$((i + 1))
    [ $i -le 50 ] || { tail -n 20 "$state/error.log" >&2; die "nginx did not start"; }
    sleep 0.1
  done
  echo "serving $root on http://$listen/${tls:+ and https://$tls_listen/} (state in $state)"
  [ -n "$tracker_listen" ] || return 0
  start_tracker "$root" "$state" "$tracker_listen"
  echo "tracker on http://$tracker_listen/announce and udp://$tracker_listen/announce for the info hashes in $root/$WHITELIST"
}

state_of() { [ -d "$1" ] && (cd "$1" && pwd -P); }

# site_user_of STATE: the workers' account the running site was started with (its nginx.conf).
site_user_of() {
  user=$(sed -n "s/^user '\([^'\\]*\)'.*/\1/p" "$1/nginx.conf" 2>/dev/null | head -n 1)
  echo "${user:-${SITE_USER:-norr-site}}"
}

# install_logrotate STATE: this script into a root-owned folder, and the snippet naming it.
install_logrotate() {
  [ "$(id -u)" = 0 ] || die "install-logrotate needs root (logrotate runs the snippet as root)"
  lib=${NORR_SITE_LIB:-/usr/local/lib/norr-site}
  dest=${LOGROTATE_DIR:-/etc/logrotate.d}
  case $1$lib in *[!A-Za-z0-9._/+-]*) die "logrotate cannot name $1 or $lib safely; use a plain path" ;; esac
  check_state "$1" "$(site_user_of "$1")"
  (umask 022 && mkdir -p "$lib" "$dest")
  install -o root -g root -m 0755 "$here/serve.sh" "$lib/serve.sh.new" && mv -f "$lib/serve.sh.new" "$lib/serve.sh"
  name=norr-site$(printf '%s' "$1" | tr '/.' '--')
  sed -e "s|/var/lib/norr-site|$1|g" -e "s|/usr/local/lib/norr-site/serve.sh|$lib/serve.sh|g" \
    "$here/logrotate-norr-site" > "$dest/$name.new"
  chmod 0644 "$dest/$name.new" && mv -f "$dest/$name.new" "$dest/$name"
  echo "installed $lib/serve.sh and $dest/$name"
}

# Options may come before, between or after the positional arguments.
tls_cert="" tls_key="" tls_listen="" tls_listen_given="" tracker_listen=""
positional=0
set_positional() { positional=$((positional + 1)); eval "arg$positional=\$1"; }
while [ $# -gt 0 ]; do
  case $1 in
    --tls-cert) [ $# -ge 2 ] || usage; tls_cert=$2; shift 2 ;;
    --tls-key) [ $# -ge 2 ] || usage; tls_key=$2; shift 2 ;;
    --tls-listen) [ $# -ge 2 ] || usage; tls_listen=$2 tls_listen_given=1; shift 2 ;;
    --tls-cert=*) tls_cert=${1#*=}; shift ;;
    --tls-key=*) tls_key=${1#*=}; shift ;;
    --tls-listen=*) tls_listen=${1#*=} tls_listen_given=1; shift ;;
    --tracker-listen) [ $# -ge 2 ] || usage; tracker_listen=$2; shift 2 ;;
    --tracker-listen=*) tracker_listen=${1#*=}; shift ;;
    --) shift; while [ $# -gt 0 ]; do set_positional "$1"; shift; done ;;
    --*) usage ;;
    *) set_positional "$1"; shift ;;
  esac
done
[ $positional -ge 1 ] || usage
case $arg1 in
start)
  [ $positional -ge 4 ] && [ $positional -le 5 ] || usage
  [ $positional = 5 ] || arg5=0
  start "$arg2" "$arg3" "$arg4" "$arg5"
  ;;
stop)
  [ $positional = 2 ] || usage
  state=$(state_of "$arg2") || exit 0
  stopped=0
  stop_master "$state" || stopped=1
  stop_tracker "$state" || stopped=1
  exit $stopped
  ;;
reload)
  [ $positional = 2 ] || usage
  given=${arg2%"${arg2##*[!/]}"}
  [ ! -L "$given" ] || die "the state folder $given is a symlink; refused (name the folder itself)"
  state=$(state_of "$arg2") || die "no state folder $arg2"
  check_state "$state" "$(site_user_of "$state")"
  pid=$(cat "$state/nginx.pid" 2>/dev/null) || die "no site runs in $state (no pid file)"
  is_master_of "$pid" "$state" || die "no site runs in $state (the pid file is stale)"
  kill -HUP "$pid"
  if [ -f "$state/tracker.pid" ]; then
    pid=$(cat "$state/tracker.pid")
    is_tracker_of "$pid" "$state" || die "the tracker of $state is not running (its pid file is stale)"
    kill -HUP "$pid"
  fi
  ;;
reopen)
  [ $positional = 2 ] || usage
  given=${arg2%"${arg2##*[!/]}"}
  [ ! -L "$given" ] || die "the state folder $given is a symlink; refused (name the folder itself)"
  state=$(state_of "$arg2") || die "no state folder $arg2"
  check_state "$state" "$(site_user_of "$state")"
  pid=$(cat "$state/nginx.pid" 2>/dev/null) || die "no site runs in $state (no pid file)"
  is_master_of "$pid" "$state" || die "no site runs in $state (the pid file is stale)"
  kill -USR1 "$pid"
  ;;
install-logrotate)
  [ $positional = 2 ] || usage
  state=${arg2%"${arg2##*[!/]}"}
  [ ! -L "$state" ] || die "the state folder $state is a symlink; refused (name the folder itself)"
  state=$(state_of "$state") || die "no state folder $arg2 (start the site first)"
  install_logrotate "$state"
  ;;
*) usage ;;
esac
