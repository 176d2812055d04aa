# The BitTorrent side of the engine: libtorrent-rasterbar from Debian's source package, built
# static for both Windows targets into build/deps/<arch>/prefix, against Debian's Boost headers
# (header-only parts: Asio, System), with the OpenSSL of 65-openssl.sh: https web seeds (their
# certificates checked against the Windows root store), protocol encryption, hashing.
# Sourced by scripts/deps.sh as root; fetch_source, cmake_target_build and build_once are its.
apt_install libboost-dev libtorrent-rasterbar-dev  # headers for the cross builds; the native library

# Boost's headers by themselves: the host's /usr/include must not reach the cross compiler.
boost_headers() {
  local dir=$NORR_DEPS/boost/include
  [ -e "$dir/boost" ] || { mkdir -p "$dir" && ln -sfn /usr/include/boost "$dir/boost"; }
  echo "$dir"
}

# The unity build's rules go beside the built libraries, so the cache key (which names paths
# under build/deps only as DEPS) is the same for every clone; their content is part of the key.
unity_rules() {
  local rules=$NORR_DEPS/libtorrent-unity.cmake
  # Whole at every moment: a build for the other target may be reading it.
  cp "$NORR_ROOT/scripts/deps.d/libtorrent-unity.cmake" "$rules.$$" && mv "$rules.$$" "$rules"
  printf '%s\n' -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    "-DCMAKE_PROJECT_INCLUDE=$rules" "-DNORR_UNITY_RULES=$(sha256sum "$rules" | cut -c1-16)"
}

# i686 MinGW has two max_align_t (GCC's of 16 bytes, MinGW's of 8) and which one a file gets
# depends on its include order: libtorrent's peer connections then differ in layout between its
# own files. Including <stddef.h> first everywhere settles it; the engine does the same.
# The program unpacks the engine at every start, so the library is built for size: optimised
# for it, unused functions left out at link time, and no logging, streaming deadlines or
# mutable torrents (the engine uses none of them).
build_libtorrent() {
  local src; src=$(fetch_source libtorrent-rasterbar)
  local unity; mapfile -t unity < <(unity_rules)
  local flags="-ffunction-sections -fdata-sections" first=()
  [ "$1" = i686 ] && first=(-DNORR_FIRST_INCLUDE=stddef.h)  # ahead of the precompiled headers
  local ssl=$NORR_DEPS/$1/prefix  # CMake's OpenSSL search names MinGW's libraries *_EAY
  cmake_target_build "$1" libtorrent "$src" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_CXX_FLAGS_RELEASE=-Os -DNDEBUG" -DBUILD_SHARED_LIBS=OFF -Dstatic_runtime=ON \
    -Dencryption=ON -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_INCLUDE_DIR="$ssl/include" \
    -DSSL_EAY="$ssl/lib/libssl.a" -DLIB_EAY="$ssl/lib/libcrypto.a" \
    -Ddeprecated-functions=OFF -Dpython-bindings=OFF -Dbuild_tests=OFF \
    -Dbuild_examples=OFF -Dbuild_tools=OFF -Di2p=OFF -Dlogging=OFF -Dstreaming=OFF \
    -Dmutable-torrents=OFF -DCMAKE_CXX_STANDARD=17 \
    -DBoost_INCLUDE_DIR="$(boost_headers)" -DBoost_NO_SYSTEM_PATHS=ON "${unity[@]}" "${first[@]}"
  # The precompiled header is a few hundred megabytes, of no use once the library is installed.
  find "$NORR_DEPS/$1/build-libtorrent" -name '*.gch' -delete 2>/dev/null || true
}

# The 64-bit library only where the 64-bit build is made (machines that cannot run 32-bit
# programs, or NORR_TEST_ARCH=x86_64): it is the longest step of a fresh set-up.
build_once i686 libtorrent build_libtorrent i686
[ "$TEST_ARCH" = i686 ] || build_once x86_64 libtorrent build_libtorrent x86_64
