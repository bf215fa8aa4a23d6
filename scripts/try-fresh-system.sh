#!/bin/sh
# Tries Grumpel as a new user meets it, on fresh minimal Debian systems
# (debootstrap's minbase variant, from the archive this machine's apt uses,
# with git and make added) into which the repository is cloned, without a
# display. The release is Debian 12 (bookworm) unless --release names
# another: trixie (Debian 13), or testing (forky), whose archive may carry an
# expired Release file, which apt is then told to accept.
#
# The doors in, each on a system of its own:
# - The package door: `make package` as root, the install of the .deb with
#   apt and its removal.
# - The install door: the .deb from the package door installed on a system
#   that has nothing else, without its Recommends and then, after it has been
#   purged with all it brought, with them.
# - The run door: `make run` as an ordinary user (who must be told the one
#   install line, and nothing is built), as root, and as the ordinary user
#   again (who must not be asked for more); then the package from the other
#   system installed here, its program run on the virtual desktop, and
#   removed; with --test, `make test` last, and its package compared with
#   the other system's byte for byte.
# With --ci, only the tests, as CI runs them: `make test` and then
# `make test-asan` as root on one fresh system; it fails if either fails,
# and prints what the failed tests printed and the end of the log.
#
# For each step it prints the time taken, the packages it added, the
# megabytes apt downloaded for them and the megabytes they take installed
# (the sum of their Installed-Size), and a table of them at the end.
#
# It needs root, unshare, the network and debootstrap, which it installs
# (scripts/packages/fresh-system.txt), and takes some minutes (on a 15-core
# machine: the doors 4, with --test 3 more; --ci 6). What is cloned is a commit of the
# repository it is run from, the current one unless --commit names another;
# changes not committed are not in it. Each command in the new systems runs
# in mount and process namespaces of its own, where /proc, /sys and /dev are
# mounted for it and go with it: nothing stays mounted, and nothing it
# started outlives it.
#
# Usage: sudo scripts/try-fresh-system.sh [--release RELEASE] [--test | --ci] [--keep]
#                                         [--commit REF] [DIR]
#   RELEASE   bookworm (the default), trixie, or testing (or forky, its name)
#   DIR       where to make the systems (a new folder under /var/tmp if none);
#             the table and the steps' logs go beside it, DIR.results and
#             DIR.logs/
#   --keep    leave the systems in DIR afterwards (they are removed otherwise)
#   --commit  the commit to try (say, an older one, to compare)
set -eu

usage="usage: $0 [--release bookworm|trixie|testing|forky] [--test | --ci] [--keep] [--commit REF] [DIR]"
release=bookworm test_too=false ci=false keep=false dir="" ref=HEAD
while [ $# -gt 0 ]; do
    case $1 in
    --release) [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; }; release=$2; shift ;;
    --test) test_too=true ;;
    --ci) ci=true ;;
    --keep) keep=true ;;
    --commit) [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; }; ref=$2; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) dir=$1 ;;
    esac
    shift
done
# A stable release has its -updates and -security suites beside it and a
# Release file kept current; testing (forky now) has neither.
case $release in
bookworm) label="Debian 12 (bookworm)" stable=true ;;
trixie) label="Debian 13 (trixie)" stable=true ;;
testing) label="Debian testing" stable=false ;;
forky) label="Debian forky (testing)" stable=false ;;
*) echo "$0: no release $release; $usage" >&2; exit 2 ;;
esac
if $ci && $test_too; then
    echo "$usage" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs root (debootstrap, chroot and mounts)" >&2
    exit 1
fi
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
"$repo/scripts/ensure-packages.sh" "$repo/scripts/packages/fresh-system.txt"
command -v unshare >/dev/null || { echo "$0: needs unshare" >&2; exit 1; }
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
# The archive of this machine's own release (a Debian 12 one) serves the
# others too, and its security archive their security suites.
mirror=$(host_suites | awk '$2 == "bookworm" { print $1; exit }')
security=$(host_suites | awk '$2 == "bookworm-security" { print $1; exit }')
updates=$(host_suites | awk '$2 == "bookworm-updates" { print $1; exit }')
[ -n "$mirror" ] || { echo "$0: no bookworm archive in this machine's apt sources" >&2; exit 1; }
# debootstrap knows the stable releases by name; a newer one is made as sid is.
script=$release
[ -e "/usr/share/debootstrap/scripts/$release" ] || script=sid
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
        # What each failed test printed (CTest shows it after the test's
        # line), and the end of the log.
        awk '/\*\*\*(Failed|Timeout|Exception)/ { on = 1; print; next }
             on && /^ *([0-9]+\/[0-9]+ Test|Start +[0-9]+:)/ { on = 0 }
             on' "$log" | head -n 400
        echo "   the end of $log:"
        tail -n 40 "$log"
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
    http_proxy=${proxy:-${http_proxy:-}} debootstrap --variant=minbase "$release" "$sys" "$mirror" \
        "/usr/share/debootstrap/scripts/$script" || return
    {
        echo "deb $mirror $release main"
        if $stable; then
            [ -z "$updates" ] || echo "deb $updates $release-updates main"
            [ -z "$security" ] || echo "deb $security $release-security main"
        fi
    } >"$sys/etc/apt/sources.list" || return
    [ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >"$sys/etc/apt/apt.conf.d/01proxy" || return
    # A snapshot of testing may carry a Release file past its Valid-Until.
    $stable || echo 'Acquire::Check-Valid-Until "false";' >"$sys/etc/apt/apt.conf.d/99no-valid-until" || return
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

install_deb() {  # install_deb PACKAGE [APT OPTIONS] (the package relative to root's clone)
    package=$1
    shift
    in_root "cd grumpel && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $* ./$package" &&
        [ -x "$sys/usr/games/Grumpel" ]
}

remove_deb() {
    in_root "DEBIAN_FRONTEND=noninteractive apt-get remove -y -q grumpel" && [ ! -e "$sys/usr/games/Grumpel" ]
}

# The package purged with everything installed for it: the system is as it
# was before.
purge_deb() {  # purge_deb PACKAGES_BEFORE
    in_root "DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove grumpel" || return
    [ "$(packages)" -eq "$1" ] || { echo "$(packages) packages are installed, not $1 as before"; return 1; }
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
    # A line of its own that a part cannot be loaded, found or started, or
    # that sound is off, fails it.
    if echo "$out" | grep -qE '^Grumpel: (cannot |.*sound is off)'; then return 1; fi
    [ -s "$sys/root/grumpel/build/screenshot.png" ]
}

table() {
    echo
    echo "| step | time | new packages | MB downloaded | MB installed | result |"
    echo "|---|---|---|---|---|---|"
    awk -F '\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }' "$results"
}

echo "Fresh $label systems in $dir, from $mirror; Grumpel at $(git -C "$repo" log -1 --format='%h %s' "$commit")"
step "debootstrap --variant=minbase $release" make_base
step "apt-get install git make" in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git make"

if $ci; then
    clone /root root
    failed=""
    step "make test (root)" in_root "cd grumpel && make test" || failed="$failed make test"
    step "make test-asan (root)" in_root "cd grumpel && make test-asan" || failed="$failed make test-asan"
    table
    if [ -n "$failed" ]; then
        echo "On $label, these failed:$failed (logs in $logs)"
        exit 1
    fi
    exit 0
fi

in_root "useradd --create-home --shell /bin/sh person"
clone /root root
clone /home/person person
# One copy of this system for each door.
cp -a "$sys" "$dir/package"
cp -a "$sys" "$dir/install"
mv "$sys" "$dir/run"

sys=$dir/package
step "package door: make package (root)" make_package
deb=$(made_deb "$sys")
step "package door: apt-get install ./$deb" install_deb "$deb"
step "package door: apt-get remove grumpel" remove_deb

sys=$dir/install
mkdir -p "$sys/root/grumpel/$(dirname "$deb")"
cp "$dir/package/root/grumpel/$deb" "$sys/root/grumpel/$deb"
before=$(packages)
step "install door: apt-get install --no-install-recommends ./$deb" install_deb "$deb" --no-install-recommends
step "install door: apt-get purge --autoremove grumpel" purge_deb "$before"
step "install door: apt-get install ./$deb (with Recommends)" install_deb "$deb"
$keep || rm -rf --one-file-system "$sys"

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
table
