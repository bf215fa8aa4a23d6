#!/bin/sh
# Runs a build's tests with CTest, several side by side (each desktop test
# has its own X server, sound server and bus), and fails when any test
# failed, was skipped or did not run: CTest alone counts a skipped test as
# passed, and a skip hides a fault.
#
# As many tests run at once as the machine has processors for this process
# (nproc, so taskset is heeded), at most 6: past that the suite is as long
# as its longest tests, and each more test only adds to the load the others
# see. GRUMPEL_TEST_JOBS sets another number.
#
# Usage: scripts/test.sh PRESET [CTEST ARGUMENTS...]   (PRESET: default, asan)
set -eu
cd "$(dirname "$0")/.."
preset=$1
shift
case $preset in
default) build=build ;;
*) build=build-$preset ;;
esac

jobs=${GRUMPEL_TEST_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && [ -z "${GRUMPEL_TEST_JOBS:-}" ] && jobs=6

mkdir -p "$build/Testing"
junit=$(pwd)/$build/Testing/results.xml
rm -f "$junit"
status=0
ctest --preset "$preset" -j "$jobs" --output-junit "$junit" "$@" || status=$?

# CTest's JUnit report counts the tests that were skipped or not run, and
# apart from them those marked disabled (a GoogleTest DISABLED_ one).
not_run=$(sed -n 's/^[[:space:]]*skipped="\([0-9]*\)".*/\1/p' "$junit" | head -n 1)
disabled=$(sed -n 's/.*[[:space:]]disabled="\([0-9]*\)".*/\1/p' "$junit" | head -n 1)
if [ -z "$not_run" ] || [ -z "$disabled" ]; then
    echo "test.sh: CTest wrote no report to $junit" >&2
    exit 1
fi
if [ "$not_run" -ne 0 ] || [ "$disabled" -ne 0 ]; then
    echo "test.sh: $((not_run + disabled)) test(s) skipped, disabled or not run; a test that does not run is a failure:" >&2
    { grep -B 2 '<skipped' "$junit" || true; grep 'status="disabled"' "$junit" || true; } |
        sed -n 's/.*<testcase name="\([^"]*\)".*/  \1/p' >&2
    exit 1
fi
exit $status
