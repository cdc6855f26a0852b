"""The _oicheck extension module: the six checks, the CheckResult record and
the errors its wrappers raise, seen from Python."""
import gc
import os
import re
import sys
import unittest

import _oicheck
import oicheck
import oifile

from oitest import CHECKS, fixture, for_each_case, run_python

PY2 = sys.version_info[0] == 2


def arg_message(method, n, ctype):
    return "in method '%s', argument %d of type '%s'" % (method, n, ctype)


class ChecksOnDatasets(unittest.TestCase):
    def test_checks_on_an_empty_dataset_pass(self):
        ds = oifile.OiFits()

        def check(name):
            answer = getattr(_oicheck, name)(ds)
            self.assertIs(type(answer), tuple)
            self.assertEqual(len(answer), 2)
            level, r = answer
            self.assertEqual(level, 0)
            self.assertIsInstance(r, oicheck.CheckResult)
            self.assertEqual(str(r), "Check passed\n")
            self.assertEqual(_oicheck.CheckResult___str__(r), "Check passed\n")
            self.assertEqual(_oicheck.CheckResult_numBreach_get(r), 0)
            self.assertIsNone(_oicheck.CheckResult_description_get(r))
        for_each_case(self, [(name, name) for name in CHECKS], check)

    def test_t3amp_on_a_file_without_t3_passes(self):
        ds = oifile.read_oi_fits(fixture("no_t3.fits"))
        self.assertEqual(ds.numT3, 0)
        level, r = _oicheck.check_t3amp(ds)
        self.assertEqual((level, str(r), r.numBreach, r.description),
                         (0, "Check passed\n", 0, None))

    def test_level_is_that_of_the_result(self):
        datasets = [("empty", oifile.OiFits()),
                    ("faulty", oifile.read_oi_fits(fixture("faulty.fits")))]
        levels = set()

        def check(name, ds):
            level, r = getattr(_oicheck, name)(ds)
            self.assertEqual(level, _oicheck.CheckResult_level_get(r))
            self.assertEqual(level, r.level)
            levels.add(level)
        for_each_case(self, [("%s on %s" % (c, d), c, ds)
                             for d, ds in datasets for c in CHECKS], check)
        # The faulty file breaches at both levels the checks use.
        self.assertEqual(levels, set([0, 1, 2]))

    def test_report_of_a_failed_check(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        level, r = _oicheck.check_waveorder(ds)
        lines = str(r).split("\n")
        self.assertEqual(level, 1)
        self.assertEqual(r.numBreach, 11)
        self.assertEqual(lines[0], "*** Valid OIFITS, but may cause problems "
                         "for some reading software:")
        self.assertEqual(lines[1], "OI_WAVELENGTH has wavelengths not in "
                         "ascending order, 11 occurrences:-")
        self.assertEqual(lines[2], "    OI_WAVELENGTH INSNAME=I1 channel 2")
        self.assertEqual(lines[11], "    [List truncated]")
        self.assertEqual(lines[12:], [""])

    def test_results_of_separate_calls_are_separate_records(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        _, first = _oicheck.check_unique_targets(ds)
        _, second = _oicheck.check_unique_targets(ds)
        first.description = "changed"
        self.assertEqual(second.description,
                         "Duplicate value of TARGET keyword in OI_TARGET")


class CheckArguments(unittest.TestCase):
    def test_non_datasets_are_refused_with_the_argument_message(self):
        result = _oicheck.new_CheckResult()
        wrong = [("None", None), ("int", 5), ("str", "faulty.fits"),
                 ("bare result proxy", result),
                 ("CheckResult", oicheck.CheckResult())]

        def check(name, value):
            with self.assertRaises(TypeError) as ctx:
                getattr(_oicheck, name)(value)
            self.assertEqual(ctx.exception.args,
                             (arg_message(name, 1, "oi_fits *"),))
        for_each_case(self, [("%s with %s" % (c, w), c, v)
                             for c in CHECKS for w, v in wrong], check)

    def test_wrong_argument_counts_raise_the_interpreters_type_error(self):
        ds = oifile.OiFits()
        calls = [("no argument", (), {}), ("two", (ds, ds), {}),
                 ("keyword", (), {"pOi": ds})]

        def check(args, kwargs):
            for c in CHECKS:
                self.assertRaises(TypeError, getattr(_oicheck, c), *args,
                                  **kwargs)
        for_each_case(self, calls, check)

    def test_a_released_dataset_is_refused(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        oifile._oifile.delete_OiFits(ds)
        with self.assertRaises(TypeError) as ctx:
            _oicheck.check_flagging(ds)
        self.assertEqual(str(ctx.exception),
                         arg_message("check_flagging", 1, "oi_fits *"))


class CheckResultRecord(unittest.TestCase):
    def test_new_record_is_empty(self):
        r = _oicheck.new_CheckResult()
        # A bare proxy, whatever class is registered.
        self.assertNotIsInstance(r, oicheck.CheckResult)
        self.assertEqual(_oicheck.CheckResult_level_get(r), 0)
        self.assertEqual(_oicheck.CheckResult_numBreach_get(r), 0)
        self.assertIsNone(_oicheck.CheckResult_description_get(r))
        self.assertEqual(_oicheck.CheckResult___str__(r), "Check passed\n")
        self.assertIsNone(_oicheck.delete_CheckResult(r))

    def test_class_instances_own_their_record(self):
        r = oicheck.CheckResult()
        self.assertTrue(r.thisown)
        self.assertEqual((r.level, r.numBreach, r.description), (0, 0, None))
        self.assertEqual(str(r), "Check passed\n")
        del r

    def test_integer_setters_store_the_whole_int_range(self):
        values = [("zero", 0), ("severity", 3), ("above the scale", 7),
                  ("negative", -1), ("largest", 2147483647),
                  ("smallest", -2147483648)]
        if PY2:
            values.append(("small long", long(2)))  # noqa: F821

        def check(value):
            r = _oicheck.new_CheckResult()
            self.assertIsNone(_oicheck.CheckResult_level_set(r, value))
            self.assertIsNone(_oicheck.CheckResult_numBreach_set(r, value))
            self.assertEqual(_oicheck.CheckResult_level_get(r), value)
            self.assertEqual(_oicheck.CheckResult_numBreach_get(r), value)
        for_each_case(self, values, check)

    def test_integer_setters_refuse_what_is_no_32_bit_int(self):
        # Beyond a machine long SWIG's runtime raises OverflowError, for
        # Python 2 longs too.
        bad = [("2**31", 2147483648, OverflowError),
               ("-2**31-1", -2147483649, OverflowError),
               ("2**70", 2 ** 70, OverflowError),
               ("float", 1.5, TypeError), ("str", "1", TypeError),
               ("None", None, TypeError)]
        setters = [("CheckResult_level_set", "oi_breach_level"),
                   ("CheckResult_numBreach_set", "int")]

        def check(setter, ctype, value, error):
            r = _oicheck.new_CheckResult()
            _oicheck.CheckResult_level_set(r, 2)
            _oicheck.CheckResult_numBreach_set(r, 2)
            with self.assertRaises(error) as ctx:
                getattr(_oicheck, setter)(r, value)
            self.assertEqual(ctx.exception.args,
                             (arg_message(setter, 2, ctype),))
            # A failed call leaves the record alone.
            self.assertEqual(_oicheck.CheckResult_level_get(r), 2)
            self.assertEqual(_oicheck.CheckResult_numBreach_get(r), 2)
        for_each_case(self, [("%s %s" % (s, b[0]), s, t) + b[1:]
                             for s, t in setters for b in bad], check)

    def test_only_the_integer_setters_accept_a_missing_record(self):
        self.assertIsNone(_oicheck.CheckResult_level_set(None, 1))
        self.assertIsNone(_oicheck.CheckResult_numBreach_set(None, 1))
        calls = [("CheckResult_level_get", ()),
                 ("CheckResult_numBreach_get", ()),
                 ("CheckResult_description_get", ()),
                 ("CheckResult_description_set", ("text",)),
                 ("CheckResult___str__", ()),
                 ("delete_CheckResult", ())]

        def check(method, rest):
            for record in (None, 3, oifile.OiFits()):
                with self.assertRaises(TypeError) as ctx:
                    getattr(_oicheck, method)(record, *rest)
                self.assertEqual(
                    str(ctx.exception),
                    arg_message(method, 1, "oi_check_result *"))
        for_each_case(self, [(c[0],) + c for c in calls], check)

    def test_description_set_on_a_check_result(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        _, r = _oicheck.check_flagging(ds)
        r.description = "First replacement"
        # Replaces text this setter stored, then the pool text once more.
        _oicheck.CheckResult_description_set(r, "Second replacement")
        self.assertEqual(_oicheck.CheckResult_description_get(r),
                         "Second replacement")
        lines = str(r).split("\n")
        self.assertEqual(lines[1], "Second replacement, 1 occurrences:-")
        self.assertEqual(lines[2], "    OI_VIS2 #1 record 1 channel 1")
        _oicheck.CheckResult_description_set(r, None)
        self.assertIsNone(_oicheck.CheckResult_description_get(r))

    def test_description_is_copied_up_to_its_first_nul(self):
        r = oicheck.CheckResult()
        text = "Kept\x00dropped"
        r.description = text
        self.assertEqual(r.description, "Kept")

    def test_description_refuses_other_types(self):
        wrong = [("int", 5), ("float", 1.0),
                 ("unicode" if PY2 else "bytes", u"text" if PY2 else b"text")]

        def check(value):
            r = oicheck.CheckResult()
            r.description = "before"
            with self.assertRaises(TypeError) as ctx:
                _oicheck.CheckResult_description_set(r, value)
            self.assertEqual(str(ctx.exception), arg_message(
                "CheckResult_description_set", 2, "char *"))
            self.assertEqual(r.description, "before")
        for_each_case(self, wrong, check)

    def test_delete_releases_the_texts_of_a_check_result(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        level, r = _oicheck.check_targets_present(ds)
        self.assertEqual(level, 2)
        self.assertIsNone(_oicheck.delete_CheckResult(r))
        # The texts are gone with their pool; the record itself is not.
        self.assertIsNone(r.description)
        self.assertEqual(str(r), "Check passed\n")
        self.assertIsNone(_oicheck.delete_CheckResult(r))
        # And the record can be written to again.
        r.level = 1
        r.description = "Reused"
        self.assertEqual(str(r).split("\n")[1], "Reused, 0 occurrences:-")

    def test_levels_outside_the_scale_never_read_past_its_texts(self):
        line_one = re.compile(r"^\*\*\* [ -~]*:$")
        levels = [("4", 4), ("7", 7), ("-1", -1), ("largest", 2147483647),
                  ("smallest", -2147483648)]

        def check(level):
            for count in (0, 3, 25):
                r = oicheck.CheckResult()
                r.level = level
                r.numBreach = count
                r.description = "Odd"
                lines = str(r).split("\n")
                self.assertTrue(line_one.match(lines[0]), repr(lines[0]))
                self.assertEqual(lines[1], "Odd, %d occurrences:-" % count)
        for_each_case(self, levels, check)

    def test_a_record_without_description_still_reports(self):
        r = oicheck.CheckResult()
        r.level = 2
        r.numBreach = 4
        lines = str(r).split("\n")
        self.assertEqual(lines[0],
                         "*** Does not conform to the OIFITS standard:")
        self.assertTrue(lines[1].endswith(", 4 occurrences:-"), lines[1])


# Runs N check calls after a warm-up and prints the growth of the resident
# set in kB, then anything the interpreter prints on the way out.  argv:
# "class" (oifile imported, so results are CheckResult instances) or "bare"
# (the extension modules alone); "keep" or "delete" (delete_CheckResult on
# each result before it goes).
LEAK_SCRIPT = """
import sys
kind, ending, n, path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
import _oicheck
if kind == "class":
    import oifile
    ds = oifile.read_oi_fits(path)
else:
    import _oifile
    ds = _oifile.new_OiFits()

def rss_kb():
    return int(open("/proc/self/statm").read().split()[1]) * 4


def calls(count):
    for _ in range(count):
        level, r = _oicheck.check_targets_present(ds)
        if ending == "delete":
            _oicheck.delete_CheckResult(r)
        b = _oicheck.new_CheckResult()
        _oicheck.delete_CheckResult(b)
    return type(r).__name__

calls(n // 5)
before = rss_kb()
name = calls(n)
sys.stdout.write("%s %d\\n" % (name, rss_kb() - before))
# Released before the interpreter tears the modules down.
if kind == "class":
    del ds
else:
    _oifile.delete_OiFits(ds)
"""


class ResultLifetime(unittest.TestCase):
    def test_results_are_released_with_their_proxies(self):
        # A leaked record with its texts costs more than a kilobyte a call,
        # the record alone 127 bytes: 100,000 calls would grow the process
        # by 12 MB or more.
        # Under the sanitizers freed memory waits in a quarantine before it
        # is reused, which would look like growth.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") +
                               ":quarantine_size_mb=0"
                               ":thread_local_quarantine_size_kb=0")

        def check(kind, ending, type_name):
            status, out, err = run_python(LEAK_SCRIPT, kind, ending, "100000",
                                          fixture("faulty.fits"), env=env)
            self.assertEqual(status, 0, err)
            lines = out.splitlines()
            # No leak warning from SWIG, at any point of the run.
            self.assertEqual(len(lines), 1, out)
            name, growth_kb = lines[0].split()
            self.assertEqual(name, type_name)
            self.assertLess(int(growth_kb), 4096, out)
        for_each_case(self, [
            ("with the class", "class", "keep", "CheckResult"),
            ("with the class, deleted", "class", "delete", "CheckResult"),
            ("bare", "bare", "keep", "SwigPyObject"),
            ("bare, deleted", "bare", "delete", "SwigPyObject"),
        ], check)

    def test_a_deleted_result_stays_usable_until_collected(self):
        ds = oifile.read_oi_fits(fixture("faulty.fits"))
        level, r = _oicheck.check_targets_present(ds)
        self.assertTrue(r.thisown)
        _oicheck.delete_CheckResult(r)
        _oicheck.delete_CheckResult(r)
        self.assertTrue(r.thisown)
        self.assertEqual(str(r), "Check passed\n")
        r.description = "again"
        self.assertEqual(r.description, "again")
        del r
        gc.collect()


class ModuleSurface(unittest.TestCase):
    def test_no_constants_or_globals(self):
        self.assertFalse(hasattr(_oicheck, "OI_BREACH_WARNING"))
        self.assertFalse(hasattr(oicheck, "OI_BREACH_WARNING"))
        self.assertEqual([n for n in dir(_oicheck) if n.startswith("OI_")],
                         [])
        self.assertFalse(hasattr(_oicheck, "cvar"))

    def test_wrapper_functions_are_module_functions(self):
        names = ["SWIG_PyInstanceMethod_New", "CheckResult_level_set",
                 "CheckResult_level_get", "CheckResult_description_set",
                 "CheckResult_description_get", "CheckResult_numBreach_set",
                 "CheckResult_numBreach_get", "delete_CheckResult",
                 "CheckResult___str__", "new_CheckResult",
                 "CheckResult_swigregister"] + list(CHECKS)
        for_each_case(self, [(n, n) for n in names],
                      lambda n: self.assertTrue(callable(getattr(_oicheck, n))))

    def test_record_members(self):
        r = oicheck.CheckResult()
        self.assertFalse(hasattr(r, "location"))
        self.assertFalse(hasattr(r, "chunk"))

    def test_modules_share_one_type_registry_in_either_import_order(self):
        # Each order in a fresh interpreter: the registry is joined at
        # import, and CheckResult is registered through oifile even when
        # the script never imports oicheck.
        code = """
import sys
order = sys.argv[1].split(",")
for name in order:
    __import__(name)
import _oicheck, oifile
ds = oifile.OiFits()
level, r = _oicheck.check_waveorder(ds)
capsule = sys.modules["swig_runtime_data4"].type_pointer_capsule
sys.stdout.write("%d %s %s" % (level, type(r).__name__, str(r)))
"""
        orders = [("_oicheck first", "_oicheck,oifile"),
                  ("oifile first", "oifile,_oicheck")]

        def check(order):
            status, out, err = run_python(code, order)
            self.assertEqual(status, 0, err)
            self.assertEqual(out, "0 CheckResult Check passed\n")
        for_each_case(self, orders, check)

    def test_both_modules_use_one_shared_library(self):
        # A static copy would not be mapped from the library's file; two
        # copies would be two files.
        try:
            maps = open("/proc/self/maps").read()
        except IOError:
            raise unittest.SkipTest("no /proc/self/maps here")
        import _oifile  # noqa: F401 (mapped before reading the maps)
        maps = open("/proc/self/maps").read()
        paths = set(line.split()[-1] for line in maps.splitlines()
                    if "liboiexchange" in line)
        self.assertEqual(len(paths), 1, sorted(paths))


if __name__ == "__main__":
    unittest.main()
