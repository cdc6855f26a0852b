"""Prints the OIFITS tables of a FITS file as astropy reads them.

Usage: dump_oifits.py FILE

The reader tests compare what the library reads with this output, so the
values come from an implementation independent of CFITSIO.  One line per
item, tokens separated by single blanks:

    TABLE <EXTNAME> <rows>          a binary table named OI_TARGET, OI_ARRAY,
                                    OI_WAVELENGTH, OI_VIS, OI_VIS2 or OI_T3,
                                    in file order; the lines up to the next
                                    TABLE belong to it
    KEY <name> <kind> <value>       a header keyword of the table
    COL <TTYPE> <kind> <repeat>     a column (TTYPE in upper case)
    CELL <TTYPE> <row> <value>...   the <repeat> values of one cell; rows
                                    count from 1

Kinds and their values:

    i   an integer, in decimal (physical value: TSCAL/TZERO applied)
    d   a number, as the 16 hex digits of the bits of the float64 that the
        physical value converts to exactly (E cells are widened, so a float
        keeps its bits), compared bit for bit
    s   text as hex of its bytes; for a column cell the cell's full raw
        bytes, for a keyword the value astropy gives (trailing blanks
        stripped); "-" for no bytes at all
    l   a logical cell's raw bytes in decimal (84 'T', 70 'F', 0 undefined)

Columns of other types (complex, bit, variable length) are left out.
"""
import struct
import sys

import numpy as np
from astropy.io import fits

TABLES = ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2",
          "OI_T3")
KEYS = ("OI_REVN", "ARRNAME", "FRAME", "ARRAYX", "ARRAYY", "ARRAYZ",
        "INSNAME", "DATE-OBS")


def hexbytes(b):
    return b.hex() if b else "-"


def bits(x):
    return struct.pack(">d", float(x)).hex()


def keyword(name, value):
    if isinstance(value, bool):
        return None
    if isinstance(value, int):
        return "KEY %s i %d" % (name, value)
    if isinstance(value, float):
        return "KEY %s d %s" % (name, bits(value))
    if isinstance(value, str):
        return "KEY %s s %s" % (name, hexbytes(value.rstrip(" ").encode()))
    return None


def dump(path, out):
    with fits.open(path) as hdul:
        for h in hdul:
            if not isinstance(h, fits.BinTableHDU):
                continue
            extname = h.header.get("EXTNAME")
            if extname not in TABLES:
                continue
            data = h.data
            nrows = h.header["NAXIS2"]
            out.append("TABLE %s %d" % (extname, nrows))
            for name in KEYS:
                if name in h.header:
                    line = keyword(name, h.header[name])
                    if line:
                        out.append(line)
            raw = data.view(np.ndarray) if data is not None else None
            for col in h.columns:
                code = col.format.format
                repeat = col.format.repeat
                name = col.name.upper()
                if code == "A":
                    kind, width = "s", repeat
                    repeat = 1
                elif code == "L":
                    kind = "l"
                elif code in "BIJK":
                    kind = "i"
                elif code in "ED":
                    kind = "d"
                else:
                    continue
                out.append("COL %s %s %d" % (name, kind, repeat))
                for r in range(nrows):
                    if kind == "s":
                        cell = raw[col.name][r:r + 1].tobytes()[:width]
                        values = [hexbytes(cell)]
                    elif kind == "l":
                        cell = np.atleast_1d(raw[col.name][r]).ravel()
                        values = ["%d" % (v & 0xFF) for v in cell.tolist()]
                    else:
                        cell = np.atleast_1d(data.field(col.name)[r]).ravel()
                        if kind == "i":
                            values = ["%d" % int(round(float(v)))
                                      for v in cell.tolist()]
                        else:
                            values = [bits(v) for v in
                                      cell.astype("f8").tolist()]
                    out.append("CELL %s %d %s" % (name, r + 1,
                                                  " ".join(values)))


def main():
    out = []
    dump(sys.argv[1], out)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
