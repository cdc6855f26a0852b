"""The measurements as one table (File.points) and the granules
(File.granules), held against tests/data/points_reference.py, which builds
both with astropy and numpy from the raw columns: stored values bit for
bit, derived ones within 1e-12 relative, on every corpus file and for
each criterion.  The criteria also select what File.filter keeps."""
import warnings

import numpy as np
import pytest

import oiexchange
import points_reference
from conftest import CORPUS, corpus_files

pytestmark = pytest.mark.usefixtures("quiet")

RELATIVE = 1e-12


def _read(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return oiexchange.read(path)


def differences(table, reference, derived, units=None, reference_units=None):
    """What differs, one line a column: the columns and their order, dtype,
    values (floats bit for bit, NaN included; derived ones within
    RELATIVE) and units."""
    out = []
    if list(table.keys()) != list(reference):
        return ["columns %s, expected %s" % (list(table.keys()), list(reference))]
    for name, want in reference.items():
        got = table[name]
        if got.shape != want.shape:
            out.append("%s: %d rows, expected %d" % (name, len(got), len(want)))
            continue
        if got.dtype.kind != want.dtype.kind:
            out.append("%s: dtype %s, expected %s" % (name, got.dtype, want.dtype))
            continue
        if got.dtype.kind == "f" and name in derived:
            same_nan = np.array_equal(np.isnan(got), np.isnan(want))
            ok = ~np.isnan(want)
            scale = np.maximum(np.abs(want[ok]), np.finfo(float).tiny)
            worst = np.max(np.abs(got[ok] - want[ok]) / scale) if ok.any() else 0.0
            if not same_nan or worst > RELATIVE:
                out.append("%s: NaN where expected %s, worst relative difference %g"
                           % (name, same_nan, worst))
        elif got.dtype.kind == "f":
            bad = np.nonzero(got.view(np.uint64) != want.view(np.uint64))[0]
            if len(bad):
                out.append("%s: %d values differ in their bits, first at row %d: %r, "
                           "expected %r" % (name, len(bad), bad[0], got[bad[0]], want[bad[0]]))
        else:
            bad = np.nonzero(got != want)[0]
            if len(bad):
                out.append("%s: %d values differ, first at row %d: %r, expected %r"
                           % (name, len(bad), bad[0], got[bad[0]], want[bad[0]]))
    if units is not None and dict(units) != reference_units:
        out.append("units %s, expected %s" % (dict(units), reference_units))
    return out


@pytest.mark.parametrize("path", corpus_files())
def test_points_of_each_corpus_file_are_astropys(path):
    table = _read(path).points()
    want, units = points_reference.points(path)
    assert len(table) == len(want["mjd"]) > 0
    assert differences(table, want, points_reference.DERIVED, table.units, units) == []


@pytest.mark.parametrize("local_noon", [False, True], ids=["12h UT", "local noon"])
@pytest.mark.parametrize("path", corpus_files())
def test_granules_of_each_corpus_file_are_astropys(path, local_noon):
    table = _read(path).granules(local_noon=local_noon)
    want, units = points_reference.granules(path, local_noon=local_noon)
    assert len(table) == len(want["night"]) > 0
    assert differences(table, want, points_reference.GRANULE_DERIVED, table.units,
                       units) == []


# The files of tests/data/fx_science.py, whose faults the table leaves out
# or marks: the reference leaves out and marks the same.
ODD = ["xs_odd.fits", "xs_noarray.fits"]


@pytest.mark.parametrize("name", ODD)
def test_points_of_odd_files_are_astropys(fixtures, name):
    path = str(fixtures / name)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        table = _read(path).points()
    want, units = points_reference.points(path)
    assert differences(table, want, points_reference.DERIVED, table.units, units) == []


@pytest.mark.parametrize("local_noon", [False, True], ids=["12h UT", "local noon"])
@pytest.mark.parametrize("name", ODD)
def test_granules_of_odd_files_are_astropys(fixtures, name, local_noon):
    path = str(fixtures / name)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        table = _read(path).granules(local_noon=local_noon)
    want, units = points_reference.granules(path, local_noon=local_noon)
    assert differences(table, want, points_reference.GRANULE_DERIVED, table.units,
                       units) == []


def _reference_criteria(given):
    """The reference's criteria of File.points' keywords."""
    out = {}
    for name, value in given.items():
        negated = name.startswith("exclude_")
        which = name[len("exclude_"):] if negated else name
        if which in ("target", "insname", "arrname"):
            out[which] = ([value] if isinstance(value, str) else list(value), negated)
        elif which in ("mjd", "wavelength", "baseline"):
            low, high = value
            out[which] = (-np.inf if low is None else low, np.inf if high is None else high,
                          negated)
        elif name == "drop_flagged":
            out["flagged"] = "drop"
        elif name == "only_flagged":
            out["flagged"] = "only"
    return out


AMBER = "AMBER_070409.fits"
MIDI = "NGC5128_2005.oifits"
PIONIER = "2012-03-24_ALL_oiDataCalib.fits"
V2 = "TEST_CreateOIFileV2.fits"
# Two arrays (VLTI and CHARA): AMBER's and MIRC-X's files merged.
MERGED = "merged"
# (file, criteria): each criterion and its negation, open ranges, and a few
# together.  Names of targets match with case and blanks aside.
CRITERIA = [
    (PIONIER, dict(target="HD141569")),
    (PIONIER, dict(target=["hd 100546", "HD_101966"])),
    (PIONIER, dict(exclude_target="HD100546")),
    (AMBER, dict(insname="AMBER(1.6619521/2.3767191)")),
    (AMBER, dict(exclude_insname="AMBER(1.6619521/2.3767191)")),
    (MERGED, dict(arrname="CHARA")),
    (MERGED, dict(exclude_arrname=["CHARA", "NPOI"])),
    (MERGED, dict(target="bet ari", insname="MIRCX")),
    (PIONIER, dict(mjd=(56011.1, 56011.25))),
    (PIONIER, dict(exclude_mjd=(56011.1, None))),
    (AMBER, dict(wavelength=(2.0e-6, 2.3e-6))),
    (AMBER, dict(exclude_wavelength=(None, 2.0e-6))),
    (PIONIER, dict(baseline=(40.0, 80.0))),
    (PIONIER, dict(exclude_baseline=(None, 60.0))),
    (V2, dict(baseline=(100.0, None))),
    (MIDI, dict(drop_flagged=True)),
    (MIDI, dict(only_flagged=True)),
    (AMBER, dict(target="ss-lep", wavelength=(1.9e-6, 2.2e-6), baseline=(30.0, None),
                 exclude_mjd=(54931.0, None))),
]


@pytest.fixture(scope="module")
def merged(tmp_path_factory):
    """AMBER's and MIRC-X's files as one, written to a file astropy reads."""
    path = tmp_path_factory.mktemp("points") / "merged.fits"
    oiexchange.merge([_read(str(CORPUS / AMBER)),
                      _read(str(CORPUS / "MIRCX_L2.2023Oct14_bet_Ari_AVG10m.fits"))],
                     keys={"ORIGIN": "tests", "OBSERVER": "tests", "INSMODE": "tests"}).write(
        str(path))
    return path


def _path(name, merged):
    return str(merged) if name == MERGED else str(CORPUS / name)


def _id(case):
    path, given = case
    return "%s-%s" % (path.split("_")[0], "-".join(sorted(given)))


@pytest.mark.parametrize("case", CRITERIA, ids=[_id(c) for c in CRITERIA])
def test_each_criterion_keeps_what_the_reference_keeps(case, merged):
    name, given = case
    path = _path(name, merged)
    f = _read(path)
    every = f.points()
    table = f.points(**given)
    want, units = points_reference.points(path, _reference_criteria(given))
    # Each case keeps some points and drops others.
    assert 0 < len(table) < len(every)
    assert differences(table, want, points_reference.DERIVED) == []


KEYS = ("hdu_number", "row_number", "channel_number")


@pytest.mark.parametrize("case", [c for c in CRITERIA if "flagged" not in "".join(c[1])],
                         ids=[_id(c) for c in CRITERIA if "flagged" not in "".join(c[1])])
def test_the_criteria_keep_the_points_filter_keeps(case, merged):
    """But for the flags, which select points here and rows there, the
    points a criterion keeps are those of the file File.filter makes with
    it (where HDUs, rows and channels are numbered anew)."""
    name, given = case
    f = _read(_path(name, merged))
    table = f.points(**given)
    filtered = f.filter(**given).points()
    for column in table:
        if column in KEYS:
            continue
        a, b = table[column], filtered[column]
        assert a.shape == b.shape, column
        if a.dtype.kind == "f":
            assert np.array_equal(a, b, equal_nan=True), column
        else:
            assert np.array_equal(a, b), column


def test_criteria_that_keep_nothing_raise_value_error():
    f = _read(str(CORPUS / AMBER))
    with pytest.raises(ValueError, match="keep none of its points"):
        f.points(target="nobody")
    with pytest.raises(ValueError):
        f.points(mjd=(2.0, 1.0))
    with pytest.raises(ValueError):
        f.points(target="ss-lep", exclude_target="ss-lep")
    with pytest.raises(TypeError):
        f.points(mjd=3.0)


def test_the_table_is_a_mapping_of_read_only_arrays_that_outlive_it():
    f = _read(str(CORPUS / AMBER))
    table = f.points(wavelength=(2.0e-6, None))
    assert list(table)[:4] == ["hdu_number", "kind", "row_number", "channel_number"]
    assert len(table.keys()) == 38 and len(table) == len(table["mjd"])
    assert table.units["spatial_frequency"] == "rad^-1" and table.units["mjd"] == "d"
    assert table.vis2data is table["vis2data"]
    assert table["kind"].dtype.kind == "U" and set(table["kind"]) == {"OI_VIS", "OI_VIS2",
                                                                       "OI_T3"}
    with pytest.raises(KeyError):
        table["VIS2DATA"]
    freq = table["spatial_frequency"]
    with pytest.raises(ValueError):
        freq[0] = 1.0
    del table, f
    assert np.all(freq[np.isfinite(freq)] > 0)
    assert "Points of" in repr(_read(str(CORPUS / AMBER)).points())


def test_to_pandas_gives_the_same_columns_with_units():
    import pandas
    f = _read(str(CORPUS / PIONIER))
    table = f.points()
    df = table.to_pandas()
    assert isinstance(df, pandas.DataFrame)
    assert list(df.columns) == list(table.keys()) and len(df) == len(table)
    assert df.attrs["units"] == dict(table.units)
    assert list(df["stations"].astype(str)) == list(table["stations"])
    assert np.array_equal(df["vis2data"].to_numpy(), table["vis2data"], equal_nan=True)
    assert df.groupby("kind", observed=True).size().to_dict() == {
        k: int(np.sum(table["kind"] == k)) for k in set(table["kind"])}
    g = f.granules().to_pandas()
    assert len(g) == 18 and g["nb_vis2"].sum() == sum(len(t.vis2data) for t in f.vis2)


def test_notes_come_as_warnings_and_stay_with_the_table():
    path = str(CORPUS / "GRAVI.2016-06-23T03:10:17.458_singlesciviscalibrated.fits")
    f = _read(path)
    with pytest.warns(oiexchange.Warning, match="BASELINE_ZERO: HDU 10 \\(OI_VIS\\)"):
        table = f.points()
    zero = [n for n in table.notes if n.id == "BASELINE_ZERO"]
    assert [n.hdu for n in zero] == [10, 11, 12]
    flat = (table["baseline"] == 0) & (table["kind"] != "OI_FLUX")
    assert flat.any()
    assert np.all(np.isnan(table["position_angle"][flat]))
    assert np.all(table["spatial_frequency"][flat] == 0)


def test_docs_define_every_column_with_its_unit():
    """docs/points.md has a row for each column of both tables, with the
    unit the library states (the file's TUNIT where it says so)."""
    import re
    from conftest import SOURCE
    text = (SOURCE / "docs" / "points.md").read_text()
    documented = {m.group(1): m.group(2).strip()
                  for m in re.finditer(r"^\| `(\w+)` \| \w+ \|([^|]*)\|", text, re.M)}
    f = _read(str(CORPUS / PIONIER))
    for table in (f.points(), f.granules()):
        for name, unit in table.units.items():
            assert name in documented, name
            assert documented[name] in (unit, "the column's TUNIT"), name
