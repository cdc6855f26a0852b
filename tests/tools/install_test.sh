#!/bin/sh
# Installs the build into a temporary prefix and uses the installed copy the
# way an outside user would: the example program and the README's C example
# (taken from README.md as it stands, so that the two cannot drift apart)
# compiled with nothing but `pkg-config --cflags --libs oiexchange`, a CMake
# project using find_package(oiexchange) with both include forms, and the
# installed oix.
#
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION C_COMPILER CMAKE ASTROPY_PYTHON
set -eu
BUILD=$1 SOURCE=$2 VERSION=$3 CC=$4 CMAKE=$5 PYTHON=$6

fail() { echo "install test: $*" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/oi-install-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

echo "== cmake --install $BUILD --prefix $PREFIX"
"$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" \
  || { cat "$WORK/install.log"; fail "cmake --install failed"; }

for header in exchange.h oifile.h oicheck.h oireport.h; do
  [ -f "$PREFIX/include/oiexchange/$header" ] || fail "no include/oiexchange/$header"
done
# Internal headers stay out of the installed tree.
[ -z "$(find "$PREFIX" -name columns.h -o -name fits_file.h)" ] \
  || fail "an internal header was installed"
PCFILE=$(find "$PREFIX" -name oiexchange.pc)
[ -n "$PCFILE" ] || fail "no oiexchange.pc"
LIBDIR=$(dirname "$(dirname "$PCFILE")")
[ -f "$PREFIX/bin/oix" ] || fail "no bin/oix"

# The library carries its SONAME, and the name the linker uses leads to it.
SONAME=$(objdump -p "$LIBDIR/liboiexchange.so" | awk '/SONAME/ {print $2}')
case "$SONAME" in
  liboiexchange.so.[0-9]*) ;;
  *) fail "unexpected SONAME '$SONAME'" ;;
esac
[ -f "$LIBDIR/$SONAME" ] || fail "$SONAME is not installed beside the link"

echo "== pkg-config"
export PKG_CONFIG_PATH="$(dirname "$PCFILE")"
FLAGS=$(pkg-config --cflags --libs oiexchange) || fail "pkg-config failed"
echo "$FLAGS"
case "$FLAGS" in
  *"-I$PREFIX/include "*"-I$PREFIX/include/oiexchange"*) ;;
  *) fail "Cflags do not name the installed headers for both include forms" ;;
esac
[ "$(pkg-config --modversion oiexchange)" = "$VERSION" ] \
  || fail "pkg-config gives another version"

echo "== compile the example against the installed copy"
# shellcheck disable=SC2086
"$CC" -std=c99 -pedantic -Wall -Werror -o "$WORK/write_example" \
  "$SOURCE/examples/write_example.c" $FLAGS || fail "the example does not build"
LD_LIBRARY_PATH=$LIBDIR "$WORK/write_example" "$WORK/example.fits" \
  || fail "the example failed"
# The installed library, not the build's, was the one loaded.
LD_LIBRARY_PATH=$LIBDIR ldd "$WORK/write_example" | grep -q "$LIBDIR/liboiexchange" \
  || fail "the example did not load the installed library"

echo "== the README's C example, as the README shows it"
# The indented block that begins with the README's include line.
awk '
  /^    #include <oiexchange\/oifile.h>$/ { inside = 1 }
  inside && /^[^ ]/ { exit }
  inside { sub(/^    /, ""); print }
' "$SOURCE/README.md" >"$WORK/readme_example.c"
grep -q "int main" "$WORK/readme_example.c" \
  || fail "no C example in README.md beginning with #include <oiexchange/oifile.h>"
# shellcheck disable=SC2086
"$CC" -std=c99 -pedantic -Wall -Wextra -Werror -o "$WORK/readme_example" \
  "$WORK/readme_example.c" $FLAGS || fail "the README's example does not build"

echo "== a CMake project with find_package(oiexchange)"
"$CMAKE" -S "$SOURCE/tests/tools/consumer" -B "$WORK/consumer" \
  -DOI_README_EXAMPLE="$WORK/readme_example.c" \
  -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_COMPILER="$CC" >"$WORK/consumer.log" 2>&1 \
  && "$CMAKE" --build "$WORK/consumer" >>"$WORK/consumer.log" 2>&1 \
  || { cat "$WORK/consumer.log"; fail "the find_package project does not build"; }
"$WORK/consumer/consumer" >"$WORK/consumer.out" || fail "the consumer failed"
cat >"$WORK/consumer.expected" <<'TEXT'
OIFITS data:
  0 OI_ARRAY tables:
  0 OI_WAVELENGTH tables:
  0 OI_VIS tables:
  0 OI_VIS2 tables:
  0 OI_T3 tables:
level 0, status 104, buffer set
TEXT
diff "$WORK/consumer.expected" "$WORK/consumer.out" || fail "the consumer printed other text"

echo "== the installed oix, without LD_LIBRARY_PATH"
"$PREFIX/bin/oix" --version | grep -q "oiexchange" || fail "installed oix does not run"

[ -s "$WORK/example.fits" ] || fail "the example wrote an empty file"

echo "== the file the example wrote"
"$PYTHON" "$SOURCE/tests/data/tools_layout.py" "$WORK/example.fits" >"$WORK/layout.out" \
  || fail "astropy cannot read the example's file"
cat >"$WORK/layout.expected" <<'TEXT'
OI_TARGET 3 rows revision 1
OI_ARRAY 4 rows revision 1 extver 1 ARRNAME=VLTI
OI_WAVELENGTH 8 rows revision 1 extver 1 INSNAME=SPECTRO_H8
OI_VIS 6 rows revision 1 extver 1 INSNAME=SPECTRO_H8 ARRNAME=VLTI 8 channels
OI_VIS2 6 rows revision 1 extver 1 INSNAME=SPECTRO_H8 ARRNAME=VLTI 8 channels
OI_T3 4 rows revision 1 extver 1 INSNAME=SPECTRO_H8 ARRNAME=VLTI 8 channels
negative unflagged errors: OI_VIS2 row 4 channel 3
TEXT
diff "$WORK/layout.expected" "$WORK/layout.out" || fail "the example's file holds other tables"
if command -v fitsverify >/dev/null 2>&1; then
  fitsverify -q "$WORK/example.fits" | grep -q "verification OK" \
    || { fitsverify "$WORK/example.fits"; fail "fitsverify rejects the example's file"; }
fi
set +e
"$PREFIX/bin/oix" check "$WORK/example.fits" >"$WORK/check.out"
status=$?
set -e
[ $status -eq 1 ] || fail "oix check gave $status, not 1, on the example's file"
grep -q "^check_flagging: failed" "$WORK/check.out" \
  || fail "oix check did not report the negative error bar"

echo "== the installed Python 3 package, without LD_LIBRARY_PATH"
if [ -d "$BUILD/python3-pkg" ]; then
  # Where the interpreter looks for modules, moved under this prefix:
  # /usr/local/lib/python3.X/dist-packages for the prefix /usr/local.
  SITE=$PREFIX/$("$PYTHON" -c 'import os, sysconfig; print(os.path.relpath(sysconfig.get_path("platlib"), sysconfig.get_path("data")))')
  [ -f "$SITE/oiexchange/__init__.py" ] || fail "oiexchange is not installed in $SITE"
  [ -f "$SITE/oiexchange/__init__.pyi" ] || fail "the stubs of oiexchange are not installed"
  PYTHONPATH=$SITE "$PYTHON" -c '
import sys, oiexchange
f = oiexchange.read(sys.argv[1])
assert f.vis2[0].vis2data.shape == (6, 8), f.vis2[0].vis2data.shape
maps = open("/proc/self/maps").read().split()
used = set(m for m in maps if "liboiexchange" in m)
assert used and all(m.startswith(sys.argv[2] + "/") for m in used), used
' "$WORK/example.fits" "$LIBDIR" || fail "the installed oiexchange does not work"
fi

echo "== the README's example on that file, built both ways"
# Its summary, as astropy's reading of the file gives it, then the report
# of the failing flagging check, as oix prints it for the same file.
"$PYTHON" "$SOURCE/tests/data/records_summary.py" "$WORK/example.fits" \
  >"$WORK/readme.expected" || fail "astropy cannot summarise the example's file"
"$PREFIX/bin/oix" check "$WORK/example.fits" |
  awk '/^check_flagging: /{ inside = 1; next } /^check_|: [0-9]+ more rules: /{ inside = 0 } inside' \
  >>"$WORK/readme.expected"
for program in "$WORK/readme_example" "$WORK/consumer/readme_example"; do
  LD_LIBRARY_PATH=$LIBDIR "$program" "$WORK/example.fits" >"$WORK/readme.out" \
    || fail "$program failed on the example's file"
  diff "$WORK/readme.expected" "$WORK/readme.out" \
    || fail "$program printed other text"
done
echo "install test: passed"
