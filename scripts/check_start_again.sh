#!/usr/bin/env bash
# Checks that a second scripts/start.sh starts at once: configuring the release
# build again and building it does nothing, and start.sh on a made machine
# prints the start's report and nothing above it.  Run after the release build
# (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check_start_again: $*" >&2
  exit 1
}
no_work() {
  grep -v -x -e 'ninja: no work to do\.' -e '\[0/[0-9]*\] Re-checking globbed directories\.\.\.' || true
}

cmake --build --preset release >/dev/null
cmake --preset release >/dev/null
work=$(cmake --build --preset release 2>&1 | no_work)
[ -z "$work" ] || fail "configuring again made the build do work:"$'\n'"$work"

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
unset DISPLAY
export DESKWARD_MACHINE=$temp/machine
printf '~' | scripts/start.sh --keys-file - >/dev/null || fail "the first start.sh failed"
again=$(printf '~' | scripts/start.sh --keys-file - 2>&1) || fail "the second start.sh failed:"$'\n'"$again"
direct=$(printf '~' | build/bin/deskward start "$DESKWARD_MACHINE" --keys-file - 2>&1) || true
[ "$again" = "$direct" ] || fail "the second start.sh printed more than the report:"$'\n'"$again"
echo "check_start_again: a second start.sh prints the report alone"
