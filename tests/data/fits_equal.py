"""Compares two FITS files as astropy sees them, and reports what
fitsverify finds wrong with a file.

Usage:
    fits_equal.py [--comments] [--ignore-checksums] [--images] A B
    fits_equal.py --verify FILE
    fits_equal.py --no-worse INPUT OUTPUT

The first form prints one line per difference between A and B and exits 0
when there is none, 1 when there are some and 2 when a file cannot be
read.  Two files are equal when they hold:

  - the same HDUs in the same order: type, EXTNAME and EXTVER;
  - the same header cards in the same order, each with an equal keyword
    and value (a value's type counts: 1, 1.0 and T differ; a long string
    continued over CONTINUE cards is one value); with --comments the
    comments must be equal too, with --images the 80-character card images
    themselves; with --ignore-checksums the values (and comments) of
    CHECKSUM and DATASUM are not compared, since a writer recomputes them,
    but the cards must still be there, in place;
  - for tables, the same column definitions (every column keyword astropy
    knows: TTYPE, TFORM, TUNIT, TNULL, TSCAL, TZERO, TDISP, TDIM, TBCOL,
    the coordinate keywords);
  - the same data bit for bit: each column's raw stored bytes (so NaN
    payloads, -0.0, undefined logicals and string padding count), the
    elements of each variable-length cell (not where the heap keeps them),
    each image's raw pixels.  Scaling is never applied.

--verify prints fitsverify's errors and warnings for FILE, one line each
("HDU n: Error: text"), and exits 1 when there is any.  --no-worse prints
the errors and warnings of OUTPUT that INPUT does not have (the same text
in the same HDU), and exits 1 when there is any, so that a test can say a
written copy is no worse than what it was made from.

Imported, the same work is done by differences(), problems() and
new_problems().  Runs under an interpreter that has astropy and numpy
(Debian's /usr/bin/python3).
"""
import argparse
import collections
import difflib
import os
import subprocess
import sys
import warnings

import numpy as np
from astropy.io import fits

# Header cards whose values a writer recomputes.
CHECKSUM_KEYS = ("CHECKSUM", "DATASUM")

# Differences shown per column or image before the rest are only counted.
MAX_SHOWN = 3

# Bytes of one element of a variable-length array, by its TFORM code.
ELEMENT_BYTES = {"L": 1, "B": 1, "A": 1, "I": 2, "J": 4, "K": 8, "E": 4,
                 "D": 8, "C": 8, "M": 16}


class FitsEqualError(Exception):
    """A file that cannot be read, or a tool that cannot be run."""


Problem = collections.namedtuple("Problem", "hdu severity text")
Problem.__str__ = lambda p: "HDU %d: %s: %s" % (p.hdu, p.severity, p.text)


def _declared_bytes(header):
    """The bytes of data a header declares (random groups: NAXIS1 = 0)."""
    naxis = header.get("NAXIS", 0)
    if naxis == 0:
        return 0
    axes = [header.get("NAXIS%d" % i, 0) for i in range(1, naxis + 1)]
    if axes[0] == 0 and header.get("GROUPS"):
        axes = axes[1:]
    cells = 1
    for n in axes:
        cells *= n
    return (abs(header.get("BITPIX", 8)) // 8 * header.get("GCOUNT", 1) *
            (header.get("PCOUNT", 0) + cells))


def _open(path):
    try:
        # Raw views only: no scaling, no unsigned guessing, compressed
        # images seen as the binary tables they are stored in.
        hdul = fits.open(path, do_not_scale_image_data=True, uint=False,
                         disable_image_compression=True, memmap=False)
    except Exception as err:  # astropy raises many kinds on a bad file
        raise FitsEqualError("%s: cannot be read by astropy: %s" % (path, err))
    try:
        # Headers first: a file that declares more data than it holds is
        # refused before astropy allocates for it.
        size = os.path.getsize(path)
        for index, hdu in enumerate(hdul):
            end = hdu.fileinfo()["datLoc"] + _declared_bytes(hdu.header)
            if end > size:
                raise FitsEqualError("%s: HDU %d declares %d bytes beyond the "
                                     "end of the file" % (path, index + 1,
                                                          end - size))
        hdul.readall()
        return hdul
    except FitsEqualError:
        hdul.close()
        raise
    except Exception as err:
        hdul.close()
        raise FitsEqualError("%s: cannot be read by astropy: %s" % (path, err))


def _hdu_name(index, hdu):
    name = hdu.header.get("EXTNAME")
    return "HDU %d%s" % (index + 1, " (%s)" % name if name else "")


def _show(value):
    return "%s %r" % (type(value).__name__, value)


def _same_value(a, b):
    # repr tells -0.0 from 0.0; type tells 1 from 1.0 and from True.
    return type(a) is type(b) and repr(a) == repr(b)


def _card_differences(where, ha, hb, comments, ignore_checksums, images):
    out = []
    cards_a, cards_b = list(ha.cards), list(hb.cards)
    keys_a = [c.keyword for c in cards_a]
    keys_b = [c.keyword for c in cards_b]
    matcher = difflib.SequenceMatcher(None, keys_a, keys_b, autojunk=False)
    for op, a0, a1, b0, b1 in matcher.get_opcodes():
        if op != "equal":
            for i in range(a0, a1):
                out.append("%s: card %d %s = %s only in A (or moved)" % (
                    where, i + 1, keys_a[i], _show(cards_a[i].value)))
            for i in range(b0, b1):
                out.append("%s: card %d %s = %s only in B (or moved)" % (
                    where, i + 1, keys_b[i], _show(cards_b[i].value)))
            continue
        for i, j in zip(range(a0, a1), range(b0, b1)):
            ca, cb = cards_a[i], cards_b[j]
            label = "%s: card %d %s" % (where, i + 1, ca.keyword)
            if ignore_checksums and ca.keyword in CHECKSUM_KEYS:
                continue
            if images:
                if ca.image != cb.image:
                    out.append("%s: image %r != %r" % (label, ca.image,
                                                       cb.image))
                continue
            if not _same_value(ca.value, cb.value):
                out.append("%s: value %s != %s" % (label, _show(ca.value),
                                                   _show(cb.value)))
            if comments and ca.comment != cb.comment:
                out.append("%s: comment %r != %r" % (label, ca.comment,
                                                     cb.comment))
    return out


def _column_differences(where, ca, cb):
    out = []
    if len(ca) != len(cb):
        out.append("%s: %d columns != %d" % (where, len(ca), len(cb)))
    for n, (a, b) in enumerate(zip(ca, cb), 1):
        for attr in fits.column.KEYWORD_ATTRIBUTES:
            va, vb = getattr(a, attr), getattr(b, attr)
            # Formats are objects of astropy's own; their text is the TFORM.
            if attr == "format":
                va, vb = str(va), str(vb)
            if not _same_value(va, vb):
                out.append("%s: column %d %s: %s %s != %s" % (
                    where, n, a.name, attr, _show(va), _show(vb)))
    return out


def _byte_rows(array, nrows):
    """The bytes of array as nrows rows of uint8."""
    flat = np.ascontiguousarray(array).reshape(-1)
    return flat.view(np.uint8).reshape(nrows, -1)


def _row_differences(label, rows_a, rows_b, unit="row"):
    if rows_a.shape != rows_b.shape:
        return ["%s: %d x %d bytes != %d x %d" % (
            (label,) + rows_a.shape + rows_b.shape)]
    bad = np.nonzero(np.any(rows_a != rows_b, axis=1))[0]
    out = []
    for r in bad[:MAX_SHOWN]:
        out.append("%s: %s %d bytes %s != %s" % (
            label, unit, r + 1, rows_a[r].tobytes().hex(),
            rows_b[r].tobytes().hex()))
    if len(bad) > MAX_SHOWN:
        out.append("%s: %d more %ss differ" % (label, len(bad) - MAX_SHOWN,
                                               unit))
    return out


def _heap(path, hdu):
    """The bytes of a binary table's heap, read from the file itself."""
    header = hdu.header
    main = header["NAXIS1"] * header["NAXIS2"]
    theap = header.get("THEAP", main)
    size = header.get("PCOUNT", 0) - (theap - main)
    with open(path, "rb") as f:
        f.seek(hdu.fileinfo()["datLoc"] + theap)
        return f.read(max(size, 0))


def _cells(path, hdu, raw, index):
    """The stored bytes of each variable-length cell of column index."""
    column = hdu.columns[index]
    code = column.format.p_format
    heap = _heap(path, hdu)
    cells = []
    for count, offset in raw[raw.dtype.names[index]].reshape(-1, 2):
        count, offset = int(count), int(offset)
        size = (count + 7) // 8 if code == "X" else count * ELEMENT_BYTES[code]
        if count < 0 or offset < 0 or offset + size > len(heap):
            cells.append(None)   # points outside the heap
        else:
            cells.append(heap[offset:offset + size])
    return cells


def _table_differences(where, pa, ha, pb, hb):
    raw_a = np.ndarray.view(ha.data, np.ndarray)
    raw_b = np.ndarray.view(hb.data, np.ndarray)
    if len(raw_a) != len(raw_b):
        return ["%s: %d rows != %d" % (where, len(raw_a), len(raw_b))]
    out = []
    ncols = min(len(ha.columns), len(hb.columns))
    for i in range(ncols):
        label = "%s: column %d %s" % (where, i + 1, ha.columns[i].name)
        fa, fb = ha.columns[i].format, hb.columns[i].format
        vla_a = getattr(fa, "p_format", None) is not None
        if vla_a != (getattr(fb, "p_format", None) is not None):
            continue   # the column definitions already differ
        if vla_a:
            cells_a = _cells(pa, ha, raw_a, i)
            cells_b = _cells(pb, hb, raw_b, i)
            bad = [r for r, (a, b) in enumerate(zip(cells_a, cells_b))
                   if a is None or b is None or a != b]
            for r in bad[:MAX_SHOWN]:
                a, b = cells_a[r], cells_b[r]
                out.append("%s: row %d elements %s != %s" % (
                    label, r + 1, "outside the heap" if a is None else a.hex(),
                    "outside the heap" if b is None else b.hex()))
            if len(bad) > MAX_SHOWN:
                out.append("%s: %d more rows differ" % (
                    label, len(bad) - MAX_SHOWN))
            continue
        if len(raw_a) == 0:
            continue
        out += _row_differences(
            label, _byte_rows(raw_a[raw_a.dtype.names[i]], len(raw_a)),
            _byte_rows(raw_b[raw_b.dtype.names[i]], len(raw_b)))
    return out


def _image_differences(where, ha, hb):
    da, db = ha.data, hb.data
    if da is None or db is None:
        if (da is None) != (db is None):
            return ["%s: data in one file only" % where]
        return []
    # Random groups come as record arrays; their raw view is the stored bytes.
    a = np.ndarray.view(da, np.ndarray).reshape(-1)
    b = np.ndarray.view(db, np.ndarray).reshape(-1)
    if a.dtype != b.dtype or a.size != b.size:
        return ["%s: data %s x %d != %s x %d" % (where, a.dtype, a.size,
                                                 b.dtype, b.size)]
    if a.size == 0:
        return []
    return _row_differences("%s: data" % where, _byte_rows(a, a.size),
                            _byte_rows(b, b.size), "element")


def differences(path_a, path_b, comments=False, ignore_checksums=False,
                images=False):
    """The differences between two FITS files, as lines of text; empty
    when they are equal.  Raises FitsEqualError when one cannot be read."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        hdul_a, hdul_b = _open(path_a), _open(path_b)
        try:
            return _hdul_differences(path_a, hdul_a, path_b, hdul_b,
                                     comments, ignore_checksums, images)
        except FitsEqualError:
            raise
        except Exception as err:  # a header astropy cannot make sense of
            raise FitsEqualError("%s, %s: cannot be compared: %s" % (
                path_a, path_b, err))
        finally:
            hdul_a.close()
            hdul_b.close()


def _hdul_differences(pa, hdul_a, pb, hdul_b, comments, ignore_checksums,
                      images):
    out = []
    if len(hdul_a) != len(hdul_b):
        out.append("%d HDUs != %d" % (len(hdul_a), len(hdul_b)))
    for index, (ha, hb) in enumerate(zip(hdul_a, hdul_b)):
        where = _hdu_name(index, ha)
        ident_a = (type(ha).__name__, ha.header.get("EXTNAME"),
                   ha.header.get("EXTVER"))
        ident_b = (type(hb).__name__, hb.header.get("EXTNAME"),
                   hb.header.get("EXTVER"))
        if ident_a != ident_b:
            out.append("%s: type, EXTNAME, EXTVER %r != %r" % (where, ident_a,
                                                               ident_b))
            continue
        out += _card_differences(where, ha.header, hb.header, comments,
                                 ignore_checksums, images)
        if isinstance(ha, (fits.BinTableHDU, fits.TableHDU)):
            out += _column_differences(where, ha.columns, hb.columns)
            if ha.data is not None and hb.data is not None:
                out += _table_differences(where, pa, ha, pb, hb)
        else:
            out += _image_differences(where, ha, hb)
    return out


def _run_fitsverify(path):
    if not os.path.exists(path):
        raise FitsEqualError("%s: no such file" % path)
    # Errors go to standard error, warnings to standard output: unbuffered
    # both, into one pipe, they arrive in order under their HDU's heading.
    command = ["fitsverify", path]
    try:
        subprocess.run(["stdbuf", "--version"], stdout=subprocess.DEVNULL,
                       check=True)
        command = ["stdbuf", "-o0", "-e0"] + command
    except (OSError, subprocess.CalledProcessError):
        pass
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
    except OSError as err:
        raise FitsEqualError("cannot run fitsverify: %s" % err)
    return result.stdout.decode("latin-1")


def problems(path):
    """fitsverify's errors and warnings for a file, as Problem tuples
    (hdu counted from 1, severity "Error" or "Warning", text with its
    continuation lines joined).  Raises FitsEqualError when fitsverify
    cannot run or gives no verdict."""
    text = _run_fitsverify(path)
    found, hdu, current = [], 0, None
    verdict = False
    for line in text.splitlines():
        stripped = line.strip()
        if line.startswith("=" * 10) and " HDU " in line:
            hdu = int(line.split(" HDU ")[1].split(":")[0])
            current = None
        elif line.startswith("*** Error:") or line.startswith("*** Warning:"):
            severity, rest = line[4:].split(":", 1)
            current = [hdu, severity, rest.strip()]
            found.append(current)
        elif current is not None and line.startswith(" ") and stripped:
            current[2] += " " + stripped
        else:
            current = None
        if line.startswith("**** Verification found"):
            verdict = True
    if not verdict:
        raise FitsEqualError("fitsverify gave no verdict on %s:\n%s" % (
            path, text))
    return [Problem(*p) for p in found]


def new_problems(input_path, output_path):
    """The errors and warnings of output_path that input_path does not
    have, as Problem tuples (each counted: two of the same text in an HDU
    of the output against one in the input leave one)."""
    before = collections.Counter(problems(input_path))
    after = collections.Counter(problems(output_path))
    return sorted((after - before).elements())


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Compare two FITS files as astropy sees them, or report "
                    "fitsverify's errors and warnings.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--verify", action="store_true",
                      help="print fitsverify's errors and warnings of FILE")
    mode.add_argument("--no-worse", action="store_true",
                      help="print what fitsverify finds in OUTPUT but not in "
                           "INPUT (FILE: INPUT OUTPUT)")
    parser.add_argument("--comments", action="store_true",
                        help="compare card comments too")
    parser.add_argument("--ignore-checksums", action="store_true",
                        help="do not compare CHECKSUM and DATASUM values")
    parser.add_argument("--images", action="store_true",
                        help="compare whole card images, not values")
    args = parser.parse_args(argv)
    wanted = 1 if args.verify else 2
    if len(args.files) != wanted:
        parser.error("expected %d file name%s" % (wanted,
                                                   "" if wanted == 1 else "s"))
    try:
        if args.verify:
            lines = problems(args.files[0])
        elif args.no_worse:
            lines = new_problems(*args.files)
        else:
            lines = differences(*args.files, comments=args.comments,
                                ignore_checksums=args.ignore_checksums,
                                images=args.images)
    except FitsEqualError as err:
        print("fits_equal.py: %s" % err, file=sys.stderr)
        return 2
    for line in lines:
        print(line)
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main())
