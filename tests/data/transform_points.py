"""Compares the data of OIFITS files as astropy sees them, point by point,
whatever tables, numbering and names hold them: what a filter keeps and a
merge gathers must be the same measurements.

Usage:
    transform_points.py CHECK [';' CHECK ...]
where each CHECK is one of
    A = B [+ C ...]             the data of A are those of B, C, ...
    --points A = B [+ C ...]    the same for the points alone
    --subset A B                the data of B are some of A's
and may begin with "--as R": every file of the check is read with R's
choice of per-channel columns (below), not with that of its first file.

A data point is one channel of one row of OI_VIS, OI_VIS2, OI_T3 or
OI_FLUX, described by what it means rather than where it is: the table's
EXTNAME and DATE-OBS, the name of its target (not the TARGET_ID; case
and blanks aside, as a merge matches names), the
EFF_WAVE and EFF_BAND of its channel (not the INSNAME), the STA_NAMEs of
its stations (not the STA_INDEX or the ARRNAME; a table without ARRNAME
in a file of one array is on that array), the bytes of every other
cell of the row, and of every per-channel cell its value at that channel.
CORRINDX_* cells (numbers into OI_CORR) and VISREFMAP (which relates
channels to each other) are left out; what they say is compared as
correlations: each OI_CORR row becomes the pair of the points its IINDX and
JINDX address (a point and the column a CORRINDX indexes) with its CORR.

"A = B + C" holds when A's points are, as a multiset, those of B and C
together, and so are A's correlations ("--points": the points only; a
split loses the correlations between its parts).  "--subset A B" holds when B's
points are among A's and B's correlations are exactly the correlations of
A whose two points are both in B (of the points A holds once; a point A
holds twice cannot say which of the two a correlation meant).  Differences are printed, one line each
(at most a few, after the check they belong to); the exit status is 0
when every check holds, 1 when one does not.
"""
import collections
import sys

import numpy as np
from astropy.io import fits

DATA = ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX", "OI_SPECTRUM")
# Columns that are neither measurements nor per-channel: resolved or left
# out.
SKIPPED = ("TARGET_ID", "STA_INDEX", "VISREFMAP")
SHOWN = 5


def _text(value):
    return value.decode("latin-1") if isinstance(value, bytes) else str(value)


def _bytes(value):
    """A cell's bytes, in one byte order whatever astropy hands out (its
    cells of one element are native scalars, longer ones big-endian
    views)."""
    if isinstance(value, (str, bytes)):
        return _text(value).rstrip()
    a = np.asarray(value)
    if a.dtype.kind in "biufc":
        a = a.astype(a.dtype.newbyteorder("<"))
    return np.ascontiguousarray(a).tobytes()


def _loose(name):
    """A target name as targets are matched: case folded, blanks out."""
    return "".join(name.split()).upper()


class Points:
    """The points and correlations of one file.  A column of no standard
    counts as per-channel when its cells end in an axis of NWAVE elements;
    a cut may leave a column that was not with that many (three elements
    in a table cut to three channels), so a file compared with another is
    read with the other's choice of per-channel columns (reference)."""

    def __init__(self, path, reference=None):
        self.points = collections.Counter()
        self.correlations = collections.Counter()
        self.channel_columns = set()  # (EXTNAME, TTYPE) read per channel
        self.whole_columns = set()
        self._reference = reference
        with fits.open(path) as h:
            self._read(h)

    def _read(self, h):
        tables = [x for x in h[1:] if isinstance(x, fits.BinTableHDU)]
        targets, arrays, waves, corrs = {}, {}, {}, {}
        for x in tables:
            name = x.header.get("EXTNAME")
            if name == "OI_TARGET" and not targets:
                for row in x.data:
                    targets[int(row["TARGET_ID"])] = _loose(_text(row["TARGET"]))
            elif name == "OI_ARRAY":
                arrays.setdefault(x.header.get("ARRNAME"), dict(
                    (int(i), _text(s).rstrip())
                    for i, s in zip(x.data["STA_INDEX"], x.data["STA_NAME"])))
            elif name == "OI_WAVELENGTH":
                waves.setdefault(x.header.get("INSNAME"),
                                 (x.data["EFF_WAVE"], x.data["EFF_BAND"]))
            elif name == "OI_CORR":
                corrs.setdefault(x.header.get("CORRNAME"), x)
        addressed = collections.defaultdict(dict)  # CORRNAME: index -> point
        for x in tables:
            if x.header.get("EXTNAME") in DATA:
                self._table(x, targets, arrays, waves, addressed)
        for name, x in corrs.items():
            points = addressed.get(name, {})
            for row in x.data:
                i, j = int(row["IINDX"]), int(row["JINDX"])
                if i in points and j in points:
                    pair = tuple(sorted((points[i], points[j]), key=repr))
                    self.correlations[pair + (_bytes(row["CORR"]),)] += 1

    def _table(self, x, targets, arrays, waves, addressed):
        header = x.header
        wave = waves.get(header.get("INSNAME"))
        nwave = len(wave[0]) if wave is not None else 1
        # Without ARRNAME (revision 1 allows it) the one array is meant.
        arrname = header.get("ARRNAME")
        if arrname is None and len(arrays) == 1:
            arrname = next(iter(arrays))
        stations = arrays.get(arrname, {})
        names = [n for n in x.columns.names if n.upper() not in SKIPPED and
                 not n.upper().startswith("CORRINDX_")]
        corrindx = [n for n in x.columns.names
                    if n.upper().startswith("CORRINDX_")]
        # Heap arrays are never channels, whatever their length.
        varlen = set(n for n in names if set(str(x.columns[n].format)) & set("PQ"))
        for r in range(len(x.data)):
            row = x.data[r]
            target = targets.get(int(row["TARGET_ID"]), int(row["TARGET_ID"]))
            sta = ()
            if "STA_INDEX" in x.columns.names:
                sta = tuple(stations.get(int(i), int(i))
                            for i in np.atleast_1d(row["STA_INDEX"]))
            # Per-channel cells and the others in one list: a column cut to
            # one channel reads as a scalar, so which kind it is must not
            # matter once it holds the same bytes.
            whole, channel = [], []
            for n in names:
                cell = np.asarray(row[n]) if not isinstance(row[n], (str, bytes)) else row[n]
                per_channel = (nwave > 1 and n not in varlen and isinstance(cell, np.ndarray)
                               and cell.ndim >= 1 and cell.shape[-1] == nwave
                               and cell.dtype.kind not in "USO")
                key = (header.get("EXTNAME"), n.upper())
                if self._reference is not None and n not in varlen:
                    if key in self._reference.channel_columns:
                        per_channel = True
                    elif key in self._reference.whole_columns:
                        per_channel = False
                (self.channel_columns if per_channel else self.whole_columns).add(key)
                if per_channel:
                    channel.append((n, cell))
                else:
                    whole.append((n, _bytes(cell)))
            for c in range(nwave):
                cells = whole + [(n, _bytes(v[..., c] if v.ndim else v)) for n, v in channel]
                ident = (header.get("EXTNAME").replace("OI_SPECTRUM", "OI_FLUX"),
                         header.get("DATE-OBS"), target,
                         _bytes(wave[0][c]) if wave is not None else None,
                         _bytes(wave[1][c]) if wave is not None else None, sta,
                         tuple(sorted(cells)))
                self.points[ident] += 1
                for n in corrindx:
                    start = int(row[n])
                    if start >= 1:
                        addressed[header.get("CORRNAME")][start + c] = (ident, n[9:])


def _differences(what, expected, got):
    lines = []
    for key in expected.keys() | got.keys():
        if expected[key] != got[key]:
            lines.append("%s %r: %d expected, %d found" % (
                what, key, expected[key], got[key]))
    return sorted(lines)[:SHOWN] + (
        ["... %d more" % (len(lines) - SHOWN)] if len(lines) > SHOWN else [])


def check(args, points):
    """The differences one check finds (empty when it holds)."""
    reference = None
    if args[:1] == ["--as"] and len(args) > 2:
        reference = points(args[1])
        args = args[2:]
    if args[:1] == ["--subset"] and len(args) == 3:
        whole = points(args[1], reference)
        part = points(args[2], reference or whole)
        lines = ["point %r: %d in the part, %d in the whole" % (k, n, whole.points[k])
                 for k, n in part.points.items() if n > whole.points[k]][:SHOWN]
        # Points that the whole holds more than once (two instruments of
        # the same channels, say) cannot tell which of them a correlation
        # meant: only correlations between points it holds once count.
        def clear(k):
            return whole.points[k[0][0]] == 1 and whole.points[k[1][0]] == 1

        inside = collections.Counter(dict(
            (k, n) for k, n in whole.correlations.items()
            if clear(k) and part.points[k[0][0]] and part.points[k[1][0]]))
        kept = collections.Counter(dict(
            (k, n) for k, n in part.correlations.items() if clear(k)))
        return lines + _differences("correlation", inside, kept)
    only_points = args[:1] == ["--points"]
    if only_points:
        args = args[1:]
    if len(args) < 3 or args[1] != "=" or set(args[3::2]) - {"+"}:
        sys.exit(__doc__)
    expected = points(args[0], reference)
    got_points, got_corr = collections.Counter(), collections.Counter()
    for path in args[2::2]:
        got_points += points(path, reference or expected).points
        got_corr += points(path, reference or expected).correlations
    lines = _differences("point", expected.points, got_points)
    if not only_points:
        lines += _differences("correlation", expected.correlations, got_corr)
    if not expected.points:
        lines.append("%s holds no data point" % args[0])
    return lines


def main(args):
    cache = {}

    def points(path, reference=None):
        key = (path, id(reference))
        if key not in cache:
            cache[key] = Points(path, reference)
        return cache[key]

    checks, current = [], []
    for a in args + [";"]:
        if a == ";":
            if current:
                checks.append(current)
            current = []
        else:
            current.append(a)
    failed = False
    for c in checks:
        lines = check(c, points)
        if lines:
            failed = True
            print("FAILED: %s" % " ".join(c))
            for line in lines:
                print("  " + line)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
