#!/bin/sh
# Runs the benchmarks of an existing build (configured with OI_BUILD_BENCH,
# the default): generates the synthetic files under BUILD_DIR/bench/data
# when they are missing or were made with other parameters, then times the
# library against its references and prints the table, then filter and
# merge against reading and writing (oi_bench_transform), and the
# measurements as one table against astropy (oi_bench_points).  Builds
# nothing.
#
#   scripts/bench.sh BUILD_DIR [oi_bench options, e.g. --reps 7 --only read]
#
# OI_BENCH_DATA overrides the data folder (about 1.2 GB).  A full run takes
# about a quarter of an hour; progress goes to standard error, the table to standard
# output.
set -eu
BUILD=${1:?usage: scripts/bench.sh BUILD_DIR [oi_bench options]}
shift
BENCH="$BUILD/bench"
if [ ! -x "$BENCH/oi_bench" ] || [ ! -x "$BENCH/oi_benchgen" ]; then
  echo "bench.sh: no benchmark programs in $BENCH; build $BUILD first" >&2
  exit 2
fi
DATA=${OI_BENCH_DATA:-$BENCH/data}
echo "bench.sh: $(nproc) cores online, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
"$BENCH/oi_benchgen" "$DATA"
status=0
"$BENCH/oi_bench" --data "$DATA" --oix "$BUILD/tools/oix" "$@" || status=$?
# Filter and merge against reading and writing the same files.
if [ -x "$BENCH/oi_bench_transform" ]; then
  "$BENCH/oi_bench_transform" --data "$DATA" || status=$?
fi
# The measurements as one table against astropy and numpy.
if [ -x "$BENCH/oi_bench_points" ]; then
  "$BENCH/oi_bench_points" --data "$DATA" || status=$?
fi
# What hostile and very large inputs may cost.
if [ -x "$BENCH/oi_bench_bounds" ]; then
  "$BENCH/oi_bench_bounds" --data "$DATA" --oix "$BUILD/tools/oix" || status=$?
fi
exit $status
