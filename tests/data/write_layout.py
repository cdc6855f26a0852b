"""Prints the layout and contents of a FITS file as plain text, for the
writer tests to compare with what they expect.

Usage: write_layout.py FILE

astropy reads the file without CFITSIO, so this is an outside view of what
the library's writers produced.  For every HDU it prints its number and
EXTNAME, then every header card in order as KEY = value; the table's own
keywords (those after EXTNAME) also show their comment after " / ".  Then
each row of a table, one line per row, with every field: strings as
Python reprs (astropy drops the trailing blanks), numbers in their
shortest exact form, arrays as lists, logicals as T/F.
"""
import sys
import warnings

import numpy as np
from astropy.io import fits


def fmt_scalar(value):
    if isinstance(value, (bool, np.bool_)):
        return "T" if value else "F"
    if isinstance(value, (str, bytes)):
        return repr(value.decode("latin-1") if isinstance(value, bytes)
                    else value)
    if isinstance(value, (np.floating, float)):
        return str(value)
    return str(int(value))


def fmt_array(value):
    if value.dtype == bool:
        return "[" + ", ".join("T" if v else "F" for v in value) + "]"
    return "[" + ", ".join(fmt_scalar(v) for v in value) + "]"


def main():
    path = sys.argv[1]
    warnings.simplefilter("ignore")
    with fits.open(path) as hdus:
        for number, hdu in enumerate(hdus, start=1):
            header = hdu.header
            print("HDU %d %s" % (number, header.get("EXTNAME", "PRIMARY")))
            own = False
            for card in header.cards:
                if card.keyword in ("COMMENT", "HISTORY", ""):
                    continue
                line = "  %s = %r" % (card.keyword, card.value)
                if own:
                    line += " / " + card.comment
                print(line)
                if card.keyword == "EXTNAME":
                    own = True
            if not isinstance(hdu, fits.BinTableHDU):
                continue
            data = hdu.data
            for row in range(header["NAXIS2"]):
                fields = []
                for column in hdu.columns:
                    # astropy gives no cells at all for a column of
                    # repeat count 0.
                    if column.format.repeat == 0:
                        fields.append("[]")
                        continue
                    value = data[column.name][row]
                    if isinstance(value, np.ndarray):
                        fields.append(fmt_array(value))
                    else:
                        fields.append(fmt_scalar(value))
                print("  row %d: %s" % (row + 1, ", ".join(fields)))


if __name__ == "__main__":
    main()
