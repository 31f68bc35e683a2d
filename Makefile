# Two entry points: `make demo` and `make test` (both install what is missing first).
BUILD        ?= build
SAN_BUILD    ?= build-sanitize
TSAN_BUILD   ?= build-tsan
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 15
FUZZ_JOBS    ?=
JOBS         ?= $(shell nproc)
CMAKE_ARGS   ?=

.PHONY: all deps build build-sanitize build-tsan build-fuzz test test-normal test-sanitize \
        test-tsan test-fuzz fuzz demo bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKARAOKE_SANITIZE=ON -DKARAOKE_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)

# ThreadSanitizer: the test programs register only their *Threads suites (the thread stress tests).
build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARAOKE_TSAN=ON \
	  -DKARAOKE_BUILD_BENCH=OFF -DKARAOKE_BUILD_EXAMPLES=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)

# libFuzzer targets, built with clang.
build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARAOKE_FUZZ=ON \
	  -DKARAOKE_BUILD_TESTS=OFF -DKARAOKE_BUILD_BENCH=OFF -DKARAOKE_BUILD_EXAMPLES=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The JVM tests are left out here: the JVM itself is not built with the sanitizers.
test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -LE jvm

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -LE jvm --no-tests=ignore

# A short run of every fuzz target; `make fuzz FUZZ_SECONDS=600` for a long one.
test-fuzz: build-fuzz
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz: test-fuzz

test: test-normal test-fuzz test-tsan test-sanitize

demo: build
	@bash scripts/demo.sh $(BUILD)

bench: build
	$(BUILD)/bin/karaoke_bench
	@if [ -x $(BUILD)/bin/karaoke_sdk_bench ]; then $(BUILD)/bin/karaoke_sdk_bench; fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
