#!/bin/sh
# Installs what is missing, builds everything and runs every test. Stops at
# the first step that fails, with its exit code.
set -eu
cd "$(dirname "$0")"
. tools/setup.sh
tavrel_install_packages

# How many tests run at once: TAVREL_TEST_JOBS, or one a core.
jobs=${TAVREL_TEST_JOBS:-$(nproc)}

step() {
  echo "== $*"
  "$@"
}

# One line a step. Add new ones above the last: the run ends with ctest's
# summary.
step cmake --preset linux
step cmake --build --preset linux
# Both packages; then, still with the network, a brand-new Debian of this
# release and what the Debian package pulls in, for its clean-install test
# (kept for later runs).
step tools/packages.sh
step tests/packages/prepare-clean-debian.sh
step tests/windows/test.sh
step tests/fuzz/run.sh 120
# Every test again, built with the address and undefined-behaviour
# sanitizers (leaks included).
step cmake --preset linux-sanitize
step cmake --build --preset linux-sanitize
step tools/loopback-only.sh ctest --preset linux-sanitize --parallel "$jobs"
# The end-to-end tests under valgrind's memcheck.
step tools/loopback-only.sh ctest --preset linux-memcheck --parallel "$jobs"
step tools/loopback-only.sh ctest --preset linux --parallel "$jobs"
