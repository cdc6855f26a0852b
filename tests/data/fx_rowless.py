"""Fixtures of tables whose rows hold no bytes (NAXIS1 = 0) while NAXIS2
claims 2^40 of them: a few blocks of headers that describe a terabyte of
rows.  Every command must treat such a table at no cost per row.

Each file is a valid one of another fixture builder with such tables
appended (or put in place of one), their headers made with astropy and
written after the file's last HDU, since astropy would lay out the rows:

rl_nocols.fits
    xf_rows.fits (revision 2; fx_transform) and an OI_VIS2 of SPECTRO_K on
    VLTI with no column at all.
rl_zero.fits
    xf_rows.fits and, each of 2^40 rows: an OI_VIS2 of SPECTRO_K on VLTI
    naming OI_CORR CORR_0, whose standard columns have no elements ("0D",
    "0I", "0L"); that OI_CORR CORR_0 (NDATA 4) of IINDX, JINDX, CORR of no
    elements; an OI_INSPOL of VLTI the same way (INSNAME "0A"); an
    OI_ARRAY EMPTY and an OI_WAVELENGTH EMPTY of no column; a table
    ROWLESS of no standard and no column.
rl_target.fits
    xf_rows.fits whose OI_TARGET is of 2^40 rows, TARGET_ID "0I" and
    TARGET "0A".
rl_rev1.fits
    xc_rev1.fits (revision 1; fx_transform) and an OI_VIS2 of SPECTRO_K
    and an OI_ARRAY EMPTY, with no column.
"""
import io
import os

from astropy.io import fits

import fx_transform
import oifits2_tables as t2

ROWS = 2 ** 40
NWAVE = 4

_DATA_COLUMNS = [("TARGET_ID", "0I"), ("TIME", "0D"), ("MJD", "0D"),
                 ("INT_TIME", "0D"), ("VIS2DATA", "0D"), ("VIS2ERR", "0D"),
                 ("CORRINDX_VIS2DATA", "0J"), ("UCOORD", "0D"),
                 ("VCOORD", "0D"), ("STA_INDEX", "0I"), ("FLAG", "0L")]
_CORR_COLUMNS = [("IINDX", "0J"), ("JINDX", "0J"), ("CORR", "0D")]
_INSPOL_COLUMNS = [("TARGET_ID", "0I"), ("INSNAME", "0A"), ("MJD_OBS", "0D"),
                   ("MJD_END", "0D"), ("JXX", "0C"), ("JYY", "0C"),
                   ("JXY", "0C"), ("JYX", "0C"), ("STA_INDEX", "0I")]
_TARGET_COLUMNS = [("TARGET_ID", "0I"), ("TARGET", "0A")]


def header(extname, columns=(), keys=(), rows=ROWS):
    """The header of a binary table of rows that hold no bytes."""
    h = fits.Header()
    for key, value in [("XTENSION", "BINTABLE"), ("BITPIX", 8),
                       ("NAXIS", 2), ("NAXIS1", 0), ("NAXIS2", rows),
                       ("PCOUNT", 0), ("GCOUNT", 1),
                       ("TFIELDS", len(columns))]:
        h[key] = value
    for n, (ttype, tform) in enumerate(columns, 1):
        h["TTYPE%d" % n] = ttype
        h["TFORM%d" % n] = tform
    h["EXTNAME"] = extname
    for key, value in keys:
        h[key] = value
    return h.tostring().encode("ascii")


def _data_keys(revn=2):
    return [("OI_REVN", revn), ("DATE-OBS", t2.DATE),
            ("INSNAME", t2.INSNAME), ("ARRNAME", t2.ARRNAME)]


def _bytes(hdus):
    out = io.BytesIO()
    fits.HDUList(list(hdus)).writeto(out, output_verify="exception")
    return out.getvalue()


def _file(base):
    """The bytes of a fixture of fx_transform."""
    return _bytes(fx_transform.numbered(fx_transform.files()[base]))


def files():
    rows = _file("xf_rows.fits")
    out = {
        "rl_nocols.fits": rows + header("OI_VIS2", keys=_data_keys()),
        "rl_zero.fits": rows + b"".join([
            header("OI_VIS2", _DATA_COLUMNS,
                   _data_keys() + [("CORRNAME", "CORR_0")]),
            header("OI_CORR", _CORR_COLUMNS,
                   [("OI_REVN", 1), ("CORRNAME", "CORR_0"), ("NDATA", 4)]),
            header("OI_INSPOL", _INSPOL_COLUMNS,
                   [("OI_REVN", 1), ("NPOL", 2), ("ORIENT", "NORTH"),
                    ("MODEL", "NONE"), ("ARRNAME", t2.ARRNAME)]),
            header("OI_ARRAY", keys=[("OI_REVN", 2), ("ARRNAME", "EMPTY"),
                                     ("FRAME", "GEOCENTRIC"),
                                     ("ARRAYX", 0.0), ("ARRAYY", 0.0),
                                     ("ARRAYZ", 0.0)]),
            header("OI_WAVELENGTH", keys=[("OI_REVN", 2),
                                          ("INSNAME", "EMPTY")]),
            header("ROWLESS"),
        ]),
        "rl_rev1.fits": _file("xc_rev1.fits") + header(
            "OI_VIS2", keys=_data_keys(revn=1)) + header(
            "OI_ARRAY", keys=[("OI_REVN", 1), ("ARRNAME", "EMPTY"),
                              ("FRAME", "GEOCENTRIC"), ("ARRAYX", 0.0),
                              ("ARRAYY", 0.0), ("ARRAYZ", 0.0)]),
    }
    hdus = fx_transform.numbered(fx_transform.files()["xf_rows.fits"])
    primary = _bytes(hdus[:1])
    # Each extension as astropy lays it out, after a primary of one block.
    rest = b"".join(_bytes([fits.PrimaryHDU(), h])[2880:] for h in hdus[2:])
    out["rl_target.fits"] = (primary + header("OI_TARGET", _TARGET_COLUMNS,
                                              [("OI_REVN", 2)]) + rest)
    return out


def build(outdir):
    for name, data in sorted(files().items()):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
