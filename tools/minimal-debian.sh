#!/bin/sh
# Makes a brand-new Debian of a release, as debootstrap's minimal variant
# leaves it, with the sources a new installation of it has, into a tar file.
#   tools/minimal-debian.sh RELEASE TAR      RELEASE: a codename (bookworm, trixie)
# Root, debootstrap and the network. What this machine's apt has already
# downloaded is not downloaded again.
set -eu
release=$1
tar=$(realpath -m "$2")
mirror=http://deb.debian.org/debian
work=$(mktemp -d "$(dirname "$tar")/debootstrap.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Linked into debootstrap's cache, which checks each file all the same.
mkdir "$work/debs"
cp -l /var/cache/apt/archives/*.deb "$work/debs/" 2>/dev/null || true
/usr/sbin/debootstrap --variant=minbase --cache-dir="$work/debs" "$release" "$work/root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
cat >"$work/root/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb http://deb.debian.org/debian-security $release-security main
SOURCES
chroot "$work/root" apt-get clean
tar -C "$work/root" --numeric-owner -cf "$work/debian.tar" .
mv "$work/debian.tar" "$tar"
