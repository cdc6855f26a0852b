"""Shared by the tests of the oiexchange package: where the fixtures and
the corpus are, and the test data helpers of tests/data on the path.

ctest sets OI_FIXTURE_DIR (the fixtures made by tests/data/make_fixtures.py)
and OI_CORPUS_DIR (the real observation files, read in place).  A missing
fixture folder fails the tests that need it; a missing corpus skips its
tests with a message saying so, except in CI (CI set), where the corpus is
always provided and its absence fails them.

``quiet`` silences the library's warnings and notes, for the tests of
what they are not about (pytestmark = pytest.mark.usefixtures("quiet")),
and read() reads a fixture.
"""
import glob
import os
import pathlib
import sys
import warnings

import pytest

# legacy/ holds the unittest suites of the SWIG modules, which ctest runs
# under Python 2.7 and 3 with the modules' own folders on the path.
collect_ignore = ["legacy"]

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
DATA = SOURCE / "tests" / "data"
sys.path.insert(0, str(DATA))

CORPUS = pathlib.Path(os.environ.get("OI_CORPUS_DIR") or
                      SOURCE.parent / "shared" / "corpus")


def corpus_files():
    """The corpus files as test parameters; when the folder is absent, a
    single parameter that skips (or, in CI, fails)."""
    names = sorted(glob.glob(str(CORPUS / "*.fits")) +
                   glob.glob(str(CORPUS / "*.oifits")))
    if names:
        return [pytest.param(n, id=os.path.basename(n)) for n in names]
    if os.environ.get("CI"):
        return [pytest.param(None, id="no-corpus",
                             marks=pytest.mark.usefixtures("corpus_required"))]
    return [pytest.param(None, id="no-corpus", marks=pytest.mark.skip(
        reason="no corpus of real files at %s: its tests are skipped" % CORPUS))]


@pytest.fixture
def corpus_required():
    """Fails the test: the corpus is missing where it must be (CI)."""
    pytest.fail("no corpus of real files at %s, and CI is set: the "
                "real-observation files must be there" % CORPUS)


@pytest.fixture(scope="session")
def fixtures():
    """The folder of the fixture files."""
    folder = os.environ.get("OI_FIXTURE_DIR")
    if not folder or not os.path.isdir(folder):
        pytest.fail("OI_FIXTURE_DIR (%r) names no folder of fixtures: run the "
                    "tests through ctest, which builds them first" % folder)
    return pathlib.Path(folder)


@pytest.fixture
def quiet():
    """The library's warnings and notes (the reader's, on odd fixtures)
    ignored while the test runs."""
    import oiexchange
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", oiexchange.Warning)
        yield


def read(fixtures, name, mode="r"):
    """The fixture name, read."""
    import oiexchange
    return oiexchange.read(fixtures / name, mode=mode)
