# The two commands: `make run` and `make test`.
.PHONY: all deps build run test test-asan package bench fuzz clean

# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 60

all: build

deps:
	@scripts/ensure-packages.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default --target Grumpel rig_session
	@scripts/run.sh build/program/Grumpel build/tests/desktop/rig_session

test: build
	@scripts/test.sh default

# The unit and desktop tests again, built with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer: any report fails it.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@scripts/test-asan.sh

# The Debian package, grumpel_VERSION_ARCH.deb (and its -dbgsym), in build/.
package: build
	@cd build && cpack

# What a user feels, each figure beside its floor, on the desktop rig (not
# part of the tests): build/bench/results.md, samples.csv and results.png.
# BENCH_ARGS="--rounds 5 --choices 200" for a quicker look.
BENCH_ARGS ?=
bench: build
	@scripts/ensure-packages.sh scripts/packages.txt scripts/packages-bench.txt
	@build/bench/grumpel_bench --out build/bench $(BENCH_ARGS)
	@/usr/bin/python3 bench/plot.py build/bench/samples.csv build/bench/results.png
	@echo "Table: build/bench/results.md; plot: build/bench/results.png"

# Each fuzz target for FUZZ_SECONDS, built with clang and everything it links
# instrumented; new inputs that add coverage are merged into tests/fuzz/corpus.
fuzz:
	@scripts/ensure-packages.sh scripts/packages.txt scripts/packages-fuzz.txt
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz
