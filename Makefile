# Two entry points: `make demo` and `make test` (both install what is missing first).
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps build build-sanitize test test-normal test-sanitize demo bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKARAOKE_SANITIZE=ON -DKARAOKE_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The JVM tests are left out here: the JVM itself is not built with the sanitizers.
test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -LE jvm

test: test-normal test-sanitize

demo: build
	@bash scripts/demo.sh $(BUILD)

bench: build
	$(BUILD)/bin/karaoke_bench
	$(BUILD)/bin/karaoke_sdk_bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
