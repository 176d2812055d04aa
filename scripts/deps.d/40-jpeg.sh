# JPEG decoder for the UI toolkit: libjpeg-turbo from Debian's source package, built static
# for both Windows targets into build/deps/<arch>/prefix. Sourced by scripts/deps.sh as root.
(
set -eu
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deps="$repo/build/deps"

need_build=0
for arch in ${TARGET_ARCHS-i686 x86_64}; do
  [ -f "$deps/$arch/prefix/.jpeg-done" ] || need_build=1
done
[ "$need_build" = 1 ] || exit 0

# fetch_source (scripts/deps.sh) derives deb-src entries and unpacks the source once.
src_dir="$(fetch_source libjpeg-turbo)"

options=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
  -DWITH_JAVA=OFF -DREQUIRE_SIMD=OFF)
for arch in ${TARGET_ARCHS-i686 x86_64}; do
  prefix="$deps/$arch/prefix"
  [ -f "$prefix/.jpeg-done" ] && continue
  # Kept in the cache of built libraries like the others (scripts/deps.sh).
  if restore_from_cache "$arch" jpeg "$src_dir" "${options[@]}"; then
    touch "$prefix/.jpeg-done"
    continue
  fi
  bdir="$deps/build-jpeg-$arch"
  rm -rf "$bdir"
  cmake -S "$src_dir" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" -Wno-dev >/dev/null
  ninja -C "$bdir" -j2 jpeg-static >/dev/null
  install -d "$prefix/lib" "$prefix/include"
  install -m 644 "$bdir/libjpeg.a" "$prefix/lib/libjpeg.a"
  install -m 644 "$bdir/jconfig.h" "$src_dir/jpeglib.h" "$src_dir/jmorecfg.h" "$src_dir/jerror.h" \
    "$prefix/include/"
  printf '%s\n' "$prefix/lib/libjpeg.a" "$prefix"/include/{jconfig,jpeglib,jmorecfg,jerror}.h \
    >"$bdir/manifest.txt"
  save_to_cache "$arch" jpeg "$src_dir" "$bdir/manifest.txt" "${options[@]}"
  rm -rf "$bdir"
  touch "$prefix/.jpeg-done"
done
)
