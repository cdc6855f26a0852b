"""Exits 0 when two FITS files are the same as astropy sees them: the same
HDUs in order, the same header cards in order with equal keywords, values
and comments (CHECKSUM and DATASUM only need to verify in the second), the
same column definitions, and the same data bytes, bit for bit.  Prints
every difference otherwise (exit 1).

    model_equal.py input.fits copy.fits
"""
import sys
import warnings

from astropy.io import fits

COLUMN_ATTRIBUTES = ("name", "format", "unit", "null", "bscale", "bzero",
                     "disp", "dim", "start")
SUMS = ("CHECKSUM", "DATASUM")


def data_bytes(path, hdu):
    """The data of an HDU as stored, without the fill of its last block."""
    info = hdu.fileinfo()
    size = hdu._data_size if hasattr(hdu, "_data_size") else info["datSpan"]
    with open(path, "rb") as f:
        f.seek(info["datLoc"])
        return f.read(size)


def compare(a_path, b_path):
    diffs = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with fits.open(a_path) as a, fits.open(b_path, checksum=True) as b:
            if len(a) != len(b):
                diffs.append("%d HDUs, then %d" % (len(a), len(b)))
            for i, (ha, hb) in enumerate(zip(a, b)):
                if type(ha) is not type(hb):
                    diffs.append("HDU %d: %s, then %s" % (i, type(ha).__name__,
                                                          type(hb).__name__))
                ca, cb = ha.header.cards, hb.header.cards
                if len(ca) != len(cb):
                    diffs.append("HDU %d: %d cards, then %d" % (i, len(ca), len(cb)))
                for k, (x, y) in enumerate(zip(ca, cb)):
                    same_value = x.value == y.value or (
                        x.value != x.value and y.value != y.value) or x.keyword in SUMS
                    if x.keyword != y.keyword or not same_value or x.comment != y.comment:
                        diffs.append("HDU %d card %d: %r, then %r" % (i, k, str(x), str(y)))
                cols_a = getattr(ha, "columns", None)
                cols_b = getattr(hb, "columns", None)
                if cols_a is not None and cols_b is not None:
                    for x, y in zip(cols_a, cols_b):
                        for attr in COLUMN_ATTRIBUTES:
                            if getattr(x, attr, None) != getattr(y, attr, None):
                                diffs.append("HDU %d column %s: %s %r, then %r" % (
                                    i, x.name, attr, getattr(x, attr, None),
                                    getattr(y, attr, None)))
                if data_bytes(a_path, ha) != data_bytes(b_path, hb):
                    diffs.append("HDU %d: the data differ" % i)
    return diffs


def main():
    diffs = compare(sys.argv[1], sys.argv[2])
    for d in diffs:
        print(d)
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()
