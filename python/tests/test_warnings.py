"""The library's warnings, notes and error reports reach Python as
warnings and exceptions, never as bytes on file descriptors 1 or 2.

Each case runs in a fresh interpreter whose standard output and standard
error are captured whole, so that text written to the descriptors by the
library (below Python's sys.stdout) would be seen."""
import json
import os
import subprocess
import sys
import warnings

import pytest

import oiexchange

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
        assert (module, name) == ("oiexchange._errors", "Warning")
        # Attributed to the caller's line, not to the package.
        assert filename.endswith("script.py")
    messages = [w[2] for w in warnings]
    tolerated = [m for m in messages if "o2_tol_revn1.fits: OIFITS2_REVN1:" in m]
    assert len(tolerated) == caught["notes"] > 0
    # The revision-1 view of the two data tables naming a missing
    # OI_ARRAY, made by the check and again by the validator.
    assert sum(m.endswith("ds_missing_refs.fits: Missing OI_ARRAY with ARRNAME=X")
               for m in messages) == 4


def test_a_warning_filter_can_make_them_errors(fixtures):
    with warnings.catch_warnings():
        warnings.simplefilter("error", oiexchange.Warning)
        with pytest.raises(oiexchange.Warning, match="OIFITS2_REVN1"):
            oiexchange.read(fixtures / "o2_tol_revn1.fits")
        warnings.simplefilter("ignore", oiexchange.Warning)
        assert oiexchange.read(fixtures / "o2_tol_revn1.fits").notes


def test_bytes_of_the_file_quoted_in_a_warning_show_as_escapes(fixtures):
    # A revision number led by a byte outside ASCII (0xA0): the note quotes
    # the card, and that byte reached Python as undecodable UTF-8 before.
    data = (fixtures / "o2_bare.fits").read_bytes()
    card = data.index(b"OI_REVN =")
    value = data.index(b"2", card + 9)
    data = data[:value - 1] + b"\xa0" + data[value:]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        f = oiexchange.read_bytes(data)
    assert f.notes
    quoted = [str(w.message) for w in caught if "\\xa0" in str(w.message)]
    assert quoted and all(m.startswith("<bytes>: ") for m in quoted)
