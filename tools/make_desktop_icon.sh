#!/bin/sh
# The desktop's copy of the program icon: MAINICON as a 32 x 32 PNG, for the
# icon theme (needs Debian's imagemagick).
set -eu
cd "$(dirname "$0")/.."
convert "resources/icons/MAINICON.ico" -define png:color-type=6 "packaging/grumpel.png"
