#!/bin/sh
# Installs what is missing, builds Tavrel and starts it.
set -eu
cd "$(dirname "$0")"
. tools/setup.sh
# Only what building and running the program needs; ./test.sh installs the
# rest, and builds the tests in the same folder.
tavrel_install_packages tools/run-packages.txt

cmake --preset linux -DBUILD_TESTING=OFF
cmake --build --preset linux --target tavrel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tavrel needs a graphical display: run ./run.sh from a desktop session, or start a virtual one with \`Xvfb :99 &\` and run \`DISPLAY=:99 ./run.sh\`." >&2
  exit 1
fi
exec build/linux/tavrel "$@"
