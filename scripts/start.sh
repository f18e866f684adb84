#!/usr/bin/env bash
# Builds the host program and starts the built-in default machine in this
# terminal (given arguments, `deskward start` decides: --window shows an X11
# window, --keys-file types the keys).  The machine lives in
# machines/default (DESKWARD_MACHINE names another); it is made on first use,
# and its owner password is shown then, once.  Arguments go to `deskward start`
# (--keys-file, --json, ...).
#
# The first run configures and builds, and shows the build.  Later runs start at
# once: the build is not configured again (the build itself does that when a
# CMakeLists.txt changes), and a build with nothing to do prints nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -f build/build.ninja ]; then
  cmake --preset release >/dev/null
fi
if [ ! -x build/bin/deskward ]; then
  cmake --build --preset release -j "$(nproc)" --target deskward_cli
else
  # What ninja says when it finds nothing to do is no news: only the lines of
  # a build that did something (or failed) are shown.
  cmake --build --preset release -j "$(nproc)" --target deskward_cli 2>&1 |
    { grep -v -x -e 'ninja: no work to do\.' -e '\[0/[0-9]*\] Re-checking globbed directories\.\.\.' || true; }
fi
machine=${DESKWARD_MACHINE:-machines/default}
if [ ! -d "$machine" ]; then
  mkdir -p "$(dirname "$machine")"
  build/bin/deskward init "$machine"
  if [ -t 0 ] && [ -t 1 ] && [ $# -eq 0 ]; then
    # The dialog takes the whole screen: give time to note the password first.
    read -r -p "Note the owner password above, then press Enter to start the machine. " _
  fi
fi
# Run by a person at a terminal with nothing else asked for, the dialog comes up
# right here, whatever display the session may also have.
if [ -t 0 ] && [ $# -eq 0 ]; then
  set -- --terminal
fi
exec build/bin/deskward start "$machine" "$@"
