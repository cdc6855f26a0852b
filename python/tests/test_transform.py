"""merge, File.filter and File.convert: new files whose references stay
whole, their inputs unchanged, each criterion and option reaching the
library, and the refusals as exceptions that name what stands in the way.
How the transforms work is tested on the C side (tests/transform); here,
that the package hands everything over and back."""
import numpy as np
import pytest

import oiexchange
from conftest import read


# The reader's notes on the fixtures are not what is tested here.
pytestmark = pytest.mark.usefixtures("quiet")


def ids(f):
    return [e.id for e in f.log]


def test_merge_unifies_targets_and_renames_clashing_tables(fixtures):
    a, b = read(fixtures, "xm_a.fits"), read(fixtures, "xm_b.fits")
    before = a.to_bytes(), b.to_bytes()
    m = oiexchange.merge([a, b])
    assert (a.to_bytes(), b.to_bytes()) == before
    assert m.writable and m.revision == 2 and a.log == []
    assert m.targets.names == ["HD 100546", "HD 101531", "HD 999"]
    assert [t.target_id.tolist() for t in m.vis2] == [[1, 2, 1], [3, 1, 2]]
    assert [t.arrname for t in m.array] == ["VLTI", "VLTI_3", "VLTI_2"]
    assert [t.arrname for t in m.vis2] == ["VLTI", "VLTI_3"]
    renamed = [e for e in m.log if e.id == "TABLE_RENAMED"]
    assert renamed and all(e.input == 1 for e in renamed)
    assert "'VLTI_3'" in renamed[0].text
    assert all(isinstance(e, oiexchange.LogEntry) for e in m.log)
    # A file merged with itself keeps one of each array, instrument, target.
    twice = oiexchange.merge(iter([a, a]))
    assert len(twice.array) == len(a.array) and len(twice.wavelength) == len(a.wavelength)
    assert twice.targets.names == a.targets.names
    assert len(twice.vis2) == 2 * len(a.vis2)


def test_merge_tolerance_and_the_values_of_a_revision1_input(fixtures):
    a, far = read(fixtures, "xm_a.fits"), read(fixtures, "xm_far.fits")
    with pytest.raises(ValueError, match="lies 10 arcsec from the target 'HD 100546'"):
        oiexchange.merge([a, far])
    assert "HD100546" not in oiexchange.merge([a, far], tolerance=12).targets.names

    rev1 = read(fixtures, "xm_rev1.fits")
    with pytest.raises(KeyError, match="OBSERVER, INSMODE"):
        oiexchange.merge([a, rev1], keys={"ORIGIN": "Here"})
    m = oiexchange.merge([a, rev1], keys={"ORIGIN": "Here", "OBSERVER": "Me", "INSMODE": "LOW"},
                         fov=0.5, fovtype="RADIUS")
    assert m.header["ORIGIN"] == "Here" and m.header["INSMODE"] == "LOW"
    assert "INPUT_CONVERTED" in ids(m)


def test_filter_hands_each_criterion_over(fixtures):
    f = read(fixtures, "xf_rows.fits")
    # Nothing asked: the same file.
    assert f.filter().to_bytes() == f.to_bytes() and f.filter().log == []
    # A band in metres cuts the channels of every per-channel column.
    cut = f.filter(wavelength=(2.05e-6, 2.25e-6))
    assert cut.wavelength[0].eff_wave.tolist() == pytest.approx([2.1e-6, 2.2e-6])
    for column in ("VIS2DATA", "VIS2_RAW", "FLAG"):
        assert np.array_equal(cut.vis2[0][column], f.vis2[0][column][:, 1:3])
    assert "CHANNELS_DROPPED" in ids(cut)
    # Each criterion and its negation split the rows in two.
    splits = [({"target": ["HD 100546", "hd 999"]}, {"exclude_target": ["HD 100546", "hd 999"]}),
              ({"mjd": (None, 60000.25)}, {"exclude_mjd": (None, 60000.25)}),
              ({"baseline": (15, 45)}, {"exclude_baseline": (15, 45)}),
              ({"drop_flagged": True}, {"only_flagged": True})]
    for keep, drop in splits:
        a, b = f.filter(**keep), f.filter(**drop)
        assert sum(len(t.mjd) for t in a.vis2 + b.vis2) == len(f.vis2[0].mjd), keep
        assert sorted(np.concatenate([t.mjd for t in a.vis2 + b.vis2]).tolist()) == \
            f.vis2[0].mjd.tolist()
    assert f.filter(target="HD 101531").targets.names == ["HD 101531"]
    assert len(f.filter(exclude_arrname="VLTI").array) == 1  # kept for the OI_FLUX


@pytest.mark.parametrize("criteria,error,match", [
    ({"target": "A", "exclude_target": "B"}, ValueError, "cannot be given together"),
    ({"drop_flagged": True, "only_flagged": True}, ValueError, "cannot be given together"),
    ({"mjd": 60000}, TypeError, r"\(min, max\) pair"),
    ({"mjd": (1, 2, 3)}, TypeError, r"\(min, max\) pair"),
    ({"baseline": (50, 10)}, ValueError, "cannot filter"),
    ({"wavelength": (float("nan"), 1)}, ValueError, "cannot filter"),
    ({"insname": []}, ValueError, "names nothing"),
    ({"arrname": [b"VLTI"]}, TypeError, "is a str"),
])
def test_filter_refuses_criteria_it_cannot_take(fixtures, criteria, error, match):
    with pytest.raises(error, match=match):
        read(fixtures, "xf_rows.fits").filter(**criteria)


def test_writes_through_arrays_are_what_is_transformed(fixtures):
    f = read(fixtures, "xf_rows.fits", mode="r+")
    f.vis2[0].vis2data[0, 0] = 0.625
    assert f.filter(drop_flagged=True).vis2[0].vis2data[0, 0] == 0.625
    assert oiexchange.merge([f]).vis2[0].vis2data[0, 0] == 0.625


def test_convert_both_ways(fixtures):
    rev1 = read(fixtures, "xc_rev1.fits")
    with pytest.raises(KeyError, match="ORIGIN, INSMODE") as failure:
        rev1.convert(2)
    assert isinstance(failure.value, oiexchange.Error)
    two = rev1.convert(2, keys={"ORIGIN": "Here", "INSMODE": "LOW", "PROG_ID": "123.A-4567"},
                       fov=1.5, fovtype="FWHM")
    assert two.revision == 2 and rev1.revision == 1
    assert (two.header["CONTENT"], two.header["ORIGIN"], two.header["PROG_ID"]) == \
        ("OIFITS2", "Here", "123.A-4567")
    assert two.array[0].fov.tolist() == [1.5] * len(two.array[0].fov)
    assert {"KEYWORD_SET", "ARRNAME_SET", "COLUMN_ADDED"} <= set(ids(two))

    full = read(fixtures, "o2_full.fits")
    with pytest.raises(ValueError, match="AMPTYP = 'correlated flux'.*only a lossy conversion"):
        full.convert(1)
    one = full.convert(1, lossy=True)
    assert one.revision == 1 and not one.flux and not one.corr
    assert "TABLE_DROPPED" in ids(one)
    assert full.convert(2).to_bytes() == full.to_bytes()


@pytest.mark.parametrize("call,error,match", [
    (lambda f: f.convert(3), ValueError, "revision 3"),
    (lambda f: f.convert(2, keys={"SIMPLE": "F"}), ValueError, "SIMPLE is no keyword"),
    (lambda f: f.convert(2, keys={"ORIGIN": None}), TypeError, "a str or a number"),
    (lambda f: f.convert(2, fov=1.0), ValueError, "go together"),
    (lambda f: f.convert(2, fov=-1.0, fovtype="FWHM"), ValueError, "positive"),
    (lambda f: oiexchange.merge([]), ValueError, "one file or more"),
    (lambda f: oiexchange.merge([f, "night.fits"]), TypeError, "File objects"),
    (lambda f: oiexchange.merge([f], tolerance=-1), ValueError, "tolerance"),
])
def test_options_refused(fixtures, call, error, match):
    with pytest.raises(error, match=match):
        call(read(fixtures, "xc_rev1.fits"))


def _in_capped_child(work, megabytes=256, seconds=20):
    """Runs work() in a forked child whose data may grow by megabytes and
    which is killed after seconds (the cap is set over what the child holds
    already, as a sanitizer's shadow counts too); returns its exit status
    (0: work returned, -signal: killed)."""
    import os
    import resource
    import signal
    import traceback
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            with open("/proc/self/status") as status:
                data = [int(line.split()[1]) for line in status
                        if line.startswith("VmData:")][0] * 1024
            cap = data + (megabytes << 20)
            resource.setrlimit(resource.RLIMIT_DATA, (cap, cap))
            signal.alarm(seconds)
            work()
            code = 0
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)


def test_rows_without_bytes_cost_nothing(fixtures):
    """An OI_VIS2 of 2^40 rows of no bytes (fx_rowless.py): filter, merge,
    convert, validate and writing end at once, under a cap; the table is
    kept whole or dropped whole."""
    f = read(fixtures, "rl_nocols.fits")

    def work():
        rowless = lambda g: [t for t in g.vis2 if t.nrows > 1000]
        kept = f.filter(insname="SPECTRO_K")
        assert [t.nrows for t in rowless(kept)] == [2 ** 40]
        gone = f.filter(mjd=(0, 1e9))
        assert rowless(gone) == [] and len(gone.vis2) == 1
        assert [t.nrows for t in rowless(oiexchange.merge([f, f]))] == [2 ** 40] * 2
        f.convert(1, lossy=True).to_bytes()
        assert any(b.rule == "COLUMN_MISSING" for b in f.validate())
        f.to_bytes()

    assert _in_capped_child(work) == 0
