# Shared helpers for the project's scripts. Sourced, not run.
NORR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NORR_BUILD=$NORR_ROOT/build
NORR_DEPS=$NORR_BUILD/deps

log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
die() { log "error: $*"; exit 1; }

# Installs the Debian packages of the list that are not installed yet. With
# NORR_APT_RECOMMENDS=1 their recommended packages come too.
apt_install() {
  local recommends=--no-install-recommends
  [ -z "${NORR_APT_RECOMMENDS:-}" ] || recommends=
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  if [ -z "${NORR_APT_UPDATED:-}" ]; then
    apt-get update -q >/dev/null
    NORR_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $recommends "${missing[@]}" >/dev/null
}

# True when this kernel runs 32-bit x86 programs (some machines switch that off).
can_run_32bit() {
  local dir
  dir=$(mktemp -d)
  printf '.globl _start\n_start:\n movl $1,%%eax\n movl $0,%%ebx\n int $0x80\n' > "$dir/t.s"
  local ok=1
  if as --32 "$dir/t.s" -o "$dir/t.o" 2>/dev/null && ld -m elf_i386 "$dir/t.o" -o "$dir/t" 2>/dev/null \
     && "$dir/t" 2>/dev/null; then
    ok=0
  fi
  rm -rf "$dir"
  return $ok
}

# The architecture whose Windows build the tests run: i686 where 32-bit Wine can run, else x86_64.
test_arch() {
  if [ -n "${NORR_TEST_ARCH:-}" ]; then echo "$NORR_TEST_ARCH"; return; fi
  if can_run_32bit; then echo i686; else echo x86_64; fi
}

# The build folder of the Windows build for ARCH (i686 or x86_64).
win_build_dir() { if [ "$1" = i686 ]; then echo "$NORR_BUILD/win32"; else echo "$NORR_BUILD/win64"; fi; }

jobs() { echo "${NORR_JOBS:-$(nproc)}"; }

# Runs a command and notes how long it took in NORR_PHASES_FILE (scripts/test.sh prints the
# table at the end); its exit status is the command's.
timed() {  # name command...
  local name=$1; shift
  local start=$SECONDS rc=0
  "$@" || rc=$?
  [ -z "${NORR_PHASES_FILE:-}" ] || printf '%s\t%s\n' "$name" $((SECONDS - start)) >>"$NORR_PHASES_FILE"
  return $rc
}
