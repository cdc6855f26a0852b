"""Reads OIFITS files with astropy, for the benchmark's reading comparison.

Runs as a server so that the interpreter and astropy start once: it prints
"ready", then for each line on standard input (the path of a shape's
files.txt, one FITS file name per line, relative to that folder) it reads
every file and answers "SECONDS VALUES": the time spent opening the files
and materialising every column of every OIFITS table as a numpy array, and
the number of values read.
"""
import os
import sys
import time

import numpy as np
from astropy.io import fits

OI_TABLES = {"OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2",
             "OI_T3"}


def read_file(path):
    count = 0
    with fits.open(path) as hdul:
        for hdu in hdul[1:]:
            if hdu.header.get("EXTNAME") not in OI_TABLES:
                continue
            data = hdu.data
            if data is None:
                continue
            for name in data.columns.names:
                count += np.array(data[name]).size
    return count


def main():
    print("ready", flush=True)
    for line in sys.stdin:
        manifest = line.strip()
        if not manifest:
            continue
        folder = os.path.dirname(manifest)
        with open(manifest) as f:
            files = [os.path.join(folder, n.strip()) for n in f if n.strip()]
        start = time.perf_counter()
        count = sum(read_file(p) for p in files)
        print("%.6f %d" % (time.perf_counter() - start, count), flush=True)


if __name__ == "__main__":
    main()
