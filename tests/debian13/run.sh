#!/bin/sh
# The Linux build and tests again on another Debian release, in a chroot,
# from a machine of another release: CI runs it for Debian 13 (trixie) on
# Debian 12 beside ./test.sh; tests/debian13/forky.sh runs it, by hand, for
# Debian testing (forky). With the network, it prepares and keeps for later
# runs, in build/RELEASE/:
#   RELEASE.tar  a brand-new Debian of the release (tools/minimal-debian.sh);
#                the clean-install test there installs the package into it
#   root/        that Debian with the packages tools/packages.txt names for
#                it, and in root/src a copy of this source tree (root/src/build
#                is kept, so later runs build only what changed)
# then, in the chroot, builds the program and its Debian package, prepares
# the clean-install test (tests/packages/prepare-clean-debian.sh), and, where
# only loopback exists, runs the end-to-end tests under valgrind and every
# other Linux test (the linux-memcheck and linux test presets).
#   tests/debian13/run.sh [RELEASE]      RELEASE: a codename, trixie if none
# CMAKE_BUILD_PARALLEL_LEVEL and TAVREL_TEST_JOBS, when set, are how many
# build jobs and tests run at once there.
# Root only (debootstrap, chroot and namespaces): anyone else gets a line
# saying why, and nothing run.
set -eu
cd "$(dirname "$0")/../.."
release=${1:-trixie}
dir=build/$release
root=$dir/root

why_not() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return; }
  [ -x /usr/sbin/debootstrap ] || { echo "debootstrap is not installed"; return; }
  chroot / true 2>/dev/null || { echo "this machine refuses a chroot"; return; }
}

step() {
  echo "== $release $(date +%T): $*"
  "$@"
}

in_source() {  # command...: run in the chroot's copy of the source tree
  # The chroot starts with an environment of its own: how many jobs a build
  # may run at once goes in with it.
  tests/debian13/chroot.sh "$root" \
    env ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
    sh -c 'cd /src && exec "$@"' sh "$@"
}

unpack_root() {
  [ -s "$dir/$release.tar" ] || tools/minimal-debian.sh "$release" "$dir/$release.tar"
  rm -rf "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$dir/$release.tar"
  # Packages installed here start no service: nothing runs outside the tests.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  touch "$dir/root.unpacked"
}

copy_source() {
  mkdir -p "$root/src"
  find "$root/src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$root/src" -xf -
  # The clean-install test's Debian is the one made above.
  mkdir -p "$root/src/build/clean-debian"
  ln -f "$dir/$release.tar" "$root/src/build/clean-debian/$release.tar"
}

install_packages() {
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  in_source sh -c 'dpkg --configure -a && . tools/setup.sh && tavrel_install_packages'
}

loopback_only_tests() {
  # Both presets run, whatever the first gives.
  # shellcheck disable=SC2016 # expanded in the chroot
  tools/loopback-only.sh tests/debian13/chroot.sh "$root" sh -c \
    'cd /src && ctest --preset linux-memcheck --parallel "$0"; memcheck=$?
     ctest --preset linux --parallel "$0" && exit "$memcheck"' "${TAVREL_TEST_JOBS:-$(nproc)}"
}

reason=$(why_not)
if [ -n "$reason" ]; then
  echo "Tests in $release not run: $reason"
  exit 0
fi
mkdir -p "$dir"
[ -e "$dir/root.unpacked" ] || step unpack_root
step copy_source
step install_packages
step in_source cmake --preset linux
step in_source cmake --build --preset linux
step in_source cpack --preset deb
step in_source tests/packages/prepare-clean-debian.sh
step loopback_only_tests
