#!/bin/sh
# Builds both Windows programs (cross, with mingw-w64) and runs their tests:
#   tests/windows/test.sh [run_tests.py options]
set -eu
cd "$(dirname "$0")/../.."
for preset in win32 win64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j2
done
exec tests/windows/run_tests.py "$@"
