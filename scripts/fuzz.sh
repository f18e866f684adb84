#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: the "fuzz" preset) and runs each one on its seed
# corpus for a while.  New inputs the fuzzer finds go to build-fuzz/corpus/,
# never into the seed folders; a crash, leak or sanitizer report leaves its input
# in build-fuzz/artifacts/<target>/ and makes the script fail.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [TARGET ...]
#
# --seconds N  how long each target runs (default 10)
# --jobs J     how many targets run at once, one core each (default: all of them,
#              at most the number of cores)
# TARGET       profile, protection_list, startup_group, user_file, key_notation,
#              machine_ini (default: every fuzz/*.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
jobs=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: --seconds needs a whole number" >&2; exit 2 ;; esac
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [ -f "fuzz/$t.cpp" ] || { echo "fuzz.sh: no fuzz target $t (fuzz/$t.cpp)" >&2; exit 2; }
done
cores=$(nproc)
[ -n "$jobs" ] || jobs=$(( ${#targets[@]} < cores ? ${#targets[@]} : cores ))

cmake --preset fuzz >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-$cores}" --target "${build_targets[@]}"

# The targets' machine directories are small and rewritten at every input: a
# memory-backed folder spares the disk, when it keeps extended attributes.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  probe=$(mktemp /dev/shm/deskward-fuzz-probe.XXXXXX)
  if command -v setfattr >/dev/null && setfattr -n user.DOSATTRIB -v '"0x1"' "$probe" 2>/dev/null; then
    export TMPDIR=/dev/shm
  fi
  rm -f "$probe"
fi

out=build-fuzz/fuzz-logs
mkdir -p "$out"
run_one() {
  local t="$1" seconds="$2" out="$3"
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "build-fuzz/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t/" \
       "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$out/$t.log" 2>&1; then
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -1)
    local rate
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$t.log" | tail -1)
    echo "fuzz_$t: ${execs:-?} inputs in ${seconds}s (${rate:-?}/s), no finding"
  else
    echo "fuzz_$t: FINDING, see $out/$t.log and build-fuzz/artifacts/$t/" >&2
    tail -40 "$out/$t.log" >&2
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"
