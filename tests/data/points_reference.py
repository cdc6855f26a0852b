"""The measurements of an OIFITS file as one table, and its granules, built
with astropy and numpy alone from the raw columns: what the library's
points (oi_points_new) and granules (oi_granules_new) must equal, stored
values bit for bit and derived ones within 1e-12 relative.

    points(path, criteria=None) -> (columns, units)
    granules(path, local_noon=False) -> (columns, units)

columns maps each column name to a numpy array (text as numpy str); the
rules, and what is left out or marked, are those of docs/points.md,
written here again without the library.  criteria is a mapping of the
criteria of oix filter: "target", "insname", "arrname" to (names,
negated); "mjd", "wavelength" (m), "baseline" to (low, high, negated);
"flagged" to "drop" or "only".

As a program it times the building of both tables, warm (the file read
once before, the imports done), for the benchmark:

    points_reference.py --time REPS FILE    prints the best of REPS, in s
"""
import math
import sys
import time

import numpy as np
from astropy.io import fits

# kind, its value columns, its stations a row, its coordinates.
KINDS = {
    "OI_VIS": (("VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR"), 2, ("UCOORD", "VCOORD")),
    "OI_VIS2": (("VIS2DATA", "VIS2ERR"), 2, ("UCOORD", "VCOORD")),
    "OI_T3": (("T3AMP", "T3AMPERR", "T3PHI", "T3PHIERR"), 3,
              ("U1COORD", "V1COORD", "U2COORD", "V2COORD")),
    "OI_FLUX": (("FLUXDATA", "FLUXERR"), 1, ()),
}
# The names real files give some standard columns, and OI_FLUX's draft name.
ALIASES = {"FLUXDATA": ("FLUXDATA", "FLUX")}
EXTNAMES = {"OI_SPECTRUM": "OI_FLUX"}

COLUMNS = [
    ("hdu_number", "i", ""), ("kind", "U", ""), ("row_number", "i", ""),
    ("channel_number", "i", ""), ("target_id", "i", ""), ("target", "U", ""),
    ("insname", "U", ""), ("arrname", "U", ""), ("corrname", "U", ""),
    ("stations", "U", ""), ("mjd", "f", "d"), ("int_time", "f", "s"),
    ("eff_wave", "f", "m"), ("eff_band", "f", "m"), ("ucoord", "f", "m"),
    ("vcoord", "f", "m"), ("u1coord", "f", "m"), ("v1coord", "f", "m"),
    ("u2coord", "f", "m"), ("v2coord", "f", "m"), ("u3coord", "f", "m"),
    ("v3coord", "f", "m"), ("baseline", "f", "m"), ("position_angle", "f", "deg"),
    ("spatial_frequency", "f", "rad^-1"), ("visamp", "f", None),
    ("visamperr", "f", None), ("visphi", "f", "deg"), ("visphierr", "f", "deg"),
    ("vis2data", "f", ""), ("vis2err", "f", ""), ("t3amp", "f", ""),
    ("t3amperr", "f", ""), ("t3phi", "f", "deg"), ("t3phierr", "f", "deg"),
    ("fluxdata", "f", None), ("fluxerr", "f", None), ("flag", "b", ""),
]
DERIVED = ("u3coord", "v3coord", "baseline", "position_angle", "spatial_frequency")

GRANULE_COLUMNS = [
    ("target_name", "U", ""), ("s_ra", "f", "deg"), ("s_dec", "f", "deg"),
    ("t_min", "f", "d"), ("t_max", "f", "d"), ("t_exptime", "f", "s"),
    ("em_min", "f", "m"), ("em_max", "f", "m"), ("em_res_power", "f", ""),
    ("facility_name", "U", ""), ("instrument_name", "U", ""), ("nb_vis", "i", ""),
    ("nb_vis2", "i", ""), ("nb_t3", "i", ""), ("nb_flux", "i", ""),
    ("nb_channels", "i", ""), ("night", "i", "d"), ("target_id", "i", ""),
]
GRANULE_DERIVED = ("em_res_power",)


def _key(header, name):
    """A keyword's value as text, trailing blanks removed; None without it."""
    if name not in header or header[name] is None:
        return None
    v = header[name]
    if isinstance(v, bool):
        return "T" if v else "F"
    return str(v).rstrip(" ")


def _column(hdu, name):
    """The column of that standard name (or an alias), or None."""
    names = {n.upper(): n for n in hdu.columns.names}
    for alias in ALIASES.get(name, (name,)):
        if alias in names:
            return hdu.columns[names[alias]]
    return None


def _numeric(col):
    return col is not None and col.format[-1:] in "LBIJKED"


def _repeat(col):
    digits = col.format[:-1]
    return int(digits) if digits else 1


def _values(hdu, col):
    """A numeric column as float64, (nrows, repeat), as the library reads it:
    scaled, the TNULL of an integer column NaN, logicals 1 or 0."""
    nrows = hdu.data.shape[0]
    v = np.asarray(hdu.data.field(col.name)).astype(np.float64).reshape(nrows, -1)
    if col.null is not None and col.format[-1] in "BIJK":
        raw = np.asarray(np.recarray.field(hdu.data, col.name)).reshape(nrows, -1)
        v = np.where(raw == col.null, np.nan, v)
    return v


def _per_row(hdu, name):
    """A column of one number a row, as float64, or None."""
    col = _column(hdu, name)
    if not _numeric(col) or _repeat(col) != 1:
        return None
    return _values(hdu, col)[:, 0]


def _integers(hdu, name, repeat):
    col = _column(hdu, name)
    if col is None or col.format[-1] not in "LBIJK" or _repeat(col) != repeat:
        return None
    if col.bscale not in (None, 1) or (col.bzero is not None and col.bzero != int(col.bzero)):
        return None
    return np.asarray(hdu.data.field(col.name)).astype(np.int64).reshape(len(hdu.data), repeat)


def _kind(hdu):
    name = hdu.header.get("EXTNAME", "").rstrip() if hasattr(hdu, "columns") else ""
    return EXTNAMES.get(name, name)


def _loose(name):
    return "".join(ch for ch in name if ch not in " \t\n\v\f\r").upper()


def _name_kept(criteria, which, name):
    c = (criteria or {}).get(which)
    if not c:
        return True
    names, negated = c
    selected = False
    if name is not None:
        for given in names:
            if given.rstrip(" ") == name.rstrip(" ") or (
                    which == "target" and _loose(given) == _loose(name)):
                selected = True
    return selected != negated


def _range_kept(criteria, which, values):
    c = (criteria or {}).get(which)
    if not c:
        return np.ones(values.shape, bool)
    low, high, negated = c
    with np.errstate(invalid="ignore"):
        inside = (values >= low) & (values <= high)
    return inside != negated


class _File:
    """The tables of a file that the joins look up."""

    def __init__(self, hdul):
        self.hdul = hdul
        self.targets = {}
        self.target_rows = {}
        t = next((h for h in hdul[1:] if _kind(h) == "OI_TARGET"), None)
        if t is not None and t.data is not None:
            ids = _integers(t, "TARGET_ID", 1)
            names = _column(t, "TARGET")
            if ids is not None and names is not None and names.format[-1] == "A":
                ra, dec = _per_row(t, "RAEP0"), _per_row(t, "DECEP0")
                for r, i in enumerate(ids[:, 0]):
                    if int(i) not in self.targets:
                        self.targets[int(i)] = str(t.data.field(names.name)[r]).rstrip(" ")
                        self.target_rows[int(i)] = (
                            np.nan if ra is None else ra[r], np.nan if dec is None else dec[r])

    def named(self, kind, key, name):
        if name is None:
            return None
        for h in self.hdul[1:]:
            if _kind(h) == kind and _key(h.header, key) == name:
                return h
        return None


def points(path, criteria=None):
    criteria = criteria or {}
    with fits.open(path, memmap=False) as hdul:
        f = _File(hdul)
        parts = []
        for number, h in enumerate(hdul, start=1):
            kind = _kind(h)
            if kind not in KINDS:
                continue
            part = _table(f, h, number, kind, criteria)
            if part is not None:
                parts.append(part)
    out = {}
    for name, code, _ in COLUMNS:
        empty = {"i": np.int64, "f": np.float64, "b": bool, "U": str}[code]
        arrays = [p[name] for p in parts]
        out[name] = np.concatenate(arrays) if arrays else np.zeros(0, empty)
    units = {name: unit for name, _, unit in COLUMNS}
    for name, _, unit in COLUMNS:
        if unit is None:
            seen = sorted({p["units"][name] for p in parts if name in p["units"]})
            units[name] = seen[0] if len(seen) == 1 else ""
    return out, units


def _table(f, h, number, kind, criteria):
    header = h.header
    ins, arr = _key(header, "INSNAME"), _key(header, "ARRNAME")
    corr = _key(header, "CORRNAME")
    if not _name_kept(criteria, "insname", ins) or not _name_kept(criteria, "arrname", arr):
        return None
    nrows = 0 if h.data is None else len(h.data)
    if nrows == 0:
        return None
    wave_hdu = f.named("OI_WAVELENGTH", "INSNAME", ins)
    if wave_hdu is None:
        return None
    wave = _per_row(wave_hdu, "EFF_WAVE")
    if wave is None:
        return None
    nwave = len(wave)
    band = _per_row(wave_hdu, "EFF_BAND")
    band = np.full(nwave, np.nan) if band is None else band
    value_names, nsta, coord_names = KINDS[kind]
    cells, present = {}, False
    for name in value_names + ("FLAG",):
        col = _column(h, name)
        if col is None or not _numeric(col):
            continue
        if _repeat(col) != nwave:
            return None
        cells[name] = _values(h, col)
        present = True
    if not present:
        return None
    mjd = _per_row(h, "MJD")
    mjd = np.full(nrows, np.nan) if mjd is None else mjd
    int_time = _per_row(h, "INT_TIME")
    int_time = np.full(nrows, np.nan) if int_time is None else int_time
    coords = []
    for name in coord_names:
        c = _per_row(h, name)
        coords.append(np.full(nrows, np.nan) if c is None else c)
    ids = _integers(h, "TARGET_ID", 1)
    has_ids = ids is not None
    ids = np.full(nrows, -1, np.int64) if ids is None else ids[:, 0]
    names = np.array([f.targets.get(int(i), "") if has_ids else "" for i in ids], dtype=str)
    known = np.array([has_ids and int(i) in f.targets for i in ids], bool)

    # Baselines.
    with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
        if kind == "OI_FLUX":
            base = np.zeros(nrows)
            angle = np.full(nrows, np.nan)
            crit = np.zeros(nrows)
        else:
            if kind == "OI_T3":
                u = np.stack([coords[0], coords[2], coords[0] + coords[2]])
                v = np.stack([coords[1], coords[3], coords[1] + coords[3]])
            else:
                u, v = np.stack([coords[0]]), np.stack([coords[1]])
            b = np.hypot(u, v)
            crit = np.max(b, axis=0)
            finite = np.all(np.isfinite(u) & np.isfinite(v) & np.isfinite(b), axis=0)
            longest = np.argmax(np.where(np.isnan(b), -np.inf, b), axis=0)
            cols = np.arange(nrows)
            bl, ul, vl = b[longest, cols], u[longest, cols], v[longest, cols]
            base = np.where(finite, bl, np.nan)
            angle = np.where(finite & (bl > 0), np.degrees(np.arctan2(ul, vl)), np.nan)

    keep_row = np.array([_name_kept(criteria, "target", n if k else None)
                         for n, k in zip(names, known)], bool).reshape(nrows)
    keep_row &= _range_kept(criteria, "mjd", mjd) & _range_kept(criteria, "baseline", crit)
    with np.errstate(invalid="ignore"):
        usable = np.isfinite(wave) & (wave > 0)
    keep_channel = usable & _range_kept(criteria, "wavelength", wave)
    flag = cells.get("FLAG", np.zeros((nrows, nwave))) != 0
    mask = keep_row[:, None] & keep_channel[None, :]
    flagged = criteria.get("flagged")
    if flagged == "drop":
        mask &= ~flag
    elif flagged == "only":
        mask &= flag
    r, k = np.nonzero(mask)
    if len(r) == 0:
        return None

    # Stations of the rows.
    sta = _integers(h, "STA_INDEX", nsta)
    array = f.named("OI_ARRAY", "ARRNAME", arr)
    station_names = {}
    if array is not None:
        index = _integers(array, "STA_INDEX", 1)
        sta_name = _column(array, "STA_NAME")
        if index is not None and sta_name is not None and sta_name.format[-1] == "A":
            for row, i in enumerate(index[:, 0]):
                station_names.setdefault(int(i), str(array.data.field(sta_name.name)[row]).rstrip(" "))
    if sta is None:
        stations = np.full(nrows, "", dtype=object)
    else:
        stations = np.array(["-".join(station_names.get(int(s), str(int(s))) for s in row)
                             for row in sta], dtype=object)

    n = len(r)
    nan = np.full(n, np.nan)
    out = {
        "hdu_number": np.full(n, number, np.int64),
        "kind": np.full(n, kind),
        "row_number": (r + 1).astype(np.int64),
        "channel_number": (k + 1).astype(np.int64),
        "target_id": ids[r],
        "target": names[r] if len(names) else np.full(n, ""),
        "insname": np.full(n, ins or ""),
        "arrname": np.full(n, arr or ""),
        "corrname": np.full(n, corr or ""),
        "stations": stations[r].astype(str),
        "mjd": mjd[r], "int_time": int_time[r],
        "eff_wave": wave[k], "eff_band": band[k],
        "baseline": base[r], "position_angle": angle[r],
        "flag": flag[r, k],
    }
    with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
        q = base[r] / wave[k]
    out["spatial_frequency"] = np.where(np.isfinite(q), q, np.nan)
    for name in ("ucoord", "vcoord", "u1coord", "v1coord", "u2coord", "v2coord",
                 "u3coord", "v3coord"):
        out[name] = nan
    if kind in ("OI_VIS", "OI_VIS2"):
        out["ucoord"], out["vcoord"] = coords[0][r], coords[1][r]
    elif kind == "OI_T3":
        out["u1coord"], out["v1coord"] = coords[0][r], coords[1][r]
        out["u2coord"], out["v2coord"] = coords[2][r], coords[3][r]
        with np.errstate(invalid="ignore", over="ignore"):
            u3, v3 = coords[0][r] + coords[2][r], coords[1][r] + coords[3][r]
        out["u3coord"] = np.where(np.isfinite(u3), u3, np.nan)
        out["v3coord"] = np.where(np.isfinite(v3), v3, np.nan)
    out["units"] = {}
    for name, code, _ in COLUMNS:
        if code == "f" and name not in out:
            stored = name.upper()
            if stored in value_names and stored in cells:
                out[name] = cells[stored][r, k]
                col = _column(h, stored)
                out["units"][name] = (col.unit or "").rstrip(" ")
            else:
                out[name] = nan
    return out


def granules(path, local_noon=False):
    with fits.open(path, memmap=False) as hdul:
        f = _File(hdul)
        order, found = [], {}
        for number, h in enumerate(hdul, start=1):
            kind = _kind(h)
            if kind not in KINDS or h.data is None or len(h.data) == 0:
                continue
            ins = _key(h.header, "INSNAME") or ""
            arr = _key(h.header, "ARRNAME") or ""
            ids = _integers(h, "TARGET_ID", 1)
            mjd = _per_row(h, "MJD")
            if ids is None or mjd is None:
                continue
            t = _per_row(h, "INT_TIME")
            t = np.full(len(mjd), np.nan) if t is None else t
            shift = 0.0
            if local_noon:
                array = f.named("OI_ARRAY", "ARRNAME", _key(h.header, "ARRNAME"))
                x = array.header.get("ARRAYX") if array is not None else None
                y = array.header.get("ARRAYY") if array is not None else None
                if isinstance(x, (int, float)) and isinstance(y, (int, float)) and \
                        math.isfinite(x) and math.isfinite(y) and (x != 0 or y != 0):
                    shift = math.degrees(math.atan2(y, x)) / 360.0
            slot = ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX").index(kind)
            for r in range(len(mjd)):
                local = mjd[r] + shift
                if not math.isfinite(local) or abs(local) > 9.0e15:
                    continue
                i = int(ids[r, 0])
                if i not in f.targets:
                    continue
                key = (i, ins, int(math.floor(local + 0.5)))
                if key not in found:
                    found[key] = dict(facility=arr, tmin=math.inf, tmax=-math.inf,
                                      exptime=math.nan, counts=[0, 0, 0, 0])
                    order.append(key)
                g = found[key]
                g["tmin"], g["tmax"] = min(g["tmin"], mjd[r]), max(g["tmax"], mjd[r])
                if not math.isnan(t[r]):
                    g["exptime"] = t[r] if math.isnan(g["exptime"]) else min(g["exptime"], t[r])
                g["counts"][slot] += 1
        rows = []
        for key in order:
            i, ins, night = key
            g = found[key]
            wave_hdu = f.named("OI_WAVELENGTH", "INSNAME", ins)
            w = _per_row(wave_hdu, "EFF_WAVE") if wave_hdu is not None else None
            e = _per_row(wave_hdu, "EFF_BAND") if wave_hdu is not None else None
            em_min = em_max = power = math.nan
            nchan = 0
            if w is not None:
                nchan = len(w)
                with np.errstate(invalid="ignore", divide="ignore", over="ignore"):
                    good = np.isfinite(w) & (w > 0)
                    if good.any():
                        em_min, em_max = float(w[good].min()), float(w[good].max())
                    if e is not None:
                        ratio = w / e
                        ok = good & np.isfinite(e) & (e > 0) & np.isfinite(ratio)
                        if ok.any():
                            power = float(np.mean(ratio[ok]))
            ra, dec = f.target_rows[i]
            rows.append(dict(target_name=f.targets[i], s_ra=ra, s_dec=dec, t_min=g["tmin"],
                             t_max=g["tmax"], t_exptime=g["exptime"], em_min=em_min,
                             em_max=em_max, em_res_power=power, facility_name=g["facility"],
                             instrument_name=ins, nb_vis=g["counts"][0],
                             nb_vis2=g["counts"][1], nb_t3=g["counts"][2],
                             nb_flux=g["counts"][3], nb_channels=nchan, night=night,
                             target_id=i))
    out = {}
    for name, code, _ in GRANULE_COLUMNS:
        dtype = {"i": np.int64, "f": np.float64, "U": str}[code]
        out[name] = np.array([row[name] for row in rows], dtype=dtype)
    return out, {name: unit for name, _, unit in GRANULE_COLUMNS}


def main(argv):
    if len(argv) != 4 or argv[1] != "--time":
        sys.stderr.write(__doc__)
        return 2
    reps, path = int(argv[2]), argv[3]
    points(path)  # warm: the file in the page cache, the code paths run once
    best = math.inf
    for _ in range(reps):
        start = time.perf_counter()
        table, _ = points(path)
        best = min(best, time.perf_counter() - start)
        n = len(table["mjd"])
        del table
    print("%.6f %d" % (best, n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
