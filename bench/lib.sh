# What the benchmark scripts share. Sourced, not run.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

# The folder a benchmark works in: BENCH_DIR, else build/NAME. Started as root, the site's
# workers read the served files as an account of their own, which cannot enter a checkout in a
# private home folder (/root): the folder is then under /tmp, one per checkout.
bench_dir() {  # name
  if [ -n "${BENCH_DIR:-}" ]; then echo "$BENCH_DIR"; return; fi
  if [ "$(id -u)" = 0 ] && ! runuser -u nobody -- test -x "$NORR_BUILD" 2>/dev/null; then
    echo "${TMPDIR:-/tmp}/norr-$1-$(printf '%s' "$NORR_ROOT" | sha1sum | cut -c1-12)"
    return
  fi
  echo "$NORR_BUILD/$1"
}

require_tools() {  # tool...
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "missing: $tool (scripts/deps.sh installs it)"
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# A Release build folder of its own for a benchmark, configured once.
configure_release() {  # dir [cmake args...]
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] ||
    cmake -S "$NORR_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
