"""A keyword whose value goes on over CONTINUE cards is set and removed
with those cards: astropy joins every CONTINUE card to the card before it,
so one left behind would change a value as astropy reads it.  The fixture
(tests/data/fx_chains.py) holds LSTR = 'abc&' / 'def&' / 'ghi' between
BEFORE and AFTER, a long OBSERVER, and ORPHAN = 'own' followed by a
CONTINUE card that its value does not ask for."""
import pytest
from astropy.io import fits

import fx_chains
import oiexchange


def _set(value):
    def edit(h):
        h["LSTR"] = value
    return edit


def _remove(key):
    def edit(h):
        del h[key]
    return edit


def _orphan(h):
    h["ORPHAN"] = "mine"


EDITS = [
    ("short over long", _set("short"), {"LSTR": "short", "AFTER": "after"}),
    ("ending in &", _set("short&"), {"LSTR": "short&", "AFTER": "after"}),
    ("a number over long", _set(12), {"LSTR": 12, "AFTER": "after"}),
    ("removed", _remove("LSTR"), {"LSTR": None, "BEFORE": "before", "AFTER": "after"}),
    ("over a card an unasked CONTINUE follows", _orphan, {"ORPHAN": "mine"}),
    ("such a card removed", _remove("ORPHAN"),
     {"ORPHAN": None, "OBSERVER": fx_chains.LONG_OBSERVER}),
]


@pytest.mark.usefixtures("quiet")
@pytest.mark.parametrize("edit,expected", [e[1:] for e in EDITS],
                         ids=[e[0] for e in EDITS])
def test_an_edit_takes_the_continue_cards_with_it(fixtures, tmp_path, edit, expected):
    f = oiexchange.read(fixtures / "ch_rev1.fits", mode="r+")
    edit(f.header)
    path = tmp_path / "edited.fits"
    f.write(path)
    back = oiexchange.read(path).header
    with fits.open(path) as h:
        theirs = h[0].header
        for key, value in expected.items():
            if value is None:
                assert key not in theirs and key not in back
            else:
                assert theirs[key] == value, key
                assert back[key] == value, key
