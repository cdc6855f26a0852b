"""Timed passes over the files of a benchmark shape, for the Python
readers the benchmark compares (astropy_columns.py, oiexchange_columns.py).

serve(read) prints "ready", then for each line on standard input (the path
of a shape's files.txt, one file name per line relative to its folder)
makes one timed pass of read over the files, after untimed ones the first
time it sees that list, and answers "SECONDS BYTES FILES": the pass's
time, the bytes of the arrays made and the number of files.  read is a
function of a path returning the bytes of the arrays it made.  With a
reference (a function of a path too), the pass times both, file by file,
the one going first alternating from file to file and from pass to pass,
so that both meet the same state of the machine; the reference's time
follows: "SECONDS BYTES FILES REFERENCE_SECONDS".

The untimed passes stand for the first use a pipeline pays once: imports,
the page cache, and the allocator's heap, which takes a few files of a
new size before it stops asking the kernel for fresh pages.  They go on
until a pass is no faster than the one before, at most four and no longer
than about two seconds.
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


def paired_pass(paths, read, reference, flip):
    """(seconds of read, bytes made, seconds of reference) over paths, each
    file read by both in turn; flip says which goes first on the first
    file."""
    clock = time.perf_counter
    seconds = reference_seconds = 0.0
    made = 0
    for i, path in enumerate(paths):
        if (i + flip) % 2:
            t0 = clock()
            made += read(path)
            t1 = clock()
            reference(path)
            t2 = clock()
            seconds += t1 - t0
            reference_seconds += t2 - t1
        else:
            t0 = clock()
            reference(path)
            t1 = clock()
            made += read(path)
            t2 = clock()
            reference_seconds += t1 - t0
            seconds += t2 - t1
    return seconds, made, reference_seconds


def manifest_files(manifest):
    folder = os.path.dirname(manifest)
    with open(manifest) as f:
        return [os.path.join(folder, n.strip()) for n in f if n.strip()]


def warm(paths, read, reference):
    """The untimed passes (see above)."""
    spent, last = 0.0, None
    for _ in range(4):
        seconds = one_pass(paths, read)[0]
        if reference:
            seconds += one_pass(paths, reference)[0]
        spent += seconds
        if spent > 2.0 or (last is not None and seconds >= 0.95 * last):
            return
        last = seconds


def serve(read, reference=None):
    print("ready", flush=True)
    passes = {}
    for line in sys.stdin:
        manifest = line.strip()
        if not manifest:
            continue
        paths = manifest_files(manifest)
        if manifest not in passes:
            warm(paths, read, reference)
            passes[manifest] = 0
        if reference:
            seconds, made, reference_seconds = paired_pass(
                paths, read, reference, passes[manifest] % 2)
            answer = " %.6f" % reference_seconds
        else:
            (seconds, made), answer = one_pass(paths, read), ""
        passes[manifest] += 1
        print("%.6f %d %d%s" % (seconds, made, len(paths), answer), flush=True)
