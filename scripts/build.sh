#!/usr/bin/env bash
# Installs what is missing, then builds: host tools and native parts (build/host, and the same
# with AddressSanitizer and UBSan in build/host-asan unless NORR_NO_ASAN is set), the 32-bit
# product (build/win32) and, where this machine cannot run 32-bit programs, the 64-bit test
# build of the same sources (build/win64). Deliverables land in build/dist.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The packages first; the target libraries come with the builds below.
[ -n "${NORR_SKIP_DEPS:-}" ] || NORR_DEPS_ARCHS= NORR_NO_WINE_PREFIX=1 "$NORR_ROOT/scripts/deps.sh"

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

# A Windows target's libraries, then its build.
target_deps() {  # arch
  [ -n "${NORR_SKIP_DEPS:-}" ] || NORR_DEPS_ARCHS=$1 NORR_NO_WINE_PREFIX=1 "$NORR_ROOT/scripts/deps.sh"
}

native_builds() {
  configure_and_build host
  # -O1 and line tables only: the sanitizers' reports keep their lines, the build takes less.
  [ -n "${NORR_NO_ASAN:-}" ] || configure_and_build host-asan -DNORR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DNORR_DIST_DIR="$NORR_BUILD/host-asan/dist"
}

i686_builds() {
  target_deps i686
  if [ "$TEST_ARCH" = i686 ]; then
    configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-i686.cmake" -DNORR_BUILD_TESTS=ON
  elif [ -z "${NORR_NO_WIN32:-}" ]; then
    # NORR_NO_WIN32=1 skips the product build while working on tests that run the 64-bit one.
    configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-i686.cmake" -DNORR_BUILD_TESTS=OFF
  fi
}

x86_64_builds() {
  target_deps x86_64
  [ "$TEST_ARCH" = i686 ] ||
    configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-x86_64.cmake" -DNORR_BUILD_TESTS=ON
}

wine_prefix() {
  [ -n "${NORR_SKIP_DEPS:-}" ] || timed "Wine prefix" "$NORR_ROOT/scripts/wine-prefix.sh"
}

# The native builds, each Windows target's libraries and build, and the Wine prefix go side by
# side: each has steps that keep one core busy only (configure checks, archiving, linking, Wine's
# first start), which the others fill. Each one's output goes to build/logs/<name>.log.
mkdir -p "$NORR_BUILD/logs"
START=$SECONDS
names=(native i686 x86_64 wine-prefix)
pids=()
for name in "${names[@]}"; do
  case $name in
    native) native_builds ;;
    i686) i686_builds ;;
    x86_64) x86_64_builds ;;
    wine-prefix) wine_prefix ;;
  esac >"$NORR_BUILD/logs/$name.log" 2>&1 &
  pids+=($!)
done
log "building side by side: ${names[*]} (output in $NORR_BUILD/logs)"
failed=()
for i in "${!names[@]}"; do
  if wait "${pids[$i]}"; then
    log "${names[$i]}: done"
  else
    failed+=("${names[$i]}")
  fi
  # The native trees and the 32-bit product (which native tests stamp and publish) are what the
  # native tests need: NORR_NATIVE_READY_FILE tells a waiting test run that they are built.
  if [ "${names[$i]}" = i686 ] && [ ${#failed[@]} -eq 0 ] && [ -n "${NORR_NATIVE_READY_FILE:-}" ]; then
    touch "$NORR_NATIVE_READY_FILE"
  fi
done
[ -z "${NORR_PHASES_FILE:-}" ] ||
  printf '%s\t%s\n' "dependencies and builds, side by side" $((SECONDS - START)) >>"$NORR_PHASES_FILE"
for name in "${failed[@]}"; do
  log "$name failed; the end of $NORR_BUILD/logs/$name.log:"
  tail -60 "$NORR_BUILD/logs/$name.log" >&2
done
[ ${#failed[@]} -eq 0 ] || die "build failed: ${failed[*]}"
log "deliverables in $NORR_BUILD/dist:"
ls -1 "$NORR_BUILD/dist" >&2
