#!/bin/sh
# Installs the Debian packages of the given lists that are missing, when
# allowed to (as root); otherwise prints the one command that would, and
# fails. Each command of the Makefile names the lists it needs
# (scripts/packages/, one package a line, each list saying what it is for).
# Usage: ensure-packages.sh LIST...
set -eu
if [ $# -eq 0 ]; then
    echo "usage: $0 LIST..." >&2
    exit 2
fi
missing=""
for p in $(cat "$@" | grep -v '^#'); do
    case " $missing " in *" $p "*) continue ;; esac
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "Grumpel needs these Debian packages:$missing" >&2
    echo "Install them with:  sudo apt-get install --no-install-recommends$missing" >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing >/dev/null
