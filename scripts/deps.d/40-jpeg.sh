# JPEG decoder for the UI toolkit: libjpeg-turbo from Debian's source package, built static
# for both Windows targets into build/deps/<arch>/prefix. Sourced by scripts/deps.sh as root.
(
set -eu
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deps="$repo/build/deps"

need_build=0
for arch in i686 x86_64; do
  [ -f "$deps/$arch/prefix/.jpeg-done" ] || need_build=1
done
[ "$need_build" = 1 ] || exit 0

for tool in dpkg-source cmake ninja; do
  command -v "$tool" >/dev/null || { apt-get update -qq; apt-get install -y -qq dpkg-dev cmake ninja-build; break; }
done

# apt-get source needs deb-src entries; derive them from the configured binary sources.
if ! apt-get source --print-uris -qq libjpeg-turbo >/dev/null 2>&1; then
  src_list=/etc/apt/sources.list.d/norr-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:/{s/^Types:.*/Types: deb-src/};p' /etc/apt/sources.list.d/debian.sources > "$src_list"
  fi
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/norr-deb-src.list || true
  fi
  apt-get update -qq
fi

src_root="$deps/src"
mkdir -p "$src_root"
src_dir="$(ls -d "$src_root"/libjpeg-turbo-*/ 2>/dev/null | head -n1 || true)"
if [ -z "$src_dir" ]; then
  (cd "$src_root" && apt-get source -qq libjpeg-turbo)
  src_dir="$(ls -d "$src_root"/libjpeg-turbo-*/ | head -n1)"
fi

for arch in i686 x86_64; do
  prefix="$deps/$arch/prefix"
  [ -f "$prefix/.jpeg-done" ] && continue
  bdir="$deps/build-jpeg-$arch"
  rm -rf "$bdir"
  cmake -S "$src_dir" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_JAVA=OFF -DREQUIRE_SIMD=OFF -Wno-dev >/dev/null
  ninja -C "$bdir" -j2 jpeg-static >/dev/null
  install -d "$prefix/lib" "$prefix/include"
  install -m 644 "$bdir/libjpeg.a" "$prefix/lib/libjpeg.a"
  install -m 644 "$bdir/jconfig.h" "$src_dir/jpeglib.h" "$src_dir/jmorecfg.h" "$src_dir/jerror.h" \
    "$prefix/include/"
  rm -rf "$bdir"
  touch "$prefix/.jpeg-done"
done
)
