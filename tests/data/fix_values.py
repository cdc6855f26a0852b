"""Compares a file with its fixed copy as astropy reads them: every measured
value, error, flag, coordinate and time the same, bit for bit.

Usage:
    fix_values.py IN OUT [IN OUT ...]

For each pair, the HDUs are taken in order (a fix neither adds, drops nor
moves an HDU nor a column) and compared:
  - the data of images and tables of no rows as bytes;
  - every column of a binary table by position, its values as astropy
    reads them (TSCAL and TZERO applied), numbers bit for bit (NaN
    payloads and -0.0 included), strings with trailing blanks aside (a
    widened string holds the same text), the words of VELTYP, VELDEF,
    CATEGORY and FOVTYPE with case and blanks around them aside; the
    column's name the same but for FLUX, which becomes FLUXDATA in
    OI_FLUX;
  - TARGET_ID and STA_INDEX, which a fix may renumber, by what they name:
    the target's name in OI_TARGET, the station's name in the OI_ARRAY of
    the table's ARRNAME (or the file's one array); a number that names
    nothing must still name nothing (the STA_INDEX of a table on no known
    array, as numbers);
  - every header keyword with a number for value that describes the data
    (ARRAYX, MJD-OBS, EQUINOX, TNULLn, TSCALn, TZEROn, ... but not the
    structure: NAXISn, PCOUNT, TFIELDS, OI_REVN), by the column's name
    for column keywords.
HDUs whose data astropy cannot decode (a BSCALE that is no number, in the
fixtures of the FITS rules) are compared as the bytes of their data, and
tables whose rows hold no bytes by their header alone.
Differences are printed, one line each; the exit status is 1 when there
is one.
"""
import re
import sys
import warnings

import numpy as np
from astropy.io import fits

STRUCTURE = {"BITPIX", "NAXIS", "PCOUNT", "GCOUNT", "TFIELDS", "THEAP", "OI_REVN",
             "EXTVER", "SIMPLE", "EXTEND"}
# The keywords of a revision-2 primary header, which a fix gives the
# values the options give.
PRIMARY = {"ORIGIN", "DATE", "DATE-OBS", "CONTENT", "TELESCOP", "INSTRUME", "OBSERVER",
           "OBJECT", "INSMODE"}
COLUMN_KEY = re.compile(r"^(T[A-Z]{2,4}?)(\d{1,3})$")
# String columns of accepted values, whose words a fix writes in the
# standard's case and without blanks around them.
ACCEPTED = ("VELTYP", "VELDEF", "CATEGORY", "FOVTYPE")
REFERENCES = ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX", "OI_SPECTRUM", "OI_INSPOL")


def raw_data(path, h):
    """The bytes of an HDU's data as the file holds them, fill included."""
    info = h.fileinfo()
    with open(path, "rb") as f:
        f.seek(info["datLoc"])
        return f.read(info["datSpan"])


def rowless(h):
    """A binary table whose rows hold no bytes: nothing to read of them."""
    return isinstance(h, fits.BinTableHDU) and h.header.get("NAXIS1") == 0


def data_of(h):
    """The data as astropy reads them, or None where it cannot."""
    try:
        return h.data
    except Exception:  # a header astropy cannot turn into an array
        return None


def text(v):
    return v.decode("latin-1") if isinstance(v, bytes) else str(v)


def cell_bytes(a):
    a = np.asarray(a)
    if a.dtype.kind in "biufc":
        a = a.astype(a.dtype.newbyteorder("<"))
    return np.ascontiguousarray(a).tobytes()


class Names:
    """What the numbers of a file name: targets by TARGET_ID, stations by
    (ARRNAME, STA_INDEX)."""

    def __init__(self, hdus):
        self.targets, self.stations, self.arrays = {}, {}, []
        for h in hdus[1:]:
            name = h.header.get("EXTNAME")
            columns = h.columns.names if isinstance(h, fits.BinTableHDU) else []
            if name == "OI_ARRAY":
                self.arrays.append(h.header.get("ARRNAME"))
            if name not in ("OI_TARGET", "OI_ARRAY") or rowless(h):
                continue
            if data_of(h) is None or len(h.data) == 0:
                continue
            if name == "OI_TARGET" and {"TARGET_ID", "TARGET"} <= set(columns):
                for i, t in zip(np.ravel(h.data["TARGET_ID"]), h.data["TARGET"]):
                    self.targets[int(i)] = text(t).rstrip()
            if name == "OI_ARRAY" and {"STA_INDEX", "STA_NAME"} <= set(columns):
                arr = h.header.get("ARRNAME")
                for i, s in zip(np.ravel(h.data["STA_INDEX"]), h.data["STA_NAME"]):
                    self.stations[(arr, int(i))] = text(s).rstrip()

    def array_of(self, header):
        arr = header.get("ARRNAME")
        if not arr and len(self.arrays) == 1:
            arr = self.arrays[0]
        return arr

    def meaning(self, extname, header, column, values):
        """The names a TARGET_ID or STA_INDEX column's numbers stand for."""
        if column == "TARGET_ID":
            return [self.targets.get(int(v)) for v in np.ravel(values)]
        arr = self.array_of(header)
        return [self.stations.get((arr, int(v))) for v in np.ravel(values)]


def header_numbers(h):
    """{key: value} of the numbers of a header that describe data, column
    keywords by (base, column name)."""
    names = {}
    if isinstance(h, fits.BinTableHDU):
        names = dict((str(i + 1), c.name) for i, c in enumerate(h.columns))
    out = {}
    for card in h.header.cards:
        try:
            key, value = card.keyword, card.value
        except fits.VerifyError:  # a value that is no FITS value: no number
            continue
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            continue
        if key in STRUCTURE or key.startswith("NAXIS") or key in PRIMARY:
            continue
        m = COLUMN_KEY.match(key)
        if m and m.group(2) in names:
            column = names[m.group(2)].upper()
            key = (m.group(1), "FLUXDATA" if column == "FLUX" else column)
        out[key] = value
    return out


def compare(inp, out):
    problems = []
    with fits.open(inp) as a, fits.open(out) as b:
        if len(a) != len(b):
            return ["%s: %d HDUs, the fixed file %d" % (inp, len(a), len(b))]
        na, nb = Names(a), Names(b)
        for i, (x, y) in enumerate(zip(a, b)):
            where = "%s HDU %d" % (inp, i + 1)
            hx, hy = header_numbers(x), header_numbers(y)
            for key, value in hx.items():
                if key not in hy or cell_bytes(hy[key]) != cell_bytes(value):
                    problems.append("%s: keyword %s = %r, fixed %r" % (where, key, value,
                                                                       hy.get(key)))
            if rowless(x) or rowless(y):
                if x.header.get("NAXIS2") != y.header.get("NAXIS2"):
                    problems.append("%s: the rows differ" % where)
                continue
            dx, dy = data_of(x), data_of(y)
            if (dx is None) != (dy is None):
                problems.append("%s: the data read in one file only" % where)
                continue
            if dx is None:
                if raw_data(inp, x) != raw_data(out, y):
                    problems.append("%s: the data differ" % where)
                continue
            if not isinstance(x, fits.BinTableHDU):
                if cell_bytes(dx if dx is not None else []) != \
                        cell_bytes(dy if dy is not None else []):
                    problems.append("%s: the data differ" % where)
                continue
            extname = x.header.get("EXTNAME")
            if len(x.columns) != len(y.columns) or len(x.data) != len(y.data):
                problems.append("%s: %d columns and %d rows, fixed %d and %d" % (
                    where, len(x.columns), len(x.data), len(y.columns), len(y.data)))
                continue
            for cx, cy in zip(x.columns, y.columns):
                name = cx.name.upper()
                want = "FLUXDATA" if name == "FLUX" and extname in ("OI_FLUX", "OI_SPECTRUM") \
                    else name
                if cy.name.upper() != want:
                    problems.append("%s: column %s is now %s" % (where, cx.name, cy.name))
                    continue
                vx, vy = x.data[cx.name], y.data[cy.name]
                # Stations of a table whose array the input leaves open
                # (no ARRNAME among several arrays) are not renumbered:
                # the ARRNAME given may make them mean something.
                known = name == "TARGET_ID" or na.array_of(x.header) is not None
                if name in ("TARGET_ID", "STA_INDEX") and extname in REFERENCES and known:
                    if na.meaning(extname, x.header, name, vx) != \
                            nb.meaning(extname, y.header, name, vy):
                        problems.append("%s: column %s names other things" % (where, name))
                    continue
                if (extname, name) in (("OI_TARGET", "TARGET_ID"), ("OI_ARRAY", "STA_INDEX")):
                    continue  # the numbers named, compared above
                if cx.format.upper().endswith("A") or np.asarray(vx).dtype.kind in "SU":
                    # Words of a list of accepted values may be respelled.
                    def words(v):
                        t = text(v).rstrip()
                        return t.strip().upper() if name in ACCEPTED else t
                    if [words(v) for v in np.ravel(vx)] != [words(v) for v in np.ravel(vy)]:
                        problems.append("%s: the strings of %s differ" % (where, name))
                    continue
                if np.asarray(vx).dtype == object:  # variable-length arrays
                    same = len(vx) == len(vy) and all(
                        cell_bytes(p) == cell_bytes(q) for p, q in zip(vx, vy))
                else:
                    same = cell_bytes(vx) == cell_bytes(vy)
                if not same:
                    problems.append("%s: the values of %s differ" % (where, name))
    return problems


def main():
    args = sys.argv[1:]
    problems = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for inp, out in zip(args[::2], args[1::2]):
            problems += compare(inp, out)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
