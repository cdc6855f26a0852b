"""Fixtures of the file-model tests (tests/model).

md_types.fits
    A primary array of 3 x 2 int16 (values 1..6) whose header holds
    HIERARCH cards ("ESO DET DIT" = 1.5, "ESO OBS NAME" = 'night one'), a
    long string ANOTE of 100 characters ("x" * 60 + "y" * 40) on CONTINUE
    cards, COMMENT and HISTORY cards and a blank card; then the binary
    table TYPES of 3 rows with one column of each storage type:
        FLAGS   3L   T F T / F T F / T T F, and the middle cell of row 3
                     patched to the raw byte 0 (neither 'T' nor 'F')
        BITS    11X  rows 0b10110000111 ... as packed bytes (see BITS below)
        BYTE    B    7, 200, 255
        SHORT   2I   (1, -1), (300, -300), (-32768, 32767); TNULL = -1
        USHORT  I    0, 40000, 65535 as unsigned (TZERO = 32768)
        INT     J    -2147483648, 0, 2147483647
        LONG    K    -2**63, 1, 2**63 - 1
        NAME    8A   'alpha', 'b', '12345678'
        FLOAT   2E   (1.5, -0.0), (NaN with payload 0x7fc00123, inf), (0, -1)
        DOUBLE  D    NaN with payload 0x7ff8000000000abc, -0.0, 1e300;
                     TSCAL = 2, TZERO = 0.5 (stored values as above)
        CPLX    2C   (1+2j, 3-4j) ... 
        DCPLX   M    (1e-300+1j), (0-1j), (2+0j)
        MATRIX  6D   0..5 + 10 r, TDIM = (3,2), TUNIT = 'm'
        VARD    PD() [1.0, 2.0, 3.0], [], [4.5]
        VARJ    QJ() [7], [8, 9], [-1, -2, -3]
    then an IMAGE extension SCI (2 x 2 float32: 0.5, -1, 2, NaN) and an ASCII
    table ATAB (columns ID I5 and VAL F8.3, 2 rows).  Written with
    checksum=True, so every HDU has CHECKSUM and DATASUM.
md_types.fits.gz
    md_types.fits compressed with gzip.
md_groups.fits
    A random-groups primary HDU (2 groups, 2 parameters, 3 x 2 float32
    data), nothing else.
md_tolerant.fits
    What real files do: primary CONTENT = 'OIFITS2' and DATE-OBS =
    '2020-01-02T03:04:05' (a time is allowed there); OI_TARGET (OI_REVN 2,
    TARGET 8A); OI_ARRAY "A"; OI_WAVELENGTH "I" (3 channels); OI_VIS2 of
    revision 1 with an empty DATE-OBS and TDIM5 = '(2,2)' on its
    3-channel VIS2DATA; OI_SPECTRUM without OI_REVN whose flux column is
    called FLUX, and whose DATE-OBS has a time of day.
md_no_target.fits
    OI_ARRAY "A", OI_WAVELENGTH "I" (2 channels), OI_VIS2 of 2 rows naming
    both, an OI_CORR "C" (NDATA 4), an image extension; no OI_TARGET.
"""
import gzip
import os
import shutil

import numpy as np
from astropy.io import fits

import oifits_tables as ot

BITS = [0b10110000111, 0b00000000001, 0b11111111111]


def _types_table():
    def pack(v):
        # 11 bits, most significant first, padded to 16 bits.
        return [(v >> 3) & 0xFF, (v << 5) & 0xE0]

    float_nan = np.array([0x7FC00123], dtype=np.uint32).view(np.float32)[0]
    double_nan = np.array([0x7FF8000000000ABC], dtype=np.uint64).view(np.float64)[0]
    cols = [
        fits.Column(name="FLAGS", format="3L",
                    array=np.array([[1, 0, 1], [0, 1, 0], [1, 1, 0]], dtype=bool)),
        fits.Column(name="BITS", format="11X",
                    array=np.array([[bool(v >> (10 - i) & 1) for i in range(11)]
                                    for v in BITS])),
        fits.Column(name="BYTE", format="B", array=np.array([7, 200, 255], dtype=np.uint8)),
        fits.Column(name="SHORT", format="2I", null=-1,
                    array=np.array([[1, -1], [300, -300], [-32768, 32767]], dtype=np.int16)),
        fits.Column(name="USHORT", format="I", bzero=32768,
                    array=np.array([0, 40000, 65535], dtype=np.uint16)),
        fits.Column(name="INT", format="J",
                    array=np.array([-2**31, 0, 2**31 - 1], dtype=np.int32)),
        fits.Column(name="LONG", format="K",
                    array=np.array([-2**63, 1, 2**63 - 1], dtype=np.int64)),
        fits.Column(name="NAME", format="8A", array=["alpha", "b", "12345678"]),
        fits.Column(name="FLOAT", format="2E",
                    array=np.array([[1.5, -0.0], [float_nan, np.inf], [0.0, -1.0]],
                                   dtype=np.float32)),
        fits.Column(name="DCPLX", format="M",
                    array=np.array([1e-300 + 1j, -1j, 2 + 0j])),
        fits.Column(name="CPLX", format="2C",
                    array=np.array([[1 + 2j, 3 - 4j], [0.5j, -1], [0, 1 + 1j]],
                                   dtype=np.complex64)),
        fits.Column(name="MATRIX", format="6D", dim="(3,2)", unit="m",
                    array=(np.arange(6.0) + 10 * np.arange(3)[:, None]).reshape(3, 2, 3)),
        fits.Column(name="VARD", format="PD()",
                    array=np.array([np.array([1.0, 2.0, 3.0]), np.array([]),
                                    np.array([4.5])], dtype=object)),
        fits.Column(name="VARJ", format="QJ()",
                    array=np.array([np.array([7], dtype=np.int32),
                                    np.array([8, 9], dtype=np.int32),
                                    np.array([-1, -2, -3], dtype=np.int32)], dtype=object)),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="TYPES")
    # DOUBLE with scaling: written raw, then described as scaled.
    raw = np.array([double_nan, -0.0, 1e300])
    hdu.columns.add_col(fits.Column(name="DOUBLE", format="D", array=raw))
    hdu = fits.BinTableHDU.from_columns(hdu.columns, name="TYPES")
    n = hdu.columns.names.index("DOUBLE") + 1
    hdu.header["TSCAL%d" % n] = 2.0
    hdu.header["TZERO%d" % n] = 0.5
    return hdu


def _patch_flags(path):
    """Sets the raw byte of FLAGS row 3, element 2 to 0, then fixes the
    checksums astropy wrote."""
    with fits.open(path) as h:
        offset = h[1].fileinfo()["datLoc"]
        rowlen = h[1].header["NAXIS1"]
    with open(path, "r+b") as f:
        f.seek(offset + 2 * rowlen + 1)
        f.write(b"\0")
    with fits.open(path, mode="update", checksum=False) as h:
        h[1].add_checksum()


def build_types(outdir):
    primary = fits.PrimaryHDU(np.arange(1, 7, dtype=np.int16).reshape(2, 3))
    hdr = primary.header
    hdr["HIERARCH ESO DET DIT"] = (1.5, "integration time")
    hdr["HIERARCH ESO OBS NAME"] = "night one"
    hdr["ANOTE"] = "x" * 60 + "y" * 40
    hdr["COMMENT"] = "a comment card"
    hdr["HISTORY"] = "a history card"
    hdr.append(fits.Card("", "a blank keyword"), bottom=True)
    image = fits.ImageHDU(np.array([[0.5, -1.0], [2.0, np.nan]], dtype=np.float32),
                          name="SCI")
    ascii = fits.TableHDU.from_columns(
        [fits.Column(name="ID", format="I5", array=[1, 2]),
         fits.Column(name="VAL", format="F8.3", array=[1.25, -2.5])], name="ATAB")
    path = os.path.join(outdir, "md_types.fits")
    fits.HDUList([primary, _types_table(), image, ascii]).writeto(
        path, overwrite=True, checksum=True)
    _patch_flags(path)
    with open(path, "rb") as src, gzip.open(path + ".gz", "wb") as dst:
        shutil.copyfileobj(src, dst)


def build_groups(outdir):
    data = np.arange(12, dtype=np.float32).reshape(2, 1, 2, 3)
    params = [np.array([1.0, 2.0], dtype=np.float32), np.array([3.0, 4.0], dtype=np.float32)]
    groups = fits.GroupData(data, parnames=["U", "V"], pardata=params, bitpix=-32)
    fits.HDUList([fits.GroupsHDU(groups)]).writeto(
        os.path.join(outdir, "md_groups.fits"), overwrite=True)


def build_tolerant(outdir):
    primary = fits.PrimaryHDU()
    primary.header["CONTENT"] = "OIFITS2"
    primary.header["DATE-OBS"] = "2020-01-02T03:04:05"
    target = ot.target_hdu(rows=((1, "STAR"),), forms={"TARGET": "8A"})
    target.header["OI_REVN"] = 2
    vis2 = ot.data_hdu("OI_VIS2", "I", arrname="A", date="", nrows=2, nwave=3)
    vis2.header["TDIM5"] = "(2,2)"
    flux = ot.binary_table("OI_SPECTRUM", [
        ("TARGET_ID", "I", None, [1, 1]),
        ("MJD", "D", "day", [60000.5, 60000.6]),
        ("INT_TIME", "D", "s", [1.0, 1.0]),
        ("FLUX", "3D", "Jy", np.ones((2, 3))),
        ("FLUXERR", "3D", "Jy", np.ones((2, 3))),
        ("FLAG", "3L", None, np.zeros((2, 3), dtype=bool)),
    ], keys=[("DATE-OBS", "2020-01-02T03:04:05"), ("INSNAME", "I"), ("CALSTAT", "C")])
    hdus = [primary, target, ot.array_hdu("A"), ot.wavelength_hdu("I", [1e-6, 2e-6, 3e-6]),
            vis2, flux]
    fits.HDUList(hdus).writeto(os.path.join(outdir, "md_tolerant.fits"), overwrite=True)


def build_no_target(outdir):
    corr = ot.binary_table("OI_CORR", [
        ("IINDX", "J", None, [1, 2]),
        ("JINDX", "J", None, [2, 3]),
        ("CORR", "D", None, [0.5, 0.25]),
    ], keys=[("OI_REVN", 1), ("CORRNAME", "C"), ("NDATA", 4)])
    hdus = [ot.array_hdu("A"), ot.wavelength_hdu("I", [1e-6, 2e-6]),
            ot.data_hdu("OI_VIS2", "I", arrname="A", nrows=2, nwave=2), corr,
            fits.ImageHDU(np.zeros((4, 4), dtype=np.float32), name="IMAGE")]
    ot.write(outdir, "md_no_target.fits", hdus)


def build(outdir):
    build_types(outdir)
    build_groups(outdir)
    build_tolerant(outdir)
    build_no_target(outdir)
