# TLS for the swarm side on Windows (https web seeds, protocol encryption): OpenSSL from Debian's
# source package, static, for both Windows targets into build/deps/<arch>/prefix. Only the two
# libraries, and only what TLS clients and libtorrent use: no engines, loadable modules, old
# ciphers, or configuration file read at start. Its folder of defaults is the usual one (not a
# path of the build machine); the engine's TLS takes its roots from the system's store anyway.
# Sourced by scripts/deps.sh as root; fetch_source, build_once and the cache helpers are its.

# The program unpacks the engine at every start, so the libraries are built for size, and their
# unused functions are left out when the engine is linked. No clean-up registered for the
# process's exit: MinGW's _onexit is the process's, and it would call into the engine library
# after the program unloaded it.
NORR_OPENSSL_OPTIONS=(no-shared no-module no-dso no-engine no-legacy no-tests no-autoload-config
  no-comp no-srp no-idea no-seed no-camellia no-aria no-bf no-cast no-md4 no-mdc2 no-rc2 no-rc4
  no-rc5 no-whirlpool no-sm2 no-sm3 no-sm4 no-gost no-cms no-ts no-ct no-rfc3779 no-srtp no-sctp
  no-ssl3 no-dtls no-ssl-trace no-unit-test no-uplink no-ocsp no-dsa no-ec2m no-siphash no-scrypt
  no-des no-cmac no-siv no-ocb no-rmd160 no-blake2 no-multiblock no-filenames no-ui-console
  no-atexit no-cmp no-psk no-async
  -Os -ffunction-sections -fdata-sections "--openssldir=/Program Files/Common Files/SSL")

# Debian's "pic" patch makes the 32-bit assembly fit ELF only (GOT relocations, .hidden); the
# Windows builds take it back, once.
undo_elf_only_patch() {
  local patch=$1/debian/patches/pic.patch
  [ -f "$patch" ] || return 0
  if patch -d "$1" -R -p1 -s -f --dry-run < "$patch" >/dev/null 2>&1; then
    patch -d "$1" -R -p1 -s -f < "$patch" >/dev/null
  fi
}

build_openssl() {
  local arch=$1 src; src=$(fetch_source openssl)
  with_source_lock undo_elf_only_patch "$src"
  local prefix=$NORR_DEPS/$arch/prefix bdir=$NORR_DEPS/$arch/build-openssl
  restore_from_cache "$arch" openssl "$src" "${NORR_OPENSSL_OPTIONS[@]}" && return 0
  local target=mingw tool=$arch-w64-mingw32
  [ "$arch" = x86_64 ] && target=mingw64
  rm -rf "$bdir" && mkdir -p "$bdir"
  (cd "$bdir" && CC=$tool-gcc-posix AR=$tool-ar RANLIB=$tool-ranlib RC=$tool-windres \
    perl "$src/Configure" "$target" "${NORR_OPENSSL_OPTIONS[@]}" --prefix="$prefix" --libdir=lib) \
    >"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; die "configure openssl ($arch)"; }
  make -C "$bdir" -j "$(jobs)" build_libs >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; die "build openssl ($arch)"; }
  # Installed through a staging folder, which also gives the list of files for the cache.
  make -C "$bdir" DESTDIR="$bdir/stage" install_dev >>"$bdir.log" 2>&1 || die "install openssl ($arch)"
  local staged=$bdir/stage$prefix
  cp -a "$staged/." "$prefix/"
  (cd "$staged" && find . ! -type d) | sed "s|^\.|$prefix|" > "$bdir/install_manifest.txt"
  save_to_cache "$arch" openssl "$src" "$bdir/install_manifest.txt" "${NORR_OPENSSL_OPTIONS[@]}"
}

# As libtorrent: the 64-bit one only where the 64-bit build is made.
build_once i686 openssl build_openssl i686
[ "$TEST_ARCH" = i686 ] || build_once x86_64 openssl build_openssl x86_64
