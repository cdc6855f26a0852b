"""Fixtures of oi_fix: each a valid file but for the deviations it is named
after, written with astropy.  The deviations the model's tolerance
fixtures (o2_tol_*, fx_oifits2) and the validator's cases (vd_*,
fx_validate) hold already are fixed from those; these add what they lack.

Revision 1 (of oifits_tables: target 1 'ALPHA', array VLTI of stations S1,
S2, S3 numbered 1-3, instrument INS of 2.0 and 2.2 um, one row a table
unless said otherwise):
  xx_units         EQUINOX in 'year', PMRA in 'deg/year', PMDEC in
                   'DEG/YR'; OI_VIS2 TIME in 'sec', INT_TIME in 'seconds',
                   UCOORD in 'meters', MJD in 'd' (the FITS name, kept);
                   OI_VIS VISPHI and VISPHIERR without TUNIT; OI_T3 T3PHI
                   in 'rad' (another unit: left)
  xx_dates         MJD 50877.2 to .4 (1998-03-05): OI_VIS DATE-OBS '',
                   OI_VIS2 none, OI_T3 '05/03/98' (the old FITS form)
  xx_tform         OI_VIS2 TIME of TFORM 'd', and RAW_COUNTS of TFORM 'i'
                   with TZERO 32768, TNULL 5 and TDISP 'I6' (unsigned
                   counts 100 and 65535), both patched after writing
  xx_ids_overflow  TARGET_ID 0 and 32767 in a 16-bit column: no room to
                   renumber
Revision 2 (the default observation of fx_oifits2, bare tables):
  xx_words         FRAME 'Geocentric'; VELDEF ' OPTICAL' and 'radio',
                   VELTYP 'UNKNOWN' (left) and 'lsr', CATEGORY 'sci' and
                   'CAL'; OI_VIS AMPTYP 'Absolute'
  xx_ids           targets 0 and 1, stations 0-2, named by OI_VIS2, OI_T3
                   (its row 3 of station 5, which no array has), OI_FLUX
                   (STA_INDEX 0, 1 and its TNULL -1) and OI_INSPOL
  xx_spectrum      OI_SPECTRUM without CALSTAT
  xx_bare_primary  revision-2 tables under a primary header of no keyword
                   (as MIRC-X writes)
  xx_two_arrays    OI_VIS2 without ARRNAME in a file of arrays VLTI and
                   CHARA
"""
import numpy as np
from astropy.io import fits

import fx_oifits2 as fx2
import oifits2_tables as t2
import oifits_tables as t1

FIXTURES = {
    "xx_units.fits": "units of other spellings, missing, and of another size",
    "xx_dates.fits": "DATE-OBS empty, missing and DD/MM/YY",
    "xx_tform.fits": "TFORM letters in lower case, column keywords to keep",
    "xx_ids_overflow.fits": "TARGET_ID 0 with no room to renumber",
    "xx_words.fits": "accepted words in other cases and with blanks",
    "xx_ids.fits": "targets and stations numbered from 0",
    "xx_spectrum.fits": "OI_SPECTRUM without CALSTAT",
    "xx_bare_primary.fits": "revision-2 tables, no primary keyword",
    "xx_two_arrays.fits": "a data table without ARRNAME, two arrays",
}

STATIONS = (("T1", "S1", 1), ("T2", "S2", 2), ("T3", "S3", 3))
STA = {"OI_VIS": [[1, 2]], "OI_VIS2": [[1, 3]], "OI_T3": [[1, 2, 3]]}


def _r1(target=None, vis=None, vis2=None, t3=None):
    def data(extname, table):
        return table or t1.data_hdu(extname, "INS", arrname="VLTI", nwave=2,
                                    values={"STA_INDEX": STA[extname]})
    return [target or t1.target_hdu(),
            t1.array_hdu("VLTI", STATIONS),
            t1.wavelength_hdu("INS", [2.0e-6, 2.2e-6]),
            data("OI_VIS", vis), data("OI_VIS2", vis2), data("OI_T3", t3)]


def _r1_data(extname, **args):
    values = {"STA_INDEX": STA[extname]}
    values.update(args.pop("values", {}))
    return t1.data_hdu(extname, "INS", arrname="VLTI", nwave=2, values=values, **args)


def _units():
    return _r1(
        target=t1.target_hdu(units={"EQUINOX": "year", "PMRA": "deg/year",
                                    "PMDEC": "DEG/YR"}),
        vis=_r1_data("OI_VIS", units={"VISPHI": None, "VISPHIERR": None}),
        vis2=_r1_data("OI_VIS2", units={"TIME": "sec", "INT_TIME": "seconds",
                                        "UCOORD": "meters", "MJD": "d"}),
        t3=_r1_data("OI_T3", units={"T3PHI": "rad"}))


def _dates():
    vis = _r1_data("OI_VIS", date="", values={"MJD": [50877.2]})
    vis2 = _r1_data("OI_VIS2", values={"MJD": [50877.3]})
    del vis2.header["DATE-OBS"]
    t3 = _r1_data("OI_T3", date="05/03/98", values={"MJD": [50877.4]})
    return _r1(vis=vis, vis2=vis2, t3=t3)


def _tform():
    raw = ("RAW_COUNTS", "I", None, np.array([100, 65535], dtype=np.uint16),
           {"bzero": 32768, "null": 5, "disp": "I6"})
    vis2 = _r1_data("OI_VIS2", nrows=2,
                    values={"STA_INDEX": [[1, 3], [2, 3]]}, extra=[raw])
    return _r1(vis2=vis2)


def lower_tforms(path, index, numbers):
    """Rewrites the TFORMn cards of HDU index in lower case, in place:
    astropy writes no such card."""
    with fits.open(path) as h:
        start = h[index].fileinfo()["hdrLoc"]
        end = h[index].fileinfo()["datLoc"]
    with open(path, "r+b") as f:
        f.seek(start)
        header = bytearray(f.read(end - start))
        for n in numbers:
            key = ("TFORM%-3d= '" % n).encode()
            at = header.index(key)
            value = at + len(key)
            close = header.index(b"'", value)
            header[value:close] = header[value:close].lower()
        f.seek(start)
        f.write(header)


def _ids_overflow():
    return _r1(target=t1.target_hdu(rows=((0, "ALPHA"), (32767, "BETA"))),
               vis=_r1_data("OI_VIS", values={"TARGET_ID": [0]}),
               vis2=_r1_data("OI_VIS2", values={"TARGET_ID": [32767]}),
               t3=_r1_data("OI_T3", values={"TARGET_ID": [0]}))


def _words():
    hdus = fx2.oifits2(data=("OI_VIS", "OI_VIS2"), inspol=False, corr_always=False,
                       OI_TARGET={"values": {"VELDEF": [" OPTICAL", "radio"],
                                             "VELTYP": ["UNKNOWN", "lsr"]},
                                  "optional": True})
    by = dict((h.header.get("EXTNAME"), h) for h in hdus)
    by["OI_TARGET"].data["CATEGORY"][:] = ["sci", "CAL"]
    by["OI_ARRAY"].header["FRAME"] = "Geocentric"
    by["OI_VIS"].header["AMPTYP"] = "Absolute"
    return hdus


def _ids():
    targets = ((0, "HD 100546", "SCI"), (1, "HD 101531", "CAL"))
    stations = (("AT1", "A0", 0), ("AT2", "B2", 1), ("AT3", "C1", 2))
    return fx2.oifits2(
        data=("OI_VIS2", "OI_T3", "OI_FLUX"), corr_always=False,
        OI_TARGET={"rows": targets},
        OI_ARRAY={"stations": stations},
        OI_VIS2={"values": {"TARGET_ID": [0, 1, 0],
                            "STA_INDEX": np.array([[0, 1], [0, 2], [1, 2]], np.int16)}},
        OI_T3={"values": {"TARGET_ID": [1, 0, 1],
                          "STA_INDEX": np.array([[0, 1, 2], [0, 1, 2], [0, 1, 5]],
                                                np.int16)}},
        OI_FLUX={"optional": True, "drop": ("CORRINDX_FLUXDATA",), "drop_keys": ("CORRNAME",),
                 "values": {"TARGET_ID": [0, 0, 0],
                            "STA_INDEX": np.array([0, 1, -1], np.int16)},
                 "column_args": {"STA_INDEX": {"null": -1}}},
        OI_INSPOL={"values": {"TARGET_ID": [0, 0, 0],
                              "STA_INDEX": np.array([0, 1, 2], np.int16)}})


def _spectrum():
    return fx2.oifits2(data=("OI_VIS2", "OI_FLUX"), inspol=False, corr_always=False,
                       OI_FLUX={"extname": "OI_SPECTRUM", "drop_keys": ("CALSTAT",)})


def _bare_primary():
    return fx2.oifits2(data=("OI_VIS2",), inspol=False, corr_always=False,
                       primary=fits.PrimaryHDU())


def _two_arrays():
    hdus = fx2.oifits2(data=("OI_VIS2",), inspol=False, corr_always=False,
                       OI_VIS2={"drop_keys": ("ARRNAME",)})
    chara = t2.array_hdu("CHARA", stations=(("S1", "S1", 1), ("S2", "S2", 2),
                                            ("E1", "E1", 3)), optional=False)
    return hdus[:3] + [chara] + hdus[3:]


def files():
    out = {
        "xx_words.fits": _words(),
        "xx_ids.fits": _ids(),
        "xx_spectrum.fits": _spectrum(),
        "xx_bare_primary.fits": _bare_primary(),
        "xx_two_arrays.fits": _two_arrays(),
    }
    assert set(out) <= set(FIXTURES)
    return out


def build(outdir):
    import os
    for name, hdus in sorted(files().items()):
        t2.write(outdir, name, fx2.numbered(hdus))
    for name, hdus in [("xx_units.fits", _units()), ("xx_dates.fits", _dates()),
                       ("xx_tform.fits", _tform()), ("xx_ids_overflow.fits", _ids_overflow())]:
        t1.write(outdir, name, hdus)
    # OI_VIS2 is HDU 5: TIME is column 2, RAW_COUNTS 11.
    lower_tforms(os.path.join(outdir, "xx_tform.fits"), 5, (2, 11))
