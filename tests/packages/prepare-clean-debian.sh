#!/bin/sh
# Makes, ahead of the tests and with the network, what the clean-install test
# needs, and keeps it for later runs in build/clean-debian/:
#   RELEASE.tar        a brand-new Debian of this machine's release, the one
#                      the package is built on (tools/minimal-debian.sh)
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
. tools/setup.sh
release=$(tavrel_release)

why_not() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return; }
  command -v debootstrap >/dev/null || [ -x /usr/sbin/debootstrap ] ||
    { echo "debootstrap is not installed"; return; }
  chroot / true 2>/dev/null || { echo "this machine refuses a chroot"; return; }
}
reason=$(why_not)
if [ -n "$reason" ]; then
  echo "clean Debian ($release) not prepared: $reason"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$PWD/$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -s "$cache/$release.tar" ]; then
  echo "debootstrap: a minimal Debian ($release) into $cache/$release.tar"
  tools/minimal-debian.sh "$release" "$cache/$release.tar"
fi

dpkg-deb -f "$package" Depends Pre-Depends Recommends >"$work/relations"
repo="$cache/repo-$(sha256sum "$work/relations" | cut -c1-16)"
if [ ! -s "$repo/Packages" ]; then
  echo "downloading what $(basename "$package") pulls in into $repo"
  mkdir -p "$work/root"
  tar -C "$work/root" -xf "$cache/$release.tar"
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
echo "clean Debian ($release) ready: $cache"
