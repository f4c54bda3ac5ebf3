#!/bin/sh
# Makes the README's pictures of the window, docs/window-100.png and
# docs/window-150.png: the program on a virtual display, after a fetch from
# the test server, at 100 % and at 150 % scale. Run it from anywhere once the
# program is built (./run.sh or ./test.sh):
#   tools/screenshots.sh [PROGRAM]      default build/linux/tavrel
# Needs xvfb, xdotool and imagemagick (tools/packages.txt). Everything runs
# where only the loopback interface exists.
set -eu
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/linux/tavrel}")

if [ -z "${TAVREL_LOOPBACK_ONLY:-}" ]; then
  TAVREL_LOOPBACK_ONLY=1 exec tools/loopback-only.sh "$0" "$program"
fi

work=$(mktemp -d)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

await_file() {  # file: waits up to 10 s for it to have content
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "gave up waiting for $1" >&2
  return 1
}

python3 tests/server/testserver.py --port-file "$work/port" &
pids="$pids $!"
await_file "$work/port"
url="http://127.0.0.1:$(cat "$work/port")/bytes/5242887"

Xvfb -displayfd 3 -screen 0 1600x1100x24 -nolisten tcp 3>"$work/display" &
pids="$pids $!"
await_file "$work/display"
export DISPLAY=":$(cat "$work/display")"

# Points in the window's layout (Main/Main.dfm), in pixels at 100 %.
url_box_x=364 url_box_y=43
start_x=773 start_y=44

shoot() {  # percent
  scale=$(echo "$1" | awk '{ printf "%g", $1 / 100 }')
  QT_SCALE_FACTOR=$scale "$program" &
  program_pid=$!
  window=$(xdotool search --sync --onlyvisible --name '^Form9$' | head -n 1)
  at() { echo "$1" | awk -v s="$scale" '{ printf "%d", $1 * s }'; }

  xdotool mousemove --window "$window" "$(at $url_box_x)" "$(at $url_box_y)" click 1
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" --delay 5 "$url"
  xdotool mousemove --window "$window" "$(at $start_x)" "$(at $start_y)" click 1
  # The fetch is over once the log's last line is there.
  sleep 2
  xdotool mousemove 0 0
  sleep 0.5

  mkdir -p docs
  import -window "$window" "$work/shot.png"
  convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "PNG24:docs/window-$1.png"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  echo "docs/window-$1.png"
}

shoot 100
shoot 150
