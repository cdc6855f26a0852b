"""Through the modules, every check on every file gives the level and report
that the library gives a native caller: the helper native_checks.c (which
also prints the summary) and, where it is built, the tool `oix check`."""
import re
import subprocess
import unittest

import _oicheck
import oifile

from oitest import (CHECKS, NATIVE_CHECKS, OIX, fixture, for_each_case,
                    require_corpus)

FIXTURES = ("small.fits", "faulty.fits", "no_t3.fits")


def native_output(path):
    proc = subprocess.Popen([NATIVE_CHECKS, path], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode != 0:
        raise AssertionError("native helper failed on %s: %s"
                             % (path, err.decode("latin-1")))
    # Revision warnings of the readers come first on standard output; the
    # Python side prints them too, but not into the text compared here.
    lines = out.decode("latin-1").splitlines(True)
    return "".join(l for l in lines if not l.startswith("WARNING! "))


def oix_outcomes(path):
    """{check: (level, report)} from the output of `oix check`, which gives
    a line "NAME: passed" or "NAME: <verdict> (level N)" and the report for
    each of the six checks, before the lines of its other rules.  oix
    reports each check at its rule's severity in the profile, which is the
    exported function's own level for five of them; T3AMP_NORMALISED, a
    warning by default, is raised to the level check_t3amp keeps."""
    proc = subprocess.Popen([OIX, "check", "--error", "T3AMP_NORMALISED", path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode not in (0, 1):
        raise AssertionError("oix check failed on %s: %s"
                             % (path, err.decode("latin-1")))
    head = re.compile(r"^(check_\w+): (?:passed|\w+ \(level (-?\d+)\))\n$")
    outcomes, current = {}, None
    for line in out.decode("latin-1").splitlines(True):
        match = head.match(line)
        if match:
            current = match.group(1)
            outcomes[current] = [int(match.group(2) or 0), ""]
        elif current and line.startswith(path + ": "):
            break   # the validator's other rules follow the six checks
        elif current:
            outcomes[current][1] += line
    return dict((k, tuple(v)) for k, v in outcomes.items())


def python_outcomes(path):
    ds = oifile.read_oi_fits(path)
    outcomes = {}
    for name in CHECKS:
        level, r = getattr(_oicheck, name)(ds)
        outcomes[name] = (level, str(r) if level else "")
        _oicheck.delete_CheckResult(r)
    return outcomes


def python_output(path):
    ds = oifile.read_oi_fits(path)
    parts = [oifile.format_oi_fits_summary(ds)]
    for name in CHECKS:
        level, r = getattr(_oicheck, name)(ds)
        parts.append("== %s %d\n%s" % (name, level, str(r)))
        _oicheck.delete_CheckResult(r)
    return "".join(parts)


class SameAsNative(unittest.TestCase):
    def setUp(self):
        if not NATIVE_CHECKS:
            raise unittest.SkipTest("OI_NATIVE_CHECKS is not set")

    def compare(self, path):
        self.assertEqual(python_output(path), native_output(path))

    def test_fixtures(self):
        for_each_case(self, [(name, fixture(name)) for name in FIXTURES],
                      self.compare)

    def test_corpus(self):
        for_each_case(self, [(path, path) for path in require_corpus()],
                      self.compare)


class SameAsOix(unittest.TestCase):
    def setUp(self):
        if not OIX:
            raise unittest.SkipTest("the oix tool is not built")

    def compare(self, path):
        self.assertEqual(python_outcomes(path), oix_outcomes(path))

    def test_fixtures_and_corpus(self):
        files = [fixture(name) for name in FIXTURES]
        try:
            files += require_corpus()
        except unittest.SkipTest:
            pass
        for_each_case(self, [(path, path) for path in files], self.compare)


if __name__ == "__main__":
    unittest.main()
