#!/bin/sh
# Installs the Debian packages of the given lists that are missing, when
# allowed to (as root); otherwise prints the one command that would, and
# fails. Each command of the Makefile names the lists it needs
# (scripts/packages/, one package a line, each list saying what it is for).
# A name ending in "?" is a package that only some releases have: it is
# installed where the archive apt reads has it, and left out elsewhere.
# Usage: ensure-packages.sh LIST...
set -euf  # no globbing: "?" is part of a name
if [ $# -eq 0 ]; then
    echo "usage: $0 LIST..." >&2
    exit 2
fi
wanted=$(cat "$@" | grep -v '^#')

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# Whether the archive, as apt last read it, has a version of the package.
in_archive() { LC_ALL=C apt-cache policy "$1" 2>/dev/null | grep -q '^ *Candidate: [^(]'; }
missing() {
    m=""
    for p in $wanted; do
        name=${p%\?}
        case " $m " in *" $name "*) continue ;; esac
        installed "$name" && continue
        [ "$name" = "$p" ] || in_archive "$name" || continue
        m="$m $name"
    done
    echo "$m"
}

missing=$(missing)
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "Grumpel needs these Debian packages:$missing" >&2
    echo "Install them with:  sudo apt-get install --no-install-recommends$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
# What the archive has may have changed with the update.
missing=$(missing)
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing >/dev/null
