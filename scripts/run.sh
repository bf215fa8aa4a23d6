#!/bin/bash
# Starts the program. Without a display it brings up a virtual desktop of its
# own (X server, window manager, panel and, where none answers, a sound
# server), lets the greeting play, saves a screenshot and ends.
set -eu
exe=$(realpath "$1")
top=$(realpath "$(dirname "$0")/..")

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$exe"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${pulse_started:-}" ]; then
        HOME=$tmp XDG_RUNTIME_DIR=$tmp/run PULSE_SERVER=unix:$tmp/pulse.sock pulseaudio -k 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

exec 3>"$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/displayfd" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$tmp/displayfd")"

HOME=$tmp openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
HOME=$tmp tint2 -c "$top/tests/desktop/tint2rc" >"$tmp/tint2.log" 2>&1 &
pids+=($!)

if ! pactl info >/dev/null 2>&1; then
    mkdir -m 700 "$tmp/run"
    HOME=$tmp XDG_RUNTIME_DIR=$tmp/run pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
        --log-target=file:"$tmp/pulse.log" \
        -L "module-native-protocol-unix socket=$tmp/pulse.sock auth-anonymous=1" \
        -L "module-null-sink sink_name=grumpel_run" && pulse_started=1
    export PULSE_SERVER=unix:$tmp/pulse.sock
fi
sleep 1

echo "No display: running Grumpel on the virtual display $DISPLAY until the greeting has played."
"$exe" &
pids+=($!)
sleep 8.5
mkdir -p "$top/build"
import -window root "$top/build/screenshot.png"
echo "Screenshot: build/screenshot.png"
