"""Text handed to the library reaches it whole or not at all.  The library
takes C strings, which end at a NUL: a NUL in header text (keyword names,
values, comments, COMMENT and HISTORY text, EXTNAME, column names,
TUNIT) raises ValueError rather than cut the text there, and so do the
other bytes a header cannot hold, which the library refuses.  In a string
cell a NUL may end the string, as FITS allows; characters after it
raise."""
import numpy as np
import pytest

import oiexchange

_BAD_KEYCHAR = 207


def _file():
    f = oiexchange.new()
    f.header["OBJECT"] = ("Vega", "the target")
    f.add_table("T", {"X": [1.0, 2.0], "S": ["a", "b"]})
    return f


EDITS = [
    ("a value", lambda f: f.header.__setitem__("OBJECT", "Vega\x00 and more")),
    ("a keyword name", lambda f: f.header.__setitem__("OBJ\x00ECT", "x")),
    ("a comment", lambda f: f.header.set("OBJECT", "Vega", "one\x00two")),
    ("a COMMENT", lambda f: f.header.add_comment("one\x00two")),
    ("a HISTORY", lambda f: f.header.add_history("one\x00two")),
    ("a keyword removed", lambda f: f.header.remove("OBJECT\x00X")),
    ("an EXTNAME", lambda f: f.add_table("U\x00V", {"X": [1.0]})),
    ("a column name", lambda f: f.add_table("U", {"A\x00B": [1.0]})),
    ("a column renamed", lambda f: f[1].rename_column("X", "Y\x00Z")),
    ("a unit given", lambda f: f[1].add_column("Y", [1.0, 2.0], unit="m\x00s")),
    ("a unit set", lambda f: f[1].set_unit("X", "m\x00s")),
    ("a string cell", lambda f: f.add_table("U", {"S": ["Vega\x00 and more", "b"]})),
    ("a string cell of a column made", lambda f: f[1].add_column(
        "N", np.array([b"ab", b"c\x00d"]))),
    ("a conversion's value", lambda f: f.convert(2, keys={"ORIGIN": "a\x00b"})),
    ("a name to filter by", lambda f: f.filter(target="Vega\x00 and more")),
]


@pytest.mark.parametrize("edit", [e[1] for e in EDITS], ids=[e[0] for e in EDITS])
def test_a_nul_in_text_raises_and_changes_nothing(edit):
    f = _file()
    before = f.to_bytes()
    with pytest.raises(ValueError) as info:
        edit(f)
    assert "NUL" in str(info.value)
    assert f.to_bytes() == before


@pytest.mark.parametrize("edit", [
    lambda f: f.header.__setitem__("OBJECT", "Ve\x01ga"),
    lambda f: f.header.set("OBJECT", "Vega", "one\x1btwo"),
    lambda f: f.header.add_history("caf\u00e9"),
    lambda f: f.add_table("U\x7f", {"X": [1.0]}),
    lambda f: f[1].set_unit("X", "\u00b5m"),
], ids=["control in a value", "escape in a comment", "not ASCII in a HISTORY",
        "DEL in an EXTNAME", "not ASCII in a unit"])
def test_other_bytes_a_header_cannot_hold_raise(edit):
    f = _file()
    before = f.to_bytes()
    with pytest.raises(ValueError) as info:
        edit(f)
    assert isinstance(info.value, oiexchange.Error)
    assert info.value.status == _BAD_KEYCHAR
    assert f.to_bytes() == before


def test_a_nul_may_end_a_string_cell():
    f = oiexchange.new()
    t = f.add_table("U", {"S": ["Vega\x00", "Altair"], "B": np.array([b"x\x00\x00 ", b"y"])})
    assert [v.rstrip(b" \x00") for v in t.bytes("S")] == [b"Vega", b"Altair"]
    assert [v.rstrip(b" \x00") for v in t.bytes("B")] == [b"x", b"y"]
    # As str, each string ends at its NUL, as FITS readers end it.
    assert list(t["S"]) == ["Vega", "Altair"] and list(t["B"]) == ["x", "y"]


def test_a_name_holding_a_nul_finds_nothing():
    f = oiexchange.new()
    f.add_table("OI_WAVELENGTH", {"EFF_WAVE": [2e-6], "EFF_BAND": [1e-7]},
                header={"INSNAME": "K"})
    t = f.find("OI_WAVELENGTH", "K")
    assert t is not None
    assert f.find("OI_WAVELENGTH", "K\x00L") is None
    assert "EFF_WAVE\x00X" not in t
    with pytest.raises(KeyError):
        t["EFF_WAVE\x00X"]
