"""Prints, for every binary-table column of a FITS file that holds plain
numbers or logicals (no scaling, no variable length, no bits), a line
"HDU NAME HASH": the 0-based HDU, the column name and the 64-bit FNV-1a
hash of its values as astropy reads them, in the machine's byte order,
row after row.  The model's tests hash their own columns the same way,
so the two readings are compared without sharing any code.
"""
import sys
import warnings

import numpy as np
from astropy.io import fits

PLAIN = set("LBIJKEDCM")


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with fits.open(sys.argv[1]) as h:
            for i, hdu in enumerate(h):
                if not isinstance(hdu, fits.BinTableHDU):
                    continue
                for k, col in enumerate(hdu.columns):
                    letter = col.format.lstrip("0123456789")[:1]
                    if letter not in PLAIN or col.bscale is not None or col.bzero is not None:
                        continue
                    values = hdu.data.field(k)
                    native = np.ascontiguousarray(values, dtype=values.dtype.newbyteorder("="))
                    print(i, col.name, fnv1a64(native.tobytes()))


if __name__ == "__main__":
    main()
