#!/usr/bin/env bash
# The program as a user meets it, timed against peers measured in the same run: start-up to
# the start panel and to the download window (against a program that only opens a window),
# and the download through the window (against norr-get alone on the same link and mirrors);
# then the table of the start-up's steps (bench/startup.sh), in the same session.
#
# usage: bench/journey.sh [--size-mib N] [--runs N] [--rate LIMIT] [--slow-rate LIMIT]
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
NORR_TEST_ARCH=$arch python3 "$NORR_ROOT/bench/journey_bench.py" "$@"
NORR_SESSION_STARTED=1 "$NORR_ROOT/bench/startup.sh"
