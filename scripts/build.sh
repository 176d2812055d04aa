#!/usr/bin/env bash
# Installs what is missing, then builds: host tools and native parts (build/host, and the same
# with AddressSanitizer and UBSan in build/host-asan unless NORR_NO_ASAN is set), the 32-bit
# product (build/win32) and, where this machine cannot run 32-bit programs, the 64-bit test
# build of the same sources (build/win64). Deliverables land in build/dist.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

[ -n "${NORR_SKIP_DEPS:-}" ] || "$NORR_ROOT/scripts/deps.sh"

BUILD_TYPE=${NORR_BUILD_TYPE:-Release}
TEST_ARCH=$(test_arch)

# Compiled objects are kept beside the built dependencies, for every checkout of the machine:
# a clean clone compiles only what changed. NORR_NO_CCACHE=1 compiles everything.
LAUNCHER=()
if [ -z "${NORR_NO_CCACHE:-}" ] && command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${NORR_DEPS_CACHE:-/var/cache/norr-deps}/ccache}
  mkdir -p "$CCACHE_DIR" 2>/dev/null || CCACHE_DIR=$NORR_BUILD/ccache
  export CCACHE_BASEDIR=$NORR_ROOT CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
  # The tests' precompiled header is cached as well. A miss costs one compile and no more (the
  # compiler's own list of headers, not a second pass of the preprocessor).
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
  export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure_and_build() {  # dir [cmake args...]
  local dir=$1; shift
  log "building $dir"
  cmake -S "$NORR_ROOT" -B "$NORR_BUILD/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
    "${LAUNCHER[@]}" "$@" \
    >"$NORR_BUILD/$dir.configure.log" 2>&1 || { tail -40 "$NORR_BUILD/$dir.configure.log"; die "configure $dir"; }
  timed "build $dir" cmake --build "$NORR_BUILD/$dir" -j "$(jobs)" || die "build $dir"
}

mkdir -p "$NORR_BUILD"
configure_and_build host
# -O1 and line tables only: the sanitizers' reports keep their lines, the build takes less.
[ -n "${NORR_NO_ASAN:-}" ] || configure_and_build host-asan -DNORR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DNORR_DIST_DIR="$NORR_BUILD/host-asan/dist"
if [ "$TEST_ARCH" = i686 ]; then
  configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-i686.cmake" -DNORR_BUILD_TESTS=ON
else
  # NORR_NO_WIN32=1 skips the product build while working on tests that run the 64-bit one.
  [ -n "${NORR_NO_WIN32:-}" ] ||
    configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-i686.cmake" -DNORR_BUILD_TESTS=OFF
  configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-x86_64.cmake" -DNORR_BUILD_TESTS=ON
fi
log "deliverables in $NORR_BUILD/dist:"
ls -1 "$NORR_BUILD/dist" >&2
