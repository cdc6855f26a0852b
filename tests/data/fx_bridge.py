"""Fixtures of the bridge from the file model to the revision-1 records
(tests/model/model_bridge_test.cpp): files whose records read_oi_fits can
only fill by converting, so that the model's view of them must convert
exactly as CFITSIO does.  Each starts with an empty primary array.

br_conversions.fits
    Every table with columns in other storage types: OI_TARGET TARGET_ID
    as D holding 1.9, -2.7 (read as an int: cut toward zero), EQUINOX as D
    holding 1e300 (read as a float: infinite), TARGET as 16A8 (two
    8-character strings a cell: only the first is read), RAEP0 as E with
    TSCAL 0.5 TZERO 100, PARALLAX as J with TSCAL 1e-3; OI_ARRAY STA_INDEX
    as K, DIAMETER as B, STAXYZ as 3E with TZERO -7; OI_WAVELENGTH EFF_WAVE
    as D with TSCAL 1e-6; OI_VIS TARGET_ID as K, TIME as E, VISAMP as 5E
    holding NaN and -0.0, VISPHI with TSCAL 2 TZERO 0.5, VISAMPERR as 5J,
    UCOORD holding -0.0 and a NaN with a payload, STA_INDEX as 2J, FLAG
    cells holding the bytes 'T', 'F', NUL, 1, '1' and 'x'; OI_T3 T3AMP as
    5J with TZERO 32768.
br_keywords.fits
    Keywords that fits_read_key has to convert or search for: OI_TARGET
    named 'oi_target' in lower case (fits_movnam_hdu ignores the case)
    after an OI_ARRAY; OI_ARRAY with OI_REVN = 1.0, ARRAYX = '12.5' (a
    quoted number), ARRAYY = 1.5D2, FRAME = 123 (no quotes), ARRNAME with
    leading blanks; OI_WAVELENGTH with OI_REVN = 1 before EXTNAME and 2
    after it (read as 1: the table is read at its turn, from the top),
    INSNAME twice (the first counts); OI_VIS with OI_REVN = 2 before
    EXTNAME and 1 after it (read as 1, during the scan past EXTNAME), and
    a DATE-OBS of 68 characters; OI_VIS2 with DATE-OBS twice.
br_key_values.fits
    Keywords whose cards the FITS value grammar refuses or does not read
    as values but CFITSIO reads, so that the bridge must read them as
    CFITSIO does: OI_ARRAY with FRAME = GEOCENTRIC / ... (a bare word),
    ARRAYX = T (a logical read as 1.0), ARRAYY = 20.0 metres (a number
    with text after it); OI_WAVELENGTH with INSNAME ='I1' (no blank after
    the '='); OI_VIS with DATE-OBS = '2024-01-02' noted (text after the
    string); OI_VIS2 with OI_REVN = 1 one; OI_T3 with its INSNAME on a
    HIERARCH card.  Each card stands at the end of its header.
br_hduname.fits
    The target table named by HDUNAME = 'OI_TARGET' (its EXTNAME is
    'TARGETS'), then the standard tables.
br_lengths.fits
    OI_VIS2 of 2 rows and 5 channels with VIS2ERR 7D (0..6 and 7..13) and
    FLAG 3L (TFT and FTF): read_oi_fits refuses per-channel columns of
    another length; the model's view takes each row's own first values,
    zeros after them.
br_bits.fits
    OI_VIS2 of 3 rows whose FLAG is 5X, five bits a row each in a byte of
    its own (rows TFTTF, FTFFT, TTFTT): read_oi_fits cannot read it, the
    model's view takes each row's bits.
"""
import os
import warnings

import numpy as np
from astropy.io import fits

from fx_read import add_cards
from oifits_tables import (array_hdu, data_hdu, target_hdu, wavelength_hdu,
                           write)

NWAVE = 5


def standard_tables(ntargets=2):
    names = [(i + 1, "STAR%d" % (i + 1)) for i in range(ntargets)]
    stations = (("T1", "S1", 1), ("T2", "S2", 2), ("T3", "S3", 3))
    waves = np.linspace(1.5e-6, 2.5e-6, NWAVE)
    return (target_hdu(names), array_hdu("A1", stations),
            wavelength_hdu("I1", waves),
            data_hdu("OI_VIS", "I1", "A1", nrows=2, nwave=NWAVE),
            data_hdu("OI_VIS2", "I1", "A1", nrows=2, nwave=NWAVE),
            data_hdu("OI_T3", "I1", "A1", nrows=2, nwave=NWAVE))


def patch(path, hdu_index, replacements):
    """Replaces byte strings inside the data of HDU hdu_index, in order,
    each exactly once."""
    with fits.open(path) as hl:
        start = hl.fileinfo(hdu_index)["datLoc"]
    data = bytearray(open(path, "rb").read())
    for old, new in replacements:
        assert len(old) == len(new)
        at = data.index(old, start)
        data[at:at + len(old)] = new
    with open(path, "wb") as f:
        f.write(bytes(data))


def cards(path, hdu_index, lines):
    with fits.open(path) as hl:
        start = hl.fileinfo(hdu_index)["hdrLoc"]
    data = bytearray(open(path, "rb").read())
    add_cards(data, start, lines)
    with open(path, "wb") as f:
        f.write(bytes(data))


def column_card(base, hdu, ttype, value):
    """The card of a column keyword (TSCALn, ...) of column ttype."""
    key = "%s%d" % (base, hdu.columns.names.index(ttype) + 1)
    return "%-8s= %20s" % (key, value)


def build_conversions(outdir):
    n = 2
    target = target_hdu(
        [(1, "AB"), (2, "CD")],
        values={"TARGET_ID": [1.9, -2.7], "EQUINOX": [2000.0, 1e300],
                "TARGET": ["ABCDEFGHIJKLMNOP", "CDEFGH  QRSTUVWX"],
                "RAEP0": [11.0, 12.5], "PARALLAX": [3, -4]},
        forms={"TARGET_ID": "D", "EQUINOX": "D", "TARGET": "16A8",
               "RAEP0": "E", "PARALLAX": "J"})
    array = array_hdu(
        "A1", (("T1", "S1", 1), ("T2", "S2", 70000)),
        values={"DIAMETER": [8, 255]},
        forms={"STA_INDEX": "K", "DIAMETER": "B", "STAXYZ": "3E"})
    wave = wavelength_hdu("I1", [1500000.0, 2500000.0],
                          forms={"EFF_WAVE": "D"})
    visamp = np.array([[1.0, np.nan, -0.0, 2.5, 1e-3],
                       [0.5, 0.25, 0.125, -1.0, 3.0]], dtype="f4")
    vis = data_hdu(
        "OI_VIS", "I1", "A1", nrows=n, nwave=NWAVE,
        values={"TARGET_ID": [1, 2], "TIME": [0.1, 0.2], "VISAMP": visamp,
                "VISAMPERR": np.arange(10).reshape(n, NWAVE) - 3,
                "VISPHI": np.full((n, NWAVE), 4.0),
                "UCOORD": [-0.0, 7.25],
                "STA_INDEX": np.array([[1, 70000], [2, -70000]]),
                "FLAG": np.ones((n, NWAVE), dtype=bool)},
        forms={"TARGET_ID": "K", "TIME": "E", "VISAMP": "5E",
               "VISAMPERR": "5J", "STA_INDEX": "2J"})
    vis2 = data_hdu("OI_VIS2", "I1", "A1", nrows=n, nwave=NWAVE)
    t3 = data_hdu("OI_T3", "I1", "A1", nrows=n, nwave=NWAVE,
                  values={"T3AMP": np.arange(10).reshape(n, NWAVE) + 40000},
                  forms={"T3AMP": "5J"})
    path = os.path.join(outdir, "br_conversions.fits")
    write(outdir, "br_conversions.fits",
          [target, array, wave, vis, vis2, t3])
    # The scaled columns: their stored values were written as given, and
    # the scaling cards make them read otherwise.
    cards(path, 1, [column_card("TSCAL", target, "RAEP0", "0.5"),
                    column_card("TZERO", target, "RAEP0", "100.0"),
                    column_card("TSCAL", target, "PARALLAX", "0.001")])
    cards(path, 2, [column_card("TZERO", array, "STAXYZ", "-7.0")])
    cards(path, 3, [column_card("TSCAL", wave, "EFF_WAVE", "1.0E-6")])
    cards(path, 4, [column_card("TSCAL", vis, "VISPHI", "2.0"),
                    column_card("TZERO", vis, "VISPHI", "0.5")])
    cards(path, 6, [column_card("TZERO", t3, "T3AMP", "32768.0")])
    # A NaN with a payload in UCOORD, and logical bytes other than T and F
    # in the flags of the first OI_VIS row.
    nan = np.array([7.25], dtype=">f8").tobytes()
    patch(path, 4, [(nan, bytes.fromhex("7ff8000000c0ffee")),
                    (b"TTTTT", b"TF\x001x")])


def build_keywords(outdir):
    target, array, wave, vis, vis2, t3 = standard_tables()
    target.header["EXTNAME"] = "oi_target"
    array.header["OI_REVN"] = 1.0
    array.header["ARRAYX"] = "12.5"
    array.header["ARRNAME"] = "  A1"
    wave.header["OI_REVN"] = 2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the keyword repeated, on purpose
        wave.header.insert("EXTNAME", ("OI_REVN", 1))
        vis.header.insert("EXTNAME", ("OI_REVN", 2))
    vis.header["DATE-OBS"] = "2024-01-01" + "X" * 58
    for hdu in (vis, vis2, t3):
        hdu.header["ARRNAME"] = "  A1"
    path = os.path.join(outdir, "br_keywords.fits")
    write(outdir, "br_keywords.fits", [array, target, wave, vis, vis2, t3])
    # Values astropy would not write as they stand.
    data = bytearray(open(path, "rb").read())
    for old, new in [
            (b"ARRAYY  =                 20.0", b"ARRAYY  =                1.5D2"),
            (b"FRAME   = 'GEOCENTRIC'", b"FRAME   = 123         "),
    ]:
        at = data.index(old)
        data[at:at + len(old)] = new
    with open(path, "wb") as f:
        f.write(bytes(data))
    with fits.open(path) as hl:
        wave_start = hl.fileinfo(3)["hdrLoc"]
        vis2_start = hl.fileinfo(5)["hdrLoc"]
    add_cards(data, wave_start, ["INSNAME = 'I2      '"])
    add_cards(data, vis2_start, ["DATE-OBS= '1999-12-31'"])
    with open(path, "wb") as f:
        f.write(bytes(data))


def build_key_values(outdir):
    target, array, wave, vis, vis2, t3 = standard_tables()
    raw = {}
    for hdu, key, card in [
            (array, "FRAME", "FRAME   = GEOCENTRIC / a bare word"),
            (array, "ARRAYX", "ARRAYX  =                    T"),
            (array, "ARRAYY", "ARRAYY  =                 20.0 metres"),
            (wave, "INSNAME", "INSNAME ='I1'"),
            (vis, "DATE-OBS", "DATE-OBS= '2024-01-02' noted"),
            (vis2, "OI_REVN", "OI_REVN =                    1 one"),
            (t3, "INSNAME", "HIERARCH INSNAME = 'I1'")]:
        del hdu.header[key]
        raw.setdefault(id(hdu), []).append(card)
    hdus = [target, array, wave, vis, vis2, t3]
    path = os.path.join(outdir, "br_key_values.fits")
    write(outdir, "br_key_values.fits", hdus)
    data = bytearray(open(path, "rb").read())
    with fits.open(path) as hl:
        starts = [hl.fileinfo(i)["hdrLoc"] for i in range(len(hdus) + 1)]
    for i, hdu in enumerate(hdus):
        if id(hdu) in raw:
            add_cards(data, starts[i + 1], raw[id(hdu)])
    with open(path, "wb") as f:
        f.write(bytes(data))


def build_hduname(outdir):
    target, array, wave, vis, vis2, t3 = standard_tables()
    target.header["EXTNAME"] = "TARGETS"
    target.header["HDUNAME"] = "OI_TARGET"
    write(outdir, "br_hduname.fits", [target, array, wave, vis, vis2, t3])


def build_lengths(outdir):
    target, array, wave, _, _, _ = standard_tables()
    vis2 = data_hdu("OI_VIS2", "I1", "A1", nrows=2, nwave=NWAVE,
                    values={"VIS2ERR": np.arange(14.0).reshape(2, 7),
                            "FLAG": np.array([[1, 0, 1], [0, 1, 0]], dtype=bool)},
                    forms={"VIS2ERR": "7D", "FLAG": "3L"})
    write(outdir, "br_lengths.fits", [target, array, wave, vis2])


def build_bits(outdir):
    target, array, wave, _, _, _ = standard_tables()
    flags = np.array([[1, 0, 1, 1, 0], [0, 1, 0, 0, 1], [1, 1, 0, 1, 1]], dtype=bool)
    vis2 = data_hdu("OI_VIS2", "I1", "A1", nrows=3, nwave=NWAVE,
                    values={"FLAG": flags}, forms={"FLAG": "5X"})
    write(outdir, "br_bits.fits", [target, array, wave, vis2])


def build(outdir):
    build_conversions(outdir)
    build_keywords(outdir)
    build_key_values(outdir)
    build_hduname(outdir)
    build_lengths(outdir)
    build_bits(outdir)
