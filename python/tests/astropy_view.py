"""What oiexchange gives for a file against what astropy reads from it,
as lines of text (empty when they agree): every header card (keyword,
typed value, comment), and every column of every binary table (names,
dtype, shape, and the values bit for bit, so NaN payloads and -0.0
count), every image's pixels.

astropy is asked for what it shows a user (hdu.data.field(i), typed
header values); where it applies a transformation the package leaves out,
the comparison says which: scaled columns are compared as stored (and
their converted values against astropy's), bits as the bytes they are
packed in, images with their scaling not applied; strings both as str
and as the bytes stored.
"""
import math
import warnings

import numpy as np
from astropy.io import fits

import oiexchange


def _same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return repr(a) == repr(b)


def _value(card):
    value = card.value
    if isinstance(value, fits.card.Undefined):
        return None
    return value


def header_differences(where, theirs, ours):
    out = []
    a, b = list(theirs.cards), ours.cards
    if len(a) != len(b):
        out.append("%s: %d cards, astropy %d" % (where, len(b), len(a)))
    for i, (ca, cb) in enumerate(zip(a, b)):
        label = "%s card %d %s" % (where, i + 1, ca.keyword)
        if ca.keyword != cb.keyword:
            out.append("%s: keyword %r" % (label, cb.keyword))
        if not _same(_value(ca), cb.value):
            out.append("%s: value %r, astropy %r" % (label, cb.value, _value(ca)))
        if ca.comment != cb.comment:
            out.append("%s: comment %r, astropy %r" % (label, cb.comment, ca.comment))
    return out


def mapping_differences(where, theirs, ours):
    """Look-ups by keyword: every keyword astropy has gives its value (the
    first card's; the texts of commentary cards as a list), in upper and
    lower case, and the keys are the same."""
    out = []
    keys = list(dict.fromkeys(theirs.keys()))
    if list(ours) != keys:
        out.append("%s: keys %s, astropy %s" % (where, list(ours)[:5], keys[:5]))
    for key in keys:
        if key in ("COMMENT", "HISTORY", ""):
            expected = [str(v) for v in theirs[key]]
        else:
            expected = theirs[key]
            if isinstance(expected, fits.card.Undefined):
                expected = None
        for name in (key, key.lower()):
            got = ours[name] if name in ours else KeyError(name)
            if isinstance(expected, list) and got != expected or \
                    not isinstance(expected, list) and not _same(expected, got):
                out.append("%s: [%r] %r, astropy %r" % (where, name, got, expected))
    return out


def _native(a):
    a = np.asarray(a)
    return np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("="))


def _array_differences(label, expected, got):
    """dtype, shape and bytes of got against expected (made native)."""
    expected = _native(expected)
    if not isinstance(got, np.ndarray):
        return ["%s: %s, not an array" % (label, type(got).__name__)]
    if got.dtype != expected.dtype or got.shape != expected.shape:
        return ["%s: %s %s, astropy %s %s" % (label, got.dtype, got.shape,
                                              expected.dtype, expected.shape)]
    if got.tobytes() != expected.tobytes():
        return ["%s: values differ" % label]
    return []


def table_differences(where, theirs, ours):
    out = []
    names = list(theirs.columns.names)
    if ours.columns != names:
        return ["%s: columns %s, astropy %s" % (where, ours.columns, names)]
    raw = np.ndarray.view(theirs.data, np.ndarray)
    for k, col in enumerate(theirs.columns):
        label = "%s column %s" % (where, col.name)
        got = ours[k]
        if getattr(col.format, "p_format", None):
            cells = theirs.data.field(k)
            if len(got) != len(cells):
                out.append("%s: %d cells, astropy %d" % (label, len(got), len(cells)))
            for r, (g, e) in enumerate(zip(got, cells)):
                out += _array_differences("%s row %d" % (label, r), e, g)
        elif col.format.format == "X":
            bits = np.asarray(theirs.data.field(k), dtype=bool)
            out += _array_differences(label, np.packbits(bits, axis=-1), got)
        elif col.bscale is not None or col.bzero is not None:
            out += _array_differences(label + " (stored)", raw[raw.dtype.names[k]], got)
            scaled = np.asarray(theirs.data.field(k), dtype=np.float64)
            if not np.array_equal(ours.values(k), scaled, equal_nan=True):
                out.append("%s: scaled values differ" % label)
        elif col.format.format == "A":
            # As stored through bytes(), and as str the way astropy gives
            # it to a user (its chararray drops trailing blanks of each
            # value it gives).
            out += _array_differences(label + " (stored)", raw[raw.dtype.names[k]],
                                      ours.bytes(k))
            shown = np.char.rstrip(np.asarray(theirs.data.field(k)), " ")
            out += _array_differences(label, shown, got)
        else:
            out += _array_differences(label, theirs.data.field(k), got)
    return out


def differences(path):
    """Every disagreement between oiexchange and astropy on path."""
    out = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        f = oiexchange.read(path)
        with fits.open(path, do_not_scale_image_data=True, memmap=False) as hdul:
            if len(hdul) != len(f):
                out.append("%d HDUs, astropy %d" % (len(f), len(hdul)))
            for i, (theirs, ours) in enumerate(zip(hdul, f.hdus)):
                where = "HDU %d" % i
                out += header_differences(where, theirs.header, ours.header)
                out += mapping_differences(where, theirs.header, ours.header)
                if isinstance(theirs, fits.BinTableHDU):
                    if not isinstance(ours, oiexchange.Table):
                        out.append("%s: no table" % where)
                    else:
                        out += table_differences(where, theirs, ours)
                elif isinstance(theirs, fits.GroupsHDU):
                    # Random groups are kept as their bytes.
                    stored = np.ndarray.view(theirs.data, np.ndarray)
                    out += _array_differences(where + " data",
                                              np.frombuffer(stored.tobytes(), np.uint8),
                                              ours.data)
                elif isinstance(theirs, (fits.PrimaryHDU, fits.ImageHDU)):
                    if theirs.data is None:
                        if ours.data is not None:
                            out.append("%s: data where astropy has none" % where)
                    else:
                        out += _array_differences(where + " data", theirs.data,
                                                  ours.data.astype(ours.data.dtype.newbyteorder("=")))
    return out
