"""The validator's rules, done with astropy and numpy: what a user checking
an archive against the standard would write without the library.

    astropy_validate.py [--totals | --per-file] FILE...

For each file it applies every rule of the library's validator (the six
checks among them, and what the library's reader tolerates) and prints
one line per file with its breaches by severity.  With --totals it prints
instead, at the end, "RULE COUNT" for every rule that found breaches over
all files; with --per-file, "FILE RULE COUNT" lines.  The benchmark
compares the totals with what the library finds, so both are known to do
the same work.

The rules, their severities and the readings of the standard are the
library's (docs/rules.md); the tables of the standard are written out
here again, as a user would copy them from the paper.  A breach is counted
where the library counts one: per row, per channel, per column or per
table as each rule says.
"""
import os
import re
import sys
from collections import Counter

import numpy as np
from astropy.io import fits

M, O, A = "M", "O", "A"   # mandatory, optional, absent

# ---- The standard's tables ----
# Columns: (TTYPE, letter, repeat rule, repeat, widest, unit, unit rule,
# rev1, rev2, aliases, accepted values).  Repeat rules: F fixed, W NWAVE,
# WW NWAVE^2, ANY; unit rules: None, "exact", "required".
VELTYP = ("LSR", "HELIOCEN", "BARYCENT", "GEOCENTR", "TOPOCENT")


def c1(name, letter, unit, r1, r2):
    return (name, letter, "F", 1, 1, unit, "exact" if unit else None, r1, r2, (), None)


def cw(name, letter, unit, r1, r2, rule=None):
    return (name, letter, "W", 0, 0, unit, rule or ("exact" if unit else None), r1, r2, (), None)


def ca(name, width, widest, r1, r2, values=None):
    return (name, "A", "F", width, widest, "", None, r1, r2, (), values)


TIME_COLS = [c1("TARGET_ID", "I", "", M, M), c1("TIME", "D", "s", M, M),
             c1("MJD", "D", "day", M, M), c1("INT_TIME", "D", "s", M, M)]
DATA_KEYS = [("OI_REVN", "I", M, M, None), ("DATE-OBS", "S", M, M, None),
             ("ARRNAME", "S", O, M, None), ("INSNAME", "S", M, M, None),
             ("CORRNAME", "S", A, O, None)]

TABLES = {
    "OI_TARGET": dict(revn=(1, 2), name=None, keys=[("OI_REVN", "I", M, M, None)], cols=[
        c1("TARGET_ID", "I", "", M, M), ca("TARGET", 16, 32, M, M),
        c1("RAEP0", "D", "deg", M, M), c1("DECEP0", "D", "deg", M, M),
        c1("EQUINOX", "E", "yr", M, M), c1("RA_ERR", "D", "deg", M, M),
        c1("DEC_ERR", "D", "deg", M, M), c1("SYSVEL", "D", "m/s", M, M),
        ca("VELTYP", 8, 8, M, M, VELTYP), ca("VELDEF", 8, 8, M, M, ("RADIO", "OPTICAL")),
        c1("PMRA", "D", "deg/yr", M, M), c1("PMDEC", "D", "deg/yr", M, M),
        c1("PMRA_ERR", "D", "deg/yr", M, M), c1("PMDEC_ERR", "D", "deg/yr", M, M),
        c1("PARALLAX", "E", "deg", M, M), c1("PARA_ERR", "E", "deg", M, M),
        ca("SPECTYP", 16, 32, M, M), ca("CATEGORY", 3, 3, A, O, ("CAL", "SCI"))]),
    "OI_ARRAY": dict(revn=(1, 2), name="ARRNAME", keys=[
        ("OI_REVN", "I", M, M, None), ("ARRNAME", "S", M, M, None),
        ("FRAME", "S", M, M, ("GEOCENTRIC", "SKY")), ("ARRAYX", "R", M, M, None),
        ("ARRAYY", "R", M, M, None), ("ARRAYZ", "R", M, M, None)], cols=[
        ca("TEL_NAME", 16, 16, M, M), ca("STA_NAME", 16, 16, M, M),
        c1("STA_INDEX", "I", "", M, M), c1("DIAMETER", "E", "m", M, M),
        ("STAXYZ", "D", "F", 3, 3, "m", "exact", M, M, (), None),
        c1("FOV", "D", "arcsec", A, O), ca("FOVTYPE", 6, 6, A, O, ("FWHM", "RADIUS"))]),
    "OI_WAVELENGTH": dict(revn=(1, 2), name="INSNAME", keys=[
        ("OI_REVN", "I", M, M, None), ("INSNAME", "S", M, M, None)], cols=[
        c1("EFF_WAVE", "E", "m", M, M), c1("EFF_BAND", "E", "m", M, M)]),
    "OI_VIS": dict(revn=(1, 2), name=None, keys=DATA_KEYS + [
        ("AMPTYP", "S", A, O, ("absolute", "differential", "correlated flux")),
        ("PHITYP", "S", A, O, ("absolute", "differential")),
        ("AMPORDER", "I", A, O, None), ("PHIORDER", "I", A, O, None)], cols=TIME_COLS + [
        cw("VISAMP", "D", "", M, M), cw("VISAMPERR", "D", "", M, M),
        c1("CORRINDX_VISAMP", "J", "", A, O),
        cw("VISPHI", "D", "deg", M, M), cw("VISPHIERR", "D", "deg", M, M),
        c1("CORRINDX_VISPHI", "J", "", A, O),
        ("VISREFMAP", "L", "WW", 0, 0, "", None, A, O, (), None),
        cw("RVIS", "D", "", A, O, "required"), cw("RVISERR", "D", "", A, O, "required"),
        cw("IVIS", "D", "", A, O, "required"), cw("IVISERR", "D", "", A, O, "required"),
        c1("CORRINDX_RVIS", "J", "", A, O), c1("CORRINDX_IVIS", "J", "", A, O),
        c1("UCOORD", "D", "m", M, M), c1("VCOORD", "D", "m", M, M),
        ("STA_INDEX", "I", "F", 2, 2, "", None, M, M, (), None), cw("FLAG", "L", "", M, M)]),
    "OI_VIS2": dict(revn=(1, 2), name=None, keys=DATA_KEYS, cols=TIME_COLS + [
        cw("VIS2DATA", "D", "", M, M), cw("VIS2ERR", "D", "", M, M),
        c1("CORRINDX_VIS2DATA", "J", "", A, O),
        c1("UCOORD", "D", "m", M, M), c1("VCOORD", "D", "m", M, M),
        ("STA_INDEX", "I", "F", 2, 2, "", None, M, M, (), None), cw("FLAG", "L", "", M, M)]),
    "OI_T3": dict(revn=(1, 2), name=None, keys=DATA_KEYS, cols=TIME_COLS + [
        cw("T3AMP", "D", "", M, M), cw("T3AMPERR", "D", "", M, M),
        c1("CORRINDX_T3AMP", "J", "", A, O),
        cw("T3PHI", "D", "deg", M, M), cw("T3PHIERR", "D", "deg", M, M),
        c1("CORRINDX_T3PHI", "J", "", A, O),
        c1("U1COORD", "D", "m", M, M), c1("V1COORD", "D", "m", M, M),
        c1("U2COORD", "D", "m", M, M), c1("V2COORD", "D", "m", M, M),
        ("STA_INDEX", "I", "F", 3, 3, "", None, M, M, (), None), cw("FLAG", "L", "", M, M)]),
    "OI_FLUX": dict(revn=(0, 1), name=None, keys=[
        ("OI_REVN", "I", A, M, None), ("DATE-OBS", "S", A, M, None),
        ("INSNAME", "S", A, M, None), ("CALSTAT", "S", A, M, ("C", "U")),
        ("ARRNAME", "S", A, O, None), ("CORRNAME", "S", A, O, None),
        ("FOV", "R", A, O, None), ("FOVTYPE", "S", A, O, ("FWHM", "RADIUS"))], cols=[
        c1("TARGET_ID", "I", "", A, M), c1("MJD", "D", "day", A, M),
        c1("INT_TIME", "D", "s", A, M),
        ("FLUXDATA", "D", "W", 0, 0, "", "required", A, M, ("FLUX",), None),
        cw("FLUXERR", "D", "", A, M, "required"), c1("CORRINDX_FLUXDATA", "J", "", A, O),
        c1("STA_INDEX", "I", "", A, O), cw("FLAG", "L", "", A, M)]),
    "OI_CORR": dict(revn=(0, 1), name="CORRNAME", keys=[
        ("OI_REVN", "I", A, M, None), ("CORRNAME", "S", A, M, None),
        ("NDATA", "I", A, M, None)], cols=[
        c1("IINDX", "J", "", A, M), c1("JINDX", "J", "", A, M), c1("CORR", "D", "", A, M)]),
    "OI_INSPOL": dict(revn=(0, 1), name=None, keys=[
        ("OI_REVN", "I", A, M, None), ("DATE-OBS", "S", A, M, None),
        ("NPOL", "I", A, M, None), ("ARRNAME", "S", A, M, None),
        ("ORIENT", "S", A, M, ("NORTH", "LABORATORY")), ("MODEL", "S", A, M, None)], cols=[
        c1("TARGET_ID", "I", "", A, M),
        ("INSNAME", "A", "ANY", 70, 0, "", None, A, M, (), None),
        c1("MJD_OBS", "D", "day", A, M), c1("MJD_END", "D", "day", A, M),
        cw("JXX", "C", "", A, M), cw("JYY", "C", "", A, M), cw("JXY", "C", "", A, M),
        cw("JYX", "C", "", A, M), c1("STA_INDEX", "I", "", A, M)]),
}
CLASSIC = ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2", "OI_T3")
DATA = ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX")
PRIMARY_KEYS = ("ORIGIN", "DATE", "DATE-OBS", "CONTENT", "TELESCOP", "INSTRUME",
                "OBSERVER", "OBJECT", "INSMODE")
SYNONYMS = {"day": ("d",), "yr": ("a",), "deg/yr": ("deg/a",)}
SIX_RULES = ("TARGET_NAME_UNIQUE", "TARGET_PRESENT", "STATION_PRESENT",
             "ERROR_NEGATIVE", "T3AMP_NORMALISED", "WAVELENGTH_ORDER")


def mjd_of(y, m, d):
    days = np.datetime64("%04d-%02d-%02d" % (y, m, d)) - np.datetime64("1858-11-17")
    return float(days.astype(np.int64))


FIRST_MJD, END_MJD = mjd_of(1933, 1, 1), mjd_of(2151, 1, 1)


# ---- Reading ----

INVALID = object()   # a card whose value is no FITS value


def get(header, key, default=None):
    """A keyword's value; INVALID when astropy cannot parse it."""
    try:
        return header.get(key, default)
    except fits.VerifyError:
        return INVALID


def invalid_cards(header):
    n = 0
    for card in header.cards:
        try:
            card.value
        except fits.VerifyError:
            n += 1
    return n

class Table:
    """An HDU as the rules see it: its header, kind, columns by name."""

    def __init__(self, index, hdu, raw):
        self.index = index
        self.hdu = hdu
        self.header = hdu.header
        self.raw = raw                      # the header's raw cards
        self.binary = isinstance(hdu, fits.BinTableHDU)
        self.extname = get(self.header, "EXTNAME", "") if index else ""
        if not isinstance(self.extname, str):
            self.extname = ""
        self.kind = None
        if self.binary:
            self.kind = "OI_FLUX" if self.extname == "OI_SPECTRUM" else (
                self.extname if self.extname in TABLES else None)
        self.revision = 0
        revn = get(self.header, "OI_REVN")
        if isinstance(revn, (int, np.integer)) and not isinstance(revn, bool) and \
                -2**31 <= revn < 2**31:
            self.revision = int(revn)
        self.nrows = get(self.header, "NAXIS2", 0) if self.binary else 0
        self.columns = []
        if self.binary:
            for i, col in enumerate(hdu.columns):
                n = str(i + 1)
                self.columns.append(dict(
                    name=col.name, tform=str(get(self.header, "TFORM" + n, "")),
                    unit=(get(self.header, "TUNIT" + n) or ""), number=i + 1))
        self._data = None

    def data(self):
        if self._data is None:
            self._data = self.hdu.data
        return self._data

    def key(self, name):
        v = get(self.header, name)
        return v if isinstance(v, str) else None

    def column(self, name, aliases=()):
        """The column of that name in any letter case, else of an alias."""
        for c in self.columns:
            if c["name"].upper() == name.upper():
                return c
        for a in aliases:
            for c in self.columns:
                if c["name"].upper() == a.upper():
                    return c
        return None

    def values(self, c):
        return np.asarray(self.data().field(c["number"] - 1))


def parse_tform(tform):
    t = tform.strip()
    i = 0
    while i < len(t) and t[i].isdigit():
        i += 1
    repeat = int(t[:i]) if i else 1
    letter = t[i].upper() if i < len(t) else "?"
    return repeat, letter


def raw_cards(blob, hdu):
    """The raw cards of an HDU's header, as written."""
    info = hdu.fileinfo()
    raw = blob[info["hdrLoc"]:info["datLoc"]]
    return [raw[i:i + 80] for i in range(0, len(raw), 80)]


def raw_headers(path):
    """The raw cards of every HDU, and whether bytes follow the last one."""
    with open(path, "rb") as f:
        blob = f.read()
    return blob


# ---- The rules ----

class File:
    def __init__(self, path):
        self.path = path
        self.found = Counter()

    def add(self, rule, n=1):
        if n:
            self.found[rule] += n


def held_revision(tables):
    content = tables[0].key("CONTENT")
    if content is not None and content.rstrip() == "OIFITS2":
        return 2
    for t in tables:
        if t.kind in CLASSIC and t.revision >= 2:
            return 2
    return 1


def need(desc, rev):
    return desc[8] if rev == 2 else desc[7]


def find_table(by_kind, kind, key, name):
    for t in by_kind.get(kind, []):
        if t.key(key) == name:
            return t
    return None


def nwave_of(t, by_kind):
    ins = t.key("INSNAME")
    if ins is None:
        return -1
    w = find_table(by_kind, "OI_WAVELENGTH", "INSNAME", ins)
    return w.nrows if w is not None else -1


def check_six(f, tables, by_kind):
    """The six checks on what the revision-1 view holds: the first
    OI_TARGET, and each classic kind by exact EXTNAME."""
    targets = [t for t in tables if t.binary and t.extname.upper() == "OI_TARGET"]
    ids, names = np.array([], int), []
    if targets:
        d = targets[0].data()
        if d is not None and len(d):
            ids = np.asarray(d["TARGET_ID"])
            names = [str(n)[:16].rstrip() for n in d["TARGET"]]
    seen = set()
    for n in names:
        if n in seen:
            f.add("TARGET_NAME_UNIQUE")
        seen.add(n)
    stations = {}
    for t in by_kind.get("OI_ARRAY", []):
        name = t.key("ARRNAME") or ""
        if name not in stations:
            d = t.data()
            stations[name] = np.asarray(d["STA_INDEX"]) if d is not None else np.array([])
    errors = {"OI_VIS": ("VISAMPERR", "VISPHIERR"), "OI_VIS2": ("VIS2ERR",),
              "OI_T3": ("T3AMPERR", "T3PHIERR")}
    nsta = {"OI_VIS": 2, "OI_VIS2": 2, "OI_T3": 3}

    channel = {"OI_VIS": "VISAMP", "OI_VIS2": "VIS2DATA", "OI_T3": "T3AMP"}

    def field(d, name, shape):
        # As the view reads a cell: the values in row order, however many
        # the cells hold; a column it cannot find reads as zeros.
        if name.upper() not in [n.upper() for n in d.columns.names]:
            return np.zeros(shape)
        flat = np.ravel(np.asarray(d[name]))
        want = int(np.prod(shape))
        if flat.size < want:
            flat = np.concatenate([flat, np.zeros(want - flat.size, flat.dtype)])
        return flat[:want].reshape(shape)

    for kind in ("OI_VIS", "OI_VIS2", "OI_T3"):
        for t in by_kind.get(kind, []):
            d = t.data()
            if d is None or len(d) == 0:
                continue
            n = len(d)
            f.add("TARGET_PRESENT", int(np.count_nonzero(
                ~np.isin(field(d, "TARGET_ID", (n,)), ids))))
            arrname = t.key("ARRNAME") or ""
            if arrname:
                sta = field(d, "STA_INDEX", (n, nsta[kind]))
                if arrname in stations:
                    f.add("STATION_PRESENT",
                          int(np.count_nonzero(~np.isin(sta, stations[arrname]))))
                else:
                    f.add("STATION_PRESENT", sta.size)
            # The channel count is the repeat of the first per-channel column.
            c = t.column(channel[kind])
            nwave = parse_tform(c["tform"])[0] if c is not None else 0
            shape = (n, nwave)
            unflagged = ~field(d, "FLAG", shape).astype(bool)
            negative = np.zeros(shape, dtype=bool)
            for c in errors[kind]:
                negative |= field(d, c, shape) < 0
            f.add("ERROR_NEGATIVE", int(np.count_nonzero(negative & unflagged)))
            if kind == "OI_T3":
                amp, err = field(d, "T3AMP", shape), field(d, "T3AMPERR", shape)
                f.add("T3AMP_NORMALISED", int(np.count_nonzero(unflagged & (amp - 1.0 > err))))
    for t in by_kind.get("OI_WAVELENGTH", []):
        d = t.data()
        if d is None or len(d) < 2:
            continue
        w = np.asarray(d["EFF_WAVE"], dtype=np.float32)
        drop = w[:-1] > w[1:]
        breach = drop.copy()
        breach[:-1] |= drop[1:]
        f.add("WAVELENGTH_ORDER", int(np.count_nonzero(breach)))


def check_primary(f, tables, by_kind, rev):
    if rev != 2:
        return
    p = tables[0].header
    for k in PRIMARY_KEYS:
        rule = "PRIMARY_CONTENT" if k == "CONTENT" else "PRIMARY_KEYWORD"
        if k not in p:
            f.add(rule)
            continue
        # The types FITS gives (TELESCOP, ...) and every value of DATE and
        # DATE-OBS are the FITS rules'.
        v = get(p, k)
        if not isinstance(v, str):
            if reserved_type(k, "PRIMARY") is None and not k.startswith("DATE"):
                f.add(rule)
        elif (v.rstrip() != "OIFITS2" if k == "CONTENT"
              else v.rstrip() == "" and not k.startswith("DATE")):
            f.add(rule)
    arrays = set(t.key("ARRNAME") for t in by_kind.get("OI_ARRAY", [])
                 if t.key("ARRNAME") is not None)
    targets = by_kind.get("OI_TARGET", [])
    ntarget = targets[0].nrows if targets else 0
    for key, count in (("TELESCOP", len(arrays)), ("OBJECT", ntarget)):
        v = get(p, key)
        if count >= 2 and isinstance(v, str) and v.rstrip() not in ("MULTI", ""):
            f.add("PRIMARY_MULTI")


def check_tables(f, tables, by_kind, rev):
    targets = by_kind.get("OI_TARGET", [])
    f.add("TARGET_TABLE_COUNT", 1 if not targets else len(targets) - 1)
    if not by_kind.get("OI_WAVELENGTH"):
        f.add("WAVELENGTH_TABLE_MISSING")
    kinds = DATA if rev == 2 else DATA[:3]
    if not any(by_kind.get(k) for k in kinds):
        f.add("DATA_TABLE_MISSING")
    if rev == 2 and not by_kind.get("OI_ARRAY"):
        f.add("ARRAY_TABLE_MISSING")
    content = tables[0].key("CONTENT")
    oifits2 = content is not None and content.rstrip() == "OIFITS2"
    for t in tables:
        if t.kind:
            expected = TABLES[t.kind]["revn"][rev - 1]
            if expected == 0:
                if rev == 1:
                    f.add("TABLE_NOT_IN_REVISION")
            elif t.revision not in (0, expected) and not (
                    oifits2 and t.kind in CLASSIC and t.revision == 1):
                f.add("TABLE_REVISION")
        elif t.index == 0:
            if get(t.header, "NAXIS", 0) > 0 and t.hdu.size > 0:
                f.add("NON_OI_HDU")
        elif t.extname.startswith("OI_"):
            f.add("UNKNOWN_OI_TABLE")
        else:
            f.add("NON_OI_HDU")


def value_type(v):
    if isinstance(v, bool):
        return "L"
    if isinstance(v, (int, np.integer)):
        return "I"
    if isinstance(v, (float, np.floating)):
        return "R"
    if isinstance(v, str):
        return "S"
    return "?"


def check_keywords(f, tables, rev):
    for t in tables:
        if not t.kind:
            continue
        desc = TABLES[t.kind]
        for name, typ, r1, r2, values in desc["keys"]:
            n = r2 if rev == 2 else r1
            if n == A or name == "OI_REVN":
                continue
            if name not in t.header:
                if n == M:
                    f.add("KEYWORD_MISSING")
                continue
            v = get(t.header, name)
            got = value_type(v)
            if got == "?" or name == "DATE-OBS":   # DATE_FORMAT's
                continue
            if not (got == typ or (typ == "R" and got == "I")):
                f.add("KEYWORD_TYPE")
                continue
            if typ != "S":
                continue
            v = v.rstrip()
            accepted = values
            if accepted and rev == 1 and name == "FRAME":
                accepted = ("GEOCENTRIC",)
            if accepted and v not in accepted:
                f.add("KEYWORD_VALUE")
            elif desc["name"] == name and v == "":
                f.add("KEYWORD_VALUE")


def check_columns(f, tables, by_kind, rev):
    for t in tables:
        if not t.kind or TABLES[t.kind]["revn"][rev - 1] == 0:
            continue
        std_names = set()
        for desc in TABLES[t.kind]["cols"]:
            name, letter, rule, repeat, widest, unit, unit_rule, r1, r2, aliases, values = desc
            n = r2 if rev == 2 else r1
            std_names.add(name)
            std_names.update(aliases)
            if n == A:
                continue
            c = t.column(name, aliases)
            if c is None:
                if n == M:
                    f.add("COLUMN_MISSING")
                continue
            crepeat, cletter = parse_tform(c["tform"])
            if cletter in "PQ":
                crepeat = 1
            wrong_letter = cletter != letter
            if wrong_letter or (rule == "F" and letter != "A" and crepeat != repeat):
                f.add("COLUMN_FORMAT")
            elif rule == "F" and letter == "A" and crepeat > widest:
                f.add("COLUMN_FORMAT")
            if rule in ("W", "WW"):
                if t.kind == "OI_INSPOL":
                    ins = t.column("INSNAME")
                    if ins is not None and parse_tform(ins["tform"])[1] == "A":
                        for cell in t.values(ins):
                            w = find_table(by_kind, "OI_WAVELENGTH", "INSNAME",
                                           str(cell).rstrip())
                            if w is not None and w.nrows != crepeat:
                                f.add("CHANNEL_COUNT")
                else:
                    nwave = nwave_of(t, by_kind)
                    if nwave >= 0:
                        want = nwave if rule == "W" else nwave * nwave
                        if crepeat != want:
                            f.add("CHANNEL_COUNT")
                        elif rule == "WW":
                            tdim = get(t.header, "TDIM%d" % c["number"])
                            if tdim is None:
                                f.add("CHANNEL_COUNT")
                            else:
                                dims = [int(x) for x in str(tdim).strip("() ").split(",")
                                        if x.strip().isdigit()]
                                if int(np.prod(dims)) == crepeat and dims != [nwave, nwave]:
                                    f.add("CHANNEL_COUNT")
            if unit_rule == "exact" and not (c["unit"] == unit or
                                             c["unit"] in SYNONYMS.get(unit, ())):
                f.add("COLUMN_UNIT")
            needed = unit_rule == "required"
            if t.kind == "OI_VIS" and name in ("VISAMP", "VISAMPERR"):
                amptyp = t.key("AMPTYP")
                needed = amptyp is not None and amptyp.rstrip() == "correlated flux"
            if needed and rev == 2 and c["unit"] == "":
                f.add("UNIT_REQUIRED")
            if values and cletter == "A":
                cells = [str(x).rstrip() for x in t.values(c)]
                f.add("COLUMN_VALUE", sum(1 for x in cells if x not in values))
        for c in t.columns:
            desc = next((s for s in TABLES[t.kind]["cols"]
                         if c["name"].upper() in [x.upper() for x in (s[0],) + s[9]]), None)
            standard = desc is not None and (desc[8] if rev == 2 else desc[7]) != A
            if standard or (t.kind == "OI_FLUX" and c["name"].upper() == "TIME"):
                continue
            f.add("UNKNOWN_COLUMN")


def ints(t, name):
    c = t.column(name)
    if c is None or parse_tform(c["tform"])[1] not in "LBIJK":
        return None
    return np.asarray(t.values(c)).astype(np.int64).reshape(t.nrows, -1)


def floats(t, name):
    c = t.column(name)
    if c is None or parse_tform(c["tform"])[1] not in "LBIJKED":
        return None
    return np.asarray(t.values(c), dtype=float).reshape(t.nrows, -1)


def check_names(f, tables, by_kind, rev):
    for kind, key, rule in (("OI_ARRAY", "ARRNAME", "ARRNAME_UNIQUE"),
                            ("OI_WAVELENGTH", "INSNAME", "INSNAME_UNIQUE"),
                            ("OI_CORR", "CORRNAME", "CORRNAME_UNIQUE")):
        if rule == "CORRNAME_UNIQUE" and rev == 1:
            continue
        seen = set()
        for t in by_kind.get(kind, []):
            name = t.key(key)
            if name is None:
                continue
            if name in seen:
                f.add(rule)
            seen.add(name)

    def names(t, key, kind, rule):
        name = t.key(key)
        if name is None or (name == "" and kind == "OI_ARRAY" and rev == 1):
            return
        if find_table(by_kind, kind, TABLES[kind]["name"], name) is None:
            f.add(rule)

    for kind in DATA:
        for t in by_kind.get(kind, []):
            names(t, "ARRNAME", "OI_ARRAY", "ARRNAME_REFERENCE")
            names(t, "INSNAME", "OI_WAVELENGTH", "INSNAME_REFERENCE")
            if rev == 2:
                names(t, "CORRNAME", "OI_CORR", "CORRNAME_REFERENCE")
                if t.key("CORRNAME") is None and any(
                        c["name"].startswith("CORRINDX_") for c in t.columns):
                    f.add("CORRNAME_REFERENCE")
    for t in by_kind.get("OI_INSPOL", []):
        names(t, "ARRNAME", "OI_ARRAY", "ARRNAME_REFERENCE")
        ins = t.column("INSNAME")
        if ins is not None and parse_tform(ins["tform"])[1] == "A":
            for cell in t.values(ins):
                if find_table(by_kind, "OI_WAVELENGTH", "INSNAME", str(cell).rstrip()) is None:
                    f.add("INSNAME_REFERENCE")


def check_targets(f, by_kind, rev):
    first = None
    for t in by_kind.get("OI_TARGET", []):
        ids = ints(t, "TARGET_ID")
        if ids is None:
            continue
        ids = ids[:, 0]
        f.add("TARGET_ID_VALID", int(np.count_nonzero(ids < 1)))
        f.add("TARGET_ID_UNIQUE", len(ids) - len(np.unique(ids)))
        if first is None:
            first = ids
    if rev != 2:
        return
    known = first if first is not None else np.array([], np.int64)
    for kind in ("OI_FLUX", "OI_INSPOL"):
        for t in by_kind.get(kind, []):
            ids = ints(t, "TARGET_ID")
            if ids is not None:
                f.add("REV2_TARGET_PRESENT", int(np.count_nonzero(~np.isin(ids, known))))


def check_stations(f, by_kind, rev):
    for t in by_kind.get("OI_ARRAY", []):
        sta = ints(t, "STA_INDEX")
        if sta is not None:
            sta = sta[:, 0]
            f.add("STA_INDEX_VALID", int(np.count_nonzero(sta < 1)))
            f.add("STA_INDEX_UNIQUE", len(sta) - len(np.unique(sta)))
        c = t.column("STA_NAME")
        if c is not None and parse_tform(c["tform"])[1] == "A":
            names = [str(x).rstrip() for x in t.values(c)]
            f.add("STA_NAME_UNIQUE", len(names) - len(set(names)))
    for kind in ("OI_VIS", "OI_VIS2", "OI_T3"):
        for t in by_kind.get(kind, []):
            sta = ints(t, "STA_INDEX")
            if sta is None or sta.shape[1] < 2:
                continue
            s = np.sort(sta, axis=1)
            f.add("STA_INDEX_REPEATED", int(np.count_nonzero((s[:, 1:] == s[:, :-1]).any(axis=1))))
    if rev != 2:
        return
    for kind in ("OI_FLUX", "OI_INSPOL"):
        for t in by_kind.get(kind, []):
            arrname = t.key("ARRNAME")
            sta = ints(t, "STA_INDEX")
            if not arrname or sta is None:
                continue
            a = find_table(by_kind, "OI_ARRAY", "ARRNAME", arrname)
            known = ints(a, "STA_INDEX") if a is not None else None
            known = known[:, 0] if known is not None else np.array([], np.int64)
            f.add("REV2_STATION_PRESENT", int(np.count_nonzero(~np.isin(sta, known))))


def channels(t, name):
    v = floats(t, name)
    flag = t.column("FLAG")
    flags = None
    if flag is not None and parse_tform(flag["tform"])[1] == "L":
        flags = np.asarray(t.values(flag), dtype=bool).reshape(t.nrows, -1)
    return v, flags


def unflagged(flags, shape):
    out = np.ones(shape, dtype=bool)
    if flags is not None:
        n = min(shape[1], flags.shape[1])
        out[:, :n] = ~flags[:, :n]
    return out


def check_values(f, by_kind, rev):
    if rev == 2:
        for kind, cols in (("OI_FLUX", ("FLUXERR",)), ("OI_VIS", ("RVISERR", "IVISERR"))):
            for t in by_kind.get(kind, []):
                for name in cols:
                    col = TABLES[kind]["cols"]
                    c = t.column(name, next(s[9] for s in col if s[0] == name))
                    if c is None:
                        continue
                    v, flags = channels(t, c["name"])
                    if v is not None:
                        f.add("REV2_ERROR_NEGATIVE",
                              int(np.count_nonzero((v < 0) & unflagged(flags, v.shape))))
    for kind, value, error in (("OI_VIS2", "VIS2DATA", "VIS2ERR"), ("OI_VIS", "VISAMP", "VISAMPERR")):
        for t in by_kind.get(kind, []):
            if kind == "OI_VIS":
                amptyp = t.key("AMPTYP")
                if amptyp is not None and amptyp.rstrip() != "absolute":
                    continue
            v, flags = channels(t, value)
            e, _ = channels(t, error)
            if v is None or e is None:
                continue
            n = min(v.shape[1], e.shape[1])
            v, e = v[:, :n], e[:, :n]
            with np.errstate(invalid="ignore"):
                bad = (v - 1.0 > np.maximum(e, 0.0)) & unflagged(flags, v.shape)
            f.add("VISIBILITY_NORMALISED", int(np.count_nonzero(bad)))
    for t in by_kind.get("OI_WAVELENGTH", []):
        w = floats(t, "EFF_WAVE")
        if w is not None:
            f.add("EFF_WAVE_RANGE", int(np.count_nonzero((w < 1e-7) | (w > 2e-5))))


def parse_date(s):
    if len(s) != 10 or s[4] != "-" or s[7] != "-" or not (
            s[:4].isdigit() and s[5:7].isdigit() and s[8:].isdigit()):
        return None
    y, m, d = int(s[:4]), int(s[5:7]), int(s[8:])
    days = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    if not 1 <= m <= 12 or not 1 <= d <= days[m - 1]:
        return None
    if m == 2 and d == 29 and not (y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)):
        return None
    return y


def parse_time(s):
    if len(s) < 8 or s[2] != ":" or s[5] != ":" or not (
            s[:2].isdigit() and s[3:5].isdigit() and s[6:8].isdigit()):
        return False
    if int(s[:2]) > 23 or int(s[3:5]) > 59 or int(s[6:8]) > 60:
        return False
    return len(s) == 8 or (s[8] == "." and len(s) > 9 and s[9:].isdigit())


def old_fits_date(s):
    """DD/MM/YY, of a day of 19YY that exists."""
    if len(s) != 8 or s[2] != "/" or s[5] != "/" or not (
            s[:2].isdigit() and s[3:5].isdigit() and s[6:].isdigit()):
        return False
    return parse_date("19%s-%s-%s" % (s[6:], s[3:5], s[:2])) is not None


def fits_date(s):
    date, t, time = s.partition("T")
    return (parse_date(date) is not None and (not t or parse_time(time))) or old_fits_date(s)


def check_dates(f, tables):
    for t in tables:
        # DATE and DATE-OBS of every header are FITS dates; the empty
        # DATE-OBS of an OI table is DATE_OBS_EMPTY.
        for key in ("DATE", "DATE-OBS"):
            card = next((c for c in t.raw if c[:8].rstrip() == key.encode()), None)
            if card is None or card[8:10] != b"= ":
                continue
            v = get(t.header, key)
            if v is INVALID:
                continue
            if isinstance(v, str):
                if fits_date(v.rstrip()):
                    continue
                if key == "DATE-OBS" and v.rstrip() == "" and t.kind and any(
                        k[0] == "DATE-OBS" for k in TABLES[t.kind]["keys"]):
                    continue
            f.add("DATE_FORMAT")
        if t.index != 0 and not t.kind:
            continue
        v = get(t.header, "DATE-OBS")
        if isinstance(v, str) and v.rstrip():
            v = v.rstrip()
            date, _, time = v.partition("T")
            year = parse_date(date)
            ok = year is not None and (t.index != 0 or "T" not in v or parse_time(time))
            if not ok:
                if old_fits_date(v):
                    f.add("DATE_OBS_FORMAT")
            elif year < 1933 or year > 2150:
                f.add("DATE_RANGE")
        cols = ("MJD",) if t.kind in DATA else ("MJD_OBS", "MJD_END") \
            if t.kind == "OI_INSPOL" else ()
        for name in cols:
            m = floats(t, name)
            if m is not None:
                f.add("DATE_RANGE", int(np.count_nonzero((m < FIRST_MJD) | (m >= END_MJD))))


# ---- The FITS structure of every HDU, from its raw cards ----

NAMED_TYPES = dict([(k, "I") for k in ("BITPIX", "NAXIS", "PCOUNT", "GCOUNT", "TFIELDS", "THEAP",
                                       "BLANK", "EXTVER", "EXTLEVEL")] +
                   [(k, "L") for k in ("SIMPLE", "EXTEND", "GROUPS")] +
                   [(k, "R") for k in ("BSCALE", "BZERO", "DATAMAX", "DATAMIN", "EQUINOX",
                                       "EPOCH", "MJD-OBS")] +
                   [(k, "S") for k in ("XTENSION", "EXTNAME", "ORIGIN", "TELESCOP", "INSTRUME",
                                       "OBSERVER", "OBJECT", "AUTHOR", "REFERENC", "BUNIT",
                                       "CHECKSUM", "DATASUM")])
INDEXED_TYPES = re.compile(
    r"^(?:(NAXIS|TBCOL)|(TSCAL|TZERO)|(TTYPE|TFORM|TUNIT|TDISP|TDIM)|(TNULL)|(CROTA)"
    r"|(CRVAL|CDELT|CRPIX)[1-9][0-9]{0,2}[A-Z]?$|(CTYPE|CUNIT)[1-9][0-9]{0,2}[A-Z]?$"
    r"|(PC|CD)[1-9][0-9]{0,2}_[1-9][0-9]{0,2}[A-Z]?$)")
KEY_NAME = re.compile(rb"^[A-Z0-9_-]*$")


def reserved_type(key, kind):
    """The type FITS gives a keyword in an HDU of kind ("PRIMARY",
    "BINTABLE", "TABLE", ...): "I", "L", "R" or "S", or None."""
    if key in NAMED_TYPES:
        return NAMED_TYPES[key]
    m = INDEXED_TYPES.match(key)
    if not m:
        return None
    if m.group(6) or m.group(8):
        return "R"
    if m.group(7):
        return "S"
    prefix = next(g for g in m.groups() if g)
    n = key[len(prefix):]
    if not (n.isdigit() and n[0] != "0" and len(n) <= 3):
        return None
    if prefix == "TNULL":
        return "S" if kind == "TABLE" else "I"
    return {"NAXIS": "I", "TBCOL": "I", "TSCAL": "R", "TZERO": "R", "CROTA": "R"}.get(prefix, "S")


def raw_type(card):
    """The type of a card's value as written: "S", "L", "I", "R", "U"
    (undefined), "X" (no FITS value) or None (no value indicator)."""
    if card[:8] in (b"COMMENT ", b"HISTORY ", b"        ", b"HIERARCH", b"CONTINUE") or \
            card[8:10] != b"= ":
        return None
    v = card[10:].decode("ascii", "replace").strip()
    if v.startswith("'"):
        return "S" if re.match(r"^'(?:[^']|'')*'\s*(?:/.*)?$", v) else "X"
    token = v.split("/")[0].strip()
    if token == "":
        return "U"
    if token in ("T", "F"):
        return "L"
    if re.match(r"^[+-]?[0-9]+$", token):
        return "I"
    if re.match(r"^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[EDed][+-]?[0-9]+)?$", token):
        return "R"
    return "X"


def data_bytes(header):
    """The bytes of an HDU's data, fill excluded, as its header gives them."""
    naxis = header.get("NAXIS", 0)
    axes = [header.get("NAXIS%d" % i, 0) for i in range(1, naxis + 1)]
    if header.get("GROUPS") is True and axes and axes[0] == 0:
        axes = axes[1:]
    elements = int(np.prod(axes, dtype=np.int64)) if axes else 0
    if not elements and not header.get("PCOUNT", 0):
        return 0
    return (abs(header.get("BITPIX", 8)) // 8 * header.get("GCOUNT", 1) *
            (header.get("PCOUNT", 0) + elements))


def check_fits(f, tables, blob):
    for t in tables:
        info = t.hdu.fileinfo()
        raw = blob[info["hdrLoc"]:info["datLoc"]]
        cards = [raw[i:i + 80] for i in range(0, len(raw), 80)]
        # Bytes astropy takes for an HDU that no header begins (a gap the
        # library's reader skips) are no HDU of the library's.
        if not cards or cards[0][:8] not in (b"SIMPLE  ", b"XTENSION"):
            continue
        end = next(i for i, c in enumerate(cards) if c[:8] == b"END     ")
        cards, fill = cards[:end], b"".join(cards[end + 1:])
        kind = "PRIMARY" if t.index == 0 else (
            get(t.header, "XTENSION", "") or "").rstrip()
        for c in cards:
            name = c[:8].rstrip(b" ")
            if name and not KEY_NAME.match(name):
                f.add("KEYWORD_NAME")
            want = reserved_type(name.decode("ascii", "replace"), kind)
            got = raw_type(c)
            if want is None or got in (None, "X") or got == want or (want == "R" and got == "I"):
                continue
            key = name.decode()
            # TNULLn, TSCALn, TZEROn of a binary table's columns are the
            # reader's KEYWORD_VALUE_INVALID.
            if kind == "BINTABLE" and key[:5] in ("TNULL", "TSCAL", "TZERO") and \
                    1 <= int(key[5:]) <= len(t.columns):
                continue
            f.add("FITS_KEYWORD_TYPE")
        keys = [c[:8].rstrip(b" ").decode("ascii", "replace") for c in cards]
        naxis = get(t.header, "NAXIS", 0)
        order = (["SIMPLE"] if t.index == 0 else ["XTENSION"]) + ["BITPIX", "NAXIS"] + [
            "NAXIS%d" % i for i in range(1, naxis + 1)]
        if t.index:
            order += ["PCOUNT", "GCOUNT"] + (["TFIELDS"] if kind in ("BINTABLE", "TABLE") else [])
        for k, key in enumerate(order):
            if k >= len(keys) or keys[k] != key:
                f.add("MANDATORY_KEYWORD")
        fixed = {"IMAGE": (("PCOUNT", 0), ("GCOUNT", 1)),
                 "TABLE": (("BITPIX", 8), ("NAXIS", 2), ("PCOUNT", 0), ("GCOUNT", 1))}
        for key, value in fixed.get(kind, ()):
            v = get(t.header, key)
            if isinstance(v, int) and v != value:
                f.add("MANDATORY_KEYWORD")
        if kind in ("BINTABLE", "TABLE") and isinstance(get(t.header, "TFIELDS"), int):
            after = keys.index("TFIELDS") if "TFIELDS" in keys else len(keys)
            for n in range(1, get(t.header, "TFIELDS") + 1):
                for prefix in ("TBCOL", "TFORM") if kind == "TABLE" else ("TFORM",):
                    key = "%s%d" % (prefix, n)
                    if key not in keys or keys.index(key) < after:
                        f.add("MANDATORY_KEYWORD")
        if fill.strip(b" "):
            f.add("HEADER_FILL")
        size = data_bytes(t.header)
        data_end = info["datLoc"] + (size + 2879) // 2880 * 2880
        tail = blob[info["datLoc"] + size:data_end]
        if tail.strip(b" " if kind == "TABLE" else b"\0"):
            f.add("DATA_FILL")


def check_correlations(f, by_kind, rev):
    if rev != 2:
        return
    corrs = {}
    for t in by_kind.get("OI_CORR", []):
        nd = get(t.header, "NDATA")
        if value_type(nd) != "I":
            continue
        corrs.setdefault(t.key("CORRNAME"), (t, int(nd)))
        i, j = ints(t, "IINDX"), ints(t, "JINDX")
        if i is None or j is None:
            continue
        i, j = i[:, 0], j[:, 0]
        f.add("CORR_INDEX", int(np.count_nonzero(~((1 <= i) & (i < j) & (j <= int(nd))))))
    ranges = {}
    for kind in DATA:
        for t in by_kind.get(kind, []):
            name = t.key("CORRNAME")
            if name is None or name not in corrs:
                continue
            corr, ndata = corrs[name]
            for desc in TABLES[kind]["cols"]:
                if not desc[0].startswith("CORRINDX_"):
                    continue
                c = t.column(desc[0])
                start = ints(t, desc[0])
                if start is None or start.shape[1] != 1:
                    continue
                data = t.column(desc[0][9:], next(
                    (s[9] for s in TABLES[kind]["cols"] if s[0] == desc[0][9:]), ()))
                nwave = parse_tform(data["tform"])[0] if data is not None else nwave_of(t, by_kind)
                if nwave < 1:
                    continue
                first = start[:, 0]
                last = first + nwave - 1
                bad = (first < 1) | (last > ndata)
                f.add("CORRINDX_RANGE", int(np.count_nonzero(bad)))
                ranges.setdefault(id(corr), []).extend(zip(first[~bad], last[~bad]))
    for rs in ranges.values():
        reach = None
        for first, last in sorted(rs, key=lambda r: r[0]):
            if reach is not None and first <= reach:
                f.add("CORRINDX_OVERLAP")
            if reach is None or last > reach:
                reach = last


def check_polarisation(f, by_kind, rev):
    if rev != 2:
        return
    intervals, owner = {}, {}
    for t in by_kind.get("OI_INSPOL", []):
        obs, end = floats(t, "MJD_OBS"), floats(t, "MJD_END")
        ins = t.column("INSNAME")
        names = [str(x).rstrip() for x in t.values(ins)] \
            if ins is not None and parse_tform(ins["tform"])[1] == "A" else None
        mine = set()
        for r in range(t.nrows):
            if obs is not None and end is not None and obs[r, 0] > end[r, 0]:
                f.add("INSPOL_MJD_ORDER")
            if names is None:
                continue
            name = names[r]
            first = owner.setdefault(name, t)
            if name not in mine and first is not t:
                f.add("INSPOL_UNIQUE")
            mine.add(name)
            if obs is not None and end is not None and obs[r, 0] <= end[r, 0]:
                intervals.setdefault(name, []).append((obs[r, 0], end[r, 0]))
    for kind in DATA:
        for t in by_kind.get(kind, []):
            ins = t.key("INSNAME")
            if ins is None or ins not in intervals:
                continue
            mjd = floats(t, "MJD")
            if mjd is None:
                continue
            inside = np.zeros(t.nrows, dtype=bool)
            for a, b in intervals[ins]:
                inside |= (mjd[:, 0] >= a) & (mjd[:, 0] <= b)
            f.add("INSPOL_MJD_COVER", int(np.count_nonzero(~inside)))


def check_notes(f, tables, blob):
    """What the library's reader tolerates, each a breach of its own rule."""
    content = tables[0].key("CONTENT")
    oifits2 = content is not None and content.rstrip() == "OIFITS2"
    end = 0
    for t in tables:
        info = t.hdu.fileinfo()
        start, data = info["hdrLoc"], info["datLoc"]
        raw = blob[start:data]
        cards = [raw[i:i + 80] for i in range(0, len(raw), 80)]
        if any(max(c) > 0x7e for c in cards if c):
            f.add("HEADER_NOT_ASCII")
        if invalid_cards(t.header):
            f.add("KEYWORD_VALUE_INVALID")
        for c in t.columns:
            n = c["number"]
            tnull = get(t.header, "TNULL%d" % n)
            if tnull is not None and value_type(tnull) != "I":
                f.add("KEYWORD_VALUE_INVALID")
            for k in ("TSCAL", "TZERO"):
                v = get(t.header, "%s%d" % (k, n))
                if v is not None and value_type(v) not in ("I", "R"):
                    f.add("KEYWORD_VALUE_INVALID")
        end = data + ((t.hdu._data_size + 2879) // 2880) * 2880
        if not t.binary:
            continue
        if t.extname == "OI_SPECTRUM":
            f.add("SPECTRUM_EXTNAME")
        width = 0
        for c in t.columns:
            repeat, letter = parse_tform(c["tform"])
            tform = c["tform"].strip()
            if any(ch.islower() for ch in tform.lstrip("0123456789")[:1]):
                f.add("TFORM_CASE")
            size = {"L": 1, "X": 0, "B": 1, "I": 2, "J": 4, "K": 8, "A": 1, "E": 4, "D": 8,
                    "C": 8, "M": 16, "P": 8, "Q": 16}.get(letter, 0)
            width += (repeat + 7) // 8 if letter == "X" else (size if letter in "PQ"
                                                               else size * repeat)
            tdim = get(t.header, "TDIM%d" % c["number"])
            if tdim is not None and letter not in "PQ":
                dims = str(tdim).strip().strip("()").split(",")
                try:
                    product = int(np.prod([int(x) for x in dims]))
                except ValueError:
                    product = -1
                if product != repeat:
                    f.add("TDIM_MISMATCH")
            if letter == "L" and repeat and t.nrows:
                col = t.hdu.columns[c["number"] - 1]
                offset = sum(_bytes(x) for x in t.columns[:c["number"] - 1])
                rows = np.frombuffer(blob, np.uint8, t.nrows * t.header["NAXIS1"], data)
                cells = rows.reshape(t.nrows, -1)[:, offset:offset + repeat]
                odd = (cells != ord("T")) & (cells != ord("F"))
                if np.count_nonzero(odd & (cells != 0)):
                    f.add("LOGICAL_VALUE")
                if np.count_nonzero(odd & (cells == 0)):
                    f.add("LOGICAL_UNDEFINED")
                del col
        if get(t.header, "NAXIS1", 0) > width:
            f.add("ROW_PADDING")
        if not t.kind:
            continue
        desc = TABLES[t.kind]
        if "OI_REVN" not in t.header or t.revision == 0:
            f.add("REVN_MISSING")
        elif oifits2 and desc["revn"][0] == 1 and t.revision == 1:
            f.add("OIFITS2_REVN1")
        if any(k[0] == "DATE-OBS" for k in desc["keys"]):
            d = get(t.header, "DATE-OBS")
            if isinstance(d, str):
                if d.rstrip() == "":
                    f.add("DATE_OBS_EMPTY")
                elif "T" in d:
                    f.add("DATE_OBS_TIME")
        if t.kind == "OI_FLUX" and t.column("TIME") is not None:
            f.add("FLUX_TIME_COLUMN")
        for s in desc["cols"]:
            c = t.column(s[0])
            if c is None and s[9]:
                c = t.column(s[0], s[9])
                if c is not None:
                    f.add("FLUX_COLUMN_NAME")
            if c is not None and s[1] == "A" and s[2] == "F":
                repeat, letter = parse_tform(c["tform"])
                if letter == "A" and repeat < s[3]:
                    f.add("STRING_NARROW")
    if len(blob) > end:
        f.add("TRAILING_BYTES")


def _bytes(c):
    repeat, letter = parse_tform(c["tform"])
    size = {"L": 1, "B": 1, "I": 2, "J": 4, "K": 8, "A": 1, "E": 4, "D": 8, "C": 8,
            "M": 16, "P": 8, "Q": 16}.get(letter, 0)
    if letter == "X":
        return (repeat + 7) // 8
    return size if letter in "PQ" else size * repeat


def validate(path):
    f = File(path)
    with open(path, "rb") as fh:
        blob = fh.read()
    with fits.open(path, memmap=False) as hdul:
        tables = [Table(i, hdu, raw_cards(blob, hdu)) for i, hdu in enumerate(hdul)]
        by_kind = {}
        for t in tables:
            if t.kind:
                by_kind.setdefault(t.kind, []).append(t)
        rev = held_revision(tables)
        check_six(f, tables, by_kind)
        check_primary(f, tables, by_kind, rev)
        check_tables(f, tables, by_kind, rev)
        check_keywords(f, tables, rev)
        check_columns(f, tables, by_kind, rev)
        check_names(f, tables, by_kind, rev)
        check_targets(f, by_kind, rev)
        check_stations(f, by_kind, rev)
        check_values(f, by_kind, rev)
        check_dates(f, tables)
        check_correlations(f, by_kind, rev)
        check_polarisation(f, by_kind, rev)
        check_fits(f, tables, blob)
        check_notes(f, tables, blob)
    return f.found


def main(argv):
    totals_only = "--totals" in argv
    per_file = "--per-file" in argv
    files = [a for a in argv if a not in ("--totals", "--per-file")]
    totals = Counter()
    for path in files:
        found = validate(path)
        totals.update(found)
        if per_file:
            for rule in sorted(found):
                print("%s %s %d" % (os.path.basename(path), rule, found[rule]))
        elif not totals_only:
            print("%s: %d breaches%s" % (path, sum(found.values()), "".join(
                " %s %d" % kv for kv in sorted(found.items()))))
    if totals_only:
        for rule in sorted(totals):
            print(rule, totals[rule])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
