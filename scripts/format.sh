#!/usr/bin/env bash
# Lays out every C++ file of the repository as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --style=file -i
