#!/bin/sh
# The demo: summarise a real observation file with the library.
set -eu
BUILD=${1:-build}
CORPUS=../shared/corpus
if [ -d "$CORPUS" ]; then
  "$BUILD/tools/oix" info "$CORPUS/2004-FKV1137.fits"
else
  echo "demo: no corpus folder at $CORPUS" >&2
fi
