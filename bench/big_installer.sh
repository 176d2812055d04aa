#!/usr/bin/env bash
# An installer of many GiB through the real window: last byte to the install prompt against one
# read of the file (md5sum, sha256sum), and the window's worst answer time throughout.
#
# usage: bench/big_installer.sh [--size-gib N]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../scripts/wine-env.sh"
source "$(dirname "$0")/../scripts/session.sh"

arch=$(test_arch)
build=$(win_build_dir "$arch")
[ -f "$build/tests/journey/journey_driver.exe" ] && [ -f "$NORR_BUILD/dist/norr-publish" ] ||
  "$NORR_ROOT/scripts/build.sh"
NORR_PRIVATE_DISPLAY=1 start_session "$arch"
trap stop_session EXIT
NORR_TEST_ARCH=$arch python3 "$NORR_ROOT/bench/big_installer_bench.py" "$@"
