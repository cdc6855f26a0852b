"""The dataset module oifile: reading and writing whole files, the counts,
the lookups, the summary, the error switch and how it fails."""
import gc
import gzip
import os
import shutil
import signal
import sys
import unittest

import _oicheck
import oifile

from oitest import CHECKS, TempDir, fixture, for_each_case, run_python

EMPTY_SUMMARY = ("OIFITS data:\n"
                 "  0 OI_ARRAY tables:\n"
                 "  0 OI_WAVELENGTH tables:\n"
                 "  0 OI_VIS tables:\n"
                 "  0 OI_VIS2 tables:\n"
                 "  0 OI_T3 tables:\n")


def counts(ds):
    return (ds.numArray, ds.numWavelength, ds.numVis, ds.numVis2, ds.numT3)


class Hushed(object):
    """Silences the library's error reports for the expected failures."""
    def __enter__(self):
        self.saved = oifile.get_hush_errors()
        oifile.set_hush_errors(1)

    def __exit__(self, *exc):
        oifile.set_hush_errors(self.saved)


class Reading(unittest.TestCase):
    def test_counts_of_a_small_file(self):
        ds = oifile.read_oi_fits(fixture("small.fits"))
        self.assertIsInstance(ds, oifile.OiFits)
        self.assertTrue(ds.thisown)
        self.assertEqual(counts(ds), (1, 1, 0, 1, 1))

    def test_counts_are_read_only(self):
        ds = oifile.OiFits()
        for name in ("numArray", "numWavelength", "numVis", "numVis2",
                     "numT3"):
            self.assertRaises(AttributeError, setattr, ds, name, 3)
        self.assertEqual(counts(ds), (0, 0, 0, 0, 0))

    def test_lookups_find_copies_of_the_records(self):
        ds = oifile.read_oi_fits(fixture("small.fits"))
        array = oifile.oi_fits_lookup_array(ds, "A1")
        elem = oifile.oi_fits_lookup_element(ds, "A1", 2)
        wave = oifile.oi_fits_lookup_wavelength(ds, "I1")
        targ = oifile.oi_fits_lookup_target(ds, 2)
        self.assertEqual((array.arrname, array.frame, array.nelement,
                          array.arrayx, array.arrayz),
                         ("A1", "GEOCENTRIC", 2, 1.0, 3.0))
        self.assertEqual((elem.tel_name, elem.sta_name, elem.sta_index),
                         ("T2", "S2", 2))
        self.assertEqual(elem.staxyz, (2.0, 4.0, -0.5))
        self.assertAlmostEqual(elem.diameter, 1.8, places=6)
        self.assertEqual((wave.insname, wave.nwave), ("I1", 3))
        self.assertEqual(len(wave.eff_wave), 3)
        for got, want in zip(wave.eff_wave, (1.5e-6, 1.6e-6, 1.7e-6)):
            self.assertAlmostEqual(got / want, 1.0, places=6)
        self.assertEqual(len(wave.eff_band), 3)
        self.assertEqual((targ.target_id, targ.target, targ.raep0,
                          targ.veldef, targ.spectyp),
                         (2, "BETA", 20.0, "OPTICAL", "G2V"))
        # The copies outlive the dataset they came from.
        oifile.free_oi_fits(ds)
        del ds
        gc.collect()
        self.assertEqual((array.arrname, elem.sta_name, wave.insname,
                          targ.target), ("A1", "S2", "I1", "BETA"))

    def test_lookups_that_find_nothing_give_none(self):
        ds = oifile.read_oi_fits(fixture("small.fits"))
        misses = [
            ("unknown array", oifile.oi_fits_lookup_array, ("X",)),
            ("array name case", oifile.oi_fits_lookup_array, ("a1",)),
            ("unknown station", oifile.oi_fits_lookup_element, ("A1", 9)),
            ("station of unknown array", oifile.oi_fits_lookup_element,
             ("X", 1)),
            ("unknown instrument", oifile.oi_fits_lookup_wavelength, ("I2",)),
            ("unknown target", oifile.oi_fits_lookup_target, (5,)),
        ]
        for_each_case(self, misses,
                      lambda f, args: self.assertIsNone(f(ds, *args)))

    def test_missing_file_raises_with_status_104(self):
        with Hushed():
            with self.assertRaises(oifile.FitsError) as ctx:
                oifile.read_oi_fits("/nonexistent/nothing.fits")
        e = ctx.exception
        self.assertIsInstance(e, IOError)
        self.assertIsInstance(e, EnvironmentError)
        # Not turned into an errno subclass (104 is also ECONNRESET).
        self.assertIs(type(e), oifile.FitsError)
        self.assertEqual((e.errno, e.status), (104, 104))
        self.assertEqual(e.strerror, "could not open the named file")
        self.assertEqual(e.args, (104, "could not open the named file"))

    def test_failure_after_opening_raises_the_first_status(self):
        # No OI_TARGET: the read fails once the file is open, and the partly
        # filled dataset is released before the exception is raised.
        for _ in range(3):
            with Hushed():
                with self.assertRaises(oifile.FitsError) as ctx:
                    oifile.read_oi_fits(fixture("no_target.fits"))
            self.assertEqual(ctx.exception.status, 301)
            self.assertEqual(ctx.exception.strerror, "illegal HDU number")

    def test_error_report_goes_to_standard_error_unless_hushed(self):
        code = """
import sys, oifile
oifile.set_hush_errors(int(sys.argv[1]))
try:
    oifile.read_oi_fits("/nonexistent/nothing.fits")
except oifile.FitsError as e:
    sys.stdout.write("%d %d" % (e.status, oifile.get_hush_errors()))
"""
        def check(hush, reported):
            status, out, err = run_python(code, str(hush))
            self.assertEqual(status, 0, err)
            self.assertEqual(out, "104 %d" % hush)
            self.assertEqual("CFITSIO error in oi_fits_read:" in err,
                             reported, err)
            if reported:
                self.assertIn("FITSIO status = 104", err)
            else:
                self.assertEqual(err, "")
        for_each_case(self, [("reported", 0, True), ("hushed", 1, False),
                             ("any nonzero", -5, False)], check)

    def test_names_are_taken_literally(self):
        # Each name means something to CFITSIO; here it is just a file.
        names = ["!bang.fits", "select.fits[1]", "-", "stdin",
                 "tmpl(x).fits", "mem:x.fits", "http:x.fits", " spaced.fits"]
        small = fixture("small.fits")
        expected = oifile.format_oi_fits_summary(oifile.read_oi_fits(small))
        with TempDir() as tmp:
            def check(name):
                shutil.copy(small, os.path.join(tmp, name))
                ds = oifile.read_oi_fits(os.path.join(tmp, name))
                self.assertEqual(oifile.format_oi_fits_summary(ds), expected)
            for_each_case(self, [(n, n) for n in names], check)

    def test_what_a_name_means_to_cfitsio_is_never_opened(self):
        small = fixture("small.fits")
        with TempDir() as tmp:
            shutil.copy(small, os.path.join(tmp, "ok.fits"))
            with open(small, "rb") as f:
                data = f.read()
            sibling = gzip.open(os.path.join(tmp, "sib.fits.gz"), "wb")
            sibling.write(data)
            sibling.close()
            os.mkfifo(os.path.join(tmp, "pipe"))
            made = os.path.join(tmp, "made.fits")
            cases = [
                ("compressed sibling", os.path.join(tmp, "sib.fits")),
                ("HDU selection", os.path.join(tmp, "ok.fits[1]")),
                ("output copy", os.path.join(tmp, "ok.fits(%s)" % made)),
                ("URL", "http://127.0.0.1:9/x.fits"),
                # CFITSIO would wait for a writer; refused at once.
                ("FIFO", os.path.join(tmp, "pipe")),
                ("folder", tmp),
            ]

            def check(path):
                with Hushed():
                    with self.assertRaises(oifile.FitsError) as ctx:
                        oifile.read_oi_fits(path)
                self.assertEqual(ctx.exception.status, 104)
            # A read that blocks ends the interpreter instead of hanging.
            signal.alarm(20)
            try:
                for_each_case(self, cases, check)
            finally:
                signal.alarm(0)
            self.assertFalse(os.path.exists(made))

    def test_a_name_with_a_nul_raises_value_error(self):
        small = fixture("small.fits")
        ds = oifile.OiFits()
        with TempDir() as tmp:
            ok = os.path.join(tmp, "ok.fits")
            shutil.copy(small, ok)
            out = os.path.join(tmp, "out.fits")
            cases = [("read", oifile.read_oi_fits, (ok + "\0zzz",)),
                     ("write", oifile.write_oi_fits, (out + "\0zzz", ds)),
                     ("only a NUL", oifile.read_oi_fits, ("\0",))]

            def check(function, args):
                with self.assertRaises(ValueError) as ctx:
                    function(*args)
                self.assertEqual(str(ctx.exception), "embedded null byte")
            for_each_case(self, cases, check)
            self.assertEqual(sorted(os.listdir(tmp)), ["ok.fits"])

    def test_hush_errors_switch(self):
        saved = oifile.get_hush_errors()
        try:
            oifile.set_hush_errors(7)
            self.assertEqual(oifile.get_hush_errors(), 7)
            self.assertRaises(TypeError, oifile.set_hush_errors, "1")
            self.assertRaises(OverflowError, oifile.set_hush_errors, 2 ** 31)
            self.assertEqual(oifile.get_hush_errors(), 7)
        finally:
            oifile.set_hush_errors(saved)
        self.assertEqual(oifile.get_hush_errors(), saved)


class Summary(unittest.TestCase):
    def test_summary_of_an_empty_dataset(self):
        self.assertEqual(oifile.format_oi_fits_summary(oifile.OiFits()),
                         EMPTY_SUMMARY)

    def test_summary_survives_a_later_report(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        summary = oifile.format_oi_fits_summary(ds)
        _, r = _oicheck.check_waveorder(ds)
        report = str(r)
        self.assertTrue(summary.startswith("OIFITS data:\n  1 OI_ARRAY "
                                           "tables:\n    ARRNAME='A1'"))
        self.assertIn("INSNAME='I1'  12 channels   1300.0- 2400.0nm\n",
                      summary)
        self.assertTrue(report.startswith("*** "))


class Writing(unittest.TestCase):
    def round_trip(self, ds, tmp):
        path = os.path.join(tmp, "copy.fits")
        oifile.write_oi_fits(path, ds)
        back = oifile.read_oi_fits(path)
        self.assertEqual(counts(back), counts(ds))
        self.assertEqual(oifile.format_oi_fits_summary(back),
                         oifile.format_oi_fits_summary(ds))
        for check in CHECKS:
            level, r = getattr(_oicheck, check)(ds)
            level_back, r_back = getattr(_oicheck, check)(back)
            self.assertEqual((level_back, str(r_back)), (level, str(r)))
        return path

    def test_round_trips(self):
        def check(ds):
            with TempDir() as tmp:
                self.round_trip(ds, tmp)
        for_each_case(self, [
            ("empty", oifile.OiFits()),
            ("small", oifile.read_oi_fits(fixture("small.fits"))),
            ("faulty", oifile.read_oi_fits(fixture("faulty.fits"))),
        ], check)

    def test_written_file_read_independently(self):
        try:
            from astropy.io import fits
        except ImportError:
            raise unittest.SkipTest("astropy is not available to %s"
                                    % sys.executable)
        ds = oifile.read_oi_fits(fixture("small.fits"))
        with TempDir() as tmp:
            path = self.round_trip(ds, tmp)
            with fits.open(path) as hdus:
                names = [h.name for h in hdus[1:]]
                targets = list(hdus["OI_TARGET"].data["TARGET"])
                stations = list(hdus["OI_ARRAY"].data["STA_INDEX"])
        self.assertEqual(names, ["OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH",
                                 "OI_VIS2", "OI_T3"])
        self.assertEqual(targets, ["ALPHA", "BETA"])
        self.assertEqual(stations, [1, 2])

    def test_write_failures_raise_with_the_status(self):
        ds = oifile.OiFits()
        with TempDir() as tmp:
            existing = os.path.join(tmp, "there.fits")
            oifile.write_oi_fits(existing, ds)
            cases = [("existing file", existing),
                     ("missing folder", os.path.join(tmp, "no", "x.fits"))]

            def check(path):
                with Hushed():
                    with self.assertRaises(oifile.FitsError) as ctx:
                        oifile.write_oi_fits(path, ds)
                self.assertEqual(ctx.exception.status, 105)
                self.assertIsInstance(ctx.exception, IOError)
            for_each_case(self, cases, check)
            # A leading '!' replaces the file.
            oifile.write_oi_fits("!" + existing, ds)


class Release(unittest.TestCase):
    def test_free_leaves_an_empty_dataset(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        oifile.free_oi_fits(ds)
        self.assertEqual(counts(ds), (0, 0, 0, 0, 0))
        self.assertEqual(oifile.format_oi_fits_summary(ds), EMPTY_SUMMARY)
        self.assertIsNone(oifile.oi_fits_lookup_array(ds, "A1"))
        self.assertIsNone(oifile.oi_fits_lookup_target(ds, 1))
        for check in CHECKS:
            self.assertEqual(getattr(_oicheck, check)(ds)[0], 0)
        oifile.free_oi_fits(ds)

    def test_deleted_dataset_is_refused_everywhere(self):
        ds = oifile.read_oi_fits(fixture("small.fits"))
        oifile._oifile.delete_OiFits(ds)
        calls = [
            ("count", lambda: ds.numT3, "OiFits_numT3_get"),
            ("summary", lambda: oifile.format_oi_fits_summary(ds),
             "format_oi_fits_summary"),
            ("lookup", lambda: oifile.oi_fits_lookup_target(ds, 1),
             "oi_fits_lookup_target"),
            ("write", lambda: oifile.write_oi_fits("!/tmp/x.fits", ds),
             "write_oi_fits"),
            ("free", lambda: oifile.free_oi_fits(ds), "free_oi_fits"),
            ("delete again", lambda: oifile._oifile.delete_OiFits(ds),
             "delete_OiFits"),
            ("check", lambda: _oicheck.check_t3amp(ds), "check_t3amp"),
        ]

        def check(call, method):
            with self.assertRaises(TypeError) as ctx:
                call()
            self.assertTrue(str(ctx.exception).startswith(
                "in method '%s', argument " % method), str(ctx.exception))
        for_each_case(self, calls, check)

    def test_a_dataset_it_does_not_own_is_not_deleted(self):
        ds = oifile.read_oi_fits(fixture("small.fits"))
        ds.thisown = False
        try:
            self.assertRaises(Exception, oifile._oifile.delete_OiFits, ds)
            self.assertEqual(counts(ds), (1, 1, 0, 1, 1))
        finally:
            ds.thisown = True


class Arguments(unittest.TestCase):
    def test_wrong_arguments_raise_type_error(self):
        ds = oifile.OiFits()
        result = _oicheck.new_CheckResult()
        dataset = "oi_fits const *"
        text = "char const *"
        cases = [
            ("read None", oifile.read_oi_fits, (None,), 1, text),
            ("read int", oifile.read_oi_fits, (5,), 1, text),
            ("write to None", oifile.write_oi_fits, (None, ds), 1, text),
            ("write None", oifile.write_oi_fits, ("!/tmp/x.fits", None), 2,
             dataset),
            ("summary of a result", oifile.format_oi_fits_summary, (result,),
             1, dataset),
            ("summary of None", oifile.format_oi_fits_summary, (None,), 1,
             dataset),
            ("free None", oifile.free_oi_fits, (None,), 1, "oi_fits *"),
            ("array of None", oifile.oi_fits_lookup_array, (None, "A1"), 1,
             dataset),
            ("array named None", oifile.oi_fits_lookup_array, (ds, None), 2,
             text),
            ("instrument named None", oifile.oi_fits_lookup_wavelength,
             (ds, None), 2, text),
            ("element named None", oifile.oi_fits_lookup_element,
             (ds, None, 1), 2, text),
            ("station as str", oifile.oi_fits_lookup_element, (ds, "A1", "1"),
             3, "int"),
            ("target as float", oifile.oi_fits_lookup_target, (ds, 1.5), 2,
             "int"),
        ]

        def check(function, args, position, ctype):
            with self.assertRaises(TypeError) as ctx:
                function(*args)
            self.assertEqual(str(ctx.exception),
                             "in method '%s', argument %d of type '%s'"
                             % (function.__name__, position, ctype))
        for_each_case(self, cases, check)

    def test_records_cannot_be_made_from_python(self):
        for cls in (oifile.OiArray, oifile.Element, oifile.OiWavelength,
                    oifile.Target):
            self.assertRaises(AttributeError, cls)


if __name__ == "__main__":
    unittest.main()
