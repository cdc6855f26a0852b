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
import functools

from astropy.io import fits

import oifits_tables
from oifits_tables import array_hdu, target_hdu, wavelength_hdu

# The phase columns of these fixtures carry no unit.
data_hdu = functools.partial(oifits_tables.data_hdu, phase_unit=None)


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
    oifits_tables.write(outdir, name, hdus)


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
