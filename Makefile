# The two commands: `make run` and `make test`.
.PHONY: all deps build run test test-asan package bench fuzz clean

# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 60

# The Debian packages each command installs, by purpose (scripts/packages/:
# each list says what it is for).
PACKAGES_RUN = scripts/packages/build.txt scripts/packages/run.txt
PACKAGES_PACKAGE = scripts/packages/build.txt scripts/packages/package.txt
PACKAGES_TEST = $(PACKAGES_RUN) scripts/packages/unit-tests.txt scripts/packages/desktop-tests.txt \
	scripts/packages/package.txt scripts/packages/package-test.txt
PACKAGES_BENCH = $(PACKAGES_TEST) scripts/packages/bench.txt
PACKAGES_FUZZ = scripts/packages/build.txt scripts/packages/fuzz.txt

all: build

# What the tests need (`make build`, `make test`, `make test-asan`).
deps:
	@scripts/ensure-packages.sh $(PACKAGES_TEST)

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

# The program, in build/ (the run preset: no tests), with building's
# packages; without a display also what starts the virtual desktop it runs
# on there (rig_session), with that desktop's packages.
ifeq ($(DISPLAY)$(WAYLAND_DISPLAY),)
RUN_PACKAGES = $(PACKAGES_RUN)
RUN_TARGETS = Grumpel rig_session
else
RUN_PACKAGES = scripts/packages/build.txt
RUN_TARGETS = Grumpel
endif
run:
	@scripts/ensure-packages.sh $(RUN_PACKAGES)
	@cmake --preset run >/dev/null
	@cmake --build --preset run --target $(RUN_TARGETS)
	@scripts/run.sh build/program/Grumpel build/tests/desktop/rig_session

test: build
	@scripts/test.sh default

# The unit and desktop tests again, built with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer: any report fails it.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@scripts/test-asan.sh

# The Debian package, grumpel_VERSION_ARCH.deb (and its -dbgsym), in
# build-package/: built from what the package holds alone (the package
# preset: no tests, bench or fuzz targets), the same bytes on every build of
# the same commit.
package:
	@scripts/ensure-packages.sh $(PACKAGES_PACKAGE)
	@cmake --preset package >/dev/null
	@cmake --build --preset package
	@cd build-package && cpack

# What a user feels, each figure beside its floor, on the desktop rig (not
# part of the tests): build/bench/results.md, samples.csv and results.png.
# BENCH_ARGS="--rounds 5 --choices 200" for a quicker look.
BENCH_ARGS ?=
bench: build
	@scripts/ensure-packages.sh $(PACKAGES_BENCH)
	@build/bench/grumpel_bench --out build/bench $(BENCH_ARGS)
	@/usr/bin/python3 bench/plot.py build/bench/samples.csv build/bench/results.png
	@echo "Table: build/bench/results.md; plot: build/bench/results.png"

# Each fuzz target for FUZZ_SECONDS, built with clang and everything it links
# instrumented; new inputs that add coverage are merged into tests/fuzz/corpus.
fuzz:
	@scripts/ensure-packages.sh $(PACKAGES_FUZZ)
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-package build-asan build-fuzz
