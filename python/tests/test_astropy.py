"""Every corpus file and every revision-2 fixture reads as astropy reads
it: every header card, every column of every table (dtype, shape, values
bit for bit), every image; and so do the model's fixtures of every
storage type (bits, scaled and variable-length columns, odd logicals,
random groups, an ASCII table) and of its tolerances."""
import pytest

import fx_oifits2
from astropy_view import differences
from conftest import corpus_files


@pytest.mark.parametrize("path", corpus_files())
def test_corpus_file_reads_as_astropy_reads_it(path):
    assert differences(path) == []


@pytest.mark.parametrize("name", sorted(fx_oifits2.FIXTURES))
def test_revision2_fixture_reads_as_astropy_reads_it(fixtures, name):
    assert differences(str(fixtures / name)) == []


@pytest.mark.parametrize("name", ["md_types.fits", "md_types.fits.gz",
                                  "md_groups.fits", "md_tolerant.fits"])
def test_every_storage_type_reads_as_astropy_reads_it(fixtures, name):
    assert differences(str(fixtures / name)) == []
