#!/bin/sh
# Makes both packages, into build/packages/:
#   tavrel_VERSION_amd64.deb     the Debian package, from the Linux build
#   tavrel-VERSION-win32.zip     the 32-bit Windows program, from the win32 build
# Installs what is missing (tools/packages.txt) and builds what is not built.
set -eu
cd "$(dirname "$0")/.."
. tools/setup.sh
tavrel_install_packages

for preset in linux win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
cpack --preset deb
cpack --preset win32-zip
