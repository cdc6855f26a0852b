"""Self-test of fits_equal.py, the comparison the lossless-copy tests rest
on: a comparison that misses a difference would let a lossy writer pass.

Every case starts from one small file (an image primary with a -0.0 pixel,
HIERARCH, COMMENT and CONTINUE cards, CHECKSUM/DATASUM; a table with a
NaN, a unit and a variable-length column) and changes one thing in it,
either through astropy or by patching the written bytes, where astropy
would not write the change itself (a NaN payload, a heap laid out in
another order).
"""
import io
import os
import shutil
import struct
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fits_equal  # noqa: E402


def base_hdus():
    primary = fits.PrimaryHDU(np.array([[1.5, -0.0], [2.5, 3.5]], ">f4"))
    header = primary.header
    header["ORIGIN"] = ("test", "who made it")
    header["HIERARCH ESO ISS ID"] = "VLTI"
    header["LONGSTR"] = "a value far too long for one card, " * 3
    header["COUNT"] = 1
    header["COMMENT"] = "a comment card"
    table = fits.BinTableHDU.from_columns([
        fits.Column(name="FLUX", format="E", unit="Jy",
                    array=np.array([1.0, np.nan], ">f4")),
        fits.Column(name="SPECTRA", format="PE()", array=np.array(
            [np.array([1.0, 2.0], "f4"), np.array([3.0], "f4")],
            dtype=object)),
        fits.Column(name="NAME", format="4A", array=["ab", "cdef"]),
    ], name="SOME_TABLE")
    return [primary, table]


def write(path, hdus):
    fits.HDUList(hdus).writeto(path, checksum=True)


def data_offset(path, hdu):
    with fits.open(path) as hdul:
        return hdul[hdu].fileinfo()["datLoc"]


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def nan_payload(path):
    # FLUX is the first column of the 16-byte rows; row 2 holds the NaN.
    at = data_offset(path, 1) + 16
    with open(path, "rb") as f:
        f.seek(at)
        assert f.read(4) == struct.pack(">I", 0x7FC00000)
    patch(path, at, struct.pack(">I", 0x7FC00001))


def heap_reordered(path):
    # Heap [1, 2, 3] of cells (2 at 0) (1 at 8) becomes [3, 1, 2] with the
    # descriptors (2 at 4) (1 at 0): other bytes, the same elements.
    start = data_offset(path, 1)
    patch(path, start + 4, struct.pack(">ii", 2, 4))
    patch(path, start + 16 + 4, struct.pack(">ii", 1, 0))
    patch(path, start + 32, struct.pack(">fff", 3.0, 1.0, 2.0))


def edited(change):
    def build(path):
        hdus = base_hdus()
        change(hdus)
        write(path, hdus)
    return build


def swap_cards(hdus):
    header = hdus[0].header
    value = header["ORIGIN"]
    del header["ORIGIN"]
    header.insert("COUNT", ("ORIGIN", value, "who made it"), after=True)


def set_unit(hdus):
    hdus[1].columns["FLUX"].unit = "W/m2/Hz"


def set_vla(hdus):
    hdus[1].data["SPECTRA"][1][0] = 3.25


def set_comment(hdus):
    hdus[0].header.comments["ORIGIN"] = "another comment"


def set_float(hdus):
    hdus[0].header["COUNT"] = 1.0


def set_zero(hdus):
    hdus[0].data[0, 1] = 0.0


def set_extname(hdus):
    hdus[1].name = "OTHER"


def set_string(hdus):
    hdus[1].data["NAME"][0] = "abc"


def set_long(hdus):
    hdus[0].header["LONGSTR"] = hdus[0].header["LONGSTR"] + "!"


# (name, how the second file differs, options, expected line fragment;
# None: no difference expected)
CASES = [
    ("same file", edited(lambda hdus: None), {}, None),
    ("NaN payload bit", nan_payload, {}, "column 1 FLUX: row 2 bytes"),
    ("card order", edited(swap_cards), {}, "ORIGIN"),
    ("column unit", edited(set_unit), {}, "column 1 FLUX: unit"),
    ("-0.0 pixel", edited(set_zero), {}, "HDU 1: data: element 2"),
    ("variable-length element", edited(set_vla), {}, "row 2 elements"),
    ("heap order, same elements", heap_reordered, {}, None),
    ("string cell", edited(set_string), {}, "column 3 NAME: row 1"),
    ("int card became float", edited(set_float), {}, "COUNT: value int 1"),
    ("continued string", edited(set_long), {}, "LONGSTR: value"),
    ("EXTNAME", edited(set_extname), {}, "EXTNAME"),
    ("comment, not compared", edited(set_comment),
     {"ignore_checksums": True}, None),
    ("comment, compared", edited(set_comment), {"comments": True},
     "ORIGIN: comment"),
    ("comment via card images", edited(set_comment), {"images": True},
     "ORIGIN: image"),
    # Any change moves the checksums; only their values may be ignored.
    ("checksums compared", edited(set_comment), {}, "CHECKSUM: value"),
]


class DifferencesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.base = os.path.join(self.dir, "base.fits")
        write(self.base, base_hdus())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def other(self, build):
        path = os.path.join(self.dir, "other.fits")
        if os.path.exists(path):
            os.remove(path)
        if build in (nan_payload, heap_reordered):
            shutil.copy(self.base, path)
        build(path)
        return path

    def test_cases(self):
        for name, build, options, expected in CASES:
            with self.subTest(name):
                found = fits_equal.differences(self.base, self.other(build),
                                               **options)
                if expected is None:
                    self.assertEqual(found, [])
                else:
                    self.assertTrue(any(expected in f for f in found),
                                    "%r not in %r" % (expected, found))

    def test_heap_reordered_really_moves_bytes(self):
        # Guards the case above: the patched file must still read as the
        # same elements, through astropy, from other descriptors.
        path = self.other(heap_reordered)
        with fits.open(path) as hdul, fits.open(self.base) as base:
            self.assertEqual([list(c) for c in hdul[1].data["SPECTRA"]],
                             [list(c) for c in base[1].data["SPECTRA"]])
            self.assertNotEqual(
                np.ndarray.view(hdul[1].data, np.ndarray).tobytes(),
                np.ndarray.view(base[1].data, np.ndarray).tobytes())

    def test_exit_codes(self):
        other = self.other(edited(set_unit))
        notfits = os.path.join(self.dir, "notfits.fits")
        with open(notfits, "w") as f:
            f.write("not a FITS file\n")
        # The table's data cut off: refused before astropy reads it.
        cut = os.path.join(self.dir, "cut.fits")
        with open(self.base, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:data_offset(self.base, 1)])
        for args, code in [([self.base, self.base], 0),
                           ([self.base, other], 1),
                           ([self.base, notfits], 2),
                           ([cut, self.base], 2),
                           ([self.base, os.path.join(self.dir, "none")], 2)]:
            with self.subTest(args=args), redirect_stdout(io.StringIO()):
                self.assertEqual(fits_equal.main(args), code)
        with self.assertRaisesRegex(fits_equal.FitsEqualError,
                                    "HDU 2 declares .* beyond the end"):
            fits_equal.differences(cut, self.base)


class FitsverifyTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def file(self, name, tables, date="2024-01-01"):
        path = os.path.join(self.dir, name)
        primary = fits.PrimaryHDU()
        primary.header["DATE-OBS"] = date
        hdus = [primary] + [fits.BinTableHDU.from_columns(
            [fits.Column(name="A", format="J", array=[1])], name="T")
            for _ in range(tables)]
        fits.HDUList(hdus).writeto(path, output_verify="ignore")
        return path

    def test_problems_by_hdu(self):
        # A date fitsverify rejects (an error on standard error) and a
        # second table of the same name and version (a warning on
        # standard output): both found, each under its own HDU.
        path = self.file("bad.fits", 2, date="2020/01/01")
        found = fits_equal.problems(path)
        self.assertIn(("Error", 1), [(p.severity, p.hdu) for p in found])
        self.assertIn(fits_equal.Problem(
            3, "Warning", "The HDU 3 and 2 have identical type/name/version"),
            found)
        self.assertEqual(fits_equal.problems(self.file("good.fits", 1)), [])

    def test_new_problems(self):
        one = self.file("one.fits", 2)
        two = self.file("two.fits", 3)
        self.assertEqual(fits_equal.new_problems(one, one), [])
        self.assertEqual(fits_equal.new_problems(two, one), [])
        added = fits_equal.new_problems(one, two)
        self.assertTrue(added)
        self.assertEqual(set(p.hdu for p in added), {4})
        with redirect_stdout(io.StringIO()) as out:
            self.assertEqual(fits_equal.main(["--no-worse", one, two]), 1)
        self.assertIn("HDU 4: Warning:", out.getvalue())


if __name__ == "__main__":
    unittest.main()
