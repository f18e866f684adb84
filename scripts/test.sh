#!/usr/bin/env bash
# Checks the layout of the C++ files, builds the project and runs every test:
# the normal build (the fault sweeps in full, and the checks of start.sh and of
# the Debian package), then the build with AddressSanitizer and
# UndefinedBehaviorSanitizer (a sample of the sweeps), then a short run of each
# fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_format.sh   # every C++ file laid out as .clang-format says
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" -LE reliability
# The fault sweeps in full: every change, allocation and pair of power cuts of every start kind.
DESKWARD_FULL_FAULTS=1 ctest --preset release -j "$jobs" -L reliability
scripts/check_start_again.sh   # a second start.sh starts at once
scripts/check_package.sh       # the Debian package, unpacked and tried on its own
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j "$jobs"
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-10}"
fi
