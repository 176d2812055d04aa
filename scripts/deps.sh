#!/usr/bin/env bash
# Installs the packages and builds the target libraries the project needs. Idempotent: what is
# installed or built already is skipped, so a second run takes seconds.
# NORR_DEPS_ARCHS: the Windows targets whose libraries are built (default "i686 x86_64"; empty:
# packages only); runs for different targets may go side by side (scripts/build.sh does).
# NORR_NO_WINE_PREFIX=1 leaves the Wine prefix out.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
[ "$(id -u)" = 0 ] || die "run as root (installs Debian packages)"

TEST_ARCH=$(test_arch)
TARGET_ARCHS=${NORR_DEPS_ARCHS-i686 x86_64}
# Phase names say the target when a run builds for one only.
PHASE_SUFFIX=
case "$TARGET_ARCHS" in ""|*" "*) ;; *) PHASE_SUFFIX=" ($TARGET_ARCHS)" ;; esac

builds_for() { case " $TARGET_ARCHS " in *" $1 "*) return 0 ;; esac; return 1; }

# Sources are unpacked, and patched, by one run at a time.
with_source_lock() {
  mkdir -p "$NORR_DEPS/src"
  (flock 9; "$@") 9>"$NORR_DEPS/src/.lock"
}

install_packages() {
  local pkgs=(ca-certificates cmake ninja-build g++ python3 binutils dpkg-dev file
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    mingw-w64-tools libz-mingw-w64-dev googletest libgtest-dev libgmock-dev
    xvfb xauth xdotool imagemagick fonts-wqy-zenhei ccache)
  # Wine with what it recommends: X extensions (render, randr, composite), its fonts.
  local wine=(wine wine64)
  if [ "$TEST_ARCH" = i686 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; NORR_APT_UPDATED=; }
    wine+=(wine32:i386)
  fi
  apt_install "${pkgs[@]}"
  NORR_APT_RECOMMENDS=1 apt_install "${wine[@]}"
}

# deb-src entries derived from the machine's own apt sources, so nothing here names a mirror.
add_source_entries() {
  local out=/etc/apt/sources.list.d/norr-deb-src.sources
  local legacy=/etc/apt/sources.list.d/norr-deb-src.list
  { [ -s "$out" ] || [ -s "$legacy" ]; } && return 0
  rm -f "$out" "$legacy"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in *norr-deb-src*) continue ;; esac
    # Each stanza that has "deb" among its types, once more as "deb-src".
    awk 'BEGIN { RS = ""; ORS = "\n\n" } {
      n = split($0, lines, "\n"); text = ""; binary = 0
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^Types:/) {
          if (lines[i] ~ /[: \t]deb([ \t]|$)/) binary = 1
          lines[i] = "Types: deb-src"
        }
        text = text (i > 1 ? "\n" : "") lines[i]
      }
      if (binary) print text
    }' "$f" >> "$out"
  done
  [ -s "$out" ] || rm -f "$out"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$legacy"
    [ -s "$legacy" ] || rm -f "$legacy"
  fi
  { [ -s "$out" ] || [ -s "$legacy" ]; } || die "no apt sources to derive deb-src entries from"
  apt-get update -q >/dev/null
}

# Unpacks a Debian source package once under build/deps/src; prints its directory.
fetch_source() { with_source_lock fetch_source_unlocked "$@"; }

fetch_source_unlocked() {
  local pkg=$1
  mkdir -p "$NORR_DEPS/src"
  local dir
  dir=$(find "$NORR_DEPS/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    add_source_entries
    # Some archives serve binaries but not sources of their newest version: try each version
    # the source lists know, newest first.
    local ver ok=
    for ver in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV -u); do
      if (cd "$NORR_DEPS/src" && apt-get source -q "$pkg=$ver" >/dev/null 2>&1); then ok=1; break; fi
    done
    [ -n "$ok" ] || die "apt-get source $pkg failed"
    dir=$(find "$NORR_DEPS/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  fi
  echo "$dir"
}

cmake_target_build() {  # arch name srcdir [cmake args...]
  local arch=$1 name=$2 src=$3; shift 3
  local prefix=$NORR_DEPS/$arch/prefix
  local bdir=$NORR_DEPS/$arch/build-$name
  local triple=$arch-w64-mingw32
  restore_from_cache "$arch" "$name" "$src" "$@" && return 0
  cmake -S "$src" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$NORR_ROOT/cmake/toolchain-$arch.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triple/include" \
    "$@" >"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; die "configure $name ($arch)"; }
  cmake --build "$bdir" -j "$(jobs)" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; die "build $name ($arch)"; }
  cmake --install "$bdir" >>"$bdir.log" 2>&1 || die "install $name ($arch)"
  save_to_cache "$arch" "$name" "$src" "$bdir/install_manifest.txt" "$@"
}

# Built libraries are kept outside the clone too, keyed by what makes them: the source package
# and version, the compiler's version and the configure arguments. A later clone on the same
# machine unpacks them instead of building again.
NORR_DEPS_CACHE=${NORR_DEPS_CACHE:-/var/cache/norr-deps}

cache_key() {  # arch name src [cmake args...]
  local arch=$1 name=$2 src=$3; shift 3
  local compiler; compiler=$("$arch-w64-mingw32-g++-posix" -dumpfullversion 2>/dev/null || echo unknown)
  local args; args=$(printf '%s\n' "$@" | sed "s|$NORR_DEPS|DEPS|g" | sha256sum | cut -c1-16)
  echo "$arch-$name-$(basename "$src")-gcc$compiler-$args"
}

save_to_cache() {  # arch name src manifest [cmake args...]
  local arch=$1 name=$2 src=$3 manifest=$4; shift 4
  local prefix=$NORR_DEPS/$arch/prefix key
  key=$(cache_key "$arch" "$name" "$src" "$@")
  mkdir -p "$NORR_DEPS_CACHE" 2>/dev/null || return 0
  sed "s|^$prefix/||" "$manifest" | tar -C "$prefix" -cf "$NORR_DEPS_CACHE/$key.tar.part" -T - &&
    mv "$NORR_DEPS_CACHE/$key.tar.part" "$NORR_DEPS_CACHE/$key.tar" || rm -f "$NORR_DEPS_CACHE/$key.tar.part"
}

# True when the cache held the library: it is unpacked into the prefix.
restore_from_cache() {  # arch name src [cmake args...]
  local arch=$1 key; key=$(cache_key "$@")
  [ -f "$NORR_DEPS_CACHE/$key.tar" ] || return 1
  mkdir -p "$NORR_DEPS/$arch/prefix"
  tar -C "$NORR_DEPS/$arch/prefix" -xf "$NORR_DEPS_CACHE/$key.tar" && log "$2 for $arch from $NORR_DEPS_CACHE"
}

build_once() {  # arch name builder...
  local arch=$1 name=$2; shift 2
  local marker=$NORR_DEPS/$arch/.$name.done
  builds_for "$arch" || return 0
  [ -f "$marker" ] && return 0
  log "building $name for $arch"
  mkdir -p "$NORR_DEPS/$arch"
  "$@"
  touch "$marker"
}

build_png() {
  local src; src=$(fetch_source libpng1.6)
  cmake_target_build "$1" png "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
}

build_curl() {
  local src; src=$(fetch_source curl)
  cmake_target_build "$1" curl "$src" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON \
    -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_ALTSVC=ON
  # One name whatever the curl version calls its static archive.
  local lib=$NORR_DEPS/$1/prefix/lib
  [ -f "$lib/libcurl.a" ] || cp "$(ls "$lib"/libcurl*.a | head -n1)" "$lib/libcurl.a"
}

build_gtest() {
  cmake_target_build "$1" gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_libraries() {
  local arch
  for arch in $TARGET_ARCHS; do
    build_once "$arch" png build_png "$arch"
    build_once "$arch" curl build_curl "$arch"
  done
  # GoogleTest only for the Windows build whose tests are built and run.
  build_once "$TEST_ARCH" gtest build_gtest "$TEST_ARCH"
}

main() {
  timed "packages$PHASE_SUFFIX" install_packages
  [ -z "$TARGET_ARCHS" ] || timed "dependencies$PHASE_SUFFIX: png, curl, googletest" build_libraries
  local extra stage=dependencies$PHASE_SUFFIX
  [ -n "$TARGET_ARCHS" ] || stage=packages
  for extra in "$NORR_ROOT"/scripts/deps.d/*.sh; do
    [ -f "$extra" ] || continue
    # shellcheck source=/dev/null
    timed "$stage: $(basename "$extra" .sh)" source "$extra"
  done
  [ -n "${NORR_NO_WINE_PREFIX:-}" ] || timed "Wine prefix" "$NORR_ROOT/scripts/wine-prefix.sh"
}

main "$@"
