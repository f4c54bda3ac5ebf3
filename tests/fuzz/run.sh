#!/bin/sh
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, the address
# and undefined-behaviour sanitizers) and runs each in turn on its seeds
# (seeds/<target>/), the given seconds split evenly between them. Fails on
# any crash, hang, leak or broken property; the input that caused it is
# kept as build/fuzz/<target>-crash-* (or -leak-*, -timeout-*), to run again
# with
#   build/fuzz/tests/fuzz/tavrel_<target>_fuzzer FILE
#   tests/fuzz/run.sh [SECONDS [TARGET...]]      default 120, every target
set -eu
cd "$(dirname "$0")/../.."
seconds=${1:-120}
[ $# -gt 0 ] && shift
targets=${*:-layout url response_head response_reading resolver_answer pac_answer shell_pattern host_exceptions kioslaverc}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

count=$(echo $targets | wc -w)
each=$(( seconds / count ))
[ "$each" -ge 1 ] || each=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in $targets; do
  # The seeds are copied: libFuzzer adds what it finds to its corpus folder.
  mkdir "$work/$target"
  cp tests/fuzz/seeds/"$target"/* "$work/$target"
  [ "$target" = layout ] && cp Main/Main.dfm tests/forms/SampleForm.dfm "$work/$target"
  # The reference matcher is quadratic: long inputs only slow it down.
  max_len=16384
  [ "$target" = shell_pattern ] && max_len=2048
  echo "== $target, $each s"
  target_status=0
  build/fuzz/tests/fuzz/tavrel_"$target"_fuzzer "$work/$target" \
    -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -artifact_prefix=build/fuzz/"$target"- -print_final_stats=1 >"$work/$target.log" 2>&1 ||
    target_status=$?
  # Its progress lines are many: the report and the summary are what matter.
  grep -v -e '^#[0-9]' -e '^"' -e '^###' "$work/$target.log" | tail -n 40
  [ "$target_status" -eq 0 ] || status=$target_status
done
exit "$status"
