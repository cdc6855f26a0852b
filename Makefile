# Convenience front end to the CMake build.  `make demo` and `make test` are
# the two commands a fresh machine needs: both install missing Debian
# packages first (as root, or through sudo).
#
#   make test        the whole suite on the normal build, then again with
#                    AddressSanitizer and UBSan (build-asan), then a short
#                    bounded fuzzing run (build-fuzz, clang)
#   make check       the normal build's suite only
#   make bench       benchmarks against bulk CFITSIO and astropy
#   make fuzz        fuzzing for FUZZ_SECONDS per target (default 300)

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
FUZZ_SECONDS ?= 300
CMAKE_FLAGS ?=

.PHONY: all deps configure build check test sanitize demo bench fuzz install clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

sanitize: deps
	./scripts/test-sanitizers.sh

test: check sanitize
	./scripts/fuzz.sh --ci

bench: build
	./scripts/bench.sh $(BUILD)

fuzz: deps
	./scripts/fuzz.sh $(FUZZ_SECONDS)

demo: build
	@./scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
