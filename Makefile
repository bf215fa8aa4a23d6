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
	@ctest --preset default

# The unit and desktop tests again, built with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer: any report fails it.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@scripts/test-asan.sh

# The Debian package, grumpel_VERSION_ARCH.deb (and its -dbgsym), in build/.
package: build
	@cd build && cpack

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
	rm -rf build build-asan build-fuzz
