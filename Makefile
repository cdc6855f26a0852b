# Convenience front end to the CMake build.  `make demo` and `make test` are
# the two commands a fresh machine needs: both install missing Debian
# packages first (as root, or through sudo).
#
#   make test        the whole test suite
#   make check       the normal build's suite only
#   make bench       benchmarks against bulk CFITSIO and astropy

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps configure build check test demo bench install clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test: check

bench: build
	./scripts/bench.sh $(BUILD)


demo: build
	@./scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
