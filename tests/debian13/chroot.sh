#!/bin/sh
# Runs a command as root in a Debian installed in ROOT, in namespaces of its
# own: its own /proc, /sys and /dev (the machine's devices, a /dev/shm of its
# own), an empty /tmp and /run, and its own processes, which all end when the
# command does. The network is the caller's: run it through
# tools/loopback-only.sh for loopback only.
#   tests/debian13/chroot.sh ROOT COMMAND [ARGUMENT...]
set -eu
root=$(realpath "$1")
shift
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare --mount --pid --fork --propagation private sh -c '
  root=$0
  # A mount of its own, so that its root is one to the programs inside
  # (unshare --propagation there needs that).
  mount --bind "$root" "$root"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  exec chroot "$root" env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' "$root" "$@"
