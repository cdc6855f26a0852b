"""Building files from numpy arrays and Python values, writing them, and
reading them back with astropy; read-then-write is lossless."""
import gzip
import warnings

import numpy as np
import pytest
from astropy.io import fits

import fits_equal
import fx_oifits2
import oiexchange
from conftest import corpus_files

# One column of each form a numpy array gives: (values, TFORM, TDIM).
COLUMN_FORMS = [
    ("bool", np.array([True, False, True]), "1L", None),
    ("uint8", np.array([0, 7, 255], np.uint8), "1B", None),
    ("int16", np.array([-32768, 0, 32767], np.int16), "1I", None),
    ("int32", np.array([[1, -2], [3, -4], [5, -6]], np.int32), "2J", None),
    ("int64", [2**62, -1, 0], "1K", None),
    ("float32", np.array([1.5, -0.0, np.inf], np.float32), "1E", None),
    ("float64", np.array([[np.nan, 1e300], [2.0, -3.0], [0.0, 5e-324]]), "2D", None),
    ("bigendian", np.array([1.0, 2.0, 3.0], ">f8"), "1D", None),
    ("complex64", np.array([1 + 2j, -1j, 3], np.complex64), "1C", None),
    ("complex128", np.array([1e-300 + 1j, 0, 2], np.complex128), "1M", None),
    ("cube", np.arange(3 * 4 * 2, dtype=np.float64).reshape(3, 4, 2), "8D", "(2,4)"),
    ("str", ["alpha", "b", "12345678"], "8A", None),
    ("bytes", np.array([b"x", b"yy", b""]), "2A", None),
    ("strarray", np.array([["ab", "c"], ["d", "ef"], ["", "g"]]), "4A", "(2,2)"),
    ("varlen", [np.array([1.0, 2.0]), np.array([]), np.array([3.0])], "1PD(2)", None),
    ("varlenint", [np.arange(3, dtype=np.int32), np.arange(1, dtype=np.int32),
                   np.arange(0, dtype=np.int32)], "1PJ(3)", None),
]


@pytest.mark.parametrize("name,values,tform,tdim", COLUMN_FORMS,
                         ids=[c[0] for c in COLUMN_FORMS])
def test_a_column_of_each_form_reads_back_in_astropy(tmp_path, name, values,
                                                     tform, tdim):
    f = oiexchange.new()
    table = f.add_table("FORMS", {name.upper(): (values, "m")})
    path = tmp_path / "forms.fits"
    f.write(path)
    with fits.open(path) as h:
        hdu = h["FORMS"]
        assert hdu.header["TFORM1"] == tform
        assert hdu.header.get("TDIM1") == tdim
        assert hdu.header["TUNIT1"] == "m"
        got = hdu.data.field(0)
        if tform.startswith("1P"):
            assert [list(c) for c in got] == [list(v) for v in values]
        elif tform.endswith("A"):
            # astropy shows the strings decoded, with the padding.
            expected = np.char.decode(np.char.encode(np.asarray(values), "ascii")) \
                if np.asarray(values).dtype.kind == "U" else np.char.decode(values)
            assert np.char.rstrip(got).tolist() == expected.tolist()
        else:
            expected = np.asarray(values)
            assert got.shape == expected.shape
            assert got.astype(expected.dtype.newbyteorder("=")).tobytes() == \
                expected.astype(expected.dtype.newbyteorder("=")).tobytes()
    # The table built is what the package shows for it before writing.
    assert table.columns == [name.upper()]
    assert table.nrows == 3


@pytest.mark.parametrize("values,error", [
    (np.array([1, 2, 3], np.uint16), TypeError),     # no FITS type of its own
    (np.array([1, 2, 3], np.int8), TypeError),
    (np.float64(3.0), ValueError),                   # no rows
    (["caf\u00e9", "b", "c"], ValueError),           # not ASCII
], ids=["uint16", "int8", "scalar", "non-ascii"])
def test_values_no_column_can_hold_are_refused(values, error):
    f = oiexchange.new()
    with pytest.raises(error):
        f.add_table("BAD", {"X": values})
    assert len(f) == 1   # the file is left as it was


def build_observation():
    """A small revision-2 file made from numpy arrays alone."""
    f = oiexchange.new()
    f.header["CONTENT"] = "OIFITS2"
    f.header.set("OBJECT", "HD 100546", "the science target")
    f.add_table("OI_TARGET", {
        "TARGET_ID": np.array([1, 2]),
        "TARGET": ["HD 100546", "HD 101531 CALIBRATOR STAR"],   # wider than 16
        "RAEP0": [165.0, 171.0], "DECEP0": [-70.0, -71.0]})
    f.add_table("OI_ARRAY", {
        "TEL_NAME": ["UT1", "UT2", "UT3"], "STA_NAME": ["U1", "U2", "U3"],
        "STA_INDEX": [1, 2, 3],
        "STAXYZ": np.zeros((3, 3))},
        header={"ARRNAME": "VLTI", "FRAME": "GEOCENTRIC",
                "ARRAYX": 1942014.0, "ARRAYY": -5455311.0, "ARRAYZ": -2654200.0})
    f.add_table("OI_WAVELENGTH", {
        "EFF_WAVE": np.linspace(2.0e-6, 2.3e-6, 4), "EFF_BAND": np.full(4, 1e-7)},
        header={"INSNAME": "SPECTRO"})
    vis2 = np.array([[0.9, 0.8, 0.7, 0.6], [0.5, 0.4, 0.3, 0.2]])
    f.add_table("OI_VIS2", {
        "TARGET_ID": [1, 1], "MJD": [60000.1, 60000.2], "TIME": [0.0, 10.0],
        "INT_TIME": [1.0, 1.0],
        "VIS2DATA": vis2, "VIS2ERR": vis2 * 0.05,
        "UCOORD": [10.0, 20.0], "VCOORD": [5.0, -5.0],
        "STA_INDEX": np.array([[1, 2], [2, 3]]),
        "FLAG": np.zeros((2, 4), bool),
        "NOTE": ["first", "second"]},     # a column of no standard
        header={"INSNAME": "SPECTRO", "ARRNAME": "VLTI",
                "DATE-OBS": "2023-03-05"})
    return f


def test_a_file_built_from_arrays_is_valid_and_reads_back(tmp_path):
    f = build_observation()
    path = tmp_path / "built.fits"
    f.write(path)
    assert fits_equal.problems(str(path)) == []   # fitsverify finds nothing
    with fits.open(path) as h:
        assert [x.name for x in h] == ["PRIMARY", "OI_TARGET", "OI_ARRAY",
                                       "OI_WAVELENGTH", "OI_VIS2"]
        assert h[0].header["CONTENT"] == "OIFITS2"
        assert h[0].header.comments["OBJECT"] == "the science target"
        target = h["OI_TARGET"]
        assert target.header["OI_REVN"] == 2
        assert target.columns["TARGET_ID"].format == "I"   # cast to the standard type
        assert list(target.data["TARGET"]) == ["HD 100546", "HD 101531 CALIBRATOR STAR"]
        vis2 = h["OI_VIS2"]
        assert vis2.header["INSNAME"] == "SPECTRO"
        assert vis2.columns["VIS2DATA"].format == "4D"
        assert vis2.data["VIS2DATA"][1, 2] == 0.3
        assert (vis2.data["STA_INDEX"] == [[1, 2], [2, 3]]).all()
        assert list(vis2.data["NOTE"]) == ["first", "second"]
    g = oiexchange.read(path)
    assert g.revision == 2
    assert g.vis2[0].wavelength.insname == "SPECTRO"
    assert g.targets["HD 101531 CALIBRATOR STAR"].id == 2
    assert all(r.passed for r in g.check())


def test_nwave_follows_the_wavelength_table_insname_names():
    f = build_observation()
    t3 = f.add_table("OI_T3", header={"INSNAME": "SPECTRO", "ARRNAME": "VLTI"}, nrows=2)
    assert t3.t3amp.shape == (2, 4)
    assert not t3.flag.any()


@pytest.mark.parametrize("columns,error", [
    ({"VIS2DATA": np.zeros((2, 4)), "TIME": np.zeros(3)}, ValueError),   # rows
    ({"VIS2DATA": np.zeros((2, 4)), "VIS2ERR": np.zeros((2, 5))}, ValueError),
    ({"VIS2DATA": np.zeros((2, 4)), "TARGET_ID": [1, 70000]}, ValueError),
    ({"VIS2DATA": np.zeros((2, 4)), "TARGET_ID": [1.5, 2.0]}, TypeError),
], ids=["rows", "channels", "range", "kind"])
def test_a_table_that_cannot_be_made_leaves_the_file_alone(columns, error):
    f = build_observation()
    before = f.to_bytes()
    with pytest.raises(error):
        f.add_table("OI_VIS2", columns, header={"INSNAME": "SPECTRO"})
    assert f.to_bytes() == before


def test_tables_columns_and_cards_are_edited_in_place(tmp_path, fixtures):
    f = oiexchange.read(fixtures / "o2_full.fits", mode="r+")
    vis2 = f.vis2[0]
    seen = vis2.header
    assert "ESO QC SNR" not in seen
    vis2.add_column("SNR", (vis2.vis2data / vis2.vis2err).astype(np.float32),
                    unit="", position=5)
    vis2.rename_column("SNR", "VIS2SNR")
    vis2.header["HIERARCH ESO QC SNR"] = (12.5, "median")
    vis2.header.add_history("signal to noise added")
    del vis2.header["OI_REVN"]
    # The same table found again is equal, and a header seen before the
    # edits, through another object, shows them.
    assert f.vis2[0] == vis2 and hash(f.vis2[0]) == hash(vis2) and f.vis2[0] != f.t3[0]
    assert seen["ESO QC SNR"] == 12.5 and "OI_REVN" not in seen
    copied = f.add_table(oiexchange.read(fixtures / "o2_bare.fits").t3[0])
    f.remove(f.flux[0])
    path = tmp_path / "edited.fits"
    f.write(path)
    with fits.open(path) as h:
        t = h["OI_VIS2"]
        assert t.columns.names[5] == "VIS2SNR"
        assert t.columns["VIS2SNR"].format == "4E"
        assert t.header["ESO QC SNR"] == 12.5
        assert "signal to noise added" in t.header["HISTORY"]
        assert "OI_REVN" not in t.header
        assert [x.name for x in h].count("OI_T3") == 2 and "OI_FLUX" not in h
        assert h[len(h) - 1].name == "OI_T3"
    assert copied.file is f and copied.index == len(f) - 1


@pytest.mark.parametrize("key,value", [
    ("NAXIS1", 12),                 # follows the columns
    ("LONGVAL", "x" * 100),         # a string a card cannot hold whole
    ("NOTE", "caf\u00e9"),          # not ASCII
    ("SCALE", float("nan")),        # no FITS number
])
def test_header_values_a_card_cannot_hold_are_refused(key, value):
    f = oiexchange.new()
    table = f.add_table("T", {"X": [1.0]})
    before = table.header.images
    with pytest.raises(ValueError) as info:
        table.header[key] = value
    assert isinstance(info.value, oiexchange.Error)
    assert info.value.status != 0
    assert table.header.images == before


def test_an_existing_file_is_replaced_only_when_asked(tmp_path):
    path = tmp_path / "out.fits"
    path.write_bytes(b"not yours")
    f = build_observation()
    with pytest.raises(FileExistsError) as info:
        f.write(path)
    assert isinstance(info.value, oiexchange.Error)
    assert info.value.filename == str(path)
    assert path.read_bytes() == b"not yours"
    f.write(path, overwrite=True)
    assert path.read_bytes() == f.to_bytes()
    assert [p.name for p in tmp_path.iterdir()] == ["out.fits"]   # no temporary left


@pytest.mark.parametrize("name", sorted(fx_oifits2.FIXTURES))
def test_read_then_write_is_lossless_for_each_fixture(fixtures, tmp_path, name):
    copy = tmp_path / name
    oiexchange.read(fixtures / name).write(copy)
    assert fits_equal.differences(str(fixtures / name), str(copy),
                                  comments=True, ignore_checksums=True) == []


@pytest.mark.parametrize("path", corpus_files())
def test_read_then_write_is_lossless_for_the_corpus(tmp_path, path):
    copy = tmp_path / "copy.fits"
    oiexchange.read(path).write(copy)
    assert fits_equal.differences(path, str(copy), comments=True,
                                  ignore_checksums=True) == []
    assert fits_equal.new_problems(path, str(copy)) == []


def test_bytes_read_and_written_in_memory(fixtures):
    data = (fixtures / "o2_extras.fits").read_bytes()
    f = oiexchange.read_bytes(bytearray(data))
    assert f.name == "<bytes>"
    assert oiexchange.read_bytes(f.to_bytes()).to_bytes() == f.to_bytes()
    assert [h.name for h in f.hdus] == [h.name for h in oiexchange.read_bytes(data).hdus]


def test_targets_are_found_by_id_and_by_name():
    f = build_observation()
    f.target.bytes("TARGET")[1] = b"HD 100546".ljust(25)   # a repeated name: the first row wins
    targets = f.targets
    assert len(targets) == 2 and targets.ids == [1, 2]
    assert targets.names == ["HD 100546", "HD 100546"]
    assert targets[np.int16(2)].raep0 == 171.0 and targets[2].row == 1
    assert targets["HD 100546"].id == 1 and targets["HD 100546   "].id == 1
    assert 2 in targets and 3 not in targets and "HD 1" not in targets
    with pytest.raises(KeyError):
        targets[3]
    with pytest.raises(TypeError):
        targets[1.0]
    assert oiexchange.new().targets.get(1) is None


# The keywords of a revision-2 primary header only the caller knows.
CALLERS_KEYS = {"ORIGIN": "ESO", "DATE-OBS": "2024-03-05", "TELESCOP": "VLTI",
                "INSTRUME": "SPECTRO", "OBSERVER": "A. Observer", "OBJECT": "HD 1",
                "INSMODE": "LOW"}


def primary_breaches(f):
    return sorted(b.message for b in f.validate() if b.rule.startswith("PRIMARY_"))


def test_a_new_revision_2_file_starts_with_the_primary_header_it_needs():
    bare = oiexchange.new()
    assert "CONTENT" not in bare.header and "DATE" not in bare.header
    f = oiexchange.new(revision=2)
    assert f.header["CONTENT"] == "OIFITS2"
    assert len(f.header["DATE"]) == 10 and f.header["DATE"][:2] == "20"
    # What only the caller knows is reported until it is set, one breach
    # a keyword, each named.
    f.add_table("OI_TARGET", {"TARGET_ID": [1], "TARGET": ["HD 1"]})
    missing = primary_breaches(f)
    assert len(missing) == len(CALLERS_KEYS)
    for key in CALLERS_KEYS:
        assert sum(key in m for m in missing) >= 1, key
    given = oiexchange.new(revision=2, keys=CALLERS_KEYS)
    given.add_table("OI_TARGET", {"TARGET_ID": [1], "TARGET": ["HD 1"]})
    assert primary_breaches(given) == []
    assert [given.header[k] for k in CALLERS_KEYS] == list(CALLERS_KEYS.values())
    # Revision 1 asks nothing of it.
    assert "CONTENT" not in oiexchange.new(revision=1).header


@pytest.mark.parametrize("table,column,given,tform,unit", [
    # A column the model does not make: the standard's unit, the
    # standard's width at least.
    ("OI_ARRAY", "FOV", [0.06, 0.06], "1D", "arcsec"),
    ("OI_ARRAY", "FOVTYPE", ["FWHM", "FWHM"], "6A", ""),
    ("OI_ARRAY", "FOVTYPE", (np.array([b"RADIUS", b"FWHM"]), None), "6A", ""),
    ("OI_TARGET", "CATEGORY", ["SCI", "CAL"], "3A", ""),
    # A column the model makes: its own width, or the longest value's.
    ("OI_TARGET", "TARGET", ["HD 1", "HD 2"], "16A", ""),
    ("OI_TARGET", "TARGET", ["A" * 20, "B"], "20A", ""),
    ("OI_ARRAY", "STA_NAME", ["U1", "U2"], "16A", ""),
    # The caller's unit, where the standard leaves it to the writer.
    ("OI_FLUX", "FLUXDATA", (np.ones((2, 3)), "Jy"), "3D", "Jy"),
    ("OI_VIS", "RVIS", (np.ones((2, 3)), "Jy"), "3D", "Jy"),
    ("OI_VIS", "VISAMP", (np.ones((2, 3)), "Jy"), "3D", "Jy"),
    ("OI_VIS2", "MJD", ([60000.0, 60000.1], "d"), "1D", "d"),
])
def test_a_standard_column_gets_the_standards_unit_and_width(tmp_path, table, column,
                                                             given, tform, unit):
    f = oiexchange.new(revision=2)
    extra = {"OI_ARRAY": {"TEL_NAME": ["T1", "T2"], "STA_NAME": ["S1", "S2"],
                          "STA_INDEX": [1, 2]},
             "OI_TARGET": {"TARGET_ID": [1, 2], "TARGET": ["A", "B"]}}.get(table, {})
    columns = dict(extra, **{column: given})
    header = {"AMPTYP": "correlated flux"} if column == "VISAMP" else {}
    nrows = None if columns else 2
    t = f.add_table(table, columns, header=header, nrows=nrows)
    info = t.column(column)
    assert (info.tform, info.unit) == (tform, unit)
    path = tmp_path / "made.fits"
    f.write(path)
    with fits.open(path) as h:
        n = h[table].columns.names.index(column) + 1
        assert h[table].header["TFORM%d" % n] == tform
        assert h[table].header.get("TUNIT%d" % n, "") == unit
    # Read back, no string is narrower than the standard's.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", oiexchange.OIWarning)   # DATE-OBS left empty
        back = oiexchange.read(path)
    assert [n for n in back.notes if n.id == "STRING_NARROW"] == []


@pytest.mark.parametrize("table,column,given", [
    ("OI_ARRAY", "FOV", ([0.06], "deg")),
    ("OI_VIS2", "MJD", ([60000.0], "s")),
    ("OI_WAVELENGTH", "EFF_WAVE", ([2e-6], "um")),
])
def test_a_unit_the_standard_does_not_give_is_refused(table, column, given):
    f = oiexchange.new(revision=2)
    before = f.to_bytes()
    with pytest.raises(ValueError, match="the standard gives its unit") as info:
        f.add_table(table, {column: given})
    assert isinstance(info.value, oiexchange.Error)
    assert f.to_bytes() == before


def test_strings_are_str_and_bytes_on_request(tmp_path):
    f = build_observation()
    names = f.target["TARGET"]
    assert names.dtype == np.dtype("U25")
    assert list(names) == ["HD 100546", "HD 101531 CALIBRATOR STAR"]
    assert not names.flags.writeable
    stored = f.target.bytes("TARGET")
    assert stored.dtype.kind == "S" and stored.flags.writeable
    stored[1] = b"HD 1"
    assert f.target["TARGET"][1] == "HD 1" and f.targets[2].name == "HD 1"
    assert f.target.column("TARGET").dtype == f.target["TARGET"].dtype
    assert [a.dtype.kind for a in f.target.arrays()] == \
        [f.target[n].dtype.kind for n in f.target.columns]


def test_a_gz_name_is_written_compressed(tmp_path):
    f = build_observation()
    path = tmp_path / "night.fits.gz"
    f.write(path)
    data = path.read_bytes()
    assert data[:2] == b"\x1f\x8b"
    assert gzip.decompress(data) == f.to_bytes()
    with fits.open(path) as h:
        assert [x.name for x in h] == [x.name or "PRIMARY" for x in f.hdus]
        assert list(h["OI_TARGET"].data["TARGET"]) == ["HD 100546", "HD 101531 CALIBRATOR STAR"]
    assert oiexchange.read(path).to_bytes() == f.to_bytes()
    # As any write: an existing file replaced only when asked, never
    # through a link, no temporary file left.
    with pytest.raises(FileExistsError):
        f.write(path)
    f.write(path, overwrite=True)
    link = tmp_path / "link.fits.gz"
    link.symlink_to(path)
    with pytest.raises(OSError, match="symbolic link"):
        f.write(link, overwrite=True)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.fits.gz", "night.fits.gz"]
