# The two commands: `make run` and `make test`.
.PHONY: all deps build run test bench fuzz clean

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
	@cmake --build --preset default --target Grumpel
	@scripts/run.sh build/core/Grumpel

test: build
	@ctest --preset default

# Start-up times beside a bare Qt window and paplay (not part of the tests).
bench: build
	@build/bench/startup_bench

# Each fuzz target for FUZZ_SECONDS, built with clang and everything it links
# instrumented; new inputs that add coverage are merged into tests/fuzz/corpus.
fuzz:
	@scripts/ensure-packages.sh scripts/packages.txt scripts/packages-fuzz.txt
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-fuzz
