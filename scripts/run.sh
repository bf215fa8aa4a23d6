#!/bin/sh
# Starts the program. Without a display it runs it on the desktop tests'
# virtual desktop (rig_session: X server, window manager, panel and a sound
# server of its own), lets the greeting play, saves a screenshot and ends.
set -eu
exe=$(realpath "$1")
session=$(realpath "$2")
top=$(realpath "$(dirname "$0")/..")

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$exe"
fi

mkdir -p "$top/build"
"$session" --seconds 8.5 --screenshot "$top/build/screenshot.png" -- "$exe"
echo "Screenshot: build/screenshot.png"
