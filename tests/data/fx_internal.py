"""Fixtures for the tests that compare block reading with cell-by-cell reading.

Block reading fetches a fixed number of bytes' worth of rows at a time
(kBlockBytes in the reader, taken from its source so the two cannot drift
apart), so each data table here has one row more than a block holds (OI_VIS
rows of 145 bytes, OI_VIS2 rows of 97 bytes, OI_T3 rows of 163 bytes at
three channels, targets of 134 bytes), plus tables of one row and of no rows.

blocks_standard.fits  every column in the standard form; after astropy has
                      written the file, string cells and logical cells are
                      overwritten in place with awkward bytes (NUL first,
                      embedded NUL, trailing blanks, all blanks, bytes above
                      127; every logical byte value 0..255).
blocks_converted.fits the same content in forms only CFITSIO's conversion
                      reads: E instead of D, J and scaled I for TARGET_ID,
                      a 32A target name, 16A8 station names, VISAMPERR of
                      variable length (PD), read cell by cell.
blocks_overflow.fits  TARGET_ID stored as D with a value beyond 32 bits in
                      the second block of an OI_VIS table: the read fails
                      with CFITSIO's overflow status at that row.
blocks_short_cell.fits VISAMPERR of variable length, one element fewer
                      than VISAMP in one row of the second block: the read
                      fails at that row.
"""
import os
import re

import numpy as np
from astropy.io import fits

from oifits_tables import (CHANNELS, COORDS, STATIONS, array_hdu, data_hdu,
                           target_hdu, wavelength_hdu)

RNG = np.random.default_rng(20261220)
NWAVE = 3


def reader_block_bytes():
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          os.pardir, os.pardir, "src", "records", "row_blocks.cpp")
    with open(source) as f:
        m = re.search(r"kBlockBytes = (\d+) \* 1024;", f.read())
    if not m:
        raise SystemExit("fx_internal.py: no kBlockBytes in " + source)
    return int(m.group(1)) * 1024


BLOCK = reader_block_bytes()

STRINGS = [b"", b"A", b"  lead", b"trail   ", b"\x00first-nul", b"mid\x00nul",
           b"        ", b"\xe9\xff high", b"x" * 16, b"ab \x00    ",
           b" ", b"tab\there"]


def rows_for(rowlen):
    return BLOCK // rowlen + 1


def target_table(n, converted):
    # Drawn in column order: the sequence of draws fixes every value
    # in the file.
    values = {
        "RAEP0": RNG.uniform(0, 360, n),
        "DECEP0": RNG.uniform(-90, 90, n),
        "RA_ERR": RNG.uniform(0, 1e-6, n),
        "DEC_ERR": RNG.uniform(0, 1e-6, n),
        "SYSVEL": RNG.normal(0, 1e4, n),
        "PMRA": RNG.normal(0, 1e-6, n),
        "PMDEC": RNG.normal(0, 1e-6, n),
        "PMRA_ERR": RNG.uniform(0, 1e-7, n),
        "PMDEC_ERR": RNG.uniform(0, 1e-7, n),
        "PARALLAX": RNG.uniform(0, 1e-6, n).astype(np.float32),
        "PARA_ERR": RNG.uniform(0, 1e-7, n).astype(np.float32),
    }
    forms = {"TARGET_ID": "J", "TARGET": "32A"} if converted else None
    return target_hdu([(i + 1, "T%05d" % i) for i in range(n)],
                      values=values, forms=forms)


def array_table(converted):
    n = 5
    forms = None
    if converted:
        forms = {"TEL_NAME": "16A8", "STA_INDEX": "J", "DIAMETER": "D"}
    # The diameters are single precision even where stored as D.
    values = {"DIAMETER": np.full(n, 1.8, np.float32),
              "STAXYZ": RNG.normal(0, 100, (n, 3))}
    return array_hdu("ARR", [("TEL%d" % i, "STA%d" % i, i + 1)
                             for i in range(n)],
                     xyz=(1.0, 2.0, 3.0), values=values, forms=forms)


def wavelength_table():
    return wavelength_hdu("INS", [1.6e-6, 1.7e-6, 1.8e-6], band=5e-8)


def data_table(extname, n, converted, overflow_row=None, short_cell=False):
    ids = (np.arange(n) % 50 + 1).astype(np.int32)
    forms, column_args = {}, {}
    if overflow_row is not None:
        ids = ids.astype(np.float64)
        ids[overflow_row - 1] = 1e12
        forms["TARGET_ID"] = "D"
    elif converted:
        # Stored as I with TZERO: CFITSIO adds the zero point back.
        column_args["TARGET_ID"] = {"bzero": 100}
    values = {"TARGET_ID": ids,
              "TIME": RNG.uniform(0, 86400, n),
              "MJD": 58000 + RNG.uniform(0, 1, n)}
    for i, name in enumerate(CHANNELS[extname]):
        values[name] = RNG.normal(0.5, 0.2, (n, NWAVE))
        values[name][::97, 0] = np.nan
        values[name][::89, 1] = -0.0
        if converted:
            forms[name] = "%dE" % NWAVE
        if (converted or short_cell) and i == 1:
            # One array a row on the heap; the short one lies in the
            # second block of rows (of 129 bytes with the descriptor).
            arrays = np.empty(n, dtype=object)
            for r in range(n):
                arrays[r] = RNG.normal(0.5, 0.2, NWAVE)
            if short_cell:
                arrays[BLOCK // 129 * 3 // 2] = arrays[0][:NWAVE - 1]
            forms[name] = "PD(%d)" % NWAVE
            values[name] = arrays
    for name in COORDS[extname]:
        values[name] = RNG.normal(0, 50, n)
    nsta = STATIONS[extname]
    values["STA_INDEX"] = np.tile(np.arange(1, nsta + 1, dtype=np.int16),
                                  (n, 1))
    values["FLAG"] = RNG.random((n, NWAVE)) < 0.1
    return data_hdu(extname, "INS", "ARR", "2026-12-20", n, NWAVE,
                    values=values, forms=forms, column_args=column_args)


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
        # The bad value lies inside the second block of rows.
        per_block = BLOCK // 145
        hdus.append(data_table("OI_VIS", 3 * per_block, False,
                               overflow_row=per_block * 3 // 2))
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
