#!/usr/bin/env bash
# Checks the layout of the C++ files, builds the project and runs every test:
# the normal build (the fault sweeps in full, and the checks of start.sh and of
# the Debian package), then the build with AddressSanitizer and
# UndefinedBehaviorSanitizer (a sample of the sweeps), then a short run of each
# fuzz target.
#
# Each step writes what it prints into a log of its own under build/test-logs/
# and shows one line; the log is shown only when the step fails.  The last line
# says how many tests passed and failed in all (the tests that ctest ran), and
# the exit status is non-zero when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log

passed=0
failed=0
failed_steps=()
step_number=0

# The ctest summary of a log ("97% tests passed, 3 tests failed out of 120")
# added to the totals; a ctest that ended without one counts as one failure.
count_tests() {
  local summary
  summary=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(echo "$summary" | awk '{print $1}')
  total=$(echo "$summary" | awk '{print $NF}')
  failed=$((failed + bad))
  passed=$((passed + total - bad))
}

# step [--tests] NAME COMMAND...: runs COMMAND with its output in a log.
step() {
  local tests=0
  if [ "$1" = "--tests" ]; then
    tests=1
    shift
  fi
  local name=$1
  shift
  step_number=$((step_number + 1))
  local log
  log=$(printf '%s/%02d-%s.log' "$logs" "$step_number" "$name")
  local start=$SECONDS
  "$@" >"$log" 2>&1
  local status=$?
  [ "$tests" = 1 ] && count_tests "$log"
  if [ "$status" -eq 0 ]; then
    printf '%-22s ok (%ds)\n' "$name" $((SECONDS - start))
    return 0
  fi
  printf '%-22s FAILED (exit %d, %ds); its log, %s:\n' "$name" "$status" $((SECONDS - start)) "$log"
  sed 's/^/    /' "$log"
  failed_steps+=("$name")
  return "$status"
}

# The steps that later ones need: without them there is nothing to test.
finish() {
  if [ ${#failed_steps[@]} -gt 0 ]; then
    echo "failed steps: ${failed_steps[*]}"
  fi
  echo "$passed passed, $failed failed"
  [ ${#failed_steps[@]} -eq 0 ] && [ "$failed" -eq 0 ]
  exit $?
}

step setup scripts/setup.sh || finish
step format scripts/check_format.sh || finish  # every C++ file laid out as .clang-format says
step configure cmake --preset release || finish
step build cmake --build --preset release -j "$jobs" || finish
step --tests tests ctest --preset release -j "$jobs" -LE reliability --output-on-failure
# The fault sweeps in full: every change, allocation and pair of power cuts of every start kind.
step --tests fault-sweeps env DESKWARD_FULL_FAULTS=1 \
  ctest --preset release -j "$jobs" -L reliability --output-on-failure
step start-again scripts/check_start_again.sh   # a second start.sh starts at once
step package scripts/check_package.sh           # the Debian package, unpacked and tried on its own
if step sanitize-configure cmake --preset sanitize &&
   step sanitize-build cmake --build --preset sanitize -j "$jobs"; then
  step --tests sanitize-tests env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset sanitize -j "$jobs" --output-on-failure
fi
if [ -x scripts/fuzz.sh ]; then
  step fuzz scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-10}"
fi
finish
