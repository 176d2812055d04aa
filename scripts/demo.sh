#!/usr/bin/env bash
# The program's main job, end to end on this machine: build; publish a demo game with
# norr-publish (our stand-in installer padded to 256 MiB); serve it with the publisher's nginx
# site from two loopback mirrors (the configuration on the program's built-in host
# 127.0.0.1:18080, which also records the statistics requests, the second mirror throttled);
# run the stamped copy under Wine; wait for the installer to run; print a summary.
#
# On the user's display (DISPLAY set) the user presses 开始下载 and answers the prompts; with
# no display, or NORR_DEMO_HEADLESS=1, the demo runs on a private Xvfb and presses Start and
# answers the prompts itself with synthesised clicks. Screenshots go to build/demo/screens.
# Exit code 0 only when the whole journey succeeded.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
source "$(dirname "$0")/session.sh"

[ -n "${NORR_SKIP_BUILD:-}" ] || "$NORR_ROOT/scripts/build.sh"

TEST_ARCH=$(test_arch)
export NORR_TEST_ARCH=$TEST_ARCH
HEADLESS=()
if [ -z "${DISPLAY:-}" ] || [ -n "${NORR_DEMO_HEADLESS:-}" ]; then
  export NORR_PRIVATE_DISPLAY=1
  HEADLESS=(--headless)
fi
start_session "$TEST_ARCH"
trap stop_session EXIT

python3 "$NORR_ROOT/scripts/journey.py" demo "${HEADLESS[@]}" \
  ${NORR_DEMO_SIZE:+--size "$NORR_DEMO_SIZE"}
