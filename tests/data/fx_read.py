"""Fixtures of the table-reader tests (tests/read).

Every file is written with astropy, which does not use CFITSIO, so the
readers meet files that the library's own writers did not make.  Each file
starts with an empty primary array.  Unless a fixture says otherwise, its
tables follow the standard revision-1 layout built by the *_table helpers
below, with these values (r is the 0-based row, k the 0-based element of a
cell, p the column's position in the standard layout of its table):

    numeric cell        100 * (p + 1) + 10 * r + k / 8   (exact in E and D)
    TARGET_ID           r + 1 in OI_TARGET; 1 + r % 2 in the data tables
    STA_INDEX           r + 1 in OI_ARRAY; r + 1 + k in the data tables
    EFF_WAVE, EFF_BAND  (1 + r / 4) * 2**-20 m, and an eighth of that
    FLAG                true when r + k is even
    texts               "STAR<r+1>", "T<r+1>", "S<r+1>", "OPTICAL", "RADIO",
                        "K0III"
    DATE-OBS            "2007-04-09"

So T3PHI (p = 6) of row r, element k holds 700 + 10 r + k / 8, and any
column read from the wrong place gives a value that cannot match.

rd_layout.fits
    All six tables (3 targets, 4 stations, 3 channels, 2-3 data rows of 5
    channels) with their columns in reverse order, the TTYPEs in lower or
    mixed case, and foreign columns (a complex VISDATA, a J column EXTRA)
    standing first.  Target 2 is named with exactly 16 characters, target 1
    has the 8-character VELTYP "BARYCENT", target 3 an empty SPECTYP (its
    cell starts with NUL, which reads as the null string "NULL"); the
    OI_VIS STA_INDEX cells hold -1, 2 and the 16-bit extremes 32767,
    -32768.  Shows lookup by name rather than position, channel arrays,
    flags and signed 16-bit cells.
rd_types.fits
    The six tables with other storage types: OI_TARGET TARGET_ID as J
    (values 70001.., beyond 16 bits) and EQUINOX, PARALLAX as D; OI_ARRAY
    STA_INDEX as J, DIAMETER as D, STAXYZ as 3E; OI_WAVELENGTH EFF_WAVE as
    D; OI_VIS VISAMP..VISPHIERR as 5E and TARGET_ID as I with TSCAL 2 and
    TZERO 10 (stored 1, 2 read 12, 14); OI_VIS2 VIS2DATA, VIS2ERR as E;
    OI_T3 TIME and T3PHI as E, STA_INDEX as 3J.  Shows that the readers let
    CFITSIO convert to the record's types and apply the scaling.
rd_narrow_strings.fits
    OI_TARGET with TARGET 6A, VELTYP 3A, VELDEF 5A, SPECTYP 2A, every cell
    full; OI_ARRAY with TEL_NAME 3A, STA_NAME 2A.  Narrow columns as real
    files have them.
rd_wide_strings.fits
    OI_TARGET with TARGET 32A, VELTYP 12A, VELDEF 12A, SPECTYP 24A and
    OI_ARRAY with TEL_NAME 20A, STA_NAME 20A, every cell full of distinct
    characters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345" cut to the width).  The
    values must be cut to the record's 16 or 8 characters; a reader that
    copies the whole cell writes past the field.
rd_empty.fits
    All six tables with zero rows; the data tables' per-channel columns
    are 4D / 4L, so nwave is 4 although there is no row.
rd_revn2.fits
    All six tables with OI_REVN = 2 and otherwise valid: revision warning,
    value kept, status 0.
rd_no_arrname.fits
    OI_VIS, OI_VIS2 and OI_T3 without ARRNAME (optional in data tables).
rd_missing_key.fits
    One required keyword missing per table: OI_TARGET without OI_REVN,
    OI_ARRAY "A" without FRAME, OI_WAVELENGTH without INSNAME, OI_VIS
    without INSNAME, OI_VIS2 without DATE-OBS, OI_T3 without OI_REVN.
rd_missing_column.fits
    One column missing per table, each table with 2 or more rows:
    OI_TARGET without SPECTYP, OI_ARRAY "A" without STAXYZ, OI_WAVELENGTH
    "W" without EFF_BAND, OI_VIS without VISPHIERR, OI_VIS2 without FLAG,
    OI_T3 without STA_INDEX.
rd_no_dateobs_arrname.fits
    Data tables missing ARRNAME and an earlier required keyword: OI_VIS
    and OI_T3 without DATE-OBS, OI_VIS2 without OI_REVN.  The optional
    keyword's KEY_NO_EXIST must not clear the earlier failure.
rd_search.fits
    Primary, an image extension, an ASCII table named OI_ARRAY (ARRNAME
    "ASCII"), binary tables named "oi_array" (ARRNAME "LOWER") and
    "oi_wavelength" (INSNAME "LOWER") in lower case, OI_TARGET, an image,
    OI_ARRAY "A1", OI_WAVELENGTH "I1", an image, OI_VIS.  The searches pass
    over everything but the real tables.
rd_no_extname.fits
    OI_TARGET, a binary table without EXTNAME, OI_ARRAY "A1",
    OI_WAVELENGTH "I1", OI_VIS: a sequential search stops at the nameless
    table (KEY_NO_EXIST), a named search passes over it.
rd_primary_only.fits
    A primary HDU and nothing else.
rd_named.fits
    OI_TARGET, an OI_ARRAY without ARRNAME, an OI_WAVELENGTH without
    INSNAME, then OI_ARRAY "A" (2 stations), OI_WAVELENGTH "A" (2
    channels), OI_ARRAY "B" (3 stations), OI_WAVELENGTH "B" (3 channels).
    Named reads select by the keyword and pass over tables that lack it.
rd_sequence.fits
    OI_TARGET, OI_T3 (DATE-OBS 2001-01-01, 1 row), OI_ARRAY "A", OI_VIS,
    OI_T3 (2002-02-02, 2 rows), OI_WAVELENGTH "A", OI_ARRAY "B", OI_T3
    (2003-03-03, 3 rows), OI_WAVELENGTH "B": next reads return each type
    in file order, then END_OF_FILE.
rd_cut_<table>_<block|mid>.fits, table one of target, array, wavelength,
vis, vis2, t3
    A complete small file whose last table is the named one, with enough
    rows to span three or more 2880-byte blocks, cut short inside that
    table's data: "block" right after its first data block (CFITSIO then
    reports END_OF_FILE, 107, for the missing rows), "mid" in the middle
    of its second data block (a short read, READ_ERROR).  The readers must
    fail with an error status, never pass 107 on as "no further table".
rd_huge_<table>.fits, same six tables
    A complete file whose last table (one row written) then had NAXIS2 set
    to 1000000000 and its data cut away: a row count whose arrays would be
    far larger than the file.
rd_wrap_<table>.fits, table one of target, array, wavelength
    The standard table (3 or 4 rows of data) with NAXIS2 = 2**32 + 2: a
    count that looks like 2, and fits the data, once narrowed to 32 bits.
"""
import os

import numpy as np
from astropy.io import fits

from oifits_tables import (ARRAY_COLUMNS, STATIONS, TARGET_COLUMNS,
                           WAVELENGTH_COLUMNS, binary_table, data_columns,
                           write)

DATE = "2007-04-09"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"


def number(p, n, repeat=1):
    """The standard values of numeric column p over n rows."""
    r = np.arange(n, dtype="f8").reshape(n, 1)
    k = np.arange(repeat, dtype="f8").reshape(1, repeat)
    v = 100.0 * (p + 1) + 10.0 * r + k / 8.0
    return v[:, 0] if repeat == 1 else v


# Each table is a list of [TTYPE, TFORM, array, TUNIT] in the standard
# order, plus a dict of header keywords; the fixtures edit these lists.

def standard_columns(layout, n, given):
    """The columns of layout over n rows: the arrays in given (by TTYPE),
    the standard numbers of the column's position for the others."""
    cols = []
    for p, (ttype, tform, unit) in enumerate(layout):
        if ttype in given:
            array = given[ttype]
        else:
            array = number(p, n, int(tform[:-1] or 1))
        cols.append([ttype, tform, array, unit])
    return cols


def target_table(n=3):
    cols = standard_columns(TARGET_COLUMNS, n, {
        "TARGET_ID": np.arange(1, n + 1),
        "TARGET": ["STAR%d" % (r + 1) for r in range(n)],
        "VELTYP": ["OPTICAL"] * n,
        "VELDEF": ["RADIO"] * n,
        "SPECTYP": ["K0III"] * n,
    })
    return "OI_TARGET", cols, {"OI_REVN": 1}


def array_table(arrname="A1", n=4):
    cols = standard_columns(ARRAY_COLUMNS, n, {
        "TEL_NAME": ["T%d" % (r + 1) for r in range(n)],
        "STA_NAME": ["S%d" % (r + 1) for r in range(n)],
        "STA_INDEX": np.arange(1, n + 1),
    })
    keys = {"OI_REVN": 1, "ARRNAME": arrname, "FRAME": "GEOCENTRIC",
            "ARRAYX": 1000.5, "ARRAYY": -2000.25, "ARRAYZ": 3000.125}
    return "OI_ARRAY", cols, keys


def wavelength_table(insname="I1", n=3):
    wave = (1.0 + np.arange(n) / 4.0) * 2.0 ** -20
    cols = standard_columns(WAVELENGTH_COLUMNS, n,
                            {"EFF_WAVE": wave, "EFF_BAND": wave / 8.0})
    return "OI_WAVELENGTH", cols, {"OI_REVN": 1, "INSNAME": insname}


def data_table(extname, n=2, nwave=5, arrname="A1", insname="I1",
               date=DATE):
    """OI_VIS, OI_VIS2 or OI_T3 with the standard values."""
    nsta = STATIONS[extname]
    sta = (np.arange(n).reshape(n, 1) + 1 + np.arange(nsta).reshape(1, nsta))
    flag = (np.arange(n).reshape(n, 1)
            + np.arange(nwave).reshape(1, nwave)) % 2 == 0
    cols = standard_columns(data_columns(extname, nwave), n, {
        "TARGET_ID": 1 + np.arange(n) % 2,
        "STA_INDEX": sta,
        "FLAG": flag,
    })
    keys = {"OI_REVN": 1, "DATE-OBS": date, "ARRNAME": arrname,
            "INSNAME": insname}
    if arrname is None:
        del keys["ARRNAME"]
    return extname, cols, keys


def hdu(table, name=True):
    """A binary table HDU from (extname, columns, keywords)."""
    extname, cols, keys = table
    return binary_table(extname if name else None,
                        [(t, f, u, a) for t, f, a, u in cols], keys.items())


def column(table, ttype):
    for c in table[1]:
        if c[0] == ttype:
            return c
    raise KeyError(ttype)


def drop(table, *ttypes):
    extname, cols, keys = table
    return extname, [c for c in cols if c[0] not in ttypes], keys


def without_keys(table, *names):
    extname, cols, keys = table
    return extname, cols, {k: v for k, v in keys.items() if k not in names}


def restyle(table, foreign):
    """Reverse the columns, vary the letter case, put foreign columns first."""
    extname, cols, keys = table
    styled = []
    for i, c in enumerate(reversed(cols)):
        c = list(c)
        c[0] = c[0].lower() if i % 2 == 0 else c[0].capitalize()
        styled.append(c)
    return extname, foreign + styled, keys


def standard_tables():
    return [target_table(), array_table(), wavelength_table(),
            data_table("OI_VIS", n=2), data_table("OI_VIS2", n=3),
            data_table("OI_T3", n=2)]


def build_layout(outdir):
    target, array, wave, vis, vis2, t3 = standard_tables()
    column(target, "TARGET")[2] = ["STAR1", "SIXTEEN_CHARS_AB", "STAR3"]
    column(target, "VELTYP")[2] = ["BARYCENT", "OPTICAL", "OPTICAL"]
    column(target, "SPECTYP")[2] = ["K0III", "K0III", ""]
    column(vis, "STA_INDEX")[2] = np.array([[-1, 2], [32767, -32768]])
    foreign = [["EXTRA", "J", np.arange(3) + 9000, None]]
    tables = [restyle(target, foreign), restyle(array, []),
              restyle(wave, []),
              restyle(vis, [["VISDATA", "5M",
                             np.full((2, 5), 9 + 9j), None]]),
              restyle(vis2, [["EXTRA", "J", np.arange(3) + 9000, None]]),
              restyle(t3, [])]
    write(outdir, "rd_layout.fits", [hdu(t) for t in tables])


def add_cards(data, header_start, cards):
    """Puts cards before the END card of the header at header_start, into
    the blank cards that follow it in the same block."""
    pos = header_start
    while not data[pos:pos + 80].startswith(b"END     "):
        pos += 80
    room = (2880 - (pos - header_start) % 2880) // 80 - 1
    assert room >= len(cards), "no room for the cards"
    end = bytes(data[pos:pos + 80])
    for card in cards:
        data[pos:pos + 80] = card.ljust(80).encode()
        pos += 80
    data[pos:pos + 80] = end


def retype(table, ttype, tform, array=None):
    c = column(table, ttype)
    c[1] = tform
    if array is not None:
        c[2] = array


def build_types(outdir):
    target, array, wave, vis, vis2, t3 = standard_tables()
    retype(target, "TARGET_ID", "J", np.arange(3) + 70001)
    retype(target, "EQUINOX", "D")
    retype(target, "PARALLAX", "D")
    retype(array, "STA_INDEX", "J")
    retype(array, "DIAMETER", "D")
    retype(array, "STAXYZ", "3E")
    retype(wave, "EFF_WAVE", "D")
    for name in ("VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR"):
        retype(vis, name, "5E")
    # Stored 1, 2; the TSCAL and TZERO cards are added to the written file.
    retype(vis, "TARGET_ID", "I", np.array([1, 2]))
    retype(vis2, "VIS2DATA", "5E")
    retype(vis2, "VIS2ERR", "5E")
    retype(t3, "TIME", "E")
    retype(t3, "T3PHI", "5E")
    retype(t3, "STA_INDEX", "3J")
    write(outdir, "rd_types.fits",
          [hdu(t) for t in (target, array, wave, vis, vis2, t3)])
    # astropy cannot write a scaled integer column from physical values, so
    # the scaling cards go straight into the OI_VIS header (TARGET_ID is its
    # first column): physical = 2 * stored + 10.
    path = os.path.join(outdir, "rd_types.fits")
    with fits.open(path) as hl:
        hstart = hl.fileinfo(4)["hdrLoc"]
    data = bytearray(open(path, "rb").read())
    add_cards(data, hstart, ["TSCAL1  =                    2",
                             "TZERO1  =                   10"])
    with open(path, "wb") as f:
        f.write(bytes(data))


def build_strings(outdir):
    target = target_table(n=2)
    retype(target, "TARGET", "6A", ["HD1234", "ALPHA6"])
    retype(target, "VELTYP", "3A", ["OPT", "OPT"])
    retype(target, "VELDEF", "5A", ["RADIO", "RADIO"])
    retype(target, "SPECTYP", "2A", ["K0", "M5"])
    array = array_table(n=2)
    retype(array, "TEL_NAME", "3A", ["UT1", "UT2"])
    retype(array, "STA_NAME", "2A", ["U1", "U2"])
    write(outdir, "rd_narrow_strings.fits", [hdu(target), hdu(array)])

    def full(width):
        return [LETTERS[:width]] * 2
    target = target_table(n=2)
    retype(target, "TARGET", "32A", full(32))
    retype(target, "VELTYP", "12A", full(12))
    retype(target, "VELDEF", "12A", full(12))
    retype(target, "SPECTYP", "24A", full(24))
    array = array_table(n=2)
    retype(array, "TEL_NAME", "20A", full(20))
    retype(array, "STA_NAME", "20A", full(20))
    write(outdir, "rd_wide_strings.fits", [hdu(target), hdu(array)])


def build_empty(outdir):
    tables = [target_table(n=0), array_table(n=0), wavelength_table(n=0),
              data_table("OI_VIS", n=0, nwave=4),
              data_table("OI_VIS2", n=0, nwave=4),
              data_table("OI_T3", n=0, nwave=4)]
    write(outdir, "rd_empty.fits", [hdu(t) for t in tables])


def build_keyword_faults(outdir):
    tables = standard_tables()
    for t in tables:
        t[2]["OI_REVN"] = 2
    write(outdir, "rd_revn2.fits", [hdu(t) for t in tables])

    target, array, wave, vis, vis2, t3 = standard_tables()
    write(outdir, "rd_no_arrname.fits",
          [hdu(target), hdu(array), hdu(wave)] +
          [hdu(without_keys(t, "ARRNAME")) for t in (vis, vis2, t3)])

    array = array_table("A")
    write(outdir, "rd_missing_key.fits", [
        hdu(without_keys(target, "OI_REVN")),
        hdu(without_keys(array, "FRAME")),
        hdu(without_keys(wave, "INSNAME")),
        hdu(without_keys(vis, "INSNAME")),
        hdu(without_keys(vis2, "DATE-OBS")),
        hdu(without_keys(t3, "OI_REVN")),
    ])

    write(outdir, "rd_missing_column.fits", [
        hdu(drop(target, "SPECTYP")),
        hdu(drop(array_table("A"), "STAXYZ")),
        hdu(drop(wavelength_table("W"), "EFF_BAND")),
        hdu(drop(vis, "VISPHIERR")),
        hdu(drop(vis2, "FLAG")),
        hdu(drop(t3, "STA_INDEX")),
    ])

    write(outdir, "rd_no_dateobs_arrname.fits", [
        hdu(target), hdu(array_table()), hdu(wave),
        hdu(without_keys(vis, "DATE-OBS", "ARRNAME")),
        hdu(without_keys(vis2, "OI_REVN", "ARRNAME")),
        hdu(without_keys(t3, "DATE-OBS", "ARRNAME")),
    ])


def image():
    return fits.ImageHDU(np.zeros((2, 3), dtype="i2"), name="IMAGE")


def build_search(outdir):
    target, array, wave, vis, _, _ = standard_tables()
    ascii_table = fits.TableHDU.from_columns(
        [fits.Column(name="TEL_NAME", format="A16", array=["T1"]),
         fits.Column(name="STA_INDEX", format="I6", array=[1])],
        name="OI_ARRAY")
    ascii_table.header["ARRNAME"] = "ASCII"
    lower_array = hdu(array_table("LOWER"))
    lower_array.header["EXTNAME"] = "oi_array"
    lower_wave = hdu(wavelength_table("LOWER"))
    lower_wave.header["EXTNAME"] = "oi_wavelength"
    write(outdir, "rd_search.fits", [
        image(), ascii_table, lower_array, lower_wave, hdu(target), image(),
        hdu(array), hdu(wave), image(), hdu(vis)])

    nameless = hdu(array_table("NONAME"), name=False)
    write(outdir, "rd_no_extname.fits", [
        hdu(target), nameless, hdu(array), hdu(wave), hdu(vis)])

    fits.HDUList([fits.PrimaryHDU()]).writeto(
        os.path.join(outdir, "rd_primary_only.fits"), overwrite=True)


def build_named(outdir):
    write(outdir, "rd_named.fits", [
        hdu(target_table()),
        hdu(without_keys(array_table("X"), "ARRNAME")),
        hdu(without_keys(wavelength_table("X"), "INSNAME")),
        hdu(array_table("A", n=2)), hdu(wavelength_table("A", n=2)),
        hdu(array_table("B", n=3)), hdu(wavelength_table("B", n=3)),
    ])
    write(outdir, "rd_sequence.fits", [
        hdu(target_table()),
        hdu(data_table("OI_T3", n=1, date="2001-01-01")),
        hdu(array_table("A", n=2)),
        hdu(data_table("OI_VIS", n=1)),
        hdu(data_table("OI_T3", n=2, date="2002-02-02")),
        hdu(wavelength_table("A", n=2)),
        hdu(array_table("B", n=3)),
        hdu(data_table("OI_T3", n=3, date="2003-03-03")),
        hdu(wavelength_table("B", n=3)),
    ])


# Tables in the order the damaged files hold them; the damaged one goes
# last.  Row counts large enough for three or more data blocks.
BIG = {
    "target": lambda: target_table(n=80),
    "array": lambda: array_table(n=200),
    "wavelength": lambda: wavelength_table(n=1500),
    "vis": lambda: data_table("OI_VIS", n=60),
    "vis2": lambda: data_table("OI_VIS2", n=100),
    "t3": lambda: data_table("OI_T3", n=60),
}
SMALL = {
    "target": target_table,
    "array": array_table,
    "wavelength": wavelength_table,
    "vis": lambda: data_table("OI_VIS"),
    "vis2": lambda: data_table("OI_VIS2"),
    "t3": lambda: data_table("OI_T3"),
}


def file_with_last(kind, last_table):
    hdus = [hdu(SMALL[k]()) for k in SMALL if k != kind]
    return fits.HDUList([fits.PrimaryHDU()] + hdus + [hdu(last_table)])


def set_naxis2(data, header_start, value):
    """Rewrites the NAXIS2 card of the header that starts at header_start."""
    pos = header_start
    while True:
        card = data[pos:pos + 80]
        if card.startswith(b"NAXIS2  ="):
            data[pos:pos + 80] = ("NAXIS2  = %20d" % value).ljust(80).encode()
            return
        if card.startswith(b"END     "):
            raise ValueError("no NAXIS2 card")
        pos += 80


def build_damaged(outdir):
    scratch = os.path.join(outdir, "rd_scratch.fits")
    for kind in BIG:
        file_with_last(kind, BIG[kind]()).writeto(scratch, overwrite=True)
        with fits.open(scratch) as hl:
            info = hl.fileinfo(len(hl) - 1)
            start, size = info["datLoc"], info["datSpan"]
        assert size >= 3 * 2880, (kind, size)
        data = open(scratch, "rb").read()
        for variant, cut in (("block", start + 2880),
                             ("mid", start + 2880 + 1440)):
            with open(os.path.join(outdir, "rd_cut_%s_%s.fits"
                                   % (kind, variant)), "wb") as f:
                f.write(data[:cut])

        table = SMALL[kind]()
        extname, cols, keys = table
        one_row = (extname, [c[:1] + [c[1], c[2][:1]] + c[3:] for c in cols],
                   keys)
        file_with_last(kind, one_row).writeto(scratch, overwrite=True)
        with fits.open(scratch) as hl:
            info = hl.fileinfo(len(hl) - 1)
            hstart, dstart = info["hdrLoc"], info["datLoc"]
        data = bytearray(open(scratch, "rb").read())
        set_naxis2(data, hstart, 1000000000)
        with open(os.path.join(outdir, "rd_huge_%s.fits" % kind), "wb") as f:
            f.write(bytes(data[:dstart]))

        if kind in ("target", "array", "wavelength"):
            file_with_last(kind, SMALL[kind]()).writeto(scratch,
                                                       overwrite=True)
            with fits.open(scratch) as hl:
                hstart = hl.fileinfo(len(hl) - 1)["hdrLoc"]
            data = bytearray(open(scratch, "rb").read())
            set_naxis2(data, hstart, 2 ** 32 + 2)
            with open(os.path.join(outdir, "rd_wrap_%s.fits" % kind),
                      "wb") as f:
                f.write(bytes(data))
    os.remove(scratch)


def build(outdir):
    build_layout(outdir)
    build_types(outdir)
    build_strings(outdir)
    build_empty(outdir)
    build_keyword_faults(outdir)
    build_search(outdir)
    build_named(outdir)
    build_damaged(outdir)
