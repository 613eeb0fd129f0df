#!/usr/bin/env bash
# Installs the Debian packages of packaging/packages.txt that a target needs and this machine
# lacks; silent when nothing is missing. Usage: packaging/install_deps.sh build|check|ci
# As root it installs them, as another user through sudo; without sudo it prints the command.
set -euo pipefail
list="$(cd "$(dirname "$0")" && pwd)/packages.txt"
target=${1:-}

case $target in
    build) tiers=" build " ;;
    check) tiers=" build check " ;;
    ci) tiers=" build check ci " ;;
    *)
        echo "usage: packaging/install_deps.sh build|check|ci" >&2
        exit 2
        ;;
esac

missing=()
while read -r package tier _; do
    case $package in '' | '#'*) continue ;; esac
    case $tiers in *" $tier "*) ;; *) continue ;; esac
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done <"$list"
[ ${#missing[@]} -gt 0 ] || exit 0

command=(apt-get install -y "${missing[@]}")
# Another install running at the same time is waited for rather than taken as a failure;
# dpkg's progress bar would only clutter a build log.
apt_options=(-qq -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "install_deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install_deps: install them as root, then run this again:" >&2
    echo "    apt-get update && ${command[*]}" >&2
    exit 1
fi

echo "install_deps: installing ${missing[*]}"
# Without an up-to-date index a fresh machine finds none of the packages.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update "${apt_options[@]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${command[@]}" "${apt_options[@]}"
