#!/usr/bin/env bash
# Builds the host program and starts the built-in default machine: in a window
# when DISPLAY is set, otherwise in the terminal.  The machine lives in
# machines/default; it is made on first use, and its owner password is shown
# then, once.  Arguments go to `deskward start` (--keys, --json, --terminal,
# --screenshot FILE.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target deskward_cli
machine=machines/default
if [ ! -d "$machine" ]; then
  mkdir -p machines
  build/bin/deskward init "$machine"
  if [ -t 0 ] && [ -t 1 ] && [ $# -eq 0 ]; then
    # The dialog takes the whole screen: give time to note the password first.
    read -r -p "Note the owner password above, then press Enter to start the machine. " _
  fi
fi
exec build/bin/deskward start "$machine" "$@"
