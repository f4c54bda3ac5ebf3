# Sourced, from the repository's root, by run.sh, test.sh and .ci/run:
# installs what a list of packages names and this machine lacks.
#   tavrel_install_packages [LIST]    default tools/packages.txt, everything

# A list names one package a line. Words after the name are the releases
# (codenames, as in /etc/os-release) the package is for, where it is not
# for every one:
#   libproxy1-plugin-webkit bookworm
tavrel_release() {
  (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

tavrel_packages() {  # list
  sed -e 's/#.*//' "$1" | awk -v release="$(tavrel_release)" '
    NF == 1 { print $1 }
    NF > 1 { for (i = 2; i <= NF; ++i) if ($i == release) print $1 }'
}

tavrel_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "Installing packages needs root: run this as root, or install them first: $*" >&2
    return 1
  fi
}

tavrel_install_packages() {
  missing=
  for package in $(tavrel_packages "${1:-tools/packages.txt}"); do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing="$missing $package"
  done
  [ -n "$missing" ] || return 0
  echo "Installing:$missing"
  [ -n "${TAVREL_APT_UPDATED:-}" ] || tavrel_as_root apt-get update -q
  # shellcheck disable=SC2086 # one word a package
  tavrel_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q $missing
}
