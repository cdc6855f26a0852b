"""One numbering in every output: the HDU, card, row and channel of a
breach are the same numbers in the text report, the JSON report, the
Python Breach, `oix check` in text and JSON, and the HDU list of `oix
info`, and a note's HDU is the same in Python and in `oix info` (HDUs
counted from 1 with the primary HDU as HDU 1, cards, rows and channels
from 1)."""
import collections
import json
import os
import re
import subprocess

import pytest

from conftest import corpus_files, read

import oiexchange

pytestmark = pytest.mark.usefixtures("quiet")

# The six checks report in their own texts, not one line a breach.
SIX = {"TARGET_NAME_UNIQUE", "TARGET_PRESENT", "STATION_PRESENT", "ERROR_NEGATIVE",
       "T3AMP_NORMALISED", "WAVELENGTH_ORDER"}
# Breaches in tables of an EXTVER, in the primary header, in rows and
# channels, in images and tables of no standard, of the file as a whole;
# notes of the reader; header cards.
FIXTURES = ["tools_breaking.fits", "vd_r2_no_content.fits", "vd_r2_inspol_channels.fits",
            "vd_mjd_zero.fits", "vd_other_hdus.fits", "vd_trailing_bytes.fits",
            "vd_r2_fluxerr_negative.fits", "o2_tol_spectrum.fits", "o2_tol_narrow.fits",
            "vd_fits_lower_case.fits", "vd_fits_table_order.fits"]
TEXT_LIMIT = 20   # breaches of a rule the text lists


def oix(*args):
    path = os.environ.get("OIX")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("OIX (%r) names no oix to run: run the tests through ctest" % path)
    proc = subprocess.run([path] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    assert proc.returncode in (0, 1), proc.stderr
    return proc.stdout.decode("utf-8", "surrogateescape")


LINE = re.compile(r"(?:note|warning|not OIFITS|not FITS) (\w+): (.*?): ")


def text_places(text, name):
    """(rule, hdu, card, row, channel) of each breach line of a text
    report, in order; None where the line names none."""
    out = []
    for line in text.splitlines():
        if not line.startswith(name + ": ") or line.endswith(" more like these"):
            continue
        m = LINE.match(line[len(name) + 2:])
        if not m:
            continue
        where = m.group(2)
        number = lambda what: (lambda n: int(n.group(1)) if n else None)(
            re.search(r"(?:^| )%s (\d+)" % what, where))
        out.append((m.group(1), number("HDU"), number("card"), number("row"),
                    number("channel")))
    return out


def json_places(doc):
    return [(b["rule"], b["hdu_number"], b["card_number"], b["row_number"],
             b["channel_number"]) for b in doc["breaches"]]


def compare(path):
    name = str(path)
    f = oiexchange.read(path)
    report = f.validate()
    breaches = [(b.rule, b.hdu_number, b.card_number, b.row_number, b.channel_number)
                for b in report]
    # The text lists the first breaches of each rule but the six checks'.
    listed, shown = [], collections.Counter()
    for b in breaches:
        if b[0] not in SIX and shown[b[0]] < TEXT_LIMIT:
            shown[b[0]] += 1
            listed.append(b)
    assert text_places(report.to_text(name), name) == listed
    assert text_places(oix("check", name), name) == listed
    assert json_places(json.loads(report.to_json())) == breaches
    # oix lists JSON breaches in the order found, not the report's.
    assert sorted(json_places(json.loads(oix("check", "--format", "json", name))),
                  key=repr) == sorted(breaches, key=repr)

    # Each number is the HDU that oix info lists under it, the one File.hdus
    # holds at hdu_index.
    info = oix("info", name)
    hdus = dict((int(m.group(1)), m.group(2))
                for m in re.finditer(r"^HDU (\d+): (.*)$", info, re.M))
    assert sorted(hdus) == list(range(1, len(f.hdus) + 1))
    for b in report:
        if b.hdu_number is None:
            continue
        assert f.hdus[b.hdu_index].name == (b.extname or "")
        if b.extname:
            assert b.extname in hdus[b.hdu_number], (b, hdus[b.hdu_number])
        elif b.hdu_number == 1:
            assert hdus[1].startswith("primary")
    notes = [(m.group(1), m.group(3)) for m in re.finditer(
        r"^  HDU (\d+) \(([^)]*)\): (\w+): ", info, re.M)]
    assert notes == [(str(n.hdu_number), n.id) for n in f.notes if n.hdu_number is not None]
    for n in f.notes:
        if n.hdu_number is not None:
            assert n.hdu_index == n.hdu_number - 1 and f.hdus[n.hdu_index] is not None
    return report


@pytest.mark.parametrize("name", FIXTURES)
def test_a_fixture_numbers_alike_everywhere(fixtures, name):
    report = compare(fixtures / name)
    assert len(report) > 0


def test_the_fixtures_cover_each_kind_of_place(fixtures):
    places = [b for name in FIXTURES for b in read(fixtures, name).validate()]
    assert any(b.hdu_number == 1 for b in places)               # the primary header
    assert any(b.hdu_number is None for b in places)            # the file
    assert any(b.extver for b in places)
    assert any(b.row_number and b.channel_number for b in places)
    assert any(b.row_number and not b.channel_number for b in places)
    assert any(b.card_number for b in places)


@pytest.mark.parametrize("path", corpus_files())
def test_a_corpus_file_numbers_alike_everywhere(path):
    compare(path)
