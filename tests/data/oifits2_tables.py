"""Astropy builders of the revision-2 OIFITS tables and primary header, on
top of the revision-1 ones of oifits_tables.

A layout here is a list of (TTYPE, TFORM, TUNIT, optional) in the standard
column order, made concrete for a channel count by layout(): the six
classic tables are their revision-1 layouts with the new optional columns
inserted (CATEGORY, FOV/FOVTYPE, CORRINDX_*, VISREFMAP, RVIS/IVIS); OI_FLUX,
OI_CORR and OI_INSPOL are new.  Every builder takes what the revision-1
builders take (values, forms, units, column_args, drop, extra, keys; see
oifits_tables) and also:

    optional    True: every optional column and keyword of the table;
                False: none of them
    revn        the OI_REVN card's value; None writes no OI_REVN
    drop_keys   standard keywords to leave out
    rename      {standard TTYPE: TTYPE written instead}

The default values are those of a plausible observation: two targets
(HD 100546 science, HD 101531 calibrator), three auxiliary telescopes of
array VLTI on stations A0, B2, C1 (STA_INDEX 1-3), a K-band spectrograph
of a few channels from 2.0 um in 0.1 um steps, baselines 1-2, 1-3, 2-3
cycling through the rows, closure triangle 1-2-3, MJD 60010.1 plus a
minute a row, 60 s integrations, squared visibilities falling from 0.9 on
the shortest baseline, phases of a few degrees, errors of a few per cent,
fluxes of about 10 Jy.  The CORRINDX_* cells are handed out by a
CorrIndex, so that the ranges of every table naming one OI_CORR never
overlap and fall within its NDATA.
"""
import os

import numpy as np
from astropy.io import fits

from oifits_tables import (ARRAY_COLUMNS, TARGET_COLUMNS, WAVELENGTH_COLUMNS,
                           data_columns, station_values, table_hdu)

DATE = "2023-03-05"
MJD0 = 60010.1
ARRNAME = "VLTI"
INSNAME = "SPECTRO_K"
CORRNAME = "CORR_K"
TARGETS = ((1, "HD 100546", "SCI"), (2, "HD 101531", "CAL"))
STATIONS = (("AT1", "A0", 1), ("AT2", "B2", 2), ("AT3", "C1", 3))
BASELINES = ((1, 2), (1, 3), (2, 3))
# Metres, for the baselines above.
UV = ((12.3, 25.6), (-20.1, 8.9), (-32.4, -16.7))


def _marked(layout, optional=False):
    return [(ttype, tform, unit, optional) for ttype, tform, unit in layout]


TARGET2_COLUMNS = _marked(TARGET_COLUMNS) + [("CATEGORY", "3A", None, True)]
ARRAY2_COLUMNS = _marked(ARRAY_COLUMNS) + [("FOV", "D", "arcsec", True),
                                           ("FOVTYPE", "6A", None, True)]
WAVELENGTH2_COLUMNS = _marked(WAVELENGTH_COLUMNS)

# The optional columns of revision 2 in the classic data tables, each
# group after the standard column it follows.  {w}: channels, {ww}: their
# square.
_INSERTED = {
    "OI_VIS": {
        "VISAMPERR": [("CORRINDX_VISAMP", "J", None)],
        "VISPHIERR": [("CORRINDX_VISPHI", "J", None),
                      ("VISREFMAP", "{ww}L", None),
                      ("RVIS", "{w}D", "Jy"), ("RVISERR", "{w}D", "Jy"),
                      ("CORRINDX_RVIS", "J", None),
                      ("IVIS", "{w}D", "Jy"), ("IVISERR", "{w}D", "Jy"),
                      ("CORRINDX_IVIS", "J", None)],
    },
    "OI_VIS2": {"VIS2ERR": [("CORRINDX_VIS2DATA", "J", None)]},
    "OI_T3": {"T3AMPERR": [("CORRINDX_T3AMP", "J", None)],
              "T3PHIERR": [("CORRINDX_T3PHI", "J", None)]},
}

_NEW_LAYOUTS = {
    "OI_FLUX": [("TARGET_ID", "I", None, False), ("MJD", "D", "day", False),
                ("INT_TIME", "D", "s", False),
                ("FLUXDATA", "{w}D", "Jy", False),
                ("FLUXERR", "{w}D", "Jy", False),
                ("CORRINDX_FLUXDATA", "J", None, True),
                ("STA_INDEX", "I", None, True), ("FLAG", "{w}L", None, False)],
    "OI_CORR": [("IINDX", "J", None, False), ("JINDX", "J", None, False),
                ("CORR", "D", None, False)],
    # INSNAME has no standard width; real files write 70A.
    "OI_INSPOL": [("TARGET_ID", "I", None, False),
                  ("INSNAME", "70A", None, False),
                  ("MJD_OBS", "D", "day", False),
                  ("MJD_END", "D", "day", False),
                  ("JXX", "{w}C", None, False), ("JYY", "{w}C", None, False),
                  ("JXY", "{w}C", None, False), ("JYX", "{w}C", None, False),
                  ("STA_INDEX", "I", None, False)],
}

# Columns of a data table that hold a CORRINDX start, with the per-channel
# column each one indexes.
CORRINDX = {
    "OI_VIS": ["VISAMP", "VISPHI", "RVIS", "IVIS"],
    "OI_VIS2": ["VIS2DATA"],
    "OI_T3": ["T3AMP", "T3PHI"],
    "OI_FLUX": ["FLUXDATA"],
}


def layout(extname, nwave=1):
    """The revision-2 layout of extname with nwave channels."""
    fixed = {"OI_TARGET": TARGET2_COLUMNS, "OI_ARRAY": ARRAY2_COLUMNS,
             "OI_WAVELENGTH": WAVELENGTH2_COLUMNS}
    if extname in fixed:
        return list(fixed[extname])
    if extname in _NEW_LAYOUTS:
        rows = _NEW_LAYOUTS[extname]
    else:
        rows = []
        for ttype, tform, unit in data_columns(extname, nwave):
            rows.append((ttype, tform, unit, False))
            rows += [c + (True,) for c in _INSERTED[extname].get(ttype, [])]
    return [(ttype, tform.format(w=nwave, ww=nwave * nwave), unit, opt)
            for ttype, tform, unit, opt in rows]


class CorrIndex:
    """Hands out the CORRINDX starts of the tables that name one OI_CORR:
    each per-channel column of each row takes the next nwave data points,
    so no two ranges overlap; ndata is the count handed out so far."""

    def __init__(self):
        self.ndata = 0

    def take(self, nrows, nwave):
        starts = self.ndata + 1 + nwave * np.arange(nrows, dtype=np.int32)
        self.ndata += nrows * nwave
        return starts


def _cards(cards, optional, revn, drop_keys, keys):
    """(name, value) header cards: OI_REVN (unless revn is None), then the
    table's (name, value, optional) cards that optional and drop_keys
    keep, then keys."""
    out = [] if revn is None else [("OI_REVN", revn)]
    out += [(name, value) for name, value, opt in cards
            if (optional or not opt) and name not in drop_keys]
    return [c for c in out if c[0] not in drop_keys] + list(keys)


def _table(extname, columns, defaults, values, cards, keys, optional, revn,
           drop_keys, rename=None, drop=(), **overrides):
    rename = rename or {}
    drop = set(drop)
    if not optional:
        drop |= set(ttype for ttype, _, _, opt in columns if opt)
    merged = dict(defaults)
    merged.update(values or {})
    for name in drop:
        merged.pop(name, None)
    plain = [(rename.get(ttype, ttype), tform, unit)
             for ttype, tform, unit, _ in columns]
    merged = dict((rename.get(k, k), v) for k, v in merged.items())
    for given in ("forms", "units", "column_args"):
        if overrides.get(given):
            overrides[given] = dict((rename.get(k, k), v)
                                    for k, v in overrides[given].items())
    return table_hdu(extname, plain, merged,
                     _cards(cards, optional, revn, drop_keys, keys),
                     drop=set(rename.get(d, d) for d in drop), **overrides)


def primary_hdu(optional=True, values=None, drop_keys=(), keys=(),
                data=None):
    """A revision-2 primary header: the mandatory keywords (OBJECT 'MULTI',
    since the default file holds two targets), with optional True every
    optional one; values replace defaults by keyword, keys are appended;
    data is the primary array (None: none)."""
    cards = [
        ("ORIGIN", "ESO", False), ("DATE", "2023-03-07", False),
        ("DATE-OBS", DATE + "T02:10:00", False),
        ("CONTENT", "OIFITS2", False), ("TELESCOP", "ESO-VLTI-A123", False),
        ("INSTRUME", "SPECTRO", False), ("OBSERVER", "A. N. Observer", False),
        ("OBJECT", "MULTI", False), ("INSMODE", "LOW-K", False),
        ("AUTHOR", "A. N. Author", True),
        ("REFERENC", "2023A&A...000A...1A", True),
        ("PROG_ID", "0110.C-0123(A)", True),
        ("PROCSOFT", "spectro-pipeline/1.2.3", True),
        ("OBSTECH", "SPECTRO-INTERFEROMETRY", True),
        ("RA", 165.0806, True), ("DEC", -70.1953, True),
        ("EQUINOX", 2000.0, True), ("RADECSYS", "FK5", True),
        ("SPECSYS", "TOPOCENT", True), ("TEXPTIME", 360.0, True),
        ("MJD-OBS", MJD0, True), ("MJD-END", MJD0 + 0.01, True),
        ("BASE_MIN", 22.0, True), ("BASE_MAX", 36.5, True),
        ("WAVELMIN", 2000.0, True), ("WAVELMAX", 2300.0, True),
        ("NUM_CHAN", 4, True), ("SPEC_RES", 22.0, True),
        ("VIS2ERR", 2.0, True), ("VISPHERR", 1.0, True),
        ("T3PHIERR", 1.5, True),
    ]
    values = values or {}
    hdu = fits.PrimaryHDU(data)
    for name, value, opt in cards:
        if (optional or not opt) and name not in drop_keys:
            hdu.header[name] = values.get(name, value)
    for key in keys:
        hdu.header.append(key)
    return hdu


def target_hdu(rows=TARGETS, values=None, keys=(), optional=True, revn=2,
               drop_keys=(), **overrides):
    """OI_TARGET with rows (TARGET_ID, TARGET, CATEGORY) triples."""
    n = len(rows)
    defaults = {
        "TARGET_ID": [r[0] for r in rows], "TARGET": [r[1] for r in rows],
        "RAEP0": np.linspace(165.0806, 165.4725, n),
        "DECEP0": np.linspace(-70.1953, -69.9012, n),
        "EQUINOX": [2000.0] * n, "RA_ERR": [2.8e-8] * n,
        "DEC_ERR": [2.5e-8] * n, "SYSVEL": [9000.0] * n,
        "VELTYP": ["HELIOCEN"] * n, "VELDEF": ["OPTICAL"] * n,
        "PMRA": [-1.0e-6] * n, "PMDEC": [5.7e-7] * n,
        "PMRA_ERR": [1.4e-8] * n, "PMDEC_ERR": [1.3e-8] * n,
        "PARALLAX": [2.7e-6] * n, "PARA_ERR": [1.1e-8] * n,
        "SPECTYP": ["B9Vne", "K0III"][:n] + ["G2V"] * max(0, n - 2),
        "CATEGORY": [r[2] for r in rows],
    }
    return _table("OI_TARGET", layout("OI_TARGET"), defaults, values, [],
                  keys, optional, revn, drop_keys, **overrides)


def array_hdu(arrname=ARRNAME, stations=STATIONS, values=None, keys=(),
              optional=True, revn=2, drop_keys=(), **overrides):
    """OI_ARRAY arrname with stations (TEL_NAME, STA_NAME, STA_INDEX)
    triples, a geocentric centre and 0.25 arcsec FWHM fields of view."""
    n = len(stations)
    defaults = station_values(stations)
    defaults.update({
        "STAXYZ": [[-14.6 + 8.0 * i, 55.8 - 20.0 * i, 0.0]
                   for i in range(n)],
        "FOV": [0.25] * n, "FOVTYPE": ["FWHM"] * n,
    })
    cards = [("ARRNAME", arrname, False), ("FRAME", "GEOCENTRIC", False),
             ("ARRAYX", 1942014.1, False), ("ARRAYY", -5455311.0, False),
             ("ARRAYZ", -2654530.3, False)]
    return _table("OI_ARRAY", layout("OI_ARRAY"), defaults, values, cards,
                  keys, optional, revn, drop_keys, **overrides)


def waves(nwave):
    """nwave channels from 2.0 um in 0.1 um steps, in metres."""
    return 2.0e-6 + 1.0e-7 * np.arange(nwave)


def wavelength_hdu(insname=INSNAME, nwave=4, values=None, keys=(),
                   optional=True, revn=2, drop_keys=(), **overrides):
    """OI_WAVELENGTH insname of nwave channels (see waves), each 0.1 um
    wide."""
    defaults = {"EFF_WAVE": waves(nwave), "EFF_BAND": [1.0e-7] * nwave}
    return _table("OI_WAVELENGTH", layout("OI_WAVELENGTH"), defaults,
                  values, [("INSNAME", insname, False)], keys, optional,
                  revn, drop_keys, **overrides)


def refmap(nrows, nwave):
    """VISREFMAP cells as astropy takes them with TDIM (W,W): element
    [b][a] is the stored flat element a + W*b (a runs along the first TDIM
    axis), true when a = (b + 1) mod W, so a transposed reading shows."""
    cell = np.zeros((nwave, nwave), dtype=bool)
    for b in range(nwave):
        cell[b][(b + 1) % nwave] = True
    return np.repeat(cell[np.newaxis], nrows, axis=0)


def observation(nrows, nwave):
    """Per-row baseline index, MJD and the (nrows, nwave) squared
    visibilities and phases of the default observation."""
    base = np.arange(nrows) % len(BASELINES)
    k = np.arange(nwave)
    vis2 = 0.9 - 0.2 * base[:, None] + 0.01 * k[None, :]
    phi = 1.5 * (base[:, None] + 1) - 0.5 * k[None, :]
    return base, MJD0 + np.arange(nrows) / 1440.0, vis2, phi


def data_hdu(extname, insname=INSNAME, arrname=ARRNAME, nrows=3, nwave=4,
             date=DATE, values=None, keys=(), optional=True, revn=2,
             corrname=CORRNAME, corr=None, drop_keys=(), **overrides):
    """OI_VIS, OI_VIS2 or OI_T3 of nrows rows and nwave channels.  With
    optional, CORRNAME corrname and CORRINDX cells from corr (a CorrIndex;
    None: a fresh one), and in OI_VIS AMPTYP 'correlated flux' (VISAMP in
    Jy), PHITYP 'differential', AMPORDER 0, PHIORDER 1, VISREFMAP (see
    refmap) with TDIM (W,W) and RVIS/IVIS in Jy."""
    base, mjd, vis2, phi = observation(nrows, nwave)
    corr = corr or CorrIndex()
    defaults = {
        "TARGET_ID": 1 + np.arange(nrows) % 2,
        # TIME is kept at zero in revision 2, MJD carries the time.
        "TIME": [0.0] * nrows, "MJD": mjd, "INT_TIME": [60.0] * nrows,
        "FLAG": np.zeros((nrows, nwave), dtype=bool),
    }
    u = np.array([UV[b][0] for b in base])
    v = np.array([UV[b][1] for b in base])
    cards = [("DATE-OBS", date, False), ("ARRNAME", arrname, False),
             ("INSNAME", insname, False), ("CORRNAME", corrname, True)]
    column_args = dict(overrides.pop("column_args", None) or {})
    units = dict(overrides.pop("units", None) or {})
    if extname == "OI_T3":
        defaults.update({
            "T3AMP": np.sqrt(vis2) ** 3, "T3AMPERR": np.full_like(vis2, 0.01),
            "T3PHI": phi - 2.0, "T3PHIERR": np.full_like(vis2, 1.5),
            "U1COORD": u, "V1COORD": v, "U2COORD": u[::-1].copy(),
            "V2COORD": v[::-1].copy(),
            "STA_INDEX": np.tile(np.array([1, 2, 3], np.int16), (nrows, 1)),
        })
    else:
        defaults.update({
            "UCOORD": u, "VCOORD": v,
            "STA_INDEX": np.array([BASELINES[b] for b in base], np.int16),
        })
    if extname == "OI_VIS":
        amp = np.sqrt(vis2)
        flux = 10.0 if optional else 1.0
        defaults.update({
            "VISAMP": flux * amp, "VISAMPERR": flux * 0.02 * amp,
            "VISPHI": phi, "VISPHIERR": np.full_like(phi, 1.0),
            "VISREFMAP": refmap(nrows, nwave),
            "RVIS": flux * amp * np.cos(np.radians(phi)),
            "IVIS": flux * amp * np.sin(np.radians(phi)),
            "RVISERR": np.full_like(phi, 0.2),
            "IVISERR": np.full_like(phi, 0.2),
        })
        cards += [("AMPTYP", "correlated flux", True),
                  ("PHITYP", "differential", True), ("AMPORDER", 0, True),
                  ("PHIORDER", 1, True)]
        column_args.setdefault("VISREFMAP", {"dim": "(%d,%d)" % (nwave,
                                                                 nwave)})
        if optional:
            units.setdefault("VISAMP", "Jy")
            units.setdefault("VISAMPERR", "Jy")
    if extname == "OI_VIS2":
        defaults.update({"VIS2DATA": vis2,
                         "VIS2ERR": np.full_like(vis2, 0.02)})
    columns = layout(extname, nwave)
    if optional:
        for name in CORRINDX[extname]:
            defaults["CORRINDX_" + name] = corr.take(nrows, nwave)
    else:
        column_args.pop("VISREFMAP", None)
    return _table(extname, columns, defaults, values, cards, keys, optional,
                  revn, drop_keys, column_args=column_args, units=units,
                  **overrides)


def flux_hdu(insname=INSNAME, arrname=ARRNAME, nrows=3, nwave=4, date=DATE,
             calstat="C", values=None, keys=(), optional=True, revn=1,
             corrname=CORRNAME, corr=None, drop_keys=(), extname="OI_FLUX",
             **overrides):
    """OI_FLUX of nrows rows (one per telescope, STA_INDEX 1, 2, 3, ...)
    and nwave channels of about 10 Jy.  With optional, ARRNAME, CORRNAME,
    FOV 0.25 arcsec, FOVTYPE 'FWHM', CORRINDX_FLUXDATA from corr and
    STA_INDEX."""
    corr = corr or CorrIndex()
    k = np.arange(nwave)
    defaults = {
        "TARGET_ID": [1] * nrows,
        "MJD": MJD0 + np.arange(nrows) / 1440.0, "INT_TIME": [60.0] * nrows,
        "FLUXDATA": 10.0 - 0.5 * k[None, :] + 0.1 * np.arange(nrows)[:, None],
        "FLUXERR": np.full((nrows, nwave), 0.4),
        "STA_INDEX": 1 + np.arange(nrows) % len(STATIONS),
        "FLAG": np.zeros((nrows, nwave), dtype=bool),
    }
    if optional:
        defaults["CORRINDX_FLUXDATA"] = corr.take(nrows, nwave)
    cards = [("DATE-OBS", date, False), ("INSNAME", insname, False),
             ("ARRNAME", arrname, True), ("CORRNAME", corrname, True),
             ("FOV", 0.25, True), ("FOVTYPE", "FWHM", True),
             ("CALSTAT", calstat, False)]
    return _table(extname, layout("OI_FLUX", nwave), defaults, values, cards,
                  keys, optional, revn, drop_keys, **overrides)


def corr_hdu(ndata, corrname=CORRNAME, pairs=None, values=None, keys=(),
             revn=1, drop_keys=(), **overrides):
    """OI_CORR corrname over ndata data points; pairs (IINDX, JINDX) with
    1 <= IINDX < JINDX <= ndata default to neighbouring points 1-2, 2-3,
    ... (at most five) and one distant pair 1-ndata, correlations between
    -0.3 and 0.3."""
    if pairs is None:
        pairs = [(i, i + 1) for i in range(1, min(ndata, 6))]
        if ndata > 2:
            pairs.append((1, ndata))
    n = len(pairs)
    defaults = {"IINDX": [p[0] for p in pairs], "JINDX": [p[1] for p in pairs],
                "CORR": np.linspace(-0.3, 0.3, n)}
    cards = [("CORRNAME", corrname, False), ("NDATA", ndata, False)]
    return _table("OI_CORR", layout("OI_CORR"), defaults, values, cards,
                  keys, True, revn, drop_keys, **overrides)


def inspol_hdu(insname=INSNAME, arrname=ARRNAME, nwave=4, stations=3,
               date=DATE, values=None, keys=(), revn=1, drop_keys=(),
               **overrides):
    """OI_INSPOL for insname: one row per station (STA_INDEX 1..stations),
    target 1, valid from MJD0 - 0.01 to MJD0 + 0.05 (around the default
    data), near-identity Jones matrices with a small leak in JXY, JYX."""
    k = np.arange(nwave)
    diag = np.tile((0.98 + 0.005 * k) + 0.01j, (stations, 1))
    leak = np.tile(0.01 + 0.002j * (k + 1), (stations, 1))
    defaults = {
        "TARGET_ID": [1] * stations, "INSNAME": [insname] * stations,
        "MJD_OBS": [MJD0 - 0.01] * stations,
        "MJD_END": [MJD0 + 0.05] * stations,
        "JXX": diag, "JYY": diag.conj(), "JXY": leak, "JYX": -leak,
        "STA_INDEX": np.arange(1, stations + 1, dtype=np.int16),
    }
    cards = [("DATE-OBS", date, False), ("NPOL", 2, False),
             ("ARRNAME", arrname, False), ("ORIENT", "NORTH", False),
             ("MODEL", "ideal polarisers, measured leak", False)]
    return _table("OI_INSPOL", layout("OI_INSPOL", nwave), defaults, values,
                  cards, keys, True, revn, drop_keys, **overrides)


def write(outdir, name, hdus, checksum=False):
    """Writes outdir/name from hdus, the primary first; astropy refuses a
    header that breaks FITS rather than fixing it quietly."""
    fits.HDUList(list(hdus)).writeto(os.path.join(outdir, name),
                                     overwrite=True, checksum=checksum,
                                     output_verify="exception")
