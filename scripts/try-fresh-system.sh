#!/bin/sh
# Tries the two doors in, `make run` and `make package`, as a new user meets
# them: each on a minimal Debian 12 of its own (debootstrap's minbase
# variant, from the archive this machine's apt uses, with git and make
# added) into which the repository is cloned, without a display.
#
# - The package door: `make package` as root, the install of the .deb with
#   apt and its removal.
# - The run door: `make run` as an ordinary user (who must be told the one
#   install line, and nothing is built), as root, and as the ordinary user
#   again (who must not be asked for more); then the package from the other
#   system installed here, its program run on the virtual desktop, and
#   removed; with --test, `make test` last, and its package compared with
#   the other system's byte for byte.
#
# For each step it prints the time taken, the packages it added, the
# megabytes apt downloaded for them and the megabytes they take installed
# (the sum of their Installed-Size), and a table of them at the end.
#
# For us to run by hand, not for CI: it needs root, debootstrap, unshare and
# the network, and takes some minutes (more with --test). What is cloned is a
# commit of the repository it is run from, the current one unless --commit
# names another; changes not committed are not in it. Each command in the new
# systems runs in mount and process namespaces of its own, where /proc, /sys
# and /dev are mounted for it and go with it: nothing stays mounted, and
# nothing it started outlives it.
#
# Usage: sudo scripts/try-fresh-system.sh [--test] [--keep] [--commit REF] [DIR]
#   DIR       where to make the systems (a new folder under /var/tmp if none);
#             the table and the steps' logs go beside it, DIR.results and
#             DIR.logs/
#   --keep    leave the systems in DIR afterwards (they are removed otherwise)
#   --commit  the commit to try (say, an older one, to compare)
set -eu

usage="usage: $0 [--test] [--keep] [--commit REF] [DIR]"
test_too=false keep=false dir="" ref=HEAD
while [ $# -gt 0 ]; do
    case $1 in
    --test) test_too=true ;;
    --keep) keep=true ;;
    --commit) [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; }; ref=$2; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) dir=$1 ;;
    esac
    shift
done
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs root (debootstrap, chroot and mounts)" >&2
    exit 1
fi
for tool in debootstrap unshare; do
    command -v $tool >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }
done
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "$ref^{commit}")
[ -n "$dir" ] || dir=$(mktemp -d /var/tmp/grumpel-fresh.XXXXXX)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[ -z "$(ls -A "$dir")" ] || { echo "$0: $dir is not empty" >&2; exit 1; }

# --- the archive this machine uses ------------------------------------------
# "URI SUITE" for every suite of the host's apt sources, one-line
# (sources.list) or deb822 (.sources) alike.
host_suites() {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" { print $2, $3 }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no") for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
                               types = ""; nu = 0; ns = 0; enabled = "" }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { types = $0; sub(/^[^:]*:[ \t]*/, "", types) }
            tolower($1) == "uris:" { for (i = 2; i <= NF; i++) u[++nu] = $i }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) s[++ns] = $i }
            tolower($1) == "enabled:" { enabled = tolower($2) }
            END { flush() }' "$f"
    done
}
mirror=$(host_suites | awk '$2 == "bookworm" { print $1; exit }')
security=$(host_suites | awk '$2 == "bookworm-security" { print $1; exit }')
updates=$(host_suites | awk '$2 == "bookworm-updates" { print $1; exit }')
[ -n "$mirror" ] || { echo "$0: no bookworm archive in this machine's apt sources" >&2; exit 1; }
proxy=$(apt-config shell p Acquire::http::Proxy | sed -n "s/^p='\(.*\)'$/\1/p")

# --- measuring --------------------------------------------------------------
# `sys` is the system the steps act on.
sys=$dir/base
results=$dir.results
: >"$results"
now() { date +%s.%N; }
packages() { chroot "$sys" dpkg-query -W -f '${db:Status-Abbrev}\n' 2>/dev/null | grep -c '^ii' || true; }
installed_kib() { chroot "$sys" dpkg-query -W -f '${db:Status-Abbrev} ${Installed-Size}\n' 2>/dev/null | awk '$1 == "ii" { s += $2 } END { print s + 0 }'; }
# The archives apt downloaded: it keeps them in its cache, which each step
# empties first.
cached_bytes() { find "$sys/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }

# step NAME COMMAND...: runs the command, logging to DIR.logs/N-NAME.log, and
# notes what it cost.
logs=$dir.logs
mkdir -p "$logs"
steps=0
step() {
    name=$1
    shift
    steps=$((steps + 1))
    log=$logs/$(printf %02d $steps)-$(printf %s "$name" | tr -c 'A-Za-z0-9.,()_-' '_').log
    [ ! -d "$sys/var/cache/apt/archives" ] || find "$sys/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -delete
    p0=$(packages) k0=$(installed_kib) t0=$(now)
    echo "== $name"
    status=0
    "$@" >"$log" 2>&1 || status=$?
    t1=$(now) p1=$(packages) k1=$(installed_kib) b=$(cached_bytes)
    awk -v n="$name" -v s="$status" -v t="$t0" -v u="$t1" -v p="$p0" -v q="$p1" -v k="$k0" -v l="$k1" -v b="$b" 'BEGIN {
        d = u - t
        printf "%s\t%d min %02d s\t%d\t%.0f\t%.0f\t%s\n", n, d / 60, d % 60, q - p, b / 1e6, (l - k) * 1024 / 1e6, s == 0 ? "ok" : "status " s }' >>"$results"
    tail -n 1 "$results" | awk -F '\t' '{ printf "   %s, %s new packages, %s MB downloaded, %s MB installed: %s\n", $2, $3, $4, $5, $6 }'
    if [ "$status" -ne 0 ]; then
        tail -n 30 "$log"
        return "$status"
    fi
}

cleanup() {
    if $keep; then
        echo "The systems are in $dir; the logs in $logs."
    else
        rm -rf --one-file-system "$dir"
        echo "Logs: $logs"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# in_root [--user] COMMAND: a login-like shell in the system `sys`, as root
# or as the ordinary user, with a clean environment and no display.
in_root() {
    if [ "$1" = --user ]; then
        shift
        set -- "$1" "runuser -u person --" HOME=/home/person USER=person LOGNAME=person \
            PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
    else
        set -- "$1" "" HOME=/root USER=root LOGNAME=root \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    fi
    command=$1 as=$2 home=$3
    shift 2
    # shellcheck disable=SC2086
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc="$sys/proc" \
        /bin/sh -c 'root=$1; shift; mount --rbind /sys "$root/sys" && mount --rbind /dev "$root/dev" && exec chroot "$root" "$@"' \
        sh "$sys" $as /usr/bin/env -i "$@" LANG=C.UTF-8 SHELL=/bin/sh ${proxy:+http_proxy=$proxy} \
        /bin/sh -c "cd ${home#HOME=} && $command"
}

# --- the steps --------------------------------------------------------------
# (Each step's commands are chained: the shell does not stop at a failure
# inside a function whose status is tested.)
make_base() {
    http_proxy=${proxy:-${http_proxy:-}} debootstrap --variant=minbase bookworm "$sys" "$mirror" || return
    {
        echo "deb $mirror bookworm main"
        [ -z "$updates" ] || echo "deb $updates bookworm-updates main"
        [ -z "$security" ] || echo "deb $security bookworm-security main"
    } >"$sys/etc/apt/sources.list" || return
    [ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >"$sys/etc/apt/apt.conf.d/01proxy" || return
    cp /etc/resolv.conf "$sys/etc/resolv.conf" || return
    in_root "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get upgrade -y -q"
}

clone() {  # clone HOME_FOLDER OWNER
    git clone -q --no-hardlinks "$repo" "$sys$1/grumpel" &&
        git -C "$sys$1/grumpel" checkout -q "$commit" &&
        chroot "$sys" chown -R "$2:$2" "$1/grumpel"
}

# It builds what the package holds and nothing else: no test, bench or rig.
make_package() {
    out=$(in_root "cd grumpel && make package" 2>&1)
    status=$?
    echo "$out"
    [ $status -eq 0 ] || return $status
    ls -l "$sys"/root/grumpel/build*/*.deb "$sys"/root/grumpel/build*/*.ddeb || return
    if echo "$out" | grep -E '^\[[0-9]+/[0-9]+\] .* (tests|bench)/'; then
        echo "make package built the above"
        return 1
    fi
}

# The package, wherever the commit tried puts it (build-package/, or build/
# in older ones), relative to the clone.
made_deb() { (cd "$1/root/grumpel" && ls build*/grumpel_*.deb | head -n 1); }

install_deb() {  # install_deb PACKAGE (relative to root's clone)
    in_root "cd grumpel && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$1" && [ -x "$sys/usr/games/Grumpel" ]
}

remove_deb() {
    in_root "DEBIAN_FRONTEND=noninteractive apt-get remove -y -q grumpel" && [ ! -e "$sys/usr/games/Grumpel" ]
}

# An ordinary user without the packages is told the one line that installs
# them, and make stops there.
user_is_told() {
    out=$(in_root --user "cd grumpel && make run" 2>&1) && { echo "$out"; echo "make run went ahead"; return 1; }
    echo "$out"
    echo "$out" | grep -q "^Install them with:  sudo apt-get install" || return
    [ ! -e "$sys/home/person/grumpel/build/build.ninja" ] || { echo "it configured a build"; return 1; }
}

make_run() {  # make_run [--user] HOME_FOLDER
    user=""
    [ "$1" = --user ] && { user=--user; shift; }
    rm -f "$sys$1/grumpel/build/screenshot.png"
    in_root $user "cd grumpel && make run" || return
    [ -s "$sys$1/grumpel/build/screenshot.png" ] || { echo "no screenshot"; return 1; }
}

# The installed program, on the virtual desktop `make run` starts: it must
# find its private libraries where the package put them, and greet.
run_installed() {
    rm -f "$sys/root/grumpel/build/screenshot.png"
    out=$(in_root "cd grumpel && scripts/run.sh /usr/games/Grumpel build/tests/desktop/rig_session" 2>&1)
    status=$?
    echo "$out"
    [ $status -eq 0 ] || return $status
    if echo "$out" | grep -q "Grumpel: cannot load"; then return 1; fi
    [ -s "$sys/root/grumpel/build/screenshot.png" ]
}

echo "Fresh Debian 12 systems in $dir, from $mirror; Grumpel at $(git -C "$repo" log -1 --format='%h %s' "$commit")"
step "debootstrap --variant=minbase" make_base
step "apt-get install git make" in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git make"
in_root "useradd --create-home --shell /bin/sh person"
clone /root root
clone /home/person person
# One copy of this system for each door.
cp -a "$sys" "$dir/package"
mv "$sys" "$dir/run"

sys=$dir/package
step "package door: make package (root)" make_package
deb=$(made_deb "$sys")
step "package door: apt-get install ./$deb" install_deb "$deb"
step "package door: apt-get remove grumpel" remove_deb

sys=$dir/run
step "run door: make run (ordinary user, no packages: told the install line)" user_is_told
step "run door: make run (root)" make_run /root
step "run door: make run (ordinary user, with the packages)" make_run --user /home/person
mkdir -p "$sys/root/grumpel/$(dirname "$deb")"
cp "$dir/package/root/grumpel/$deb" "$sys/root/grumpel/$deb"
step "run door: apt-get install ./$deb (from the package door)" install_deb "$deb"
step "run door: the installed program on the virtual desktop" run_installed
step "run door: apt-get remove grumpel" remove_deb
if $test_too; then
    step "run door: make test (root)" in_root "cd grumpel && make test" || true
    # The package the tests made, from a build in another system.
    for made in "$sys"/root/grumpel/build/tests/package/made/*.deb "$sys"/root/grumpel/build/tests/package/made/*.ddeb; do
        [ -f "$made" ] || continue
        name=$(basename "$made")
        if cmp -s "$made" "$dir/package/root/grumpel/$(dirname "$deb")/$name"; then
            echo "   $name: the same bytes as make package's in the other system"
        else
            echo "   $name: differs from make package's in the other system"
        fi
    done
fi

echo
echo "| step | time | new packages | MB downloaded | MB installed | result |"
echo "|---|---|---|---|---|---|"
awk -F '\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }' "$results"
