"""The validator on a file: breaches as values that lead back to the
arrays, the JSON report saying the same, and profiles and overrides that
change what is reported."""
import gc
import json

import numpy as np
import pytest

import oiexchange
from conftest import corpus_files, read
from oiexchange import Breach, Level, Severity


# The reader's notes on the fixtures are not what is tested here.
pytestmark = pytest.mark.usefixtures("quiet")


# A fixture that breaks one rule, and the breach it gives: fields of every
# kind (a located cell of an EXTVER'd table, a whole-row column, a header,
# a card), numbered from 1 as FITS numbers HDUs (1: the primary HDU).
BREACHES = [
    ("tools_breaking.fits",
     Breach("ERROR_NEGATIVE", Severity.NOT_OIFITS, 6, "OI_VIS2", 1, None, "VIS2ERR", 2, 2,
            "-0.05", ">= 0", "VIS2ERR -0.05 is negative and not flagged")),
    ("vd_waves_descending.fits",
     Breach("WAVELENGTH_ORDER", Severity.WARNING, 4, "OI_WAVELENGTH", None, None,
            "EFF_WAVE", 2, 2, "1.99999999e-06", None,
            "EFF_WAVE 1.99999999e-06 m is out of ascending order (next to 2.19999993e-06 m)")),
    ("vd_r2_no_content.fits",
     Breach("PRIMARY_CONTENT", Severity.NOT_OIFITS, 1, None, None, None, None, None, None,
            None, "'OIFITS2'", "the primary header has no CONTENT")),
    ("vd_r2_content_other.fits",
     Breach("PRIMARY_CONTENT", Severity.NOT_OIFITS, 1, None, None, 8, None, None, None,
            "'OIFITS'", "'OIFITS2'", "CONTENT = 'OIFITS'")),
]


@pytest.mark.parametrize("name,expected", BREACHES, ids=[b[0] for b in BREACHES])
def test_a_breach_is_located_in_the_file(fixtures, name, expected):
    f = read(fixtures, name)
    report = f.validate()
    assert report.breaches == [expected]
    b = report.breaches[0]
    assert isinstance(b.severity, Severity)
    assert report.worst == b.severity and report.passed == (b.severity < Severity.NOT_OIFITS)
    assert report.counts == dict((s, int(s == b.severity)) for s in
                                 (Severity.NOTE, Severity.WARNING, Severity.NOT_OIFITS,
                                  Severity.NOT_FITS))
    assert list(report) == report.breaches and len(report) == 1
    # The breach leads back to the value it found.
    assert b.hdu_index == b.hdu_number - 1
    if b.row_number is None:
        assert b.value(f) is None
    else:
        assert f.hdus[b.hdu_index].name == b.extname
        assert float(b.value(f)) == pytest.approx(float(b.found), rel=1e-6)


def test_the_six_checks_among_the_rules_find_what_check_finds(fixtures):
    f = read(fixtures, "tools_breaking.fits", mode="r+")
    f.vis2[0].vis2err[:2, 0] = -1.0         # two more unflagged negatives
    f.vis2[0].flag[:] = False
    report = f.validate()
    found = [b for b in report if b.rule == "ERROR_NEGATIVE"]
    assert len(found) == f.check()["flagging"].count == 3
    for b in found:
        assert b.value(f) < 0 and f[b.hdu_index] == f.vis2[0]
    # The same places as the check's locations, numbered alike.
    assert sorted((b.hdu_number, b.row_number, b.channel_number) for b in found) == sorted(
        (loc.hdu_number, loc.row_number, loc.channel_number)
        for loc in f.check()["flagging"].locations)


def json_of(report):
    """The report's values as the JSON report writes them."""
    labels = lambda s: None if s is None else s.label
    return {"revision": report.revision,
            "counts": dict((s.label, n) for s, n in report.counts.items()),
            "worst": labels(report.worst),
            "breaches": [dict(b._asdict(), severity=b.severity.label) for b in report]}


def test_the_json_report_parses_and_says_what_the_breaches_say(fixtures):
    # Every fixture of the validator and of revision 2, among them headers
    # with bytes outside ASCII and with control characters.
    names = sorted(p.name for p in fixtures.glob("*.fits")
                   if p.name.startswith(("vd_", "o2_", "tools_")) and p.name != "tools_notfits.fits"
                   and p.name != "tools_no_target.fits")
    assert len(names) > 100
    differ = []
    for name in names:
        report = read(fixtures, name).validate()
        doc = json.loads(report.to_json())
        if doc.pop("file") != str(fixtures / name) or doc != json_of(report):
            differ.append(name)
    assert differ == []


def test_the_json_report_names_the_file_given(fixtures):
    f = read(fixtures, "tools_breaking.fits")
    assert json.loads(f.validate().to_json("other.fits"))["file"] == "other.fits"
    bare = oiexchange.read_bytes(f.to_bytes()).validate()
    assert json.loads(bare.to_json())["file"] is None
    assert bare.to_text().startswith("6 checks: ")
    with pytest.raises(ValueError):
        bare.to_json("a\0b.fits")


@pytest.mark.parametrize("path", corpus_files())
def test_the_json_report_of_a_corpus_file_says_what_the_breaches_say(path):
    report = oiexchange.read(path).validate()
    doc = json.loads(report.to_json())
    assert doc.pop("file") == path and doc == json_of(report)
    # The text report names the file and counts as the report does.
    text = report.to_text()
    assert text.startswith(path + ": 6 checks: ")


def test_profiles_and_overrides_change_what_is_reported(fixtures):
    f = read(fixtures, "vd_waves_descending.fits")   # one warning
    rule = "WAVELENGTH_ORDER"
    cases = [
        # arguments, the severity the breach gets (None: not run)
        ({}, Severity.WARNING),
        ({"profile": "strict"}, Severity.NOT_OIFITS),
        ({"profile": "strict", "warn": rule}, Severity.WARNING),
        ({"error": [rule]}, Severity.NOT_OIFITS),
        ({"ignore": (rule,)}, None),
        ({"profile": "lenient", "ignore": rule}, None),
    ]
    for kwargs, severity in cases:
        report = f.validate(**kwargs)
        got = [b.severity for b in report if b.rule == rule]
        assert got == ([] if severity is None else [severity]), kwargs
        assert report.passed == (severity is None or severity <= Severity.WARNING), kwargs
        assert report.worst == severity, kwargs


def test_a_limit_keeps_the_first_breaches_and_counts_all(fixtures):
    f = read(fixtures, "o2_tol_revn1.fits")
    every = f.validate()
    assert len(every) > 2 and not every.truncated
    kept = f.validate(limit=2)
    assert kept.breaches == every.breaches[:2] and kept.counts == every.counts
    assert kept.truncated


def test_max_per_rule_keeps_the_first_of_each_rule_and_counts_all(fixtures):
    f = read(fixtures, "o2_no_target.fits")     # three breaches of several rules
    every = f.validate()
    kept = f.validate(max_per_rule=2)
    first = {}
    for b in every:
        first.setdefault(b.rule, []).append(b)
    assert kept.breaches == [b for bs in first.values() for b in bs[:2]]
    assert kept.counts == every.counts and kept.truncated
    assert kept.rule_counts == dict((r, len(bs)) for r, bs in first.items())
    assert ": not OIFITS INSNAME_REFERENCE: 1 more like these\n" in kept.to_text("x")
    assert "more like these" not in every.to_text("x")


def many_breaches(rows):
    """A valid revision-2 file but for its OI_VIS2: rows of four channels,
    each visibility far above 1, a breach of VISIBILITY_NORMALISED each."""
    f = oiexchange.new()
    f.header["CONTENT"] = "OIFITS2"
    f.add_table("OI_TARGET", {"TARGET_ID": [1], "TARGET": ["STAR"], "RAEP0": [1.0],
                              "DECEP0": [2.0]})
    f.add_table("OI_ARRAY", {"TEL_NAME": ["T1", "T2"], "STA_NAME": ["S1", "S2"],
                             "STA_INDEX": [1, 2], "STAXYZ": np.zeros((2, 3))},
                header={"ARRNAME": "A", "FRAME": "GEOCENTRIC", "ARRAYX": 1.0,
                        "ARRAYY": 2.0, "ARRAYZ": 3.0})
    f.add_table("OI_WAVELENGTH", {"EFF_WAVE": np.linspace(2.0e-6, 2.3e-6, 4),
                                  "EFF_BAND": np.full(4, 1e-7)}, header={"INSNAME": "I"})
    f.add_table("OI_VIS2", {
        "TARGET_ID": np.ones(rows, int), "MJD": np.full(rows, 60000.5),
        "TIME": np.zeros(rows), "INT_TIME": np.ones(rows),
        "VIS2DATA": np.full((rows, 4), 5.0), "VIS2ERR": np.full((rows, 4), 0.01),
        "UCOORD": np.ones(rows), "VCOORD": np.ones(rows),
        "STA_INDEX": np.tile([1, 2], (rows, 1)), "FLAG": np.zeros((rows, 4), bool)},
        header={"INSNAME": "I", "ARRNAME": "A", "DATE-OBS": "2023-03-05"})
    return f


def test_max_per_rule_bounds_a_report_of_many_breaches():
    rows = 50000
    f = many_breaches(rows)
    report = f.validate(max_per_rule=3)
    normalised = [b for b in report if b.rule == "VISIBILITY_NORMALISED"]
    assert [(b.row_number, b.channel_number) for b in normalised] == [(1, 1), (1, 2), (1, 3)]
    assert report.rule_counts["VISIBILITY_NORMALISED"] == 4 * rows
    assert len(report) <= 3 * len(report.rule_counts)
    text = report.to_text("many.fits")
    assert "VISIBILITY_NORMALISED: %d more like these\n" % (4 * rows - 3) in text
    assert json.loads(report.to_json())["counts"]["warning"] >= 4 * rows


@pytest.mark.parametrize("kwargs", [
    {"ignore": "NO_SUCH_RULE"},
    {"error": ["TARGET_PRESENT", "target_present"]},   # ids are exact
    {"profile": "pedantic"},
    {"ignore": "COLUMN_UNIT", "warn": ["COLUMN_UNIT"]},
    {"limit": -1},
    {"max_per_rule": -1},
], ids=["rule", "case", "profile", "twice", "limit", "max_per_rule"])
def test_unknown_names_and_contradictions_are_value_errors(fixtures, kwargs):
    f = read(fixtures, "vd_r1_valid.fits")
    with pytest.raises(ValueError):
        f.validate(**kwargs)


def test_the_validator_sees_writes_through_arrays(fixtures):
    # One rule run on the revision-1 view of the file, one on the model;
    # the arrays are taken before a first validation, written after it.
    f = read(fixtures, "o2_full.fits", mode="r+")
    t3, flux = f.t3[0], f.flux[0]
    arrays = [(t3.flag, t3.t3phierr), (flux.flag, flux.fluxerr)]
    assert f.validate().worst is None
    for flag, error in arrays:
        flag[:] = False
        error[0, 1] = -0.5
    found = [(b.rule, b.hdu_index, b.column, b.row_number, b.channel_number)
             for b in f.validate()]
    assert found == [("ERROR_NEGATIVE", t3.index, "T3PHIERR", 1, 2),
                     ("REV2_ERROR_NEGATIVE", flux.index, "FLUXERR", 1, 2)]
    assert [b.value(f) for b in f.validate()] == [-0.5, -0.5]


def test_the_rule_table(fixtures):
    rules = oiexchange.rules()
    ids = [r.id for r in rules]
    assert len(set(ids)) == len(ids) > 6
    assert ids[:6] == ["TARGET_NAME_UNIQUE", "TARGET_PRESENT", "STATION_PRESENT",
                       "ERROR_NEGATIVE", "T3AMP_NORMALISED", "WAVELENGTH_ORDER"]
    for r in rules:
        assert isinstance(r.severity, Severity) and r.severity != Severity.OFF
        assert r.revisions in ((1,), (2,), (1, 2)) and r.text and r.why and r.basis
    # Every rule a report names is one of the table's, at its severity.
    default = dict((r.id, r.severity) for r in rules)
    for name in ("tools_control.fits", "o2_tol_revn1.fits", "vd_r2_no_content.fits"):
        for b in read(fixtures, name).validate():
            assert default[b.rule] == b.severity
    # The three severities above NOTE are the check levels.
    for name in ("WARNING", "NOT_OIFITS", "NOT_FITS"):
        assert Severity[name] == Level[name]
    assert [s.label for s in Severity] == ["off", "note", "warning", "not_oifits",
                                           "not_fits"]


def test_a_report_outlives_its_file(fixtures):
    report = read(fixtures, "tools_breaking.fits").validate()
    gc.collect()
    assert json.loads(report.to_json())["breaches"][0]["rule"] == "ERROR_NEGATIVE"
    assert "check_flagging: failed (level 2)" in report.to_text()
