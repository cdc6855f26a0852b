"""Look-ups that do not fail in silence: OI tables found by each name they
bear, HDUs by EXTNAME and EXTVER (a missing EXTVER being 1, as FITS
defines it), KeyError or IndexError where there is nothing; and one
numbering in every repr (HDU 1 the primary HDU), with 0-based indexes
under names that say so."""
import re

import pytest

import oiexchange
from conftest import CORPUS, read

pytestmark = pytest.mark.usefixtures("quiet")

# o2_full.fits: 1 primary, 2 OI_TARGET, 3 OI_ARRAY 'VLTI', 4 OI_WAVELENGTH
# 'SPECTRO_K', 5 OI_CORR 'CORR_K', then OI_VIS, OI_VIS2, OI_T3, OI_FLUX
# (each of INSNAME 'SPECTRO_K', ARRNAME 'VLTI', CORRNAME 'CORR_K') and
# OI_INSPOL (ARRNAME 'VLTI'), none with EXTVER.
FULL_LOOKUPS = [
    # kind, arguments of find, the HDU number found (None: nothing)
    ("OI_VIS2", {"name": "SPECTRO_K"}, 7),
    ("OI_VIS2", {"name": "VLTI"}, 7),
    ("OI_VIS2", {"name": "CORR_K"}, 7),
    ("OI_VIS2", {"insname": "SPECTRO_K"}, 7),
    ("OI_VIS2", {"arrname": "VLTI"}, 7),
    ("OI_VIS2", {"corrname": "CORR_K"}, 7),
    ("OI_VIS2", {"insname": "VLTI"}, None),      # the ARRNAME, not the INSNAME
    ("OI_VIS2", {"name": "spectro_k"}, None),    # names are exact
    ("OI_VIS2", {"name": "SPECTRO_K   "}, 7),    # trailing blanks aside
    ("OI_VIS", {"insname": "SPECTRO_K"}, 6),
    ("OI_T3", {"arrname": "VLTI"}, 8),
    ("OI_FLUX", {"corrname": "CORR_K"}, 9),
    ("OI_INSPOL", {"name": "VLTI"}, 10),
    ("OI_INSPOL", {"insname": "SPECTRO_K"}, None),   # a column there, no keyword
    ("OI_ARRAY", {"name": "VLTI"}, 3),
    ("OI_WAVELENGTH", {"name": "SPECTRO_K"}, 4),
    ("OI_CORR", {"name": "CORR_K"}, 5),
    ("oi_vis2", {}, 7),                          # the kind in any case
    ("OI_TARGET", {}, 2),
    ("OI_TARGET", {"name": "SPECTRO_K"}, None),
    ("OI_WAVELENGTH", {"name": "OTHER"}, None),
]


@pytest.mark.parametrize("kind,kwargs,number", FULL_LOOKUPS,
                         ids=["%s-%s" % (c[0], c[1]) for c in FULL_LOOKUPS])
def test_a_table_is_found_by_each_of_its_names(fixtures, kind, kwargs, number):
    f = read(fixtures, "o2_full.fits")
    found = f.find(kind, **kwargs)
    assert (found.hdu_number if found is not None else None) == number
    if found is not None:
        assert found.kind == kind.upper() and f.hdus[found.hdu_index] == found


def test_the_gravity_tables_are_found_by_instrument():
    path = CORPUS / "GRAVI.2016-06-23T03:10:17.458_singlesciviscalibrated.fits"
    if not path.exists():
        pytest.fail("no corpus at %s" % CORPUS) if __import__("os").environ.get("CI") \
            else pytest.skip("no corpus at %s" % CORPUS)
    f = oiexchange.read(path)
    sc, ft = f.find("OI_VIS2", "GRAVITY_SC"), f.find("OI_VIS2", insname="GRAVITY_FT")
    assert (sc.insname, sc.extver) == ("GRAVITY_SC", 10)
    assert (ft.insname, ft.extver) == ("GRAVITY_FT", 20)
    assert f["OI_VIS2", 10] == sc and f.find("OI_FLUX", "GRAVITY_SC").extver == 10


@pytest.mark.parametrize("call,error", [
    (lambda f: f.find("OI_VSI2"), KeyError),
    (lambda f: f.find("OI_SPECTRUM"), KeyError),
    (lambda f: f.find(5), TypeError),
    (lambda f: f.find("OI_VIS2", "SPECTRO_K", arrname="VLTI"), TypeError),
    (lambda f: f.find("OI_VIS2", insname=b"SPECTRO_K"), TypeError),
    (lambda f: f["OI_VSI2"], KeyError),
    (lambda f: f["OI_VIS2", 2], KeyError),
    (lambda f: f[10], IndexError),
    (lambda f: f[-11], IndexError),
    (lambda f: f[1.0], TypeError),
], ids=["unknown kind", "draft name", "kind not str", "two names", "name not str",
        "unknown EXTNAME", "no such EXTVER", "index", "negative index", "float"])
def test_a_look_up_of_nothing_raises(fixtures, call, error):
    f = read(fixtures, "o2_full.fits")
    with pytest.raises(error) as info:
        call(f)
    assert isinstance(info.value, oiexchange.Error)


def test_a_missing_extver_is_1(fixtures):
    f = read(fixtures, "o2_full.fits")          # no table has EXTVER
    assert all("EXTVER" not in h.header for h in f.hdus)
    assert [h.extver for h in f.hdus] == [1] * len(f.hdus)
    assert f["OI_VIS2", 1] == f.vis2[0] and f["oi_vis2", 1] == f.vis2[0]
    assert f["OI_VIS2"] == [f.vis2[0]]
    # A table that has one keeps it, 1 or another.
    basic = read(fixtures, "ds_basic.fits")
    assert [h.extver for h in basic.vis] == [1, 2]
    assert basic["OI_VIS", 2] == basic.vis[1]


def test_every_repr_numbers_hdus_from_1_and_names_the_table(fixtures):
    f = read(fixtures, "o2_full.fits")
    assert repr(f.hdus[0]) == "<HDU HDU 1 PRIMARY>"
    assert repr(f.vis2[0]) == ("<Table HDU 7 OI_VIS2 INSNAME 'SPECTRO_K' ARRNAME 'VLTI' "
                               "CORRNAME 'CORR_K': 3 rows, 11 columns>")
    assert repr(f.array[0]) == "<Table HDU 3 OI_ARRAY ARRNAME 'VLTI': 3 rows, 7 columns>"
    basic = read(fixtures, "ds_basic.fits")
    assert repr(basic.vis[1]).startswith("<Table HDU 6 OI_VIS EXTVER 2 INSNAME 'I1' ")
    for h in f.hdus:
        number = int(re.match(r"<\w+ HDU (\d+) ", repr(h)).group(1))
        assert number == h.hdu_number == h.hdu_index + 1 == h.index + 1
        assert f.hdus[h.hdu_index] == h


def test_notes_and_check_locations_number_as_the_reports(fixtures):
    # A note's HDU is the one its text names; a check's location the HDU,
    # row and channel of the breach the validator reports for it.
    f = read(fixtures, "o2_tol_revn1.fits")
    assert f.notes and all(n.id == "OIFITS2_REVN1" for n in f.notes)
    # The six classic tables, whose revision 2 is OI_REVN = 2; not OI_CORR,
    # OI_FLUX or OI_INSPOL (of OI_REVN = 1 in revision 2), their neighbours.
    assert [f.hdus[n.hdu_index].name for n in f.notes] == [
        "OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2", "OI_T3"]
    assert all(n.hdu_number == n.hdu_index + 1 for n in f.notes)
    bad = read(fixtures, "tools_breaking.fits")
    located = [(b.hdu_number, b.row_number, b.channel_number) for b in bad.validate()
               if b.rule == "ERROR_NEGATIVE"]
    check = [(loc.hdu_number, loc.row_number, loc.channel_number)
             for loc in bad.check()["flagging"].locations]
    assert located == check and located
