"""Checks that the revision-2 fixtures are what fx_oifits2 says they are:
the tests of the model, the validator and the tools take a file named
valid for a valid file and a tolerance case for exactly that departure,
so a fixture that drifts would make them pass or fail for the wrong
reason.
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fits_equal  # noqa: E402
import fx_oifits2  # noqa: E402
from oifits2_tables import CORRINDX  # noqa: E402

DATA = ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX", "OI_INSPOL")
# Per-channel columns: their repeat is NWAVE (VISREFMAP: NWAVE squared).
PER_CHANNEL = {"VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR", "RVIS",
               "RVISERR", "IVIS", "IVISERR", "VIS2DATA", "VIS2ERR", "T3AMP",
               "T3AMPERR", "T3PHI", "T3PHIERR", "FLUXDATA", "FLUXERR",
               "FLAG", "JXX", "JYY", "JXY", "JYX"}


def consistency(path):
    """What makes a file of VALID invalid, as lines of text."""
    out = []
    with fits.open(path) as hdul:
        tables = [h for h in hdul[1:] if isinstance(h, fits.BinTableHDU)]
        named = {}
        for h in tables:
            named.setdefault(h.name, []).append(h)
        if hdul[0].header.get("CONTENT") != "OIFITS2":
            out.append("CONTENT is not OIFITS2")
        nwave = dict((h.header["INSNAME"], len(h.data))
                     for h in named.get("OI_WAVELENGTH", []))
        arrays = dict((h.header["ARRNAME"], set(h.data["STA_INDEX"]))
                      for h in named.get("OI_ARRAY", []))
        ndata = dict((h.header["CORRNAME"], h.header["NDATA"])
                     for h in named.get("OI_CORR", []))
        targets = set(named["OI_TARGET"][0].data["TARGET_ID"])
        used = dict((name, np.zeros(n + 1, int)) for name, n in ndata.items())
        for h in tables:
            if not h.name.startswith("OI_"):
                continue
            revn = 1 if h.name in ("OI_FLUX", "OI_CORR", "OI_INSPOL") else 2
            if h.header.get("OI_REVN") != revn:
                out.append("%s: OI_REVN is not %d" % (h.name, revn))
            if h.name not in DATA:
                continue
            where = "%s %s" % (h.name, h.header.get("INSNAME"))
            insnames = ([h.header["INSNAME"]] if "INSNAME" in h.header
                        else set(h.data["INSNAME"]))
            for ins in insnames:
                if ins not in nwave:
                    out.append("%s: INSNAME %s unknown" % (where, ins))
                    continue
                for c in h.columns:
                    want = nwave[ins] ** 2 if c.name == "VISREFMAP" else \
                        nwave[ins] if c.name in PER_CHANNEL else None
                    if want is not None and c.format.repeat != want:
                        out.append("%s: %s repeat %d" % (where, c.name,
                                                          c.format.repeat))
            if "ARRNAME" in h.header:
                stations = arrays.get(h.header["ARRNAME"])
                if stations is None:
                    out.append("%s: ARRNAME unknown" % where)
                elif "STA_INDEX" in h.columns.names and not set(
                        np.ravel(h.data["STA_INDEX"])) <= stations:
                    out.append("%s: STA_INDEX not in the array" % where)
            if not set(h.data["TARGET_ID"]) <= targets:
                out.append("%s: TARGET_ID unknown" % where)
            for name in CORRINDX.get(h.name, []):
                if "CORRINDX_" + name not in h.columns.names:
                    continue
                corrname = h.header.get("CORRNAME")
                if corrname not in used:
                    out.append("%s: CORRNAME %s unknown" % (where, corrname))
                    continue
                for start in h.data["CORRINDX_" + name]:
                    cells = slice(start, start + nwave[h.header["INSNAME"]])
                    if start < 1 or cells.stop - 1 >= len(used[corrname]):
                        out.append("%s: CORRINDX_%s beyond NDATA" % (where,
                                                                    name))
                    else:
                        used[corrname][cells] += 1
        for name, counts in used.items():
            if counts.max(initial=0) > 1:
                out.append("OI_CORR %s: CORRINDX ranges overlap" % name)
        for h in named.get("OI_CORR", []):
            i, j = h.data["IINDX"], h.data["JINDX"]
            if not np.all((1 <= i) & (i < j) & (j <= h.header["NDATA"])):
                out.append("OI_CORR: IINDX, JINDX out of order or range")
    return out


def parts(header):
    """The keywords and column names of a table header."""
    column = re.compile(r"T(TYPE|FORM|UNIT|DIM)[0-9]+$")
    return (set(k for k in header if not column.match(k)) |
            set(header[k] for k in header if k.startswith("TTYPE")))


def hdu_names(path):
    with fits.open(path) as hdul:
        return [h.name for h in hdul]


def header_of(path, extname):
    return fits.getheader(path, extname)


# (file, what the file is there to show, as a test of its contents)
CLAIMS = [
    ("o2_tol_revn1.fits", lambda p: all(
        fits.getheader(p, e)["OI_REVN"] == 1
        for e in ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS",
                  "OI_VIS2", "OI_T3")) and
        fits.getheader(p)["CONTENT"] == "OIFITS2"),
    ("o2_tol_flux_no_revn.fits",
     lambda p: "OI_REVN" not in header_of(p, "OI_FLUX")),
    ("o2_tol_flux_column.fits", lambda p: fits.getdata(
        p, "OI_FLUX").columns.names.count("FLUX") == 1 and
        "FLUXDATA" not in fits.getdata(p, "OI_FLUX").columns.names),
    ("o2_tol_flux_time.fits",
     lambda p: "TIME" in fits.getdata(p, "OI_FLUX").columns.names),
    ("o2_tol_spectrum.fits", lambda p: "OI_SPECTRUM" in hdu_names(p) and
        "OI_FLUX" not in hdu_names(p)),
    ("o2_tol_dateobs_time.fits",
     lambda p: header_of(p, "OI_VIS2")["DATE-OBS"].startswith("2023-03-05T")),
    ("o2_tol_dateobs_empty.fits",
     lambda p: header_of(p, "OI_T3")["DATE-OBS"] == ""),
    ("o2_tol_narrow.fits", lambda p: (
        header_of(p, "OI_TARGET")["TFORM2"],
        header_of(p, "OI_ARRAY")["TFORM2"])
        == ("14A", "2A")),
    ("o2_long_names.fits", lambda p: len(set(
        n[:16] for n in fits.getdata(p, "OI_TARGET")["TARGET"])) == 1 and
        len(set(fits.getdata(p, "OI_TARGET")["TARGET"])) == 2),
    ("o2_no_target.fits", lambda p: "OI_TARGET" not in hdu_names(p)),
    ("o2_full.fits", lambda p: np.ndarray.view(
        fits.getdata(p, "OI_VIS2"), np.ndarray)["VIS2DATA"][2, 3:].tobytes()
        == bytes.fromhex("7ff8000000000123")),
    ("o2_primary_cards.fits", lambda p: sum(
        k.startswith("ESO ") for k in fits.getheader(p)) == 400 and
        sum(
            c.image[80:88] == "CONTINUE" for c in fits.getheader(p).cards)
        == 3),
]


class FixturesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        fx_oifits2.build(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_every_file_listed(self):
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(fx_oifits2.FIXTURES))

    def test_valid_files_are_valid(self):
        for name in sorted(fx_oifits2.VALID):
            with self.subTest(name):
                self.assertEqual(consistency(self.path(name)), [])
                self.assertEqual(fits_equal.problems(self.path(name)), [])

    def test_claims(self):
        for name, claim in CLAIMS:
            with self.subTest(name):
                self.assertTrue(claim(self.path(name)))

    def test_optional_parts_present_and_absent(self):
        # A full table has columns or keywords its bare twin lacks, and
        # the bare one nothing its full twin lacks.
        for short, extname in fx_oifits2.SHORT.items():
            with self.subTest(extname):
                full = fits.getheader(self.path("o2_%s_full.fits" % short),
                                      extname)
                bare = fits.getheader(self.path("o2_%s_bare.fits" % short),
                                      extname)
                self.assertLess(parts(bare), parts(full))


if __name__ == "__main__":
    unittest.main()
