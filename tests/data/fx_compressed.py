"""Fixtures of the compressed-input tests: the same small OIFITS file in
each compressed form CFITSIO inflates, and files that inflate far beyond
the library's bound.

cz_plain.fits      OI_TARGET, OI_WAVELENGTH I1 (10 channels) and an OI_VIS2
                   of 2000 rows of random values (about 400 KB, enough for
                   the LZW table to fill and start again several times).
cz_plain.fits.gz   the same, gzip (Python's gzip module).
cz_plain.fits.bz2  the same, bzip2 (Python's bz2 module).
cz_plain.fits.Z    the same, Unix compress: written by lzw_compress below,
                   16-bit codes in block mode, a CLEAR code each time the
                   table is full.
cz_bomb_gzip.fits  gzip, under a plain FITS name: a primary array of 4 MiB
                   of zeros, which compresses about a thousandfold.
cz_bomb.fits.bz2   the same primary array, bzip2.
cz_bomb.fits.Z     the same primary array, Unix compress.
cz_hidden.fits.gz  the same as cz_bomb_gzip.fits, found by CFITSIO when it is
                   asked for cz_hidden.fits, which does not exist.
"""
import bz2
import gzip
import os

import numpy as np
from astropy.io import fits

from oifits_tables import data_hdu, target_hdu, wavelength_hdu

NWAVE = 10
ROWS = 2000
BOMB_BYTES = 4 << 20


def lzw_compress(data, maxbits=16):
    """Unix compress format: a 3-byte header (1f 9d, block mode and the
    largest code width), then codes of 9 bits and up, packed from the low
    bit.  Codes are written in groups of eight; when the code width grows
    or the table is cleared, the rest of the current group is padded."""
    out = bytearray(b"\x1f\x9d" + bytes([0x80 | maxbits]))
    maxmaxcode = 1 << maxbits
    state = {"bits": 9, "maxcode": (1 << 9) - 1, "group": 0, "used": 0}

    def flush_group(whole):
        nbytes = state["bits"] if whole else (state["used"] + 7) // 8
        if state["used"]:
            out.extend(state["group"].to_bytes(state["bits"], "little")[:nbytes])
        state["group"] = 0
        state["used"] = 0

    def output(code, free_ent, clear=False):
        state["group"] |= code << state["used"]
        state["used"] += state["bits"]
        if state["used"] == 8 * state["bits"]:
            flush_group(True)
        if clear or free_ent > state["maxcode"]:
            flush_group(True)
            if clear:
                state["bits"] = 9
            else:
                state["bits"] += 1
            state["maxcode"] = (maxmaxcode if state["bits"] == maxbits
                                else (1 << state["bits"]) - 1)

    if not data:
        return bytes(out)
    table = {}
    free_ent = 257
    w = data[0]
    for c in data[1:]:
        key = (w << 8) | c
        code = table.get(key)
        if code is not None:
            w = code
            continue
        output(w, free_ent)
        if free_ent < maxmaxcode:
            table[key] = free_ent
            free_ent += 1
        else:
            table = {}
            free_ent = 257
            output(256, free_ent, clear=True)
        w = c
    output(w, free_ent)
    flush_group(False)
    return bytes(out)


def plain_file(path):
    rng = np.random.default_rng(20261221)
    waves = list(np.linspace(1e-6, 2e-6, NWAVE))
    values = {name: rng.normal(0.5, 0.2, (ROWS, NWAVE))
              for name in ("VIS2DATA", "VIS2ERR")}
    values["FLAG"] = rng.random((ROWS, NWAVE)) < 0.1
    hdus = [fits.PrimaryHDU(), target_hdu(),
            wavelength_hdu("I1", waves),
            data_hdu("OI_VIS2", "I1", None, "2024-01-01", ROWS, NWAVE,
                     values=values)]
    fits.HDUList(hdus).writeto(path, overwrite=True)
    with open(path, "rb") as f:
        return f.read()


def bomb_bytes():
    primary = fits.PrimaryHDU(np.zeros(BOMB_BYTES, dtype=np.uint8))
    header = primary.header.tostring().encode("ascii")
    return header + bytes(BOMB_BYTES)


def write(outdir, name, data):
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)


def build(outdir):
    plain = plain_file(os.path.join(outdir, "cz_plain.fits"))
    write(outdir, "cz_plain.fits.gz", gzip.compress(plain))
    write(outdir, "cz_plain.fits.bz2", bz2.compress(plain))
    write(outdir, "cz_plain.fits.Z", lzw_compress(plain))
    bomb = bomb_bytes()
    write(outdir, "cz_bomb_gzip.fits", gzip.compress(bomb))
    write(outdir, "cz_bomb.fits.bz2", bz2.compress(bomb))
    write(outdir, "cz_bomb.fits.Z", lzw_compress(bomb))
    write(outdir, "cz_hidden.fits.gz", gzip.compress(bomb))
