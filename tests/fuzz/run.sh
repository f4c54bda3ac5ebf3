#!/bin/sh
# Builds the layout reader's fuzz target (the fuzz preset: clang, libFuzzer,
# the address and undefined-behaviour sanitizers) and runs it for a bounded
# time on the program's own layouts and a few more. Fails on any crash, hang,
# leak or error that is not ELayoutError; the input that caused it is kept
# as build/fuzz/crash-* (or leak-*, timeout-*), to run again with
#   build/fuzz/tests/fuzz/tavrel_layout_fuzzer FILE
#   tests/fuzz/run.sh [SECONDS]      default 60
set -eu
cd "$(dirname "$0")/../.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

# The seeds are copied: libFuzzer adds what it finds to its corpus folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp Main/Main.dfm tests/forms/SampleForm.dfm tests/fuzz/seeds/* "$work/corpus"

status=0
build/fuzz/tests/fuzz/tavrel_layout_fuzzer "$work/corpus" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -artifact_prefix=build/fuzz/ -print_final_stats=1 >"$work/log" 2>&1 || status=$?
# Its progress lines are many: the report and the summary are what matter.
grep -v -e '^#[0-9]' -e '^"' -e '^###' "$work/log" | tail -n 40
exit "$status"
