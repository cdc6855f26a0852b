"""Fixtures of the validator: for each rule, small files that break it and
files that keep it, of revisions 1 and 2, with every breach each file
must give, exactly (tests/validate reads them).

Each file is vd_<name>.fits.  The expectations go to vd_expected.tsv, one
line per breach, "FILE RULE SEVERITY HDU COLUMN ROW CHANNEL CARD" separated
by tabs (HDU: the index in the file, as oi_breach_hdu gives it, 0 the
primary header, -1 the file as a whole; "-" for a column that does not
apply; 0 for a row, channel or card that does not apply; CARD the 1-based
number of the header card, found in the written file by its keyword), and
one line "FILE -" for a file that must give none.
Every breach of the file is listed, not only those of the rule the case
is about, so a rule that fires where it should not shows up as well.

The two base files, both valid:

  revision 1 (r1):  0 primary (no keywords), 1 OI_TARGET (1 'ALPHA'),
      2 OI_ARRAY 'VLTI' (stations S1, S2, S3 numbered 1-3), 3 OI_WAVELENGTH
      'INS' (2.0 and 2.2 um), 4 OI_VIS, 5 OI_VIS2, 6 OI_T3, one row each of
      two channels, ARRNAME 'VLTI', stations (1, 2) and (1, 2, 3), values
      0 and 1 in the two channels (errors the same, so nothing exceeds
      its bound), MJD 60000.5, DATE-OBS 2024-01-01.
  revision 2 (r2):  the default observation of fx_oifits2 with only an
      OI_VIS2 as data (3 rows of 4 channels): 0 primary, 1 OI_TARGET (1 and
      2), 2 OI_ARRAY 'VLTI', 3 OI_WAVELENGTH 'SPECTRO_K', 4 OI_VIS2; with
      more=True also 5 OI_FLUX (bare, 3 rows) and 6 OI_INSPOL.

The model's own tolerance cases (o2_tol_*, fx_oifits2) are listed here too
with the breaches they give.
"""
import os

import numpy as np
from astropy.io import fits

import fx_oifits2 as fx2
import oifits2_tables as t2
import oifits_tables as ot

CASES = []      # (file name, what it shows, HDUs or a builder, breaches)
EXTERNAL = []   # (fixture of another module, breaches)


def full_breach(b):
    """(RULE, SEVERITY, HDU, COLUMN, ROW, CHANNEL, CARD), shorter tuples
    padded with None / 0."""
    return tuple(b) + (None, 0, 0, 0)[len(b) - 3:]


def case(name, what, hdus, *breaches, patch=None):
    """A case: the file vd_<name>.fits of hdus (primary first), changed by
    patch(path) after writing when given, and the breaches it gives:
    (RULE, SEVERITY, HDU, COLUMN, ROW, CHANNEL, CARD) tuples, shorter ones
    padded with None / 0; CARD is the keyword of the card, whose number
    is looked up in the written file."""
    CASES.append(("vd_%s.fits" % name, what, hdus, [full_breach(b) for b in breaches],
                  patch))


# ---- The base files ----

STATIONS = (("T1", "S1", 1), ("T2", "S2", 2), ("T3", "S3", 3))
STA = {"OI_VIS": [1, 2], "OI_VIS2": [1, 2], "OI_T3": [1, 2, 3]}


def r1_data(extname, values=None, **args):
    merged = {"STA_INDEX": np.array([STA[extname]], dtype=np.int16)}
    merged.update(values or {})
    return ot.data_hdu(extname, args.pop("insname", "INS"),
                       arrname=args.pop("arrname", "VLTI"), nrows=1, nwave=2,
                       values=merged, **args)


def r1(target=None, array=None, wave=None, vis=None, vis2=None, t3=None,
       primary=None, drop=(), extra=()):
    """The revision-1 base file; each argument replaces one HDU, drop
    leaves the HDUs of those indexes out, extra appends HDUs."""
    hdus = [primary or fits.PrimaryHDU(),
            target or ot.target_hdu(),
            array or ot.array_hdu("VLTI", STATIONS),
            wave or ot.wavelength_hdu("INS", [2.0e-6, 2.2e-6]),
            vis or r1_data("OI_VIS"), vis2 or r1_data("OI_VIS2"),
            t3 or r1_data("OI_T3")]
    return [h for i, h in enumerate(hdus) if i not in drop] + list(extra)


def r2(data=None, flux=None, inspol=None, primary=None, target=None,
       array=None, extra=()):
    """The revision-2 base file: data replaces the OI_VIS2 (HDU 4); flux
    and inspol, True for the default table or an HDU, follow it as HDUs 5
    and 6; the others replace theirs; extra is appended."""
    hdus = [primary or t2.primary_hdu(optional=False),
            target or t2.target_hdu(optional=False),
            array or t2.array_hdu(optional=False),
            t2.wavelength_hdu(nwave=4, optional=False),
            data or r2_data("OI_VIS2")]
    if flux is True:
        flux = t2.flux_hdu(nwave=4, optional=False)
    if inspol is True:
        inspol = t2.inspol_hdu(nwave=4)
    return hdus + [h for h in (flux, inspol) if h is not None] + list(extra)


def r2_data(extname, **args):
    """A bare data table of the default observation (3 rows, 4 channels)."""
    args.setdefault("optional", False)
    return t2.data_hdu(extname, nwave=4, **args)


def r2_more(**args):
    """r2 with OI_FLUX (HDU 5) and OI_INSPOL (HDU 6)."""
    args.setdefault("flux", True)
    args.setdefault("inspol", True)
    return r2(**args)


def vis2_values(**cells):
    """OI_VIS2 values of the r1 base with some changed: name=(channel
    values...)."""
    return dict((k, np.array([v], dtype=float if k != "FLAG" else bool))
                for k, v in cells.items())


# ---- Byte patches, for what astropy will not write ----

def header_offset(path, index):
    with fits.open(path) as h:
        return h[index].fileinfo()["hdrLoc"], h[index].fileinfo()["datLoc"]


def replace_card(path, index, key, card):
    """Overwrites the first card of key in HDU index with the raw card
    (80 bytes at most, padded)."""
    start, end = header_offset(path, index)
    with open(path, "r+b") as f:
        f.seek(start)
        block = f.read(end - start)
        for pos in range(0, len(block), 80):
            if block[pos:pos + 8].rstrip(b" ") == key.encode():
                f.seek(start + pos)
                f.write(card.ljust(80, b" "))
                return
    raise KeyError(key)


def patch_data(path, index, offset, data):
    with fits.open(path) as h:
        start = h[index].fileinfo()["datLoc"]
    with open(path, "r+b") as f:
        f.seek(start + offset)
        f.write(data)


# ---- The six checks ----

case("r1_valid", "the revision-1 base file", r1())
case("r2_valid", "the revision-2 base file", r2())
case("r2_more_valid", "the revision-2 base file with OI_FLUX and OI_INSPOL",
     r2_more())

case("target_name_twice", "two targets called ALPHA",
     r1(target=ot.target_hdu(rows=((1, "ALPHA"), (2, "ALPHA")))),
     ("TARGET_NAME_UNIQUE", "warning", 1, "TARGET", 2))
case("r2_target_name_twice", "two targets called HD 100546",
     r2(target=t2.target_hdu(optional=False, rows=(
         (1, "HD 100546", "SCI"), (2, "HD 100546", "CAL")))),
     ("TARGET_NAME_UNIQUE", "warning", 1, "TARGET", 2))
case("target_missing", "an OI_VIS2 row of target 5",
     r1(vis2=r1_data("OI_VIS2", values={"TARGET_ID": [5]})),
     ("TARGET_PRESENT", "not_oifits", 5, "TARGET_ID", 1))
case("r2_target_missing", "OI_VIS2 row 2 of target 9",
     r2(data=r2_data("OI_VIS2", values={"TARGET_ID": [1, 9, 1]})),
     ("TARGET_PRESENT", "not_oifits", 4, "TARGET_ID", 2))
case("station_missing", "an OI_VIS2 baseline 1-7 of the three stations",
     r1(vis2=r1_data("OI_VIS2", values={"STA_INDEX": np.array([[1, 7]], np.int16)})),
     ("STATION_PRESENT", "not_oifits", 5, "STA_INDEX", 1))
case("station_no_arrname", "stations 8-9 in an OI_VIS2 of no ARRNAME "
     "(revision 1: nothing to refer to)",
     r1(vis2=r1_data("OI_VIS2", arrname=None,
                     values={"STA_INDEX": np.array([[8, 9]], np.int16)})))
case("r2_station_missing", "OI_T3 row 3 triangle 1-2-4",
     r2(data=r2_data("OI_T3", values={"STA_INDEX": np.array(
         [[1, 2, 3], [1, 2, 3], [1, 2, 4]], np.int16)})),
     ("STATION_PRESENT", "not_oifits", 4, "STA_INDEX", 3))
case("error_negative", "VIS2ERR -0.1 in channel 2",
     r1(vis2=r1_data("OI_VIS2", values=vis2_values(VIS2ERR=(0.1, -0.1)))),
     ("ERROR_NEGATIVE", "not_oifits", 5, "VIS2ERR", 1, 2))
case("error_negative_flagged", "VIS2ERR -0.1 in a flagged channel",
     r1(vis2=r1_data("OI_VIS2", values=vis2_values(
         VIS2ERR=(0.1, -0.1), FLAG=(False, True)))))
case("r2_error_negative", "T3PHIERR -1 in row 2 channel 3",
     r2(data=r2_data("OI_T3", values={"T3PHIERR": np.array(
         [[1.5] * 4, [1.5, 1.5, -1.0, 1.5], [1.5] * 4])})),
     ("ERROR_NEGATIVE", "not_oifits", 4, "T3PHIERR", 2, 3))
case("t3amp_high", "T3AMP 1.5 with an error of 0.1 in channel 1",
     r1(t3=r1_data("OI_T3", values={"T3AMP": np.array([[1.5, 0.5]]),
                                    "T3AMPERR": np.array([[0.1, 0.1]])})),
     ("T3AMP_NORMALISED", "warning", 6, "T3AMP", 1, 1))
case("t3amp_within_error", "T3AMP 1.05 with an error of 0.1",
     r1(t3=r1_data("OI_T3", values={"T3AMP": np.array([[1.05, 0.5]]),
                                    "T3AMPERR": np.array([[0.1, 0.1]])})))
case("waves_descending", "EFF_WAVE 2.2 then 2.0 um",
     r1(wave=ot.wavelength_hdu("INS", [2.2e-6, 2.0e-6])),
     ("WAVELENGTH_ORDER", "warning", 3, "EFF_WAVE", 2, 2))

# ---- The primary header ----


def r2_primary(drop=(), **values):
    return t2.primary_hdu(optional=False, drop_keys=drop, values=values)


case("r2_no_content", "revision-2 tables, and no CONTENT",
     r2(primary=r2_primary(drop=("CONTENT",))),
     ("PRIMARY_CONTENT", "not_oifits", 0))
case("r2_content_other", "CONTENT = 'OIFITS'",
     r2(primary=r2_primary(CONTENT="OIFITS")),
     ("PRIMARY_CONTENT", "not_oifits", 0, None, 0, 0, "CONTENT"))
case("r2_no_insmode", "no INSMODE, INSTRUME empty and OBSERVER an integer "
     "(a type FITS gives it, so FITS_KEYWORD_TYPE's)",
     r2(primary=r2_primary(drop=("INSMODE",), OBSERVER=7, INSTRUME="")),
     ("PRIMARY_KEYWORD", "not_oifits", 0),
     ("PRIMARY_KEYWORD", "not_oifits", 0, None, 0, 0, "INSTRUME"),
     ("FITS_KEYWORD_TYPE", "not_fits", 0, None, 0, 0, "OBSERVER"))
case("r2_content_number", "CONTENT = 2, a type of OIFITS's own",
     r2(primary=r2_primary(CONTENT=2)),
     ("PRIMARY_CONTENT", "not_oifits", 0, None, 0, 0, "CONTENT"))
case("r2_object_named", "OBJECT 'HD 100546' in a file of two targets",
     r2(primary=r2_primary(OBJECT="HD 100546")),
     ("PRIMARY_MULTI", "warning", 0, None, 0, 0, "OBJECT"))
case("r2_object_single", "OBJECT 'HD 100546', the one target",
     r2(primary=r2_primary(OBJECT="HD 100546"),
        target=t2.target_hdu(optional=False, rows=((1, "HD 100546", "SCI"),)),
        data=r2_data("OI_VIS2", values={"TARGET_ID": [1, 1, 1]})))

# ---- Which tables a file holds ----

case("no_target", "no OI_TARGET: every data row names a missing target",
     r1(drop=(1,)),
     ("TARGET_TABLE_COUNT", "not_oifits", -1),
     ("TARGET_PRESENT", "not_oifits", 3, "TARGET_ID", 1),
     ("TARGET_PRESENT", "not_oifits", 4, "TARGET_ID", 1),
     ("TARGET_PRESENT", "not_oifits", 5, "TARGET_ID", 1))
case("two_targets", "a second OI_TARGET table at the end",
     r1(extra=[ot.target_hdu(rows=((2, "BETA"),))]),
     ("TARGET_TABLE_COUNT", "not_oifits", 7))
case("no_wavelength", "no OI_WAVELENGTH",
     r1(drop=(3,)),
     ("WAVELENGTH_TABLE_MISSING", "not_oifits", -1),
     ("INSNAME_REFERENCE", "not_oifits", 3),
     ("INSNAME_REFERENCE", "not_oifits", 4),
     ("INSNAME_REFERENCE", "not_oifits", 5))
case("no_data", "no data table", r1(drop=(4, 5, 6)),
     ("DATA_TABLE_MISSING", "not_oifits", -1))
case("r2_flux_only", "OI_FLUX the only data table (revision 2)",
     r2(data=t2.flux_hdu(nwave=4, optional=False)))
case("r2_no_array", "a revision-2 file of OI_FLUX without OI_ARRAY",
     [h for i, h in enumerate(r2(data=t2.flux_hdu(nwave=4, optional=False)))
      if i != 2],
     ("ARRAY_TABLE_MISSING", "not_oifits", -1))
case("corr_in_r1", "an OI_CORR in a file of revision 1",
     r1(extra=[t2.corr_hdu(4, "C")]),
     ("TABLE_NOT_IN_REVISION", "not_oifits", 7))
case("revn_negative", "OI_VIS2 with OI_REVN = -1 in revision 1",
     r1(vis2=r1_data("OI_VIS2", keys=[("OI_REVN", -1)])),
     ("TABLE_REVISION", "not_oifits", 5))
case("r2_flux_revn2", "OI_FLUX with OI_REVN = 2",
     r2(data=t2.flux_hdu(nwave=4, optional=False, revn=2)),
     ("TABLE_REVISION", "not_oifits", 4))
case("unknown_oi_table", "a table OI_EXTRA",
     r1(extra=[ot.binary_table("OI_EXTRA", [("X", "D", None, [1.0])])]),
     ("UNKNOWN_OI_TABLE", "warning", 7))
case("oi_name_on_image", "an image extension called OI_VIS",
     r1(extra=[fits.ImageHDU(np.zeros((2, 2), np.float32), name="OI_VIS")]),
     ("UNKNOWN_OI_TABLE", "warning", 7))
case("other_hdus", "an image extension and a table of another name",
     r1(extra=[fits.ImageHDU(np.zeros((2, 2), np.float32), name="IMG"),
               ot.binary_table("PARAMS", [("X", "D", None, [1.0])])]),
     ("NON_OI_HDU", "note", 7), ("NON_OI_HDU", "note", 8))

# ---- Keywords ----

case("no_frame", "OI_ARRAY without FRAME", r1(),
     ("KEYWORD_MISSING", "not_oifits", 2),
     patch=lambda p: replace_card(p, 2, "FRAME", b"COMMENT no frame"))
case("r2_no_arrname", "OI_VIS2 without ARRNAME (mandatory in revision 2)",
     r2(data=r2_data("OI_VIS2", drop_keys=("ARRNAME",))),
     ("KEYWORD_MISSING", "not_oifits", 4))
case("no_arrname", "OI_VIS2 without ARRNAME (optional in revision 1)",
     r1(vis2=r1_data("OI_VIS2", arrname=None)))
case("arrayx_text", "ARRAYX = 'east'", r1(),
     ("KEYWORD_TYPE", "not_oifits", 2, None, 0, 0, "ARRAYX"),
     patch=lambda p: replace_card(p, 2, "ARRAYX", b"ARRAYX  = 'east'"))
case("r2_ndata_text", "NDATA = '12'",
     r2(data=r2_data("OI_VIS2", optional=True, corrname="C"),
        extra=[t2.corr_hdu(12, "C")]),
     ("KEYWORD_TYPE", "not_oifits", 5, None, 0, 0, "NDATA"),
     patch=lambda p: replace_card(p, 5, "NDATA", b"NDATA   = '12'"))
case("frame_sky_r1", "FRAME = 'SKY' in revision 1", r1(),
     ("KEYWORD_VALUE", "not_oifits", 2, None, 0, 0, "FRAME"),
     patch=lambda p: replace_card(p, 2, "FRAME", b"FRAME   = 'SKY'"))
case("r2_frame_sky", "FRAME = 'SKY' in revision 2", r2(),
     patch=lambda p: replace_card(p, 2, "FRAME", b"FRAME   = 'SKY'"))
case("r2_calstat", "CALSTAT = 'X'",
     r2(data=t2.flux_hdu(nwave=4, optional=False, calstat="X")),
     ("KEYWORD_VALUE", "not_oifits", 4, None, 0, 0, "CALSTAT"))
case("empty_insname", "INSNAME '' in OI_WAVELENGTH and the data tables",
     r1(wave=ot.wavelength_hdu("", [2.0e-6, 2.2e-6]),
        vis=r1_data("OI_VIS", insname=""), vis2=r1_data("OI_VIS2", insname=""),
        t3=r1_data("OI_T3", insname="")),
     ("KEYWORD_VALUE", "not_oifits", 3, None, 0, 0, "INSNAME"))

# ---- Columns ----

case("no_vis2err", "OI_VIS2 without VIS2ERR",
     r1(vis2=r1_data("OI_VIS2", drop=("VIS2ERR",))),
     ("COLUMN_MISSING", "not_oifits", 5, "VIS2ERR"))
case("target_id_j", "TARGET_ID stored as J",
     r1(target=ot.target_hdu(forms={"TARGET_ID": "J"})),
     ("COLUMN_FORMAT", "not_oifits", 1, "TARGET_ID"))
case("target_40a", "TARGET 40 characters wide, and SPECTYP 32 (allowed)",
     r1(target=ot.target_hdu(forms={"TARGET": "40A", "SPECTYP": "32A"})),
     ("COLUMN_FORMAT", "not_oifits", 1, "TARGET"))
case("vis2_sta_index3", "OI_VIS2 STA_INDEX of three stations",
     r1(vis2=r1_data("OI_VIS2", values={"STA_INDEX": np.array([[1, 2, 3]], np.int16)},
                     forms={"STA_INDEX": "3I"})),
     ("COLUMN_FORMAT", "not_oifits", 5, "STA_INDEX"))
case("vis2_three_channels", "VIS2DATA of 3 values where NWAVE is 2",
     r1(vis2=r1_data("OI_VIS2", values={"VIS2DATA": np.array([[0.1, 0.2, 0.3]])},
                     forms={"VIS2DATA": "3D"})),
     ("CHANNEL_COUNT", "not_oifits", 5, "VIS2DATA"))


def r2_full_vis(**args):
    """r2 whose data is a full OI_VIS (HDU 4) naming the OI_CORR 'CORR_K'
    of 12 data points (HDU 5): VISREFMAP 16L with TDIM (4,4)."""
    corr = t2.CorrIndex()
    vis = t2.data_hdu("OI_VIS", nwave=4, corr=corr, **args)
    return r2(data=vis, extra=[t2.corr_hdu(corr.ndata)])


case("r2_full_vis_valid", "a full OI_VIS, correlated fluxes in Jy",
     r2_full_vis())
case("r2_visrefmap_no_tdim", "VISREFMAP of 16 values without TDIM",
     r2_full_vis(column_args={"VISREFMAP": {}}),
     ("CHANNEL_COUNT", "not_oifits", 4, "VISREFMAP"))
case("r2_visrefmap_flat_tdim", "VISREFMAP with TDIM (16)",
     r2_full_vis(column_args={"VISREFMAP": {"dim": "(16)"}}),
     ("CHANNEL_COUNT", "not_oifits", 4, "VISREFMAP"))
case("r2_inspol_channels", "OI_INSPOL Jones matrices of 3 channels, NWAVE 4",
     r2_more(inspol=t2.inspol_hdu(nwave=3)),
     *[("CHANNEL_COUNT", "not_oifits", 6, c, r)
       for c in ("JXX", "JYY", "JXY", "JYX") for r in (1, 2, 3)])
case("units_other", "VISPHI without TUNIT and TIME in 'sec'",
     r1(vis=r1_data("OI_VIS", units={"VISPHI": None, "TIME": "sec"})),
     ("COLUMN_UNIT", "warning", 4, "TIME"), ("COLUMN_UNIT", "warning", 4, "VISPHI"))
case("units_fits_names", "MJD in 'd' and EQUINOX in 'a': the FITS names",
     r1(vis2=r1_data("OI_VIS2", units={"MJD": "d"}),
        target=ot.target_hdu(units={"EQUINOX": "a"})))
case("r2_flux_no_unit", "FLUXDATA without TUNIT",
     r2(data=t2.flux_hdu(nwave=4, optional=False, units={"FLUXDATA": None})),
     ("UNIT_REQUIRED", "not_oifits", 4, "FLUXDATA"))
case("r2_correlated_flux_no_unit", "VISAMP a correlated flux without TUNIT",
     r2_full_vis(units={"VISAMP": None, "VISAMPERR": None}),
     ("UNIT_REQUIRED", "not_oifits", 4, "VISAMP"),
     ("UNIT_REQUIRED", "not_oifits", 4, "VISAMPERR"))
case("extra_columns", "OI_VIS2 with a column EXTRA, OI_TARGET with CATEGORY "
     "(a revision-2 column)",
     r1(vis2=r1_data("OI_VIS2", extra=[("EXTRA", "D", None, [1.0])]),
        target=ot.target_hdu(extra=[("CATEGORY", "3A", None, ["SCI"])])),
     ("UNKNOWN_COLUMN", "note", 1, "CATEGORY"), ("UNKNOWN_COLUMN", "note", 5, "EXTRA"))
case("veltyp_unknown", "VELTYP 'UNKNOWN'",
     r1(target=ot.target_hdu(values={"VELTYP": ["UNKNOWN"]})),
     ("COLUMN_VALUE", "not_oifits", 1, "VELTYP", 1))
case("r2_category", "CATEGORY 'STD' in row 2",
     r2(target=t2.target_hdu(rows=((1, "HD 100546", "SCI"), (2, "HD 101531", "STD")))),
     ("COLUMN_VALUE", "not_oifits", 1, "CATEGORY", 2))

# ---- Names and numbers ----

case("arrname_nowhere", "OI_VIS2 of ARRNAME 'NPOI', which is no OI_ARRAY",
     r1(vis2=r1_data("OI_VIS2", arrname="NPOI")),
     ("ARRNAME_REFERENCE", "not_oifits", 5),
     ("STATION_PRESENT", "not_oifits", 5, "STA_INDEX", 1),
     ("STATION_PRESENT", "not_oifits", 5, "STA_INDEX", 1))
case("insname_nowhere", "OI_VIS2 of INSNAME 'OTHER'",
     r1(vis2=r1_data("OI_VIS2", insname="OTHER")),
     ("INSNAME_REFERENCE", "not_oifits", 5))
case("r2_inspol_insname", "OI_INSPOL row 2 of INSNAME 'OTHER'",
     r2_more(inspol=t2.inspol_hdu(nwave=4, values={
         "INSNAME": ["SPECTRO_K", "OTHER", "SPECTRO_K"]})),
     ("INSNAME_REFERENCE", "not_oifits", 6, "INSNAME", 2))
case("r2_corrname_nowhere", "CORRNAME 'NONE' names no OI_CORR",
     r2(data=r2_data("OI_VIS2", optional=True, corrname="NONE")),
     ("CORRNAME_REFERENCE", "not_oifits", 4))
case("r2_corrindx_no_corrname", "CORRINDX_VIS2DATA without CORRNAME",
     r2(data=r2_data("OI_VIS2", optional=True, drop_keys=("CORRNAME",))),
     ("CORRNAME_REFERENCE", "not_oifits", 4, "CORRINDX_VIS2DATA"))
case("arrname_twice", "two OI_ARRAY 'VLTI'",
     r1(extra=[ot.array_hdu("VLTI", STATIONS)]),
     ("ARRNAME_UNIQUE", "not_oifits", 7))
case("insname_twice", "two OI_WAVELENGTH 'INS'",
     r1(extra=[ot.wavelength_hdu("INS", [2.0e-6, 2.2e-6])]),
     ("INSNAME_UNIQUE", "not_oifits", 7))
case("r2_corrname_twice", "two OI_CORR 'C'",
     r2(extra=[t2.corr_hdu(4, "C"), t2.corr_hdu(4, "C")]),
     ("CORRNAME_UNIQUE", "not_oifits", 6))
case("target_id_zero", "TARGET_ID 0, named by the data",
     r1(target=ot.target_hdu(rows=((0, "ALPHA"),)),
        vis=r1_data("OI_VIS", values={"TARGET_ID": [0]}),
        vis2=r1_data("OI_VIS2", values={"TARGET_ID": [0]}),
        t3=r1_data("OI_T3", values={"TARGET_ID": [0]})),
     ("TARGET_ID_VALID", "not_oifits", 1, "TARGET_ID", 1))
case("target_id_twice", "two targets numbered 1",
     r1(target=ot.target_hdu(rows=((1, "ALPHA"), (1, "BETA")))),
     ("TARGET_ID_UNIQUE", "not_oifits", 1, "TARGET_ID", 2))
case("r2_flux_target_missing", "OI_FLUX row 3 of target 7",
     r2_more(flux=t2.flux_hdu(nwave=4, optional=False,
                              values={"TARGET_ID": [1, 1, 7]})),
     ("REV2_TARGET_PRESENT", "not_oifits", 5, "TARGET_ID", 3))
case("sta_index_zero", "station 0, named by the data",
     r1(array=ot.array_hdu("VLTI", (("T1", "S1", 0), ("T2", "S2", 2), ("T3", "S3", 3))),
        vis=r1_data("OI_VIS", values={"STA_INDEX": np.array([[0, 2]], np.int16)}),
        vis2=r1_data("OI_VIS2", values={"STA_INDEX": np.array([[0, 2]], np.int16)}),
        t3=r1_data("OI_T3", values={"STA_INDEX": np.array([[0, 2, 3]], np.int16)})),
     ("STA_INDEX_VALID", "not_oifits", 2, "STA_INDEX", 1))
case("sta_index_twice", "stations S1 and S2 both numbered 1",
     r1(array=ot.array_hdu("VLTI", (("T1", "S1", 1), ("T2", "S2", 1), ("T3", "S3", 3))),
        vis=r1_data("OI_VIS", values={"STA_INDEX": np.array([[1, 3]], np.int16)}),
        vis2=r1_data("OI_VIS2", values={"STA_INDEX": np.array([[1, 3]], np.int16)})),
     ("STA_INDEX_UNIQUE", "not_oifits", 2, "STA_INDEX", 2),
     ("STATION_PRESENT", "not_oifits", 6, "STA_INDEX", 1))
case("sta_name_twice", "two stations called S1 (telescopes may repeat)",
     r1(array=ot.array_hdu("VLTI", (("T1", "S1", 1), ("T1", "S1", 2), ("T3", "S3", 3)))),
     ("STA_NAME_UNIQUE", "warning", 2, "STA_NAME", 2))
case("baseline_one_station", "an OI_VIS2 baseline 2-2",
     r1(vis2=r1_data("OI_VIS2", values={"STA_INDEX": np.array([[2, 2]], np.int16)})),
     ("STA_INDEX_REPEATED", "warning", 5, "STA_INDEX", 1))
case("r2_flux_station_missing", "OI_FLUX of ARRNAME 'VLTI', row 2 of station 9",
     r2_more(flux=t2.flux_hdu(nwave=4, optional=True, drop=("CORRINDX_FLUXDATA",),
                              drop_keys=("CORRNAME",), values={"STA_INDEX": [1, 9, 3]})),
     ("REV2_STATION_PRESENT", "not_oifits", 5, "STA_INDEX", 2))
case("r2_inspol_station_missing", "OI_INSPOL row 1 of station 8",
     r2_more(inspol=t2.inspol_hdu(nwave=4, values={
         "STA_INDEX": np.array([8, 2, 3], np.int16)})),
     ("REV2_STATION_PRESENT", "not_oifits", 6, "STA_INDEX", 1))

# ---- Values ----

case("r2_fluxerr_negative", "FLUXERR -0.4 in row 1 channel 2, and flagged in "
     "row 2 channel 2",
     r2_more(flux=t2.flux_hdu(nwave=4, optional=False, values={
         "FLUXERR": np.array([[0.4, -0.4, 0.4, 0.4], [0.4, -0.4, 0.4, 0.4], [0.4] * 4]),
         "FLAG": np.array([[False] * 4, [False, True, False, False], [False] * 4])})),
     ("REV2_ERROR_NEGATIVE", "not_oifits", 5, "FLUXERR", 1, 2))
case("vis2_above_one", "VIS2DATA 1.5 with an error of 0.1 in channel 2",
     r1(vis2=r1_data("OI_VIS2", values=vis2_values(VIS2DATA=(0.5, 1.5),
                                                   VIS2ERR=(0.1, 0.1)))),
     ("VISIBILITY_NORMALISED", "warning", 5, "VIS2DATA", 1, 2))
case("r2_visamp_differential", "VISAMP 2 with AMPTYP 'differential'",
     r2(data=r2_data("OI_VIS", keys=[("AMPTYP", "differential")],
                     values={"VISAMP": np.full((3, 4), 2.0)})))
case("r2_visamp_absolute", "VISAMP 2 with AMPTYP 'absolute', in row 1 channel 4",
     r2(data=r2_data("OI_VIS", keys=[("AMPTYP", "absolute")],
                     values={"VISAMP": np.array([[0.5, 0.5, 0.5, 2.0]] + [[0.5] * 4] * 2)})),
     ("VISIBILITY_NORMALISED", "warning", 4, "VISAMP", 1, 4))
case("wave_in_microns", "EFF_WAVE 2.2e-6 and 25e-6 m",
     r1(wave=ot.wavelength_hdu("INS", [2.2e-6, 25e-6])),
     ("EFF_WAVE_RANGE", "warning", 3, "EFF_WAVE", 2, 2))
case("mjd_zero", "MJD 0 in OI_VIS2, DATE-OBS 1564-02-15 in OI_T3",
     r1(vis2=r1_data("OI_VIS2", values={"MJD": [0.0]}),
        t3=r1_data("OI_T3", date="1564-02-15")),
     ("DATE_RANGE", "warning", 6, None, 0, 0, "DATE-OBS"),
     ("DATE_RANGE", "warning", 5, "MJD", 1))
case("date_obs_slashes", "DATE-OBS '05/03/23' in OI_VIS: a FITS date of the "
     "last century, not the standard's form",
     r1(vis=r1_data("OI_VIS", date="05/03/23")),
     ("DATE_OBS_FORMAT", "not_oifits", 4, None, 0, 0, "DATE-OBS"))
case("date_obs_no_day", "DATE-OBS '2024-02-30' in OI_T3 (no such day): no "
     "FITS date",
     r1(t3=r1_data("OI_T3", date="2024-02-30")),
     ("DATE_FORMAT", "not_fits", 6, None, 0, 0, "DATE-OBS"))
case("r2_primary_date_time", "the primary DATE-OBS with a time of day",
     r2(primary=r2_primary(**{"DATE-OBS": "2023-03-05T02:10:00.25"})))
case("r2_primary_date_bad", "the primary DATE-OBS '2023-03-05T25:00:00'",
     r2(primary=r2_primary(**{"DATE-OBS": "2023-03-05T25:00:00"})),
     ("DATE_FORMAT", "not_fits", 0, None, 0, 0, "DATE-OBS"))



def with_date(hdu, date):
    """hdu with the card DATE = date (the date it was written)."""
    hdu.header["DATE"] = date
    return hdu


case("date_forms", "DATE in the three forms of FITS: with a time in the primary "
     "header, a day in OI_TARGET, the old DD/MM/YY in OI_VIS",
     r1(primary=with_date(fits.PrimaryHDU(), "2024-04-09T12:28:29.5"),
        target=with_date(ot.target_hdu(), "2024-04-09"),
        vis=with_date(r1_data("OI_VIS"), "09/04/98")))
case("date_ctime", "DATE 'Wed Apr 10 11:06:06 2024' (as ctime writes it) in a "
     "table of no standard, DATE '2024-02-30' (no such day) in OI_ARRAY and a "
     "number in OI_T3",
     r1(array=with_date(ot.array_hdu("VLTI", STATIONS), "2024-02-30"),
        t3=with_date(r1_data("OI_T3"), 20240410),
        extra=[with_date(ot.binary_table("TELLURICS", [("X", "D", None, [1.0])]),
                         "Wed Apr 10 11:06:06 2024")]),
     ("DATE_FORMAT", "not_fits", 2, None, 0, 0, "DATE"),
     ("DATE_FORMAT", "not_fits", 6, None, 0, 0, "DATE"),
     ("NON_OI_HDU", "note", 7), ("DATE_FORMAT", "not_fits", 7, None, 0, 0, "DATE"))

# ---- Correlations ----


def r2_corr(ndata, pairs=None, **vis2):
    """r2 whose OI_VIS2 (HDU 4) has CORRINDX_VIS2DATA 1, 5, 9 (unless
    vis2 values say otherwise) into OI_CORR 'C' (HDU 5) of ndata."""
    return r2(data=r2_data("OI_VIS2", optional=True, corrname="C", **vis2),
              extra=[t2.corr_hdu(ndata, "C", pairs)])


def r2_two_tables_corr():
    """OI_VIS2 (HDU 4, 1..12) and OI_T3 (HDU 5: T3AMP 13..24, T3PHI from 9
    in row 1, then 29, 33) into OI_CORR 'C' (HDU 6) of 36."""
    corr = t2.CorrIndex()
    vis2 = r2_data("OI_VIS2", optional=True, corrname="C", corr=corr)
    t3 = t2.data_hdu("OI_T3", nwave=4, corrname="C", corr=corr)
    t3.data["CORRINDX_T3PHI"][0] = 9
    return r2(data=vis2, flux=t3, extra=[t2.corr_hdu(corr.ndata, "C")])


case("r2_corrindx_valid", "CORRINDX_VIS2DATA 1, 5, 9 into NDATA 12", r2_corr(12))
case("r2_corrindx_past_ndata", "row 3 CORRINDX_VIS2DATA 9 with NDATA 11",
     r2_corr(11), ("CORRINDX_RANGE", "not_oifits", 4, "CORRINDX_VIS2DATA", 3))
case("r2_corrindx_overlap", "rows 1 and 2 from 1 and 3, four channels each",
     r2_corr(12, values={"CORRINDX_VIS2DATA": np.array([1, 3, 9], np.int32)}),
     ("CORRINDX_OVERLAP", "not_oifits", 4, "CORRINDX_VIS2DATA", 2))
case("r2_corrindx_tables_overlap", "OI_T3 row 1 T3PHI into OI_VIS2's row 3",
     r2_two_tables_corr(), ("CORRINDX_OVERLAP", "not_oifits", 5, "CORRINDX_T3PHI", 1))
case("r2_corr_pairs", "OI_CORR pairs (3, 2) and (1, 13) with NDATA 12",
     r2_corr(12, [(1, 2), (3, 2), (1, 13)]),
     ("CORR_INDEX", "not_oifits", 5, "IINDX", 2),
     ("CORR_INDEX", "not_oifits", 5, "JINDX", 3))

# ---- Polarisation ----

MJD0 = t2.MJD0


def inspol(obs, end):
    return t2.inspol_hdu(nwave=4, values={"MJD_OBS": obs, "MJD_END": end})


case("r2_inspol_reversed", "OI_INSPOL row 2 ends before it begins",
     r2_more(inspol=inspol([MJD0 - 0.01, MJD0 + 0.05, MJD0 - 0.01],
                           [MJD0 + 0.05, MJD0 - 0.01, MJD0 + 0.05])),
     ("INSPOL_MJD_ORDER", "warning", 6, "MJD_OBS", 2))
case("r2_inspol_later", "OI_INSPOL valid from a day after the data",
     r2_more(inspol=inspol([MJD0 + 1.0] * 3, [MJD0 + 2.0] * 3)),
     *[("INSPOL_MJD_COVER", "warning", h, "MJD", r) for h in (4, 5) for r in (1, 2, 3)])
case("r2_inspol_gap", "OI_INSPOL covering data rows 1 and 3 only",
     r2_more(inspol=inspol([MJD0 - 0.01, MJD0 + 1.5 / 1440, MJD0 - 0.01],
                           [MJD0 + 0.5 / 1440, MJD0 + 0.05, MJD0 + 0.5 / 1440])),
     ("INSPOL_MJD_COVER", "warning", 4, "MJD", 2),
     ("INSPOL_MJD_COVER", "warning", 5, "MJD", 2))
case("r2_inspol_twice", "two OI_INSPOL for SPECTRO_K",
     r2_more(extra=[t2.inspol_hdu(nwave=4)]),
     ("INSPOL_UNIQUE", "not_oifits", 7, "INSNAME", 1))

# ---- The FITS structure of every HDU ----


def add_cards(index, *cards):
    """A patch: raw cards appended to the header of HDU index."""
    return lambda p: write_cards(p, index, raw_cards(p, index) + list(cards))


def reorder(index, key, before):
    """A patch: the card of key moved before the card of before in HDU
    index."""
    def patch(path):
        cards = raw_cards(path, index)
        moved = cards.pop(card_number(path, index, key) - 1)
        at = [c[:8].rstrip() for c in cards].index(before.encode())
        write_cards(path, index, cards[:at] + [moved] + cards[at:])
    return patch


def both(*patches):
    def patch(path):
        for p in patches:
            p(path)
    return patch


def image(name="IMG", **keys):
    hdu = fits.ImageHDU(np.zeros((2, 2), np.float32), name=name)
    for k, v in keys.items():
        hdu.header[k] = v
    return hdu


case("fits_lower_case", "keywords jglm and rtret in OI_ARRAY's header, as a "
     "pipeline wrote them", r1(),
     ("KEYWORD_NAME", "not_fits", 2, None, 0, 0, "jglm"),
     ("KEYWORD_NAME", "not_fits", 2, None, 0, 0, "rtret"),
     patch=add_cards(2, b"jglm    =                  0.5 / lower case",
                     b"rtret   = 'on      '"))
case("fits_names_malformed", "an image whose header has ' LEAD' (not left-"
     "justified), 'AB CD' (a blank inside) and 'A.B'",
     r1(extra=[image()]),
     ("NON_OI_HDU", "note", 7),
     ("KEYWORD_NAME", "not_fits", 7, None, 0, 0, " LEAD"),
     ("KEYWORD_NAME", "not_fits", 7, None, 0, 0, "AB CD"),
     ("KEYWORD_NAME", "not_fits", 7, None, 0, 0, "A.B"),
     patch=add_cards(7, b" LEAD   =                    1", b"AB CD   =                    2",
                     b"A.B     =                    3"))
case("fits_names_valid", "names FITS allows: HIERARCH (a lower-case long name "
     "too), COMMENT, HISTORY, a blank name, CONTINUE, digits, '-' and '_'",
     r1(primary=fits.PrimaryHDU(header=fits.Header([
         ("HIERARCH ESO DET DIT", 1.5), ("MY_KEY-2", 7), ("LONGSTR", "x" * 100)]))),
     patch=add_cards(0, b"HIERARCH eso ins mode = 'LOW'", b"COMMENT   what = 'it says'",
                     b"HISTORY written by hand", b"        a blank name, commentary"))
case("fits_types_wrong", "CROTA1 = '0' and BSCALE = '1.0' (strings) and an "
     "undefined BUNIT in an image, EXTVER = '2' in a table of no standard, EXTEND "
     "= 1 (an integer) in the primary header, TDISP1 = 5 in OI_TARGET",
     r1(extra=[image(BUNIT="Jy"), ot.binary_table("PARAMS", [("X", "D", None, [1.0])])]),
     ("NON_OI_HDU", "note", 7), ("NON_OI_HDU", "note", 8),
     ("FITS_KEYWORD_TYPE", "not_fits", 0, None, 0, 0, "EXTEND"),
     ("FITS_KEYWORD_TYPE", "not_fits", 1, None, 0, 0, "TDISP1"),
     ("FITS_KEYWORD_TYPE", "not_fits", 7, None, 0, 0, "CROTA1"),
     ("FITS_KEYWORD_TYPE", "not_fits", 7, None, 0, 0, "BSCALE"),
     ("FITS_KEYWORD_TYPE", "not_fits", 7, None, 0, 0, "BUNIT"),
     ("FITS_KEYWORD_TYPE", "not_fits", 8, None, 0, 0, "EXTVER"),
     patch=both(lambda p: replace_card(p, 0, "EXTEND", b"EXTEND  =                    1"),
                add_cards(1, b"TDISP1  =                    5"),
                lambda p: replace_card(p, 7, "BUNIT", b"BUNIT   =  / undefined"),
                add_cards(7, b"CROTA1  = '0'", b"BSCALE  = '1.0'"),
                add_cards(8, b"EXTVER  = '2'")))
case("fits_types_right", "integers where FITS gives numbers (CRVAL1 = 0, "
     "CROTA2 = 0, EQUINOX = 2000, BZERO = 0), reals and CRVAL1A in an image, "
     "PC1_1 and CDELT1 in another",
     r1(extra=[image(CRVAL1=0, CDELT1=1.5, CRPIX1=1, CROTA2=0, CRVAL1A=2.5,
                     EQUINOX=2000, BZERO=0, BUNIT="Jy", DATAMAX=1),
               image("IMG2", PC1_1=1.0, CDELT1=2)]),
     ("NON_OI_HDU", "note", 7), ("NON_OI_HDU", "note", 8))
case("fits_image_order", "an image whose NAXIS comes before BITPIX",
     r1(extra=[image()]),
     ("NON_OI_HDU", "note", 7),
     ("MANDATORY_KEYWORD", "not_fits", 7, None, 0, 0, "BITPIX"),
     ("MANDATORY_KEYWORD", "not_fits", 7, None, 0, 0, "NAXIS"),
     patch=reorder(7, "NAXIS", "BITPIX"))
case("fits_table_order", "GCOUNT before PCOUNT in OI_WAVELENGTH, TFIELDS "
     "after TTYPE1 and TFORM1 in OI_VIS2",
     r1(),
     ("MANDATORY_KEYWORD", "not_fits", 3, None, 0, 0, "PCOUNT"),
     ("MANDATORY_KEYWORD", "not_fits", 3, None, 0, 0, "GCOUNT"),
     ("MANDATORY_KEYWORD", "not_fits", 5, None, 0, 0, "TFIELDS"),
     ("MANDATORY_KEYWORD", "not_fits", 5, None, 0, 0, "TFORM1"),
     patch=both(reorder(3, "GCOUNT", "PCOUNT"), reorder(5, "TFIELDS", "TTYPE2")))
case("fits_ascii_table", "an ASCII table whose second column has no TBCOL2, "
     "and an image of PCOUNT = 4",
     r1(extra=[fits.TableHDU.from_columns([
         fits.Column(name="A", format="I4", array=[1, 2]),
         fits.Column(name="B", format="F8.2", array=[0.5, 1.5])], name="ASCII"),
         image()]),
     ("NON_OI_HDU", "note", 7), ("NON_OI_HDU", "note", 8),
     ("MANDATORY_KEYWORD", "not_fits", 7),
     ("MANDATORY_KEYWORD", "not_fits", 8, None, 0, 0, "PCOUNT"),
     patch=both(lambda p: replace_card(p, 7, "TBCOL2", b"COMMENT no TBCOL2"),
                lambda p: replace_card(p, 8, "PCOUNT", b"PCOUNT  =                    4")))
case("fits_dates", "DATE-OBS 'yesterday' in an image, an empty DATE-OBS in "
     "the primary header", r1(primary=fits.PrimaryHDU(header=fits.Header(
         [("DATE-OBS", "")])), extra=[image(**{"DATE-OBS": "yesterday"})]),
     ("NON_OI_HDU", "note", 7),
     ("DATE_FORMAT", "not_fits", 0, None, 0, 0, "DATE-OBS"),
     ("DATE_FORMAT", "not_fits", 7, None, 0, 0, "DATE-OBS"))


def header_fill(index, text):
    def patch(path):
        _, end, _, _ = hdu_spans(path)[index]
        with open(path, "r+b") as f:
            f.seek(end + 80)
            f.write(text)
    return patch


def data_fill(index, byte):
    def patch(path):
        _, _, data, size = hdu_spans(path)[index]
        assert size % 2880, "no fill to break"
        with open(path, "r+b") as f:
            f.seek(data + size)
            f.write(byte)
    return patch


def zero_flag(path):
    # OI_VIS2 row 1: FLAG is the last column, its channel 2 the last byte.
    with fits.open(path) as h:
        rowlen = h[5].header["NAXIS1"]
    patch_data(path, 5, rowlen - 1, b"\0")


case("fits_header_fill", "text after OI_TARGET's END card", r1(),
     ("HEADER_FILL", "not_fits", 1), patch=header_fill(1, b"left over"))
case("fits_data_fill", "a byte 1 in OI_T3's data fill, blanks after an image",
     r1(extra=[image()]), ("NON_OI_HDU", "note", 7),
     ("DATA_FILL", "not_fits", 6), ("DATA_FILL", "not_fits", 7),
     patch=both(data_fill(6, b"\1"), data_fill(7, b"   ")))
case("flag_undefined", "an OI_VIS2 FLAG byte 0 (undefined)", r1(),
     ("LOGICAL_UNDEFINED", "warning", 5, "FLAG"), patch=zero_flag)

# ---- The model's notes ----


def trailing(path):
    with open(path, "ab") as f:
        f.write(b"\0" * 100)


def gap_before_vis(path):
    start, _ = header_offset(path, 4)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:start] + b"\0" * 2880 + data[start:])


def high_byte(path):
    replace_card(path, 1, "OI_REVN", b"OI_REVN =                    1 / r\xe9vision")


def no_number(path):
    replace_card(path, 2, "ARRAYX", b"ARRAYX  = 1.2.3")


def odd_flag(path):
    # OI_VIS2 row 1: FLAG is the last column, its channel 2 the last byte.
    with fits.open(path) as h:
        rowlen = h[5].header["NAXIS1"]
    patch_data(path, 5, rowlen - 1, b"X")


def tdim_wrong(path):
    replace_card(path, 5, "TDIM5", b"TDIM5   = '(3,3)'")


def padding(path):
    # The last column, PAD (11), becomes bytes of no column.
    replace_card(path, 5, "TFIELDS", b"TFIELDS =                   10")
    replace_card(path, 5, "TTYPE11", b"COMMENT was TTYPE11")
    replace_card(path, 5, "TFORM11", b"COMMENT was TFORM11")


case("trailing_bytes", "100 bytes after the last HDU", r1(),
     ("TRAILING_BYTES", "not_fits", -1), patch=trailing)
case("skipped_bytes", "a block of zeros between OI_WAVELENGTH and OI_VIS", r1(),
     ("SKIPPED_BYTES", "not_fits", 4), patch=gap_before_vis)
case("header_not_ascii", "a comment byte 0xE9 in OI_TARGET's header", r1(),
     ("HEADER_NOT_ASCII", "not_fits", 1), patch=high_byte)
case("value_no_number", "ARRAYX = 1.2.3", r1(),
     ("KEYWORD_VALUE_INVALID", "not_fits", 2), patch=no_number)
case("flag_odd_byte", "an OI_VIS2 FLAG byte 'X'", r1(),
     ("LOGICAL_VALUE", "not_fits", 5, "FLAG"), patch=odd_flag)
case("tdim_mismatch", "VIS2DATA of 2 values with TDIM (3,3)",
     r1(vis2=r1_data("OI_VIS2", column_args={"VIS2DATA": {"dim": "(2,1)"}})),
     ("TDIM_MISMATCH", "not_fits", 5, "VIS2DATA"), patch=tdim_wrong)
case("tform_lower_case", "OI_VIS2 TIME of TFORM 'd'", r1(),
     ("TFORM_CASE", "not_fits", 5, "TIME"),
     patch=lambda p: replace_card(p, 5, "TFORM2", b"TFORM2  = 'd       '"))
case("row_padding", "4 bytes at the end of each OI_VIS2 row",
     r1(vis2=r1_data("OI_VIS2", extra=[("PAD", "J", None, [0])])),
     ("ROW_PADDING", "not_fits", 5), patch=padding)

# The model's tolerance fixtures (fx_oifits2) and its revision-2 fixtures.
EXTERNAL += [
    ("o2_tol_revn1.fits", [("OIFITS2_REVN1", "not_oifits", h) for h in (1, 2, 3, 5, 6, 7)]),
    ("o2_tol_flux_no_revn.fits", [("REVN_MISSING", "not_oifits", 5)]),
    ("o2_tol_flux_column.fits", [("FLUX_COLUMN_NAME", "not_oifits", 5, "FLUX")]),
    ("o2_tol_flux_time.fits", [("FLUX_TIME_COLUMN", "warning", 5, "TIME")]),
    ("o2_tol_spectrum.fits", [("SPECTRUM_EXTNAME", "not_oifits", 6)]),
    ("o2_tol_dateobs_time.fits", [("DATE_OBS_TIME", "warning", h) for h in range(5, 10)]),
    ("o2_tol_dateobs_empty.fits", [("DATE_OBS_EMPTY", "not_fits", h) for h in range(5, 10)]),
    ("o2_tol_narrow.fits", [("STRING_NARROW", "note", 1, "TARGET"),
                            ("STRING_NARROW", "note", 1, "SPECTYP"),
                            ("STRING_NARROW", "note", 2, "TEL_NAME"),
                            ("STRING_NARROW", "note", 2, "STA_NAME")]),
    # Names equal in their first 16 characters are equal in the view of
    # revision-1 software, which the six checks look through.
    ("o2_long_names.fits", [("TARGET_NAME_UNIQUE", "warning", 1, "TARGET", 2)]),
    ("o2_extras.fits", [("UNKNOWN_COLUMN", "note", h, c) for h, c in (
        (2, "MNTSTA"), (3, "POLAR"), (5, "VISDATA"), (5, "VISERR"), (5, "OPD_DISP"),
        (5, "GDELAY_ASTROMETRY"), (6, "E_U"), (7, "SPEC_COUNTS"), (8, "PHOT_RAW"))]),
    ("o2_images.fits", [("NON_OI_HDU", "note", h) for h in (0, 7, 8, 9, 10)]),
    ("o2_no_target.fits", [
        ("TARGET_TABLE_COUNT", "not_oifits", -1),
        ("WAVELENGTH_TABLE_MISSING", "not_oifits", -1),
        ("DATA_TABLE_MISSING", "not_oifits", -1),
        ("ARRAY_TABLE_MISSING", "not_oifits", -1),
        ("ARRNAME_REFERENCE", "not_oifits", 2)] +
        [("INSNAME_REFERENCE", "not_oifits", 2, "INSNAME", r) for r in (1, 2, 3)] +
        [("REV2_TARGET_PRESENT", "not_oifits", 2, "TARGET_ID", r) for r in (1, 2, 3)] +
        # The array it names is missing: every station is unknown.
        [("REV2_STATION_PRESENT", "not_oifits", 2, "STA_INDEX", r) for r in (1, 2, 3)]),
]
EXTERNAL += [(name, []) for name in sorted(fx2.VALID)
             if name not in ("o2_extras.fits", "o2_images.fits")]


def hdu_spans(path):
    """Where each HDU of a file lies: (header start, offset of its END
    card, data start, data bytes), walked by the sizes its own cards give,
    so that headers astropy would refuse are read as written."""
    with open(path, "rb") as f:
        data = f.read()
    out, pos = [], 0
    while pos < len(data) and data[pos:pos + 8] in (b"SIMPLE  ", b"XTENSION"):
        start, value = pos, {}
        while data[pos:pos + 8] != b"END     ":
            card = data[pos:pos + 80]
            if card[8:10] == b"= ":
                value.setdefault(card[:8].rstrip().decode("ascii", "replace"),
                                 card[10:].split(b"/")[0].strip())
            pos += 80
        end, pos = pos, (pos // 2880 + 1) * 2880
        naxis = int(value.get("NAXIS", b"0"))
        size = 1 if naxis else 0
        for i in range(1, naxis + 1):
            size *= int(value["NAXIS%d" % i])
        size = (size + int(value.get("PCOUNT", b"0"))) * int(value.get("GCOUNT", b"1"))
        size *= abs(int(value["BITPIX"])) // 8
        out.append((start, end, pos, size))
        pos += (size + 2879) // 2880 * 2880
    return out


def raw_cards(path, index):
    """The cards of HDU index as written, END excluded."""
    start, end, _, _ = hdu_spans(path)[index]
    with open(path, "rb") as f:
        f.seek(start)
        block = f.read(end - start)
    return [block[i:i + 80] for i in range(0, len(block), 80)]


def card_number(path, index, key):
    """The 1-based number of the first card of keyword key (its eight
    bytes, blanks after it dropped) in the header of HDU index."""
    for n, c in enumerate(raw_cards(path, index)):
        if c[:8].rstrip(b" ").decode("ascii", "replace") == key:
            return n + 1
    raise KeyError("%s: HDU %d has no card %s" % (path, index, key))


def write_cards(path, index, cards):
    """Rewrites the header of HDU index as cards (raw, padded to 80
    bytes), END after them; its blocks must hold them."""
    start, end, data, _ = hdu_spans(path)[index]
    text = b"".join(c.ljust(80, b" ") for c in cards) + b"END".ljust(80, b" ")
    assert len(text) <= data - start, "the header's blocks cannot hold the cards"
    with open(path, "r+b") as f:
        f.seek(start)
        f.write(text.ljust(data - start, b" "))


def _rows(name, breaches, path=None):
    if not breaches:
        return ["%s\t-" % name]
    out = []
    for b in breaches:
        rule, severity, hdu, column, row, channel, card = full_breach(b)
        if isinstance(card, str):
            card = card_number(path, hdu, card)
        out.append("\t".join([name, rule, severity, str(hdu), column or "-",
                              str(row), str(channel), str(card)]))
    return out


def build(outdir):
    lines = []
    for name, what, hdus, breaches, patch in CASES:
        path = os.path.join(outdir, name)
        fits.HDUList(list(hdus)).writeto(path, overwrite=True,
                                         output_verify="exception")
        if patch:
            patch(path)
        lines += _rows(name, breaches, path)
    for name, breaches in EXTERNAL:
        lines += _rows(name, breaches, os.path.join(outdir, name))
    with open(os.path.join(outdir, "vd_expected.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
