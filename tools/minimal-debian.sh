#!/bin/sh
# Makes a brand-new Debian of a release, as debootstrap's minimal variant
# leaves it, with the sources a new installation of it has, into a tar file.
#   tools/minimal-debian.sh RELEASE TAR      RELEASE: a codename (bookworm,
#                                            trixie, forky, sid)
# Root, debootstrap and the network. What this machine's apt has already
# downloaded is not downloaded again.
set -eu
release=$1
tar=$(realpath -m "$2")
mirror=http://deb.debian.org/debian
security=http://deb.debian.org/debian-security
work=$(mktemp -d "$(dirname "$tar")/debootstrap.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A debootstrap older than the release has no script for it; sid's makes
# every release after this debootstrap's own.
script=/usr/share/debootstrap/scripts/$release
[ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid

sources() {  # the lines of a new installation's sources.list
  echo "deb $mirror $release main"
  case $release in
    sid | unstable) ;;  # no updates and no security suite
    *)
      echo "deb $mirror $release-updates main"
      echo "deb $security $release-security main" ;;
  esac
}

expired_suites() {  # the suites whose Release file is past its Valid-Until
  sources | while read -r _ url suite _; do
    until=$(wget -qO- "$url/dists/$suite/Release" | sed -n 's/^Valid-Until: //p')
    [ -z "$until" ] || [ "$(date -d "$until" +%s)" -ge "$(date +%s)" ] ||
      echo "$suite (valid until $until)"
  done
}

# A mirror that is not kept up to date (or a clock ahead of it) leaves
# Release files that apt refuses as expired. This Debian's apt, and only
# its, accepts them then; debootstrap does not check the date.
accept_expired_releases() {
  expired=$(expired_suites | paste -sd";" - | sed "s/;/; /g")
  [ -n "$expired" ] || return 0
  echo "$(basename "$0"): the mirror's Release files have expired against this machine's clock ($(date -u)): $expired. The apt of this $release, and only its, accepts them (Acquire::Check-Valid-Until false)." >&2
  echo 'Acquire::Check-Valid-Until "false";' \
    >"$work/root/etc/apt/apt.conf.d/99accept-expired-release-files"
}

# Linked into debootstrap's cache, which checks each file all the same.
mkdir "$work/debs"
cp -l /var/cache/apt/archives/*.deb "$work/debs/" 2>/dev/null || true
/usr/sbin/debootstrap --variant=minbase --cache-dir="$work/debs" \
  "$release" "$work/root" "$mirror" "$script" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
sources >"$work/root/etc/apt/sources.list"
accept_expired_releases
chroot "$work/root" apt-get clean
tar -C "$work/root" --numeric-owner -cf "$work/debian.tar" .
mv "$work/debian.tar" "$tar"
