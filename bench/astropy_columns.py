"""Reads whole FITS files with astropy into native-endian contiguous numpy
arrays: the reference a reader of every HDU and column is measured
against.

    astropy_columns.py [--reps N] FILE...
    astropy_columns.py --serve

For each file it opens the file, parses every header and turns every
column of every table (variable-length cells one by one) and every image
into a native-endian, C-contiguous array, as a pipeline that goes on to
compute with them needs them; nothing is kept.

Timed warm, as a pipeline reading many files runs: imports, astropy's first
use and the page cache are paid by one untimed pass over the files; then N
timed passes, of which the best counts.  The first form prints the best
time of each file and of all of them.  --serve prints "ready", then for
each line on standard input (the path of a shape's files.txt, one file name
per line relative to its folder) makes one timed pass over the files,
after an untimed one the first time it sees that list, and answers
"SECONDS BYTES FILES": the pass's time, the bytes of the arrays made and
the number of files.  The benchmark asks for passes in turn with its other
contenders and keeps the best of each.
"""
import argparse
import sys

from astropy.io import fits

from passes import native, one_pass, serve


def read_file(path):
    """Every column and image of path as native arrays; returns the bytes
    made."""
    made = 0
    with fits.open(path) as hdul:
        for hdu in hdul:
            data = hdu.data
            if data is None:
                continue
            if isinstance(hdu, (fits.BinTableHDU, fits.TableHDU)):
                for i in range(len(data.columns)):
                    column = data.field(i)
                    if column.dtype == object:   # variable-length cells
                        made += sum(native(cell).nbytes for cell in column)
                    else:
                        made += native(column).nbytes
            else:
                made += native(data).nbytes
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("--reps", type=int, default=5,
                        help="timed passes (default 5); the best counts")
    parser.add_argument("--serve", action="store_true",
                        help="answer the benchmark's requests")
    args = parser.parse_args()
    if args.serve:
        serve(read_file)
        return 0
    if not args.files:
        parser.error("no files")
    one_pass(args.files, read_file)
    best = dict((p, float("inf")) for p in args.files)
    made = {}
    for _ in range(max(1, args.reps)):
        for path in args.files:
            seconds, made[path] = one_pass([path], read_file)
            best[path] = min(best[path], seconds)
    for path in args.files:
        print("%10.3f ms  %12d bytes  %s" % (best[path] * 1e3, made[path],
                                             path))
    total = sum(best.values())
    print("%10.3f ms  %12d bytes  all %d files, %.3f ms per file" % (
        total * 1e3, sum(made.values()), len(args.files),
        total * 1e3 / len(args.files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
