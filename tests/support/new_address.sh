#!/bin/sh
# Gives the interface tavrel-moved ADDRESS beside those it has, as a
# laptop's addresses change on another network; the interface is made the
# first time: a dummy, or a bridge with no ports where the kernel has no
# dummy driver. Nothing is ever sent to it. "none" takes the interface away
# with its addresses. Only for a network namespace of the test's own
# (tools/loopback-only.sh), as root there.
#   new_address.sh ADDRESS|none
set -eu
ip=$(command -v ip || echo /usr/sbin/ip)
if [ "$1" = none ]; then
  exec "$ip" link delete tavrel-moved
fi
"$ip" link show tavrel-moved >/dev/null 2>&1 ||
  "$ip" link add tavrel-moved type dummy 2>/dev/null ||
  "$ip" link add tavrel-moved type bridge
exec "$ip" address replace "$1" dev tavrel-moved
