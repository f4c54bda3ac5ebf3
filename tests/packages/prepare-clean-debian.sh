#!/bin/sh
# Makes, ahead of the tests and with the network, what the clean-install test
# needs, and keeps it for later runs in build/clean-debian/:
#   debian12.tar       a brand-new Debian 12 (debootstrap, minimal variant)
#   repo-HASH/         the packages PACKAGE.deb pulls in (Depends and
#                      Recommends), as a local repository; HASH follows the
#                      package's relations, so new ones are fetched again
#   tests/packages/prepare-clean-debian.sh [PACKAGE.deb]
# (default: the newest build/packages/tavrel_*_amd64.deb).
# Root only (debootstrap and chroot): anyone else, or a machine without
# debootstrap or that refuses a chroot, gets a line saying why and nothing
# made; the test then says it was skipped.
set -eu
cd "$(dirname "$0")/../.."
package=$(realpath "${1:-$(ls -t build/packages/tavrel_*_amd64.deb | head -n 1)}")
cache=build/clean-debian
mirror=http://deb.debian.org/debian

why_not() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return; }
  command -v debootstrap >/dev/null || [ -x /usr/sbin/debootstrap ] ||
    { echo "debootstrap is not installed"; return; }
  chroot / true 2>/dev/null || { echo "this machine refuses a chroot"; return; }
}
reason=$(why_not)
if [ -n "$reason" ]; then
  echo "clean Debian 12 not prepared: $reason"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$PWD/$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -s "$cache/debian12.tar" ]; then
  echo "debootstrap: a minimal Debian 12 into $cache/debian12.tar"
  # What this machine's apt has already downloaded need not come again:
  # linked into debootstrap's cache, which checks each file all the same.
  mkdir "$work/debs"
  cp -l /var/cache/apt/archives/*.deb "$work/debs/" 2>/dev/null || true
  /usr/sbin/debootstrap --variant=minbase --cache-dir="$work/debs" bookworm "$work/root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
  # The sources a new Debian 12 installation has.
  cat >"$work/root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  chroot "$work/root" apt-get clean
  tar -C "$work/root" --numeric-owner -cf "$work/debian12.tar" .
  mv "$work/debian12.tar" "$cache/debian12.tar"
  rm -rf "$work/root"
fi

dpkg-deb -f "$package" Depends Pre-Depends Recommends >"$work/relations"
repo="$cache/repo-$(sha256sum "$work/relations" | cut -c1-16)"
if [ ! -s "$repo/Packages" ]; then
  echo "downloading what $(basename "$package") pulls in into $repo"
  mkdir -p "$work/root"
  tar -C "$work/root" -xf "$cache/debian12.tar"
  cp /etc/resolv.conf "$work/root/etc/resolv.conf"
  cp "$package" "$work/root/tmp/"
  install="apt-get install -q -y /tmp/$(basename "$package")"
  chroot "$work/root" sh -c "apt-get update -q && $install --print-uris" >"$work/apt.log" 2>&1 ||
    { tail -n 20 "$work/apt.log" >&2; exit 1; }
  # Again what this machine's apt has already downloaded comes from there
  # (apt checks each file against the archive's index).
  sed -n "s/^'[^']*' \([^ ]*\) .*/\1/p" "$work/apt.log" | while read -r file; do
    [ ! -f "/var/cache/apt/archives/$file" ] ||
      cp "/var/cache/apt/archives/$file" "$work/root/var/cache/apt/archives/"
  done
  chroot "$work/root" sh -c "$install --download-only" >"$work/apt.log" 2>&1 ||
    { tail -n 20 "$work/apt.log" >&2; exit 1; }
  mkdir -p "$work/repo"
  mv "$work/root"/var/cache/apt/archives/*.deb "$work/repo/"
  (cd "$work/repo" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null)
  rm -rf "$cache"/repo-*
  mv "$work/repo" "$repo"
fi
echo "clean Debian 12 ready: $cache"
