#!/bin/sh
# Runs each fuzz target of build-fuzz/ (cmake --preset fuzz) for SECONDS, at
# the lowest priority, over its corpus (tests/fuzz/corpus/NAME), its
# regression inputs (tests/fuzz/regressions/NAME) and the program's own
# files; then merges the inputs it found that add coverage into the corpus.
# A crash, a leak or a hang leaves its input in build-fuzz/fuzz/NAME/ and
# makes the script fail.
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]   (60 s; wave and dfm)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- wave dfm
bin=$root/build-fuzz/tests/fuzz
sym=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$sym" ] && export ASAN_SYMBOLIZER_PATH="$sym"

# fuzz NAME SEEDS MAX_LEN
fuzz() {
    name=$1 seeds=$2 max_len=$3
    corpus=$root/tests/fuzz/corpus/$name
    regressions=$root/tests/fuzz/regressions/$name
    out=$root/build-fuzz/fuzz/$name
    rm -rf "$out/new"
    mkdir -p "$out/new" "$corpus"
    # new inputs go to the first folder, then are merged into the corpus
    set -- "$out/new" "$corpus" "$seeds"
    [ -d "$regressions" ] && set -- "$@" "$regressions"
    before=$(ls "$corpus" | wc -l)

    echo "fuzz_$name: $seconds s (log: build-fuzz/fuzz/$name/log)"
    if ! nice -n 19 "$bin/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -dict="$root/tests/fuzz/$name.dict" -print_final_stats=1 -artifact_prefix="$out/" \
        "$@" >"$out/log" 2>&1; then
        status=1
        tail -n 40 "$out/log"
        echo "fuzz_$name found a fault; its input is in build-fuzz/fuzz/$name/" >&2
    fi
    rm -f "$out/merge.txt"  # a control file left from another run names other files
    nice -n 19 "$bin/fuzz_$name" -merge=1 -max_len="$max_len" -timeout=10 \
        -merge_control_file="$out/merge.txt" "$corpus" "$out/new" >"$out/merge.log" 2>&1 ||
        { status=1; tail -n 20 "$out/merge.log"; }

    # the last status line and the totals libFuzzer printed
    last=$(grep -E '^#[0-9]+' "$out/log" | tail -n 1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
    runs=$(sed -nE 's/^stat::number_of_executed_units: *//p' "$out/log")
    rate=$(sed -nE 's/^stat::average_exec_per_sec: *//p' "$out/log")
    echo "fuzz_$name: ${runs:-?} runs, ${rate:-?} a second, $last;" \
        "corpus $before -> $(ls "$corpus" | wc -l) inputs"
}

status=0
for name in "$@"; do
    case $name in
    wave) fuzz wave "$root/resources/clips" 4096 ;;
    dfm) fuzz dfm "$root/resources/forms" 8192 ;;
    *) echo "no fuzz target $name" >&2; exit 2 ;;
    esac
done
exit $status
