#!/bin/sh
# Builds the whole project with AddressSanitizer and UBSan (-DOI_SANITIZE=ON)
# in a build folder of its own and runs the whole test suite there.
#
#   scripts/test-sanitizers.sh [BUILD_DIR]      (default: build-asan)
#
# Native tests run with leak detection on: any leak, overflow, use after
# free or undefined behaviour fails its test.
#
# The Python tests load the instrumented library into an interpreter that
# is not instrumented.  They run with the sanitizer runtimes preloaded
# (LD_PRELOAD), so the library's memory errors are caught in them too, but
# with leak detection off: the interpreter's own allocations are not ours
# to judge (the binding's lifetimes are tested by the growth of the process
# over many calls instead).
# Their fixtures are built first, without the preload, because they come
# from astropy and numpy, which are not part of this project.  Set
# OI_SANITIZE_PYTHON=0 to configure without the Python modules altogether
# (then only the native tests run).
#
# Two kinds of test do not run here, because they cannot work on an
# instrumented build: the valgrind runs (*_valgrind; valgrind and ASan
# cannot share a process, and ASan does the same job here), and
# install_test, which links an uninstrumented example against the
# installed, instrumented library.
#
# ASan lets an impossible allocation fail (allocator_may_return_null=1)
# rather than abort, as the system allocator does: the library must turn
# such a failure into MEMORY_ALLOCATION, and the tests of that must see it.
#
# CMAKE_FLAGS (as for make) are passed to the configuration too.
#
# Exit status: non-zero when the build or any test fails.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-asan}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
PYTHON=${OI_SANITIZE_PYTHON:-1}

python_flag=ON
[ "$PYTHON" = 0 ] && python_flag=OFF

cmake -S "$ROOT" -B "$BUILD" ${CMAKE_FLAGS:-} -DOI_SANITIZE=ON -DOI_BUILD_BENCH=OFF \
  -DOI_BUILD_PYTHON=$python_flag -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$JOBS"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
NATIVE_ASAN="detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:check_initialization_order=1"
NOT_HERE='^python|_valgrind$|^install_test$'

status=0
echo "== native tests (ASan + UBSan, leak detection on)"
ASAN_OPTIONS="$NATIVE_ASAN" \
  ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -E "$NOT_HERE" || status=1

if [ "$python_flag" = ON ] &&
   ctest --test-dir "$BUILD" -N -R '^python[0-9]' | grep -q 'Test *#'; then
  echo "== Python tests (sanitizer runtimes preloaded, leak detection off)"
  ctest --test-dir "$BUILD" --output-on-failure -R '^python_fixtures$' || status=1
  cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
  preload=""
  for lib in libasan.so libubsan.so; do
    path=$("${cc:-cc}" -print-file-name=$lib)
    [ -f "$path" ] && preload="$preload $path"
  done
  LD_PRELOAD="${preload# }" ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1" \
    ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -R '^python[0-9]' \
      -FA '.*' || status=1
fi

if [ "$status" = 0 ]; then
  echo "test-sanitizers.sh: all tests passed under ASan and UBSan"
else
  echo "test-sanitizers.sh: failures under the sanitizers (see above)" >&2
fi
exit $status
