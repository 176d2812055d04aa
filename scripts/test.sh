#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native tests and the
# Windows tests under Wine (GUI tests on a private Xvfb display). Exits non-zero on any failure.
# While working on one part: NORR_TESTS=<ctest regex> runs only the matching tests,
# NORR_SKIP_BUILD=1 runs what is built; NORR_DESKTOPS=N runs N GUI tests side by side.
# Ends with the time each phase took.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine-env.sh"
source "$(dirname "$0")/session.sh"
source "$(dirname "$0")/desktops.sh"

RUN_START=$SECONDS
export NORR_PHASES_FILE
NORR_PHASES_FILE=$(mktemp)
print_phases() {
  log "time per phase (s):"
  awk -F'\t' '{ printf "  %-52s %5d\n", $1, $2 }' "$NORR_PHASES_FILE" >&2
  printf '  %-52s %5d\n' "whole run" $((SECONDS - RUN_START)) >&2
  rm -f "$NORR_PHASES_FILE"
}

[ -n "${NORR_SKIP_BUILD:-}" ] || "$NORR_ROOT/scripts/build.sh"

TEST_ARCH=$(test_arch)
WIN_BUILD=$(win_build_dir "$TEST_ARCH")
# GUI tests mostly wait on windows and servers: one desktop more than there are cores.
DESKTOPS=${NORR_DESKTOPS:-$(($(jobs) + 1))}

timed "desktops: prefix copies" copy_desktop_prefixes "$DESKTOPS" "$TEST_ARCH"
NORR_PRIVATE_DISPLAY=1 start_session "$TEST_ARCH"
trap 'stop_desktops; stop_session; print_phases' EXIT
timed "desktops: displays and Wine servers" start_desktops "$DESKTOPS" "$TEST_ARCH"

status=0
passed=0
failed=0
run_ctest() {  # what dir [ctest args...]
  local what=$1 dir=$2; shift 2
  log "$what"
  local out
  out=$(mktemp)
  [ -z "${NORR_TESTS:-}" ] || set -- "$@" -R "$NORR_TESTS"
  ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$out" || true
  local line
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$out" | tail -n1 || true)
  if [ -z "$line" ]; then
    grep -q 'No tests were found' "$out" || { status=1; failed=$((failed + 1)); }
  else
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    passed=$((passed + t - f))
    failed=$((failed + f))
    [ "$f" = 0 ] || status=1
  fi
  rm -f "$out"
}

# No product file includes a header of a folder above its own (scripts/layers.txt).
log "layer check"
if ! timed "layer check" python3 "$NORR_ROOT/scripts/check_layers.py"; then
  status=1
  failed=$((failed + 1))
fi
timed "tests: native" run_ctest "native tests" "$NORR_BUILD/host" -j "$(jobs)"
[ -n "${NORR_NO_ASAN:-}" ] ||
  timed "tests: native, AddressSanitizer and UBSan" \
    run_ctest "native tests with AddressSanitizer and UBSan" "$NORR_BUILD/host-asan" -j "$(jobs)"
timed "tests: Wine" run_ctest "Windows tests under Wine ($TEST_ARCH)" "$WIN_BUILD" -j "$(jobs)" -LE gui
# Windows that take the focus or the mouse must not meet: each GUI test has a desktop of its own.
timed "tests: Wine GUI ($DESKTOPS desktops)" \
  run_ctest "Windows GUI tests under Wine ($TEST_ARCH)" "$WIN_BUILD" -L gui -j "$DESKTOPS" \
    --resource-spec-file "$NORR_DESKTOPS_DIR/resources.json"

echo "tests: $passed passed, $failed failed"
exit $status
