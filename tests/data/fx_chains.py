"""Fixtures of keywords whose values go on over CONTINUE cards (long
strings), for the edits that must replace or remove such a keyword with
every CONTINUE card after it (tests/model, tests/transform, python).

Each chain is written as its cards, so that what follows a card is exactly
what the test needs; astropy reads a card and every CONTINUE card after it
as one value.

ch_rev1.fits
    xc_rev1.fits of fx_transform (revision 1, to be converted) whose
    primary header holds, in this order: BEFORE = 'before'; LSTR, the
    value 'abcdefghi' over three cards 'abc&', 'def&', 'ghi'; AFTER =
    'after'; OBSERVER, a value of 80 characters over two cards; and, last,
    a card ORPHAN = 'own' followed by a CONTINUE card ' and more' that its
    value does not ask for ('own' does not end in '&': astropy joins the
    card all the same, this reader does not).  Then the binary table
    CHAINS (2 rows) with columns A (D, TCOMM1 over two cards, TUNIT1 'm')
    and B (J, TUNIT2 'deg', TCOMM2 over two cards, the last card of the
    table).
ch_sums.fits
    An empty primary HDU and an IMAGE extension SUMMED (2 x 2 int16) whose
    DATASUM card ('0') is followed by a CONTINUE card 'x': the writer must
    write the sum anew, without the card.
ch_merge.fits
    xm_a.fits of fx_transform with OBSERVER over two cards (80
    characters): merged with xm_a.fits it must become 'MULTI'.
"""
import numpy as np
from astropy.io import fits

import fx_transform

LONG_OBSERVER = ("A long observer name that does not fit on one card, "
                 "continued on the next one")
LONG_COMMENT = "x" * 60 + " and then some more words on the card after"


def _card(text):
    return text.ljust(80)


def _chain(*texts):
    """One astropy card made of the card images given."""
    return fits.Card.fromstring("".join(_card(t) for t in texts))


def _continued(key, value):
    """key = value over as many cards as value needs, '&' marking each
    card the value goes on from."""
    head, rest = value[:60], value[60:]
    texts = ["%-8s= '%s&'" % (key, head)]
    while rest:
        piece, rest = rest[:60], rest[60:]
        texts.append("CONTINUE  '%s%s'" % (piece, "&" if rest else ""))
    return _chain(*texts)


def _rev1():
    hdus = fx_transform.files()["xc_rev1.fits"]
    h = hdus[0].header
    del h["OBSERVER"]
    h.append(("BEFORE", "before"))
    h.append(_chain("LSTR    = 'abc&'", "CONTINUE  'def&'", "CONTINUE  'ghi'"))
    h.append(("AFTER", "after"))
    h.append(_continued("OBSERVER", LONG_OBSERVER))
    h.append(_chain("ORPHAN  = 'own'", "CONTINUE  ' and more'"))
    table = fits.BinTableHDU.from_columns(
        [fits.Column(name="A", format="D", unit="m", array=[1.0, 2.0]),
         fits.Column(name="B", format="J", unit="deg", array=[3, 4])],
        name="CHAINS")
    th = table.header
    th.insert("TUNIT1", _continued("TCOMM1", LONG_COMMENT), after=True)
    th.append(_continued("TCOMM2", LONG_COMMENT))
    return hdus + [table]


def _sums():
    image = fits.ImageHDU(np.arange(4, dtype=np.int16).reshape(2, 2), name="SUMMED")
    image.header.append(_chain("DATASUM = '0'", "CONTINUE  'x'"))
    return [fits.PrimaryHDU(), image]


def _merge():
    hdus = fx_transform.files()["xm_a.fits"]
    del hdus[0].header["OBSERVER"]
    hdus[0].header.append(_continued("OBSERVER", LONG_OBSERVER))
    return hdus


def build(outdir):
    import os
    for name, hdus in (("ch_rev1.fits", _rev1()), ("ch_sums.fits", _sums()),
                       ("ch_merge.fits", _merge())):
        fits.HDUList(hdus).writeto(os.path.join(outdir, name), overwrite=True,
                                   output_verify="exception")
