#!/bin/sh
# Builds both Windows programs (cross, with mingw-w64), the zip of the 32-bit
# one, and runs their tests:
#   tests/windows/test.sh [run_tests.py options]
set -eu
cd "$(dirname "$0")/../.."
for preset in win32 win64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j2
done
cpack --preset win32-zip
exec tests/windows/run_tests.py "$@"
