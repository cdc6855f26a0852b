"""Fixtures of the command-line tool tests (tests/tools).

Small OIFITS files written with astropy: an empty primary array, then
OI_TARGET, OI_ARRAY A1 (stations 1-3), OI_WAVELENGTH I1 (3 ascending
channels), one OI_VIS (2 rows), one OI_VIS2 (2 rows) and one OI_T3 (1 row),
all naming A1 and I1, every reference resolved.  The variants differ from
that clean file in one place each, so that `oix check` meets each outcome:

tools_clean.fits
    Passes all six checks.
tools_warning.fits
    Both targets are named "ALPHA": a duplicate name is only a warning.
tools_breaking.fits
    The second OI_VIS2 row has VIS2ERR -0.05 in its unflagged second
    channel: a negative error bar breaks the format.
tools_no_target.fits
    A valid FITS file without OI_TARGET: the library cannot read it.
tools_notfits.fits
    A line of text, not FITS at all.
"""
import os

import numpy as np
from astropy.io import fits

NWAVE = 3


def _target_hdu(names):
    n = len(names)
    zeros = [0.0] * n
    cols = [
        fits.Column("TARGET_ID", "I", array=list(range(1, n + 1))),
        fits.Column("TARGET", "16A", array=list(names)),
        fits.Column("RAEP0", "D", "deg", array=[83.8, 201.3][:n]),
        fits.Column("DECEP0", "D", "deg", array=[-5.4, -43.0][:n]),
        fits.Column("EQUINOX", "E", "yr", array=[2000.0] * n),
        fits.Column("RA_ERR", "D", "deg", array=zeros),
        fits.Column("DEC_ERR", "D", "deg", array=zeros),
        fits.Column("SYSVEL", "D", "m/s", array=zeros),
        fits.Column("VELTYP", "8A", array=["LSR"] * n),
        fits.Column("VELDEF", "8A", array=["OPTICAL"] * n),
        fits.Column("PMRA", "D", "deg/yr", array=zeros),
        fits.Column("PMDEC", "D", "deg/yr", array=zeros),
        fits.Column("PMRA_ERR", "D", "deg/yr", array=zeros),
        fits.Column("PMDEC_ERR", "D", "deg/yr", array=zeros),
        fits.Column("PARALLAX", "E", "deg", array=zeros),
        fits.Column("PARA_ERR", "E", "deg", array=zeros),
        fits.Column("SPECTYP", "16A", array=["G2V"] * n),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_TARGET")
    hdu.header["OI_REVN"] = 1
    return hdu


def _array_hdu():
    cols = [
        fits.Column("TEL_NAME", "16A", array=["T1", "T2", "T3"]),
        fits.Column("STA_NAME", "16A", array=["S1", "S2", "S3"]),
        fits.Column("STA_INDEX", "I", array=[1, 2, 3]),
        fits.Column("DIAMETER", "E", "m", array=[1.8, 1.8, 1.8]),
        fits.Column("STAXYZ", "3D", "m",
                    array=[[0.0, 0.0, 0.0], [30.0, 5.0, 0.0],
                           [10.0, 40.0, 0.0]]),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_ARRAY")
    hdu.header["OI_REVN"] = 1
    hdu.header["ARRNAME"] = "A1"
    hdu.header["FRAME"] = "GEOCENTRIC"
    hdu.header["ARRAYX"] = 1942014.1
    hdu.header["ARRAYY"] = -5455311.0
    hdu.header["ARRAYZ"] = -2654530.3
    hdu.header["EXTVER"] = 1
    return hdu


def _wavelength_hdu():
    cols = [
        fits.Column("EFF_WAVE", "E", "m", array=[1.6e-6, 1.7e-6, 1.8e-6]),
        fits.Column("EFF_BAND", "E", "m", array=[1e-7] * NWAVE),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_WAVELENGTH")
    hdu.header["OI_REVN"] = 1
    hdu.header["INSNAME"] = "I1"
    hdu.header["EXTVER"] = 1
    return hdu


def _common_columns(nrows):
    return [
        fits.Column("TARGET_ID", "I", array=[1 + r % 2 for r in range(nrows)]),
        fits.Column("TIME", "D", "s", array=[100.0 * r for r in range(nrows)]),
        fits.Column("MJD", "D", "day",
                    array=[60000.5 + r / 1000.0 for r in range(nrows)]),
        fits.Column("INT_TIME", "D", "s", array=[10.0] * nrows),
    ]


def _data_header(hdu):
    hdu.header["OI_REVN"] = 1
    hdu.header["DATE-OBS"] = "2024-05-01"
    hdu.header["ARRNAME"] = "A1"
    hdu.header["INSNAME"] = "I1"
    hdu.header["EXTVER"] = 1
    return hdu


def _per_channel(name, value, nrows, unit=None):
    return fits.Column(name, "%dD" % NWAVE, unit,
                       array=np.full((nrows, NWAVE), value))


def _flags(nrows):
    return fits.Column("FLAG", "%dL" % NWAVE,
                       array=np.zeros((nrows, NWAVE), dtype=bool))


def _vis_hdu():
    n = 2
    cols = _common_columns(n) + [
        _per_channel("VISAMP", 0.8, n),
        _per_channel("VISAMPERR", 0.02, n),
        _per_channel("VISPHI", 1.0, n, "deg"),
        _per_channel("VISPHIERR", 0.5, n, "deg"),
        fits.Column("UCOORD", "1D", "m", array=[30.0, 10.0]),
        fits.Column("VCOORD", "1D", "m", array=[5.0, 40.0]),
        fits.Column("STA_INDEX", "2I", array=[[1, 2], [1, 3]]),
        _flags(n),
    ]
    return _data_header(fits.BinTableHDU.from_columns(cols, name="OI_VIS"))


def _vis2_hdu(vis2err):
    n = 2
    cols = _common_columns(n) + [
        _per_channel("VIS2DATA", 0.64, n),
        fits.Column("VIS2ERR", "%dD" % NWAVE, array=vis2err),
        fits.Column("UCOORD", "1D", "m", array=[30.0, 10.0]),
        fits.Column("VCOORD", "1D", "m", array=[5.0, 40.0]),
        fits.Column("STA_INDEX", "2I", array=[[1, 2], [1, 3]]),
        _flags(n),
    ]
    return _data_header(fits.BinTableHDU.from_columns(cols, name="OI_VIS2"))


def _t3_hdu():
    n = 1
    cols = _common_columns(n) + [
        _per_channel("T3AMP", 0.5, n),
        _per_channel("T3AMPERR", 0.05, n),
        _per_channel("T3PHI", 2.0, n, "deg"),
        _per_channel("T3PHIERR", 1.0, n, "deg"),
        fits.Column("U1COORD", "1D", "m", array=[30.0]),
        fits.Column("V1COORD", "1D", "m", array=[5.0]),
        fits.Column("U2COORD", "1D", "m", array=[-20.0]),
        fits.Column("V2COORD", "1D", "m", array=[35.0]),
        fits.Column("STA_INDEX", "3I", array=[[1, 2, 3]]),
        _flags(n),
    ]
    return _data_header(fits.BinTableHDU.from_columns(cols, name="OI_T3"))


def _dataset(names=("ALPHA", "BETA"), vis2err=None, with_target=True):
    if vis2err is None:
        vis2err = np.full((2, NWAVE), 0.03)
    hdus = [fits.PrimaryHDU()]
    if with_target:
        hdus.append(_target_hdu(names))
    hdus += [_array_hdu(), _wavelength_hdu(), _vis_hdu(), _vis2_hdu(vis2err),
             _t3_hdu()]
    return fits.HDUList(hdus)


def build(outdir):
    def path(name):
        return os.path.join(outdir, name)

    _dataset().writeto(path("tools_clean.fits"), overwrite=True)
    _dataset(names=("ALPHA", "ALPHA")).writeto(path("tools_warning.fits"),
                                               overwrite=True)
    bad = np.full((2, NWAVE), 0.03)
    bad[1, 1] = -0.05
    _dataset(vis2err=bad).writeto(path("tools_breaking.fits"), overwrite=True)
    _dataset(with_target=False).writeto(path("tools_no_target.fits"),
                                        overwrite=True)
    with open(path("tools_notfits.fits"), "w") as out:
        out.write("this is a line of text, not a FITS file\n")
