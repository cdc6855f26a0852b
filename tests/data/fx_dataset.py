"""Fixtures of the whole-file reader tests (tests/dataset).

Every file is a small OIFITS file written with astropy, an empty primary
array followed by binary tables, so the reader meets files that CFITSIO
did not write.  Tables hold one to three rows and one to three channels:
just enough to tell two tables of a kind apart (by DATE-OBS and row count)
and to give the failing reads arrays to release.

ds_basic.fits
    OI_TARGET (ids 1, 2, 1: the third row repeats id 1 under the name
    "GAMMA"), OI_ARRAY A1 (stations 1, 2, 2: the last two share the number,
    STA_NAME "S2A" then "S2B"), OI_WAVELENGTH I1 (2 channels), then two
    OI_VIS tables naming A1 and I1 (DATE-OBS 2024-01-01 with 2 rows,
    2024-01-02 with 3 rows).  Shows the counts, the lookups, which record's
    name fields key the indexes, and that duplicate numbers give the first.
ds_basic_reordered.fits
    The same tables in the order OI_VIS (first), OI_TARGET, OI_VIS
    (second), OI_WAVELENGTH, OI_ARRAY: a data table before OI_TARGET and
    before the tables it names.  Must read exactly like ds_basic.fits.
ds_missing_refs.fits
    OI_TARGET, OI_ARRAY A1, OI_WAVELENGTH I1, an OI_VIS naming ARRNAME X
    and INSNAME I1, an OI_VIS2 naming ARRNAME X and INSNAME J.  Neither X
    nor J has a table; A1 is named by no data table.  Shows the warnings
    (X twice, J once), null index values, and an unnamed array.
ds_no_arrname.fits
    OI_TARGET, OI_WAVELENGTH I1 and an OI_VIS without ARRNAME; there is no
    OI_ARRAY at all, so looking up the empty name would warn.
ds_t3_only.fits
    OI_TARGET and three OI_T3 tables (1, 2 and 3 rows, DATE-OBS
    2024-03-01..03) naming INSNAME I1, which has no table, and no array.
ds_no_target.fits
    OI_ARRAY A1, OI_WAVELENGTH I1 and an OI_VIS, but no OI_TARGET.
ds_nameless_table.fits
    OI_TARGET, OI_ARRAY A1, a binary table without EXTNAME, OI_ARRAY A2,
    OI_WAVELENGTH I1, OI_VIS: the array pass stops at the nameless table
    after one array.
ds_bad_wavelength.fits
    OI_TARGET, OI_ARRAY A1, an OI_WAVELENGTH I1 (3 rows) without its
    EFF_BAND column, OI_VIS: the wavelength pass fails after allocating.
ds_bad_second_vis.fits
    OI_TARGET, OI_ARRAY A1, OI_WAVELENGTH I1, an OI_VIS naming the missing
    array X (2 rows, 3 channels), a second OI_VIS (2 rows, 3 channels)
    without its VISPHIERR column, then an OI_VIS2 that is never reached.
    The second OI_VIS fails after its rows' arrays exist.
"""
import os

import numpy as np
from astropy.io import fits


def target_hdu(rows=((1, "ALPHA"),)):
    n = len(rows)
    cols = [
        fits.Column("TARGET_ID", "I", array=[r[0] for r in rows]),
        fits.Column("TARGET", "16A", array=[r[1] for r in rows]),
        fits.Column("RAEP0", "D", "deg", array=np.linspace(10.0, 20.0, n)),
        fits.Column("DECEP0", "D", "deg", array=np.linspace(-5.0, 5.0, n)),
        fits.Column("EQUINOX", "E", "yr", array=[2000.0] * n),
        fits.Column("RA_ERR", "D", "deg", array=[0.0] * n),
        fits.Column("DEC_ERR", "D", "deg", array=[0.0] * n),
        fits.Column("SYSVEL", "D", "m/s", array=[0.0] * n),
        fits.Column("VELTYP", "8A", array=["LSR"] * n),
        fits.Column("VELDEF", "8A", array=["OPTICAL"] * n),
        fits.Column("PMRA", "D", "deg/yr", array=[0.0] * n),
        fits.Column("PMDEC", "D", "deg/yr", array=[0.0] * n),
        fits.Column("PMRA_ERR", "D", "deg/yr", array=[0.0] * n),
        fits.Column("PMDEC_ERR", "D", "deg/yr", array=[0.0] * n),
        fits.Column("PARALLAX", "E", "deg", array=[0.0] * n),
        fits.Column("PARA_ERR", "E", "deg", array=[0.0] * n),
        fits.Column("SPECTYP", "16A", array=["G2V"] * n),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_TARGET")
    hdu.header["OI_REVN"] = 1
    return hdu


def array_hdu(arrname, stations=(("T1", "S1", 1),)):
    n = len(stations)
    cols = [
        fits.Column("TEL_NAME", "16A", array=[s[0] for s in stations]),
        fits.Column("STA_NAME", "16A", array=[s[1] for s in stations]),
        fits.Column("STA_INDEX", "I", array=[s[2] for s in stations]),
        fits.Column("DIAMETER", "E", "m", array=[1.8] * n),
        fits.Column("STAXYZ", "3D", "m",
                    array=np.arange(3.0 * n).reshape(n, 3)),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_ARRAY")
    hdu.header["OI_REVN"] = 1
    hdu.header["ARRNAME"] = arrname
    hdu.header["FRAME"] = "GEOCENTRIC"
    hdu.header["ARRAYX"] = 10.0
    hdu.header["ARRAYY"] = 20.0
    hdu.header["ARRAYZ"] = 30.0
    return hdu


def wavelength_hdu(insname, waves, drop=()):
    cols = [
        fits.Column("EFF_WAVE", "E", "m", array=waves),
        fits.Column("EFF_BAND", "E", "m", array=[1e-7] * len(waves)),
    ]
    cols = [c for c in cols if c.name not in drop]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_WAVELENGTH")
    hdu.header["OI_REVN"] = 1
    hdu.header["INSNAME"] = insname
    return hdu


# Per-channel columns, baseline columns and station count of each data table.
DATA_KINDS = {
    "OI_VIS": (["VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR"],
               ["UCOORD", "VCOORD"], 2),
    "OI_VIS2": (["VIS2DATA", "VIS2ERR"], ["UCOORD", "VCOORD"], 2),
    "OI_T3": (["T3AMP", "T3AMPERR", "T3PHI", "T3PHIERR"],
              ["U1COORD", "V1COORD", "U2COORD", "V2COORD"], 3),
}


def data_hdu(kind, insname, arrname=None, date="2024-01-01", nrows=1,
             nwave=1, drop=()):
    channel, coords, nsta = DATA_KINDS[kind]
    cols = [
        fits.Column("TARGET_ID", "I", array=[1] * nrows),
        fits.Column("TIME", "D", "s", array=np.arange(nrows, dtype=float)),
        fits.Column("MJD", "D", "day", array=[60000.5] * nrows),
        fits.Column("INT_TIME", "D", "s", array=[10.0] * nrows),
    ]
    for name in channel:
        values = np.arange(nrows * nwave, dtype=float).reshape(nrows, nwave)
        cols.append(fits.Column(name, "%dD" % nwave, array=values))
    for name in coords:
        cols.append(fits.Column(name, "1D", "m", array=[5.0] * nrows))
    cols.append(fits.Column("STA_INDEX", "%dI" % nsta,
                            array=np.ones((nrows, nsta), dtype=np.int16)))
    cols.append(fits.Column("FLAG", "%dL" % nwave,
                            array=np.zeros((nrows, nwave), dtype=bool)))
    cols = [c for c in cols if c.name not in drop]
    hdu = fits.BinTableHDU.from_columns(cols, name=kind)
    hdu.header["OI_REVN"] = 1
    hdu.header["DATE-OBS"] = date
    if arrname is not None:
        hdu.header["ARRNAME"] = arrname
    hdu.header["INSNAME"] = insname
    return hdu


def nameless_hdu():
    hdu = fits.BinTableHDU.from_columns(
        [fits.Column("VALUE", "D", array=[1.0, 2.0])])
    assert "EXTNAME" not in hdu.header
    return hdu


def write(outdir, name, hdus):
    # Number the tables of each EXTNAME as OIFITS writers do, so that
    # fitsverify sees no two extensions of the same name and version.
    seen = {}
    for hdu in hdus:
        if hdu.name and hdu.name != "OI_TARGET":
            seen[hdu.name] = seen.get(hdu.name, 0) + 1
            hdu.header["EXTVER"] = seen[hdu.name]
    fits.HDUList([fits.PrimaryHDU()] + list(hdus)).writeto(
        os.path.join(outdir, name), overwrite=True)


def basic_tables():
    return {
        "target": target_hdu([(1, "ALPHA"), (2, "BETA"), (1, "GAMMA")]),
        "array": array_hdu("A1", [("T1", "S1", 1), ("T2", "S2A", 2),
                                  ("T3", "S2B", 2)]),
        "wave": wavelength_hdu("I1", [1.6e-6, 2.2e-6]),
        "vis1": data_hdu("OI_VIS", "I1", "A1", "2024-01-01", nrows=2,
                         nwave=2),
        "vis2": data_hdu("OI_VIS", "I1", "A1", "2024-01-02", nrows=3,
                         nwave=2),
    }


def build(outdir):
    t = basic_tables()
    write(outdir, "ds_basic.fits",
          [t["target"], t["array"], t["wave"], t["vis1"], t["vis2"]])
    t = basic_tables()
    write(outdir, "ds_basic_reordered.fits",
          [t["vis1"], t["target"], t["vis2"], t["wave"], t["array"]])

    write(outdir, "ds_missing_refs.fits", [
        target_hdu(),
        array_hdu("A1"),
        wavelength_hdu("I1", [2.0e-6]),
        data_hdu("OI_VIS", "I1", "X"),
        data_hdu("OI_VIS2", "J", "X"),
    ])

    write(outdir, "ds_no_arrname.fits", [
        target_hdu(),
        wavelength_hdu("I1", [2.0e-6]),
        data_hdu("OI_VIS", "I1"),
    ])

    write(outdir, "ds_t3_only.fits", [target_hdu()] + [
        data_hdu("OI_T3", "I1", date="2024-03-0%d" % n, nrows=n)
        for n in (1, 2, 3)
    ])

    write(outdir, "ds_no_target.fits", [
        array_hdu("A1"),
        wavelength_hdu("I1", [2.0e-6]),
        data_hdu("OI_VIS", "I1", "A1"),
    ])

    write(outdir, "ds_nameless_table.fits", [
        target_hdu(),
        array_hdu("A1"),
        nameless_hdu(),
        array_hdu("A2"),
        wavelength_hdu("I1", [2.0e-6]),
        data_hdu("OI_VIS", "I1", "A1"),
    ])

    write(outdir, "ds_bad_wavelength.fits", [
        target_hdu(),
        array_hdu("A1"),
        wavelength_hdu("I1", [1.0e-6, 2.0e-6, 3.0e-6], drop=("EFF_BAND",)),
        data_hdu("OI_VIS", "I1", "A1"),
    ])

    write(outdir, "ds_bad_second_vis.fits", [
        target_hdu(),
        array_hdu("A1"),
        wavelength_hdu("I1", [1.0e-6, 2.0e-6, 3.0e-6]),
        data_hdu("OI_VIS", "I1", "X", nrows=2, nwave=3),
        data_hdu("OI_VIS", "I1", "A1", nrows=2, nwave=3,
                 drop=("VISPHIERR",)),
        data_hdu("OI_VIS2", "I1", "A1", nrows=1, nwave=3),
    ])


if __name__ == "__main__":
    import sys
    build(sys.argv[1])
