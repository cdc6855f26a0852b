"""Fixtures for the tests that compare block reading with cell-by-cell reading.

Block reading fetches about 512 KB of rows at a time, so each data table
here has one row more than a block holds (3616 OI_VIS rows of 145 bytes,
5406 OI_VIS2 rows of 97 bytes, 3217 OI_T3 rows of 163 bytes at three
channels; 3913 targets of 134 bytes), plus tables of one row and of no rows.

blocks_standard.fits  every column in the standard form; after astropy has
                      written the file, string cells and logical cells are
                      overwritten in place with awkward bytes (NUL first,
                      embedded NUL, trailing blanks, all blanks, bytes above
                      127; every logical byte value 0..255).
blocks_converted.fits the same content in forms only CFITSIO's conversion
                      reads: E instead of D, J and scaled I for TARGET_ID,
                      a 32A target name, 16A8 station names, VISAMPERR with
                      one element more than VISAMP.
blocks_overflow.fits  TARGET_ID stored as D with a value beyond 32 bits in
                      row 3000 of an OI_VIS table: the read fails with
                      CFITSIO's overflow status at that row.
blocks_short_cell.fits VISAMPERR with one element fewer than VISAMP: each
                      row's read runs into the next row, and the last one
                      past the end of the table.
"""
import os

import numpy as np
from astropy.io import fits

RNG = np.random.default_rng(20261220)
NWAVE = 3
BLOCK = 512 * 1024

STRINGS = [b"", b"A", b"  lead", b"trail   ", b"\x00first-nul", b"mid\x00nul",
           b"        ", b"\xe9\xff high", b"x" * 16, b"ab \x00    ",
           b" ", b"tab\there"]


def rows_for(rowlen):
    return BLOCK // rowlen + 1


def col(name, fmt, array, unit=None, **kw):
    return fits.Column(name=name, format=fmt, array=array, unit=unit, **kw)


def target_table(n, converted):
    ids = np.arange(1, n + 1, dtype=np.int32)
    names = np.array(["T%05d" % i for i in range(n)])
    cols = [
        col("TARGET_ID", "J" if converted else "I", ids),
        col("TARGET", "32A" if converted else "16A", names),
        col("RAEP0", "D", RNG.uniform(0, 360, n), "deg"),
        col("DECEP0", "D", RNG.uniform(-90, 90, n), "deg"),
        col("EQUINOX", "E", np.full(n, 2000.0, np.float32), "yr"),
        col("RA_ERR", "D", RNG.uniform(0, 1e-6, n), "deg"),
        col("DEC_ERR", "D", RNG.uniform(0, 1e-6, n), "deg"),
        col("SYSVEL", "D", RNG.normal(0, 1e4, n), "m/s"),
        col("VELTYP", "8A", np.array(["LSR"] * n)),
        col("VELDEF", "8A", np.array(["OPTICAL"] * n)),
        col("PMRA", "D", RNG.normal(0, 1e-6, n), "deg/yr"),
        col("PMDEC", "D", RNG.normal(0, 1e-6, n), "deg/yr"),
        col("PMRA_ERR", "D", RNG.uniform(0, 1e-7, n), "deg/yr"),
        col("PMDEC_ERR", "D", RNG.uniform(0, 1e-7, n), "deg/yr"),
        col("PARALLAX", "E", RNG.uniform(0, 1e-6, n).astype(np.float32), "deg"),
        col("PARA_ERR", "E", RNG.uniform(0, 1e-7, n).astype(np.float32), "deg"),
        col("SPECTYP", "16A", np.array(["G2V"] * n)),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_TARGET")
    hdu.header["OI_REVN"] = 1
    return hdu


def array_table(converted):
    n = 5
    cols = [
        col("TEL_NAME", "16A8" if converted else "16A",
            np.array(["TEL%d" % i for i in range(n)])),
        col("STA_NAME", "16A", np.array(["STA%d" % i for i in range(n)])),
        col("STA_INDEX", "J" if converted else "I",
            np.arange(1, n + 1, dtype=np.int32)),
        col("DIAMETER", "D" if converted else "E",
            np.full(n, 1.8, np.float32), "m"),
        col("STAXYZ", "3D", RNG.normal(0, 100, (n, 3)), "m"),
    ]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_ARRAY")
    for key, value in [("OI_REVN", 1), ("ARRNAME", "ARR"), ("FRAME", "GEOCENTRIC"),
                       ("ARRAYX", 1.0), ("ARRAYY", 2.0), ("ARRAYZ", 3.0)]:
        hdu.header[key] = value
    return hdu


def wavelength_table():
    cols = [col("EFF_WAVE", "E", np.array([1.6e-6, 1.7e-6, 1.8e-6], np.float32), "m"),
            col("EFF_BAND", "E", np.array([5e-8, 5e-8, 5e-8], np.float32), "m")]
    hdu = fits.BinTableHDU.from_columns(cols, name="OI_WAVELENGTH")
    hdu.header["OI_REVN"] = 1
    hdu.header["INSNAME"] = "INS"
    return hdu


def data_table(extname, n, converted, overflow_row=None, short_cell=False):
    measures = {"OI_VIS": ["VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR"],
                "OI_VIS2": ["VIS2DATA", "VIS2ERR"],
                "OI_T3": ["T3AMP", "T3AMPERR", "T3PHI", "T3PHIERR"]}[extname]
    coords = {"OI_T3": ["U1COORD", "V1COORD", "U2COORD", "V2COORD"]}.get(
        extname, ["UCOORD", "VCOORD"])
    nsta = 3 if extname == "OI_T3" else 2
    ids = (np.arange(n) % 50 + 1).astype(np.int32)
    if overflow_row is not None:
        tid = col("TARGET_ID", "D", ids.astype(np.float64))
        tid.array[overflow_row - 1] = 1e12
    elif converted:
        # Stored as I with TZERO: CFITSIO adds the zero point back.
        tid = col("TARGET_ID", "I", ids, bzero=100)
    else:
        tid = col("TARGET_ID", "I", ids)
    cols = [tid,
            col("TIME", "D", RNG.uniform(0, 86400, n), "s"),
            col("MJD", "D", 58000 + RNG.uniform(0, 1, n), "day"),
            col("INT_TIME", "D", np.full(n, 10.0), "s")]
    for i, name in enumerate(measures):
        values = RNG.normal(0.5, 0.2, (n, NWAVE))
        values[::97, 0] = np.nan
        values[::89, 1] = -0.0
        fmt = "%d%s" % (NWAVE, "E" if converted else "D")
        if (converted or short_cell) and i == 1:
            width = NWAVE - 1 if short_cell else NWAVE + 1
            fmt = "%dD" % width
            values = RNG.normal(0.5, 0.2, (n, width))
        unit = "deg" if "PHI" in name else None
        cols.append(col(name, fmt, values, unit))
    for name in coords:
        cols.append(col(name, "1D", RNG.normal(0, 50, n), "m"))
    cols.append(col("STA_INDEX", "%dI" % nsta,
                    np.tile(np.arange(1, nsta + 1, dtype=np.int16), (n, 1))))
    cols.append(col("FLAG", "%dL" % NWAVE, RNG.random((n, NWAVE)) < 0.1))
    hdu = fits.BinTableHDU.from_columns(cols, name=extname)
    for key, value in [("OI_REVN", 1), ("DATE-OBS", "2026-12-20"),
                       ("ARRNAME", "ARR"), ("INSNAME", "INS")]:
        hdu.header[key] = value
    return hdu


def overwrite_cells(path):
    """Puts awkward bytes into the string and logical cells of every table."""
    with fits.open(path) as hdul:
        plan = []
        for hdu in hdul[1:]:
            loc = hdu.fileinfo()["datLoc"]
            rowlen = hdu.header["NAXIS1"]
            nrows = hdu.header["NAXIS2"]
            offset = 0
            for i in range(1, hdu.header["TFIELDS"] + 1):
                fmt = hdu.header["TFORM%d" % i]
                code = fmt.lstrip("0123456789")[0]
                repeat = int(fmt[:len(fmt) - len(fmt.lstrip("0123456789"))] or 1)
                size = {"A": 1, "L": 1, "I": 2, "J": 4, "E": 4, "D": 8}[code]
                width = repeat * size
                if code in "AL":
                    plan.append((loc, rowlen, nrows, offset, width, code))
                offset += width
    data = bytearray(open(path, "rb").read())
    for loc, rowlen, nrows, offset, width, code in plan:
        for r in range(nrows):
            start = loc + r * rowlen + offset
            if code == "A":
                text = STRINGS[r % len(STRINGS)][:width]
                data[start:start + width] = text + b" " * (width - len(text))
            else:
                data[start:start + width] = bytes((r * width + k) % 256
                                                  for k in range(width))
    open(path, "wb").write(bytes(data))


def write(outdir, name, converted, overflow=False, short_cell=False):
    hdus = [fits.PrimaryHDU(), target_table(rows_for(134), converted),
            array_table(converted), wavelength_table()]
    if overflow:
        hdus.append(data_table("OI_VIS", 5000, False, overflow_row=3000))
    elif short_cell:
        hdus.append(data_table("OI_VIS", 4000, False, short_cell=True))
    else:
        for extname, rowlen in [("OI_VIS", 145), ("OI_VIS2", 97), ("OI_T3", 163)]:
            for n in (rows_for(rowlen), 1, 0):
                hdus.append(data_table(extname, n, converted))
    path = os.path.join(outdir, name)
    fits.HDUList(hdus).writeto(path, overwrite=True)
    if not (converted or overflow or short_cell):
        overwrite_cells(path)


def build(outdir):
    write(outdir, "blocks_standard.fits", converted=False)
    write(outdir, "blocks_converted.fits", converted=True)
    write(outdir, "blocks_overflow.fits", converted=False, overflow=True)
    write(outdir, "blocks_short_cell.fits", converted=False, short_cell=True)
