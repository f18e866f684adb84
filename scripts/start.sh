#!/usr/bin/env bash
# Builds the host program and starts the built-in default machine in the terminal.
# The machine lives in machines/default; it is made on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target deskward_cli
machine=machines/default
if [ ! -d "$machine" ]; then
  build/bin/deskward init "$machine"
fi
exec build/bin/deskward start "$machine" "$@"
