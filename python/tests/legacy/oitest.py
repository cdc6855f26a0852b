"""Shared pieces of the Python tests, for Python 2.7 and 3 alike: where the
fixtures and the corpus are, table-driven cases, and running code in a
fresh interpreter (for what a test must see on file descriptors 1 and 2, or
in a process that imported the modules in a given order).

CTest sets OI_PY_FIXTURE_DIR (the files of build_fixtures.py),
OI_CORPUS_DIR (the real-observation corpus, which may be absent),
OI_NATIVE_CHECKS (the native helper program native_checks.c) and, when the
tool is built, OI_OIX (the oix command).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

FIXTURE_DIR = os.environ.get("OI_PY_FIXTURE_DIR", "")
CORPUS_DIR = os.environ.get("OI_CORPUS_DIR", "")
NATIVE_CHECKS = os.environ.get("OI_NATIVE_CHECKS", "")
OIX = os.environ.get("OI_OIX", "")

CHECKS = ("check_unique_targets", "check_targets_present",
          "check_elements_present", "check_flagging", "check_t3amp",
          "check_waveorder")


def fixture(name):
    path = os.path.join(FIXTURE_DIR, name)
    if not os.path.isfile(path):
        raise unittest.SkipTest("fixture %s not built (run the "
                                "python_fixtures test first)" % path)
    return path


def corpus_files():
    """The corpus files, sorted; empty when the folder is absent."""
    if not CORPUS_DIR or not os.path.isdir(CORPUS_DIR):
        return []
    return sorted(os.path.join(CORPUS_DIR, name)
                  for name in os.listdir(CORPUS_DIR)
                  if name.endswith(".fits") or name.endswith(".oifits"))


def require_corpus():
    files = corpus_files()
    if not files and os.environ.get("CI"):
        raise AssertionError("corpus folder %r not found, and CI is set: the "
                             "real-observation files must be there" % CORPUS_DIR)
    if not files:
        raise unittest.SkipTest("corpus folder %r not found: skipping the "
                                "real-observation files" % CORPUS_DIR)
    return files


def for_each_case(test, cases, check):
    """Runs check(*args) for each (name, args...) tuple of cases, naming the
    failing case (subTest where the interpreter has it)."""
    for case in cases:
        name, args = case[0], case[1:]
        if hasattr(test, "subTest"):
            with test.subTest(case=name):
                check(*args)
        else:
            try:
                check(*args)
            except AssertionError as e:
                raise AssertionError("case %r: %s" % (name, e))


def run_python(code, *args, **kwargs):
    """Runs code in a new interpreter like this one; returns (exit status,
    stdout, stderr) as text.  env= gives the environment (this one's by
    default)."""
    proc = subprocess.Popen([sys.executable, "-c", code] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=kwargs.get("env"))
    out, err = proc.communicate()
    return proc.returncode, out.decode("latin-1"), err.decode("latin-1")


class TempDir(object):
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="oi-py-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
