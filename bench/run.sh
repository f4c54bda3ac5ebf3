#!/bin/sh
# Measures Tavrel's fetch against curl's, and its time to a window against a
# bare Qt window's: installs what is missing (bench/packages.txt), builds the
# bench preset, and runs bench/bench.py. Everything runs on 127.0.0.1 in a
# network namespace with only the loopback interface, and in a process
# namespace of its own: when the run ends, by any way, whatever it started
# ends with it.
#   bench/run.sh [--rounds N] [--parts direct,proxy,ntlm,settings,startup]
#                [--servers http,https,h2]
#                [--bodies "16 KiB,1 MiB,64 MiB,1 GiB"]
# The figures are printed and written to build/bench/bench-results.md.
set -eu
cd "$(dirname "$0")/.."
. tools/setup.sh
tavrel_install_packages bench/packages.txt

cmake --preset bench
cmake --build --preset bench -j2 --target \
  tavrel_bench_fetch tavrel_bench_program_shown tavrel_bench_bare_shown

ip=$(command -v ip || echo /usr/sbin/ip)
# Root gets the namespaces alone, so programs that change user (squid) still
# can; anyone else needs a user namespace to make them.
user_namespace=--map-root-user
[ "$(id -u)" -ne 0 ] || user_namespace=

bench_pid=
stop_bench() {
  # The namespace's first process is killed with unshare, and every process
  # in the namespace with it.
  [ -z "$bench_pid" ] || kill "$bench_pid" 2>/dev/null || true
}
trap 'stop_bench; exit 130' INT TERM HUP
trap stop_bench EXIT

# shellcheck disable=SC2086 # empty or one option
unshare $user_namespace --net --pid --fork --kill-child \
  sh -c '"$0" link set lo up && exec python3 bench/bench.py --build build/bench "$@"' \
  "$ip" "$@" &
bench_pid=$!
status=0
wait "$bench_pid" || status=$?
bench_pid=
exit "$status"
