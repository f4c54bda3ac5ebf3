#!/bin/sh
# The Linux build and tests again on Debian testing (forky), in a chroot, as
# CI runs them on Debian 13 (run.sh, which this runs); by hand only, in
# build/forky/.
#   tests/debian13/forky.sh
exec "$(dirname "$0")/run.sh" forky
