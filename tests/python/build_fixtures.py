"""Writes the small OIFITS files of the Python tests into the folder given
as the only argument.

Run under an interpreter with astropy (Debian's /usr/bin/python3): the files
are made without CFITSIO, so the modules are tested on files that the
library itself did not write.

  small.fits     OI_TARGET (ALPHA, BETA), OI_ARRAY A1 (stations 1 and 2),
                 OI_WAVELENGTH I1 (3 ascending channels), OI_VIS2 (2 rows)
                 and OI_T3 (1 row), all of them consistent: every check
                 passes.
  faulty.fits    one or more breaches for each of the six checks, and more
                 than ten for the wavelength order, so that the reports
                 carry the truncation line.
  no_t3.fits     small.fits without its OI_T3 table.
  no_target.fits an OI_ARRAY table but no OI_TARGET: the read fails once
                 the file is open.
"""
import os
import sys

import numpy as np
from astropy.io import fits


def target_table(rows):
    """rows: (target_id, name) pairs."""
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


def array_table(arrname, stations):
    """stations: (sta_index, tel_name, sta_name) triples."""
    n = len(stations)
    cols = [
        fits.Column("TEL_NAME", "16A", array=[s[1] for s in stations]),
        fits.Column("STA_NAME", "16A", array=[s[2] for s in stations]),
        fits.Column("STA_INDEX", "I", array=[s[0] for s in stations]),
        fits.Column("DIAMETER", "E", "m", array=[1.8] * n),
        fits.Column("STAXYZ", "3D", "m",
                    array=[[float(s[0]), 2.0 * s[0], -0.5] for s in stations]),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_ARRAY")
    hdu.header["OI_REVN"] = 1
    hdu.header["ARRNAME"] = arrname
    hdu.header["FRAME"] = "GEOCENTRIC"
    hdu.header["ARRAYX"] = 1.0
    hdu.header["ARRAYY"] = 2.0
    hdu.header["ARRAYZ"] = 3.0
    hdu.header["EXTVER"] = 1
    return hdu


def wavelength_table(insname, waves):
    cols = [
        fits.Column("EFF_WAVE", "E", "m", array=waves),
        fits.Column("EFF_BAND", "E", "m", array=[5e-8] * len(waves)),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_WAVELENGTH")
    hdu.header["OI_REVN"] = 1
    hdu.header["INSNAME"] = insname
    hdu.header["EXTVER"] = 1
    return hdu


def data_header(hdu, arrname, insname):
    hdu.header["OI_REVN"] = 1
    hdu.header["DATE-OBS"] = "2024-05-01"
    hdu.header["ARRNAME"] = arrname
    hdu.header["INSNAME"] = insname
    hdu.header["EXTVER"] = 1
    return hdu


def vis2_table(arrname, insname, rows, nwave):
    """rows: dicts with target_id, sta_index (2), vis2err, flag."""
    def per(key):
        return np.array([r[key] for r in rows])
    n = len(rows)
    cols = [
        fits.Column("TARGET_ID", "I", array=per("target_id")),
        fits.Column("TIME", "D", "s", array=np.arange(n, dtype=float)),
        fits.Column("MJD", "D", "day", array=[60431.0] * n),
        fits.Column("INT_TIME", "D", "s", array=[10.0] * n),
        fits.Column("VIS2DATA", "%dD" % nwave,
                    array=np.full((n, nwave), 0.5)),
        fits.Column("VIS2ERR", "%dD" % nwave, array=per("vis2err")),
        fits.Column("UCOORD", "1D", "m", array=[10.0] * n),
        fits.Column("VCOORD", "1D", "m", array=[20.0] * n),
        fits.Column("STA_INDEX", "2I", array=per("sta_index")),
        fits.Column("FLAG", "%dL" % nwave, array=per("flag")),
    ]
    return data_header(fits.BinTableHDU.from_columns(cols, name="OI_VIS2"),
                       arrname, insname)


def t3_table(arrname, insname, rows, nwave):
    """rows: dicts with target_id, sta_index (3), t3amp, t3amperr, flag."""
    def per(key):
        return np.array([r[key] for r in rows])
    n = len(rows)
    cols = [
        fits.Column("TARGET_ID", "I", array=per("target_id")),
        fits.Column("TIME", "D", "s", array=np.arange(n, dtype=float)),
        fits.Column("MJD", "D", "day", array=[60431.0] * n),
        fits.Column("INT_TIME", "D", "s", array=[10.0] * n),
        fits.Column("T3AMP", "%dD" % nwave, array=per("t3amp")),
        fits.Column("T3AMPERR", "%dD" % nwave, array=per("t3amperr")),
        fits.Column("T3PHI", "%dD" % nwave, "deg",
                    array=np.zeros((n, nwave))),
        fits.Column("T3PHIERR", "%dD" % nwave, "deg",
                    array=np.ones((n, nwave))),
        fits.Column("U1COORD", "1D", "m", array=[1.0] * n),
        fits.Column("V1COORD", "1D", "m", array=[2.0] * n),
        fits.Column("U2COORD", "1D", "m", array=[3.0] * n),
        fits.Column("V2COORD", "1D", "m", array=[4.0] * n),
        fits.Column("STA_INDEX", "3I", array=per("sta_index")),
        fits.Column("FLAG", "%dL" % nwave, array=per("flag")),
    ]
    return data_header(fits.BinTableHDU.from_columns(cols, name="OI_T3"),
                       arrname, insname)


def write(outdir, name, hdus):
    fits.HDUList([fits.PrimaryHDU()] + hdus).writeto(
        os.path.join(outdir, name), overwrite=True)


def build(outdir):
    stations = [(1, "T1", "S1"), (2, "T2", "S2")]
    good3 = [False] * 3
    small = [
        target_table([(1, "ALPHA"), (2, "BETA")]),
        array_table("A1", stations),
        wavelength_table("I1", [1.5e-6, 1.6e-6, 1.7e-6]),
        vis2_table("A1", "I1", [
            dict(target_id=1, sta_index=[1, 2], vis2err=[0.1] * 3,
                 flag=good3),
            dict(target_id=2, sta_index=[2, 1], vis2err=[0.1] * 3,
                 flag=good3),
        ], 3),
        t3_table("A1", "I1", [
            dict(target_id=1, sta_index=[1, 2, 1], t3amp=[0.9] * 3,
                 t3amperr=[0.1] * 3, flag=good3),
        ], 3),
    ]
    write(outdir, "small.fits", small)
    write(outdir, "no_t3.fits", small[:-1])

    # Twelve falling channels: eleven wavelength-order breaches.
    nwave = 12
    good = [False] * nwave
    write(outdir, "faulty.fits", [
        # A repeated name (the later row is the breach); case differs in
        # the third, which is no repeat.
        target_table([(1, "ALPHA"), (2, "ALPHA"), (3, "alpha")]),
        array_table("A1", stations),
        wavelength_table("I1", list(np.linspace(2.4e-6, 1.3e-6, nwave))),
        vis2_table("A1", "I1", [
            # Target 9 and station 7 do not exist; a negative error in an
            # unflagged channel, and one in a flagged channel.
            dict(target_id=9, sta_index=[1, 7],
                 vis2err=[-0.1, -0.1] + [0.1] * (nwave - 2),
                 flag=[False, True] + [False] * (nwave - 2)),
        ], nwave),
        t3_table("A1", "I1", [
            # 1.5 - 1 exceeds 0.4 in the first channel only.
            dict(target_id=1, sta_index=[1, 2, 2],
                 t3amp=[1.5] * nwave,
                 t3amperr=[0.4] + [0.6] * (nwave - 1), flag=good),
        ], nwave),
    ])

    write(outdir, "no_target.fits", [array_table("A1", stations)])


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    build(sys.argv[1])
