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
tools_control.fits
    Both targets are named ESC "[2J" (a terminal's clear-screen sequence)
    and the instrument "I" CSI "[2J" (CSI, the byte 0x9B, starts the same
    sequence on some terminals; a header holding it reads, with a note,
    where a control character would make it unreadable): astropy writes
    placeholders of the same length, which are then replaced byte for
    byte, since a header value may only hold printable text.  oix must
    print these escaped.
tools_gap.fits
    The clean file with a block of 2880 bytes that is no HDU (text, then
    bytes of every value) between OI_WAVELENGTH and OI_VIS.  astropy reads
    every HDU of it; a reader that stops at the block loses the data
    tables.
tools_forged.fits
    Both targets are named LF "FORGED: passed" and have VELTYP LF
    "FORGED" (placeholders replaced byte for byte, as above): a line feed
    in a table string, which every oix command must print escaped, so
    that no line of its output is one the file wrote.
"""
import os

import numpy as np
from astropy.io import fits

from oifits_tables import array_hdu, data_hdu, target_hdu, wavelength_hdu

NWAVE = 3
EXTVER = [("EXTVER", 1)]


def _target_hdu(names):
    n = len(names)
    return target_hdu(list(enumerate(names, 1)),
                      values={"RAEP0": [83.8, 201.3][:n],
                              "DECEP0": [-5.4, -43.0][:n]})


def _array_hdu():
    return array_hdu(
        "A1", [("T1", "S1", 1), ("T2", "S2", 2), ("T3", "S3", 3)],
        xyz=(1942014.1, -5455311.0, -2654530.3), keys=EXTVER,
        values={"STAXYZ": [[0.0, 0.0, 0.0], [30.0, 5.0, 0.0],
                           [10.0, 40.0, 0.0]]})


def _wavelength_hdu():
    return wavelength_hdu("I1", [1.6e-6, 1.7e-6, 1.8e-6], keys=EXTVER)


def _data_hdu(extname, nrows, values):
    """A data table naming A1 and I1; values: the columns by TTYPE, a
    number standing for a per-channel column of that value throughout."""
    columns = {
        "TARGET_ID": [1 + r % 2 for r in range(nrows)],
        "TIME": [100.0 * r for r in range(nrows)],
        "MJD": [60000.5 + r / 1000.0 for r in range(nrows)],
    }
    for name, value in values.items():
        columns[name] = (np.full((nrows, NWAVE), value)
                         if np.isscalar(value) else value)
    return data_hdu(extname, "I1", "A1", "2024-05-01", nrows, NWAVE,
                    values=columns, keys=EXTVER)


# The two baselines of OI_VIS and OI_VIS2.
BASELINES = {"UCOORD": [30.0, 10.0], "VCOORD": [5.0, 40.0],
             "STA_INDEX": [[1, 2], [1, 3]]}


def _vis_hdu():
    return _data_hdu("OI_VIS", 2, dict(
        BASELINES, VISAMP=0.8, VISAMPERR=0.02, VISPHI=1.0, VISPHIERR=0.5))


def _vis2_hdu(vis2err):
    return _data_hdu("OI_VIS2", 2, dict(
        BASELINES, VIS2DATA=0.64, VIS2ERR=vis2err))


def _t3_hdu():
    return _data_hdu("OI_T3", 1, {
        "T3AMP": 0.5, "T3AMPERR": 0.05, "T3PHI": 2.0, "T3PHIERR": 1.0,
        "U1COORD": [30.0], "V1COORD": [5.0],
        "U2COORD": [-20.0], "V2COORD": [35.0],
        "STA_INDEX": [[1, 2, 3]]})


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

    control = path("tools_control.fits")
    _dataset(names=("QQQQ", "QQQQ")).writeto(control, overwrite=True)
    with open(control, "rb") as f:
        data = f.read()
    data = data.replace(b"QQQQ", b"\x1b[2J")
    data = data.replace(b"'I1      '", b"'I\x9b[2J   '")
    with open(control, "wb") as f:
        f.write(data)

    # A block of garbage between two HDUs, on a block boundary.
    with open(path("tools_clean.fits"), "rb") as f:
        clean = f.read()
    vis = clean.index(b"XTENSION= 'BINTABLE'", clean.index(b"OI_WAVELENGTH"))
    garbage = (b"this block is no HDU " * 137 + bytes(range(256)) * 11)[:2880]
    with open(path("tools_gap.fits"), "wb") as f:
        f.write(clean[:vis] + garbage + clean[vis:])
    forged = path("tools_forged.fits")
    hdus = _dataset(names=("Q" * 15, "Q" * 15))
    hdus["OI_TARGET"].data["VELTYP"][:] = "Z" * 7
    hdus.writeto(forged, overwrite=True)
    with open(forged, "rb") as f:
        data = f.read()
    data = data.replace(b"Q" * 15, b"\nFORGED: passed").replace(b"Z" * 7, b"\nFORGED")
    with open(forged, "wb") as f:
        f.write(data)
