#!/bin/sh
# Runs the unit and desktop tests on a build with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and fails if any process of
# ours, a test or the program it runs, wrote a report.
set -eu
cd "$(dirname "$0")/.."
reports=build-asan/sanitizer
rm -rf "$reports"
mkdir -p "$reports"
status=0
scripts/test.sh asan || status=$?
if [ -n "$(ls -A "$reports")" ]; then
    echo "Sanitizer reports:" >&2
    for f in "$reports"/*; do
        echo "== $f" >&2
        cat "$f" >&2
    done
    exit 1
fi
exit $status
