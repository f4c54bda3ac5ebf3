#!/bin/sh
# Runs a command where the only network is the loopback interface, so that
# nothing it starts can reach another machine, nor look up a name anywhere
# but /etc/hosts, which is tools/loopback-hosts there: the names the tests
# give loopback (a mount namespace of its own holds it).
#   tools/loopback-only.sh COMMAND [ARGUMENT...]
set -eu
ip=$(command -v ip || echo /usr/sbin/ip)
hosts=$(cd "$(dirname "$0")" && pwd)/loopback-hosts
# Root gets a network namespace alone, so programs that change user (squid)
# still can; anyone else needs a user namespace to make one.
user_namespace=--map-root-user
[ "$(id -u)" -ne 0 ] || user_namespace=
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare $user_namespace --net --mount sh -c \
  '"$0" link set lo up && mount --bind "$1" /etc/hosts && shift && exec "$@"' \
  "$ip" "$hosts" "$@"
