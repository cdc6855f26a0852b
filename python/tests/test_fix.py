"""File.fix: a new file with the deviations repaired, the input unchanged,
the values a revision-2 file needs handed to the library, and what only a
person can decide in the log under LEFT_ ids.  What a fix repairs is
tested on the C side (tests/transform/fix_test.cpp); here, that the
package hands everything over and back."""
import warnings

import numpy as np
import pytest

import oiexchange
from conftest import corpus_files, read

pytestmark = pytest.mark.usefixtures("quiet")


def ids(f):
    return [e.id for e in f.log]


def test_fix_repairs_and_logs(fixtures):
    f = read(fixtures, "xx_ids.fits")
    before = f.to_bytes()
    fixed = f.fix()
    assert f.to_bytes() == before and f.log == []
    assert fixed.writable
    assert ids(fixed) == ["TARGETS_RENUMBERED", "STATIONS_RENUMBERED"]
    assert all(isinstance(e, oiexchange.LogEntry) and e.input is None for e in fixed.log)
    assert fixed.target.target_id.tolist() == [1, 2]
    assert fixed.vis2[0]["STA_INDEX"].tolist() == [[1, 2], [1, 3], [2, 3]]
    # The data themselves are those of the input.
    assert np.array_equal(fixed.vis2[0]["VIS2DATA"], f.vis2[0]["VIS2DATA"])
    # Nothing left to repair: the same bytes.
    again = fixed.fix()
    assert again.log == [] and again.to_bytes() == fixed.to_bytes()


def test_fix_takes_the_values_of_revision_2(fixtures):
    f = read(fixtures, "xx_bare_primary.fits")
    left = [e for e in f.fix().log if e.id.startswith("LEFT_")]
    assert [e.id for e in left] == ["LEFT_KEY"] * 3
    assert [e.text.split(":")[0] for e in left] == ["ORIGIN", "OBSERVER", "INSMODE"]
    fixed = f.fix(keys={"ORIGIN": "Here", "OBSERVER": "Me", "INSMODE": "LOW"})
    assert not [e for e in fixed.log if e.id.startswith("LEFT_")]
    assert fixed.header["INSMODE"] == "LOW" and fixed.header["CONTENT"] == "OIFITS2"
    # FOV and FOVTYPE come with the revision, the two together.
    assert "FOV" in f.fix(fov=0.5, fovtype="FWHM").array[0].columns
    with pytest.raises(ValueError, match="fov and fovtype go together"):
        f.fix(fov=0.5)
    with pytest.raises(ValueError, match="CALSTAT is no keyword"):
        f.fix(keys={"CALSTAT": "C"})
    with pytest.raises(ValueError, match="the ARRNAME 'NPOI'"):
        read(fixtures, "xx_two_arrays.fits").fix(keys={"ARRNAME": "NPOI"})


def test_a_fixed_file_validates_as_its_bytes(fixtures):
    f = read(fixtures, "md_tolerant.fits")
    assert "FLUX_COLUMN_NAME" in [b.rule for b in f.validate().breaches]
    # The notes of the fixed file are its own, and the fix reports none.
    with warnings.catch_warnings():
        warnings.simplefilter("error", oiexchange.Warning)
        fixed = f.fix(keys={"ORIGIN": "O", "OBSERVER": "O", "INSMODE": "O"})
    assert "FLUX_COLUMN_NAME" not in [b.rule for b in fixed.validate().breaches]
    assert sorted(n.id for n in fixed.notes) == ["DATE_OBS_TIME", "TDIM_MISMATCH"]


@pytest.mark.parametrize("path", corpus_files())
def test_each_corpus_file_fixed_once_for_all(path):
    f = oiexchange.read(path)
    keys = dict((e.text.split(":")[0], "Given") for e in f.fix().log if e.id == "LEFT_KEY")
    fixed = f.fix(keys=keys)
    assert "LEFT_KEY" not in ids(fixed)
    # Fixed again: nothing more to repair.
    assert [i for i in ids(fixed.fix()) if not i.startswith("LEFT_") and i != "KEPT"] == []
    # The measurements as the package reads them, bit for bit.
    for kind in ("vis", "vis2", "t3", "flux"):
        for a, b in zip(getattr(f, kind), getattr(fixed, kind)):
            for name in a.columns:
                if a[name].dtype.kind == "f":
                    column = "FLUXDATA" if name == "FLUX" else name
                    assert a[name].tobytes() == b[column].tobytes(), (kind, name)
