"""Timed passes over the files of a benchmark shape, for the Python
readers the benchmark compares (astropy_columns.py, oiexchange_columns.py).

serve(read) prints "ready", then for each line on standard input (the path
of a shape's files.txt, one file name per line relative to its folder)
makes one timed pass of read over the files, after an untimed one the
first time it sees that list, and answers "SECONDS BYTES FILES": the
pass's time, the bytes of the arrays made and the number of files.  read
is a function of a path returning the bytes of the arrays it made.  With
a reference (a function of a path too), a timed pass of it comes first,
and its time follows: "SECONDS BYTES FILES REFERENCE_SECONDS".
"""
import os
import sys
import time

import numpy as np


def native(array):
    """array as a native-endian, C-contiguous ndarray (a copy when it is
    not one already)."""
    array = np.asarray(array)
    if array.dtype.byteorder not in ("=", "|"):
        array = array.astype(array.dtype.newbyteorder("="))
    return np.ascontiguousarray(array)


def one_pass(paths, read):
    start = time.perf_counter()
    made = sum(read(p) for p in paths)
    return time.perf_counter() - start, made


def manifest_files(manifest):
    folder = os.path.dirname(manifest)
    with open(manifest) as f:
        return [os.path.join(folder, n.strip()) for n in f if n.strip()]


def serve(read, reference=None):
    print("ready", flush=True)
    warmed = set()
    for line in sys.stdin:
        manifest = line.strip()
        if not manifest:
            continue
        paths = manifest_files(manifest)
        if manifest not in warmed:
            if reference:
                one_pass(paths, reference)
            one_pass(paths, read)
            warmed.add(manifest)
        answer = ""
        if reference:
            answer = " %.6f" % one_pass(paths, reference)[0]
        seconds, made = one_pass(paths, read)
        print("%.6f %d %d%s" % (seconds, made, len(paths), answer), flush=True)
