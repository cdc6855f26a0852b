#!/bin/sh
# Runs the libFuzzer targets of fuzz/ for a while, as many at once as the
# build has jobs (JOBS / FUZZ_JOBS).
#
#   scripts/fuzz.sh [--ci] [SECONDS]
#
# SECONDS is the time given to each target (default: $FUZZ_SECONDS, else
# 300); --ci is the short bounded run for the test suite, 60 seconds per
# target.  The targets are built with clang in their own folder
# ($FUZZ_BUILD, default build-fuzz), configured there on first use.  Each
# run starts from fresh seeds (fuzz_make_seeds), the regression inputs of
# tests/fuzz_regressions/inputs, the real-observation corpus when it is
# there, and what earlier runs kept in $FUZZ_BUILD/corpus/<target>.
# $FUZZ_JOBS > 1 runs that many fuzzing processes per target.
#
# Any crash, leak, sanitizer report, timeout or excess memory stops the run
# of that target; the input is saved under $FUZZ_BUILD/findings/ and the
# script exits non-zero.  Reproduce with: $FUZZ_BUILD/fuzz/<target> <file>
# (OI_FUZZ_VERBOSE=1 shows the library's messages).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-300}
# The build takes JOBS parallel jobs, as make passes them (all cores when
# unset); the fuzzing, FUZZ_JOBS.
BUILD_JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
JOBS=${FUZZ_JOBS:-1}
CI_RUN=0
TARGETS="fuzz_read_file fuzz_read_tables fuzz_model fuzz_transform"

for arg in "$@"; do
  case "$arg" in
    --ci) CI_RUN=1 ;;
    ''|*[!0-9]*) echo "usage: $0 [--ci] [SECONDS]" >&2; exit 2 ;;
    *) SECONDS_PER_TARGET=$arg ;;
  esac
done
[ "$CI_RUN" = 1 ] && SECONDS_PER_TARGET=60

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found (Debian packages clang, libclang-rt-14-dev)" >&2
  exit 1
fi

# Configured on every run, so that targets added since the folder was made
# are known; the compiler is taken from the environment on the first run
# only, and stays clang.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DOI_BUILD_FUZZ=ON \
  -DOI_BUILD_TESTS=OFF -DOI_BUILD_PYTHON=OFF -DOI_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the fuzz targets: the tools and examples are not built instrumented.
cmake --build "$BUILD" -j"$BUILD_JOBS" \
  --target $TARGETS fuzz_make_seeds

SCRATCH=$(mktemp -d /dev/shm/oi-fuzz-run-XXXXXX 2>/dev/null ||
          mktemp -d /tmp/oi-fuzz-run-XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT INT TERM
SEEDS=$SCRATCH/seeds
mkdir -p "$SEEDS" "$BUILD/findings"
"$BUILD/fuzz/fuzz_make_seeds" "$SEEDS" >/dev/null 2>&1

EXTRA=""
[ -d "$ROOT/tests/fuzz_regressions/inputs" ] &&
  EXTRA="$EXTRA $ROOT/tests/fuzz_regressions/inputs"
[ -d "$ROOT/../shared/corpus" ] && EXTRA="$EXTRA $ROOT/../shared/corpus"

# A FITS file is a sequence of 2880-byte blocks; 64 KiB holds a primary
# array and several small tables.  The process may not grow past 1 GB.  A
# single request above 1 GB fails as on a small machine instead of being
# a finding: CFITSIO itself asks for such blocks while parsing a header
# with an absurd TFIELDS, and copes with the refusal; the library must
# cope with it too.
export OI_FUZZ_TMP="$SCRATCH"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=1024}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one target for its time; its output goes to its log.
run_target() {
  target=$1
  corpus=$BUILD/corpus/$target
  mkdir -p "$corpus"
  set -- -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=1024 \
    -timeout=10 -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
    -dict="$ROOT/fuzz/fits.dict" \
    -artifact_prefix="$BUILD/findings/$target-"
  [ "$JOBS" -gt 1 ] && set -- "$@" -fork="$JOBS"
  # shellcheck disable=SC2086
  "$BUILD/fuzz/$target" "$@" "$corpus" "$SEEDS" $EXTRA >"$BUILD/findings/$target.log" 2>&1
}

# Targets run side by side, as many at once as there are cores (each with
# its own time, so a target gets the same share of a core as alone):
# the bounded run of the tests takes a minute per batch, not per target.
AT_ONCE=$(( BUILD_JOBS / JOBS ))
[ "$AT_ONCE" -ge 1 ] || AT_ONCE=1
failed=""
set -- $TARGETS
while [ $# -gt 0 ]; do
  batch=""
  while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$AT_ONCE" ]; do
    echo "== $1: $SECONDS_PER_TARGET s, $JOBS job(s); log $BUILD/findings/$1.log"
    ( run_target "$1"; echo $? >"$SCRATCH/$1.rc" ) &
    batch="$batch $1"
    shift
  done
  wait
  for target in $batch; do
    log=$BUILD/findings/$target.log
    if [ "$(cat "$SCRATCH/$target.rc" 2>/dev/null)" = 0 ]; then
      echo "== $target: $(grep -E '^stat::number_of_executed_units' "$log" | tail -1)"
    else
      echo "!! $target failed; the end of its log:" >&2
      tail -40 "$log" >&2
      failed="$failed $target"
    fi
  done
done

if [ -n "$failed" ]; then
  echo "fuzz.sh: findings in:$failed (inputs under $BUILD/findings/)" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
