"""Astropy builders of the revision-1 OIFITS tables, shared by the fixture
scripts.

Each table is a layout, a list of (TTYPE, TFORM, TUNIT) in the standard
column order, and a builder that fills it with plain default values: the
caller passes only the arrays it cares about (values, by TTYPE), storage
types other than the standard ones (forms), units (units), astropy
Column arguments such as bzero (column_args), columns to leave out (drop),
columns of no standard to append (extra) and header cards to append after
the table's own keywords (keys, (name, value) pairs).  Values, forms,
units and column_args that name no column of the table raise KeyError,
so a misspelt override cannot quietly leave the standard column in place.
"""
import os

import numpy as np
from astropy.io import fits

TARGET_COLUMNS = [
    ("TARGET_ID", "I", None),
    ("TARGET", "16A", None),
    ("RAEP0", "D", "deg"),
    ("DECEP0", "D", "deg"),
    ("EQUINOX", "E", "yr"),
    ("RA_ERR", "D", "deg"),
    ("DEC_ERR", "D", "deg"),
    ("SYSVEL", "D", "m/s"),
    ("VELTYP", "8A", None),
    ("VELDEF", "8A", None),
    ("PMRA", "D", "deg/yr"),
    ("PMDEC", "D", "deg/yr"),
    ("PMRA_ERR", "D", "deg/yr"),
    ("PMDEC_ERR", "D", "deg/yr"),
    ("PARALLAX", "E", "deg"),
    ("PARA_ERR", "E", "deg"),
    ("SPECTYP", "16A", None),
]

ARRAY_COLUMNS = [
    ("TEL_NAME", "16A", None),
    ("STA_NAME", "16A", None),
    ("STA_INDEX", "I", None),
    ("DIAMETER", "E", "m"),
    ("STAXYZ", "3D", "m"),
]

WAVELENGTH_COLUMNS = [
    ("EFF_WAVE", "E", "m"),
    ("EFF_BAND", "E", "m"),
]

# Per-channel columns, baseline columns and station count of each data table.
CHANNELS = {
    "OI_VIS": ["VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR"],
    "OI_VIS2": ["VIS2DATA", "VIS2ERR"],
    "OI_T3": ["T3AMP", "T3AMPERR", "T3PHI", "T3PHIERR"],
}
COORDS = {
    "OI_VIS": ["UCOORD", "VCOORD"],
    "OI_VIS2": ["UCOORD", "VCOORD"],
    "OI_T3": ["U1COORD", "V1COORD", "U2COORD", "V2COORD"],
}
STATIONS = {"OI_VIS": 2, "OI_VIS2": 2, "OI_T3": 3}


def data_columns(extname, nwave, phase_unit="deg"):
    """The layout of OI_VIS, OI_VIS2 or OI_T3 with nwave channels; the
    phase columns (VISPHI, T3PHIERR, ...) carry phase_unit (None: none)."""
    layout = [("TARGET_ID", "I", None), ("TIME", "D", "s"),
              ("MJD", "D", "day"), ("INT_TIME", "D", "s")]
    layout += [(name, "%dD" % nwave, phase_unit if "PHI" in name else None)
               for name in CHANNELS[extname]]
    layout += [(name, "1D", "m") for name in COORDS[extname]]
    layout += [("STA_INDEX", "%dI" % STATIONS[extname], None),
               ("FLAG", "%dL" % nwave, None)]
    return layout


def binary_table(extname, columns, keys=()):
    """A binary table HDU from (TTYPE, TFORM, TUNIT, array) tuples, in the
    order given, with the header cards keys appended; extname None writes
    no EXTNAME."""
    cols = [fits.Column(name=ttype, format=tform, unit=unit, array=array,
                        **(args[0] if args else {}))
            for ttype, tform, unit, array, *args in columns]
    hdu = fits.BinTableHDU.from_columns(cols, name=extname)
    for key, value in keys:
        hdu.header[key] = value
    return hdu


def table_hdu(extname, layout, values, keys=(), forms=None, drop=(),
              column_args=None, units=None, extra=()):
    """The table of layout with the arrays values (every column not in
    drop needs one), TFORMs replaced from forms, TUNITs from units (None:
    no TUNIT) and the extra Column arguments of column_args, all by TTYPE,
    then the columns extra, (TTYPE, TFORM, TUNIT, array[, args]) tuples
    of no standard, after the standard ones."""
    forms = forms or {}
    units = units or {}
    column_args = column_args or {}
    names = set(ttype for ttype, _, _ in layout)
    for given in (values, forms, units, column_args):
        unknown = sorted(set(given) - names)
        if unknown:
            raise KeyError("%s has no column %s" % (extname, ", ".join(unknown)))
    columns = [(ttype, forms.get(ttype, tform), units.get(ttype, unit),
                values[ttype], column_args.get(ttype, {}))
               for ttype, tform, unit in layout if ttype not in drop]
    return binary_table(extname, columns + list(extra), keys)


def _filled(defaults, values):
    merged = dict(defaults)
    merged.update(values or {})
    return merged


def target_hdu(rows=((1, "ALPHA"),), values=None, keys=(), **overrides):
    """OI_TARGET with rows (TARGET_ID, TARGET) pairs, the other columns
    spread over 10..20 deg RA and -5..5 deg dec, zero errors and motions,
    "LSR", "OPTICAL", "G2V".  overrides: forms, drop, column_args."""
    n = len(rows)
    defaults = {
        "TARGET_ID": [r[0] for r in rows],
        "TARGET": [r[1] for r in rows],
        "RAEP0": np.linspace(10.0, 20.0, n),
        "DECEP0": np.linspace(-5.0, 5.0, n),
        "EQUINOX": [2000.0] * n,
        "VELTYP": ["LSR"] * n,
        "VELDEF": ["OPTICAL"] * n,
        "SPECTYP": ["G2V"] * n,
    }
    for name in ("RA_ERR", "DEC_ERR", "SYSVEL", "PMRA", "PMDEC", "PMRA_ERR",
                 "PMDEC_ERR", "PARALLAX", "PARA_ERR"):
        defaults[name] = [0.0] * n
    return table_hdu("OI_TARGET", TARGET_COLUMNS, _filled(defaults, values),
                     [("OI_REVN", 1)] + list(keys), **overrides)


def station_values(stations):
    """TEL_NAME, STA_NAME and STA_INDEX of (TEL_NAME, STA_NAME, STA_INDEX)
    triples, and 1.8 m diameters, by TTYPE."""
    return {"TEL_NAME": [s[0] for s in stations],
            "STA_NAME": [s[1] for s in stations],
            "STA_INDEX": [s[2] for s in stations],
            "DIAMETER": [1.8] * len(stations)}


def array_hdu(arrname, stations=(("T1", "S1", 1),), xyz=(10.0, 20.0, 30.0),
              values=None, keys=(), **overrides):
    """OI_ARRAY arrname with stations (TEL_NAME, STA_NAME, STA_INDEX)
    triples, 1.8 m diameters, STAXYZ counting 0, 1, 2, ... through the
    cells, and the array centre xyz (ARRAYX, ARRAYY, ARRAYZ)."""
    n = len(stations)
    defaults = station_values(stations)
    defaults["STAXYZ"] = np.arange(3.0 * n).reshape(n, 3)
    cards = [("OI_REVN", 1), ("ARRNAME", arrname), ("FRAME", "GEOCENTRIC"),
             ("ARRAYX", xyz[0]), ("ARRAYY", xyz[1]), ("ARRAYZ", xyz[2])]
    return table_hdu("OI_ARRAY", ARRAY_COLUMNS, _filled(defaults, values),
                     cards + list(keys), **overrides)


def wavelength_hdu(insname, waves, band=1e-7, keys=(), **overrides):
    """OI_WAVELENGTH insname with the channels waves; band is EFF_BAND, one
    value for every channel or a sequence."""
    if np.isscalar(band):
        band = [band] * len(waves)
    values = {"EFF_WAVE": waves, "EFF_BAND": band}
    return table_hdu("OI_WAVELENGTH", WAVELENGTH_COLUMNS, values,
                     [("OI_REVN", 1), ("INSNAME", insname)] + list(keys),
                     **overrides)


def data_hdu(extname, insname, arrname=None, date="2024-01-01", nrows=1,
             nwave=1, values=None, keys=(), phase_unit="deg", **overrides):
    """OI_VIS, OI_VIS2 or OI_T3 of nrows rows and nwave channels; arrname
    None writes no ARRNAME.  Defaults: target 1, TIME 0, 1, 2, ... s,
    MJD 60000.5, 10 s integrations, every per-channel column counting
    0, 1, 2, ... through the table, 5 m baselines, stations 1, nothing
    flagged."""
    channels = np.arange(nrows * nwave, dtype=float).reshape(nrows, nwave)
    defaults = {
        "TARGET_ID": [1] * nrows,
        "TIME": np.arange(nrows, dtype=float),
        "MJD": [60000.5] * nrows,
        "INT_TIME": [10.0] * nrows,
        "STA_INDEX": np.ones((nrows, STATIONS[extname]), dtype=np.int16),
        "FLAG": np.zeros((nrows, nwave), dtype=bool),
    }
    for name in CHANNELS[extname]:
        defaults[name] = channels
    for name in COORDS[extname]:
        defaults[name] = [5.0] * nrows
    cards = [("OI_REVN", 1), ("DATE-OBS", date)]
    if arrname is not None:
        cards.append(("ARRNAME", arrname))
    cards.append(("INSNAME", insname))
    return table_hdu(extname, data_columns(extname, nwave, phase_unit),
                     _filled(defaults, values), cards + list(keys),
                     **overrides)


def write(outdir, name, hdus):
    """Writes outdir/name: an empty primary array, then hdus."""
    fits.HDUList([fits.PrimaryHDU()] + list(hdus)).writeto(
        os.path.join(outdir, name), overwrite=True)
