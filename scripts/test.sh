#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native tests and the
# Windows tests under Wine (GUI tests on a private Xvfb display). Exits non-zero on any failure.
# While working on one part: NORR_TESTS=<ctest regex> runs only the matching tests,
# NORR_SKIP_BUILD=1 runs what is built; NORR_DESKTOPS=N runs N GUI tests side by side.
# Ends with the time each phase took; every suite's whole output stays in build/test-logs.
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

TEST_ARCH=$(test_arch)
WIN_BUILD=$(win_build_dir "$TEST_ARCH")
# GUI tests mostly wait on windows and servers: one desktop more than there are cores.
DESKTOPS=${NORR_DESKTOPS:-$(($(jobs) + 1))}

# The native suites and the build run in the background (start_native_suites, run_build); a run
# that ends early ends them.
BACKGROUND_PID=
BUILD_PID=
kill_tree() {  # pid: the process and everything it started
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
trap '[ -z "$BUILD_PID" ] || kill_tree "$BUILD_PID"; [ -z "$BACKGROUND_PID" ] || kill_tree "$BACKGROUND_PID"; stop_desktops; stop_session; print_phases' EXIT

status=0
passed=0
skipped=0
failed=0
# Every suite's whole output, passing tests' too, for a look at one that passed slowly.
LOG_DIR=$NORR_BUILD/test-logs
rm -rf "$LOG_DIR" && mkdir -p "$LOG_DIR"

# Adds a finished suite's counts (its ctest output in OUT) to the run's. ctest counts a test
# that could not run here among those that did not fail: it is counted apart.
tally() {  # out
  local line
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$1" | tail -n1 || true)
  if [ -z "$line" ]; then
    grep -q 'No tests were found' "$1" || { status=1; failed=$((failed + 1)); }
    return 0
  fi
  local f t s
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
  s=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1" || true)
  passed=$((passed + t - f - s))
  skipped=$((skipped + s))
  failed=$((failed + f))
  [ "$f" = 0 ] || status=1
}

ctest_suite() {  # name dir [ctest args...]  (ctest's output on stdout)
  local name=$1 dir=$2; shift 2
  [ -z "${NORR_TESTS:-}" ] || set -- "$@" -R "$NORR_TESTS"
  ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 || true
  cp "$dir/Testing/Temporary/LastTest.log" "$LOG_DIR/$name.log" 2>/dev/null || true
}

run_ctest() {  # what name dir [ctest args...]
  local what=$1 name=$2; shift 2
  log "$what"
  ctest_suite "$name" "$@" | tee "$LOG_DIR/$name.out"
  tally "$LOG_DIR/$name.out"
}

# The native suites wait mostly on loopback servers and trickled transfers, as the Windows ones
# do: they run beside them, one after the other, and their output is shown when they are done.
start_native_suites() {
  log "native tests, then with AddressSanitizer and UBSan: beside the build's rest and the Windows tests"
  {
    timed "tests: native (beside the build and Wine)" ctest_suite native "$NORR_BUILD/host" -j "$(jobs)" \
      >"$LOG_DIR/native.out"
    [ -n "${NORR_NO_ASAN:-}" ] ||
      timed "tests: native, AddressSanitizer and UBSan (beside the build and Wine)" \
        ctest_suite asan "$NORR_BUILD/host-asan" -j "$(jobs)" >"$LOG_DIR/asan.out"
  } &
  BACKGROUND_PID=$!
}

finish_native_suites() {
  wait "$BACKGROUND_PID" || true
  BACKGROUND_PID=
  local name
  for name in native asan; do
    [ -f "$LOG_DIR/$name.out" ] || continue
    log "$name tests (ran beside the build's rest and the Windows tests)"
    cat "$LOG_DIR/$name.out"
    tally "$LOG_DIR/$name.out"
  done
}

# The build in the background. The native suites start as soon as what they need is built
# (scripts/build.sh says so through NORR_NATIVE_READY_FILE), while the Windows trees still build:
# on few cores they wait on loopback servers far more than they compute.
run_build() {
  if [ -n "${NORR_SKIP_BUILD:-}" ]; then
    start_native_suites
    return 0
  fi
  local ready
  ready=$(mktemp -u)
  NORR_NATIVE_READY_FILE=$ready "$NORR_ROOT/scripts/build.sh" &
  BUILD_PID=$!
  while kill -0 "$BUILD_PID" 2>/dev/null && [ ! -e "$ready" ]; do sleep 1; done
  [ ! -e "$ready" ] || start_native_suites
  local rc=0
  wait "$BUILD_PID" || rc=$?
  BUILD_PID=
  rm -f "$ready"
  [ "$rc" = 0 ] || exit "$rc"
  [ -n "$BACKGROUND_PID" ] || start_native_suites
}

run_build
# No product file includes a header of a folder above its own (scripts/layers.txt).
log "layer check"
if ! timed "layer check" python3 "$NORR_ROOT/scripts/check_layers.py"; then
  status=1
  failed=$((failed + 1))
fi
timed "desktops: prefix copies" copy_desktop_prefixes "$DESKTOPS" "$TEST_ARCH"
NORR_PRIVATE_DISPLAY=1 start_session "$TEST_ARCH"
timed "desktops: displays and Wine servers" start_desktops "$DESKTOPS" "$TEST_ARCH"
timed "tests: Wine" run_ctest "Windows tests under Wine ($TEST_ARCH)" wine "$WIN_BUILD" -j "$(jobs)" -LE gui
# Windows that take the focus or the mouse must not meet: each GUI test has a desktop of its own.
timed "tests: Wine GUI ($DESKTOPS desktops)" \
  run_ctest "Windows GUI tests under Wine ($TEST_ARCH)" wine-gui "$WIN_BUILD" -L gui -j "$DESKTOPS" \
    --resource-spec-file "$NORR_DESKTOPS_DIR/resources.json"
timed "tests: waiting for the native suites" finish_native_suites

echo "tests: $passed passed, $skipped skipped, $failed failed"
exit $status
