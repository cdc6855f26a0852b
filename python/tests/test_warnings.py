"""The library's warnings, notes and error reports reach Python as
warnings and exceptions, never as bytes on file descriptors 1 or 2; a file
read warns once, of the rules its notes break, by a class per severity.

Each case runs in a fresh interpreter whose standard output and standard
error are captured whole, so that text written to the descriptors by the
library (below Python's sys.stdout) would be seen."""
import collections
import json
import os
import subprocess
import sys
import warnings

import pytest

import oiexchange
from conftest import CORPUS, corpus_files

SCRIPT = r"""
import json, os, sys, warnings
import oiexchange

fixtures, out = sys.argv[1], sys.argv[2]
caught = []
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    f = oiexchange.read(os.path.join(fixtures, "o2_tol_revn1.fits"))
    oiexchange.read(os.path.join(fixtures, "o2_full.fits")).check()
    oiexchange.read(os.path.join(fixtures, "ds_missing_refs.fits")).check()
    oiexchange.read(os.path.join(fixtures, "ds_missing_refs.fits")).validate()
    failures = 0
    for bad in (lambda: oiexchange.read(os.path.join(fixtures, "missing.fits")),
                lambda: oiexchange.read_bytes(b"no FITS here" * 300),
                lambda: f.vis2[0].header.set("NAXIS1", 3),
                lambda: f.validate(ignore="NO_SUCH_RULE")):
        try:
            bad()
        except (oiexchange.Error, ValueError):
            failures += 1
with open(out, "w") as o:
    json.dump({"failures": failures, "notes": len(f.notes),
               "warnings": [[w.category.__module__, w.category.__name__,
                             str(w.message), w.filename] for w in caught]}, o)
"""


def run(tmp_path, fixtures):
    out = tmp_path / "caught.json"
    script = tmp_path / "script.py"
    script.write_text(SCRIPT)
    done = subprocess.run([sys.executable, str(script), str(fixtures), str(out)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ))
    return done, out


def test_warnings_are_caught_and_nothing_reaches_the_descriptors(tmp_path, fixtures):
    done, out = run(tmp_path, fixtures)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout == b""
    assert done.stderr == b""
    caught = json.loads(out.read_text())
    assert caught["failures"] == 4
    warnings = caught["warnings"]
    assert warnings, "no warning was caught"
    for module, name, message, filename in warnings:
        assert module == "oiexchange"
        assert name in ("OIWarning", "StandardWarning", "NotOIFITSWarning", "NotFITSWarning")
        # Attributed to the caller's line, not to the package.
        assert filename.endswith("script.py")
    messages = [w[2] for w in warnings]
    # The reader's notes: one warning for the file, counting them.
    tolerated = [m for m in messages if "o2_tol_revn1.fits: " in m]
    assert tolerated == [m for m in tolerated if "%d OIFITS2_REVN1" % caught["notes"] in m]
    assert len(tolerated) == 1 and caught["notes"] > 1
    # The revision-1 view of the two data tables naming a missing
    # OI_ARRAY, made by the check and again by the validator.
    assert sum(m.endswith("ds_missing_refs.fits: Missing OI_ARRAY with ARRNAME=X")
               for m in messages) == 4


def test_a_warning_filter_can_make_them_errors(fixtures):
    with warnings.catch_warnings():
        warnings.simplefilter("error", oiexchange.OIWarning)
        with pytest.raises(oiexchange.NotOIFITSWarning, match="OIFITS2_REVN1"):
            oiexchange.read(fixtures / "o2_tol_revn1.fits")
        warnings.simplefilter("ignore", oiexchange.OIWarning)
        assert oiexchange.read(fixtures / "o2_tol_revn1.fits").notes


# What reading each corpus file warns of: the class of the one warning
# (by the worst severity) and the rule ids it sums up with their counts,
# or None where every note is only a note (STRING_NARROW), or none.
GRAVITY_2016 = "GRAVI.2016-06-23T03:10:17.458_singlesciviscalibrated.fits"
CORPUS_WARNINGS = {
    "2004-FKV1137.fits": None,
    "2012-03-24_ALL_oiDataCalib.fits": None,
    "AMBER_070409.fits": None,
    GRAVITY_2016: (oiexchange.NotOIFITSWarning, {
        "OIFITS2_REVN1": 10, "REVN_MISSING": 2, "FLUX_COLUMN_NAME": 2,
        "DATE_OBS_TIME": 8, "FLUX_TIME_COLUMN": 2}),
    "GRAVI.2020-01-27_HD58647.fits": (oiexchange.StandardWarning, {
        "DATE_OBS_TIME": 4, "FLUX_TIME_COLUMN": 1}),
    "MATISSE_2018-09-25T091604_V892Tau_IR-LM_LOW_cal.fits": (oiexchange.StandardWarning, {
        "DATE_OBS_TIME": 4, "FLUX_TIME_COLUMN": 1}),
    "MIRCX_L2.2023Oct14_bet_Ari_AVG10m.fits": None,
    "NGC5128_2005.oifits": None,
    "TEST_CreateOIFileV2.fits": None,
}


@pytest.mark.parametrize("path", corpus_files())
def test_reading_a_corpus_file_warns_once_with_the_rules_it_breaks(path):
    name = os.path.basename(path)
    assert name in CORPUS_WARNINGS, "a corpus file this test does not know: %s" % name
    expected = CORPUS_WARNINGS[name]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        f = oiexchange.read(path)
    if expected is None:
        assert caught == []
        return
    cls, rules = expected
    assert len(caught) == 1
    w = caught[0].message
    assert type(w) is cls and caught[0].category is cls
    assert w.rules == rules and w.filename == path
    assert w.severity == {oiexchange.StandardWarning: oiexchange.Severity.WARNING,
                          oiexchange.NotOIFITSWarning: oiexchange.Severity.NOT_OIFITS}[cls]
    assert str(w).startswith(path + ": ")
    for rule, count in rules.items():
        assert "%d %s" % (count, rule) in str(w)
    # Every note stays with the file, the notes of no warning's rule too.
    assert collections.Counter(n.id for n in f.notes if n.id in rules) == rules
    assert caught[0].filename == __file__


def test_a_category_silences_what_it_names_only(fixtures):
    gravity = CORPUS / GRAVITY_2016
    if not gravity.exists():
        pytest.skip("no corpus") if not os.environ.get("CI") else pytest.fail("no corpus")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.filterwarnings("ignore", category=oiexchange.StandardWarning)
        oiexchange.read(gravity)                       # not_oifits: still warns
        oiexchange.read(fixtures / "o2_tol_dateobs_time.fits")   # a warning only
        warnings.filterwarnings("ignore", category=oiexchange.NotOIFITSWarning)
        oiexchange.read(gravity)
    assert [w.category for w in caught] == [oiexchange.NotOIFITSWarning]
    # The name it had first still names the base class.
    assert oiexchange.Warning is oiexchange.OIWarning
    assert "Warning" not in oiexchange.__all__


def test_bytes_of_the_file_quoted_in_a_warning_show_as_escapes(fixtures):
    # A data table naming an OI_ARRAY by a byte outside ASCII (0xE9): the
    # library's warning quotes the name, and that byte reached Python as
    # undecodable UTF-8 before.
    data = (fixtures / "ds_missing_refs.fits").read_bytes()
    assert data.count(b"ARRNAME = 'X       '") == 2
    data = data.replace(b"ARRNAME = 'X       '", b"ARRNAME = '\xe9       '")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        oiexchange.read_bytes(data).check()
    quoted = [str(w.message) for w in caught if "\\xe9" in str(w.message)]
    assert quoted and all(m.startswith("<bytes>: Missing OI_ARRAY") for m in quoted)
