#!/bin/sh
# The demo, run by `make demo` once the build is done:
#   1. the example program builds a small OIFITS dataset in memory through
#      the library's public records and writes it to a file;
#   2. `oix info` lists the HDUs of that file;
#   3. `oix check` runs the six conformity checks on it.  The example holds
#      one negative error bar on purpose, so one check fails and oix check
#      ends with status 1.
#
#   scripts/demo.sh [BUILD_DIR]     (default: build)
set -eu
BUILD=${1:-build}
EXAMPLE=$BUILD/examples/write_example
OIX=$BUILD/tools/oix
OUT=$BUILD/demo/example.fits

for program in "$EXAMPLE" "$OIX"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first (make build)" >&2
    exit 1
  fi
done

step() { printf '\n==> %s\n' "$*"; }

mkdir -p "$BUILD/demo"
# The library refuses to overwrite a file, so the previous run's goes first.
rm -f "$OUT"
step "Writing a small dataset with the example program: $EXAMPLE $OUT"
"$EXAMPLE" "$OUT"

step "What the file holds: $OIX info $OUT"
"$OIX" info "$OUT"

step "Conformity checks: $OIX check $OUT"
status=0
"$OIX" check "$OUT" || status=$?
case $status in
  0) echo "(oix check found nothing worse than a warning)" ;;
  1) echo "(oix check exit status 1: the example's one negative error bar is" \
          "there on purpose, for check_flagging to report)" ;;
  *) echo "demo: oix check could not read $OUT (status $status)" >&2
     exit 1 ;;
esac
step "Done; the file stays at $OUT"
