#!/bin/sh
# Gives the interface tavrel-moved ADDRESS beside those it has, as a
# laptop's addresses change on another network; the interface is made the
# first time: a dummy, or a bridge with no ports where the kernel has no
# dummy driver. Nothing is ever sent to it. Only for a network namespace of
# the test's own (tools/loopback-only.sh), as root there.
#   new_address.sh ADDRESS
set -eu
ip=$(command -v ip || echo /usr/sbin/ip)
"$ip" link show tavrel-moved >/dev/null 2>&1 ||
  "$ip" link add tavrel-moved type dummy 2>/dev/null ||
  "$ip" link add tavrel-moved type bridge
exec "$ip" address replace "$1" dev tavrel-moved
