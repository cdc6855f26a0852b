"""Threads: the long calls of the library (reading, checks, validation,
transforms, writing) let other Python threads run meanwhile; what they
report goes to the thread that made the call; and a file used from several
threads at once is used by one at a time, never left half-changed.  No
test here measures time."""
import threading
import warnings

import numpy as np
import pytest

import oiexchange
from oiexchange import _core

pytestmark = pytest.mark.usefixtures("quiet")

ROWS, CHANNELS = 4000, 400


def small_file():
    """A revision-2 file of a few rows, for the probe of the GIL."""
    return large_file(rows=4, channels=8)


def large_file(rows=ROWS, channels=CHANNELS):
    """A revision-2 file, by default large enough that two threads using
    it at once overlap."""
    f = oiexchange.new()
    f.header["CONTENT"] = "OIFITS2"
    f.add_table("OI_TARGET", {"TARGET_ID": [1], "TARGET": ["HD 100546"],
                              "RAEP0": [165.0], "DECEP0": [-70.0]})
    f.add_table("OI_ARRAY", {
        "TEL_NAME": ["UT1", "UT2"], "STA_NAME": ["U1", "U2"], "STA_INDEX": [1, 2],
        "STAXYZ": np.zeros((2, 3))},
        header={"ARRNAME": "VLTI", "FRAME": "GEOCENTRIC",
                "ARRAYX": 1942014.0, "ARRAYY": -5455311.0, "ARRAYZ": -2654200.0})
    f.add_table("OI_WAVELENGTH", {
        "EFF_WAVE": np.linspace(2.0e-6, 2.3e-6, channels),
        "EFF_BAND": np.full(channels, 1e-9)}, header={"INSNAME": "SPECTRO"})
    rng = np.random.default_rng(7)
    vis2 = rng.uniform(0, 1, (rows, channels))
    f.add_table("OI_VIS2", {
        "TARGET_ID": np.ones(rows, np.int16), "MJD": np.linspace(60000, 60001, rows),
        "TIME": np.zeros(rows), "INT_TIME": np.ones(rows),
        "VIS2DATA": vis2, "VIS2ERR": vis2 * 0.05,
        "UCOORD": rng.uniform(-100, 100, rows), "VCOORD": rng.uniform(-100, 100, rows),
        "STA_INDEX": np.tile([1, 2], (rows, 1)).astype(np.int16),
        "FLAG": np.zeros((rows, channels), bool)},
        header={"INSNAME": "SPECTRO", "ARRNAME": "VLTI", "DATE-OBS": "2023-03-05"})
    return f


# Each long call, given the file, its bytes and a folder to write in.
CALLS = {
    "read": lambda f, data, tmp: oiexchange.read(tmp / "in.fits"),
    "read_bytes": lambda f, data, tmp: oiexchange.read_bytes(data),
    "validate": lambda f, data, tmp: f.validate(),
    "check": lambda f, data, tmp: f.check(),
    "filter": lambda f, data, tmp: f.filter(wavelength=(2.1e-6, 2.2e-6)),
    "convert": lambda f, data, tmp: f.convert(1, lossy=True),
    "merge": lambda f, data, tmp: oiexchange.merge([f, f]),
    "points": lambda f, data, tmp: f.points(),
    "to_bytes": lambda f, data, tmp: f.to_bytes(),
    "write": lambda f, data, tmp: f.write(tmp / "out.fits"),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_a_long_call_lets_other_threads_run(name, tmp_path):
    # The call stops inside, the GIL given up, until another thread lets
    # it go on, which that thread can do only while it holds the GIL: a
    # call that kept it waits for the probe's timeout and fails, whatever
    # the number of cores and the load of the machine.
    f = small_file()
    data = f.to_bytes()
    (tmp_path / "in.fits").write_bytes(data)
    done = {}
    helper = threading.Thread(target=lambda: done.setdefault("reached", _core._probe_release()))
    _core._probe_arm()
    helper.start()
    try:
        CALLS[name](f, data, tmp_path)
    finally:
        helper.join()
    assert done["reached"], "%s never stopped at the probe without the GIL" % name
    assert _core._probe_outcome() == "released", name


def test_reports_go_to_the_thread_that_made_the_call(fixtures):
    # The revision-1 view of this file names a missing OI_ARRAY with a GLib
    # warning (GLib's handlers serve the whole process); the other file
    # gives none.  Checked from several threads at once, each warning must
    # come out in the thread whose call gave it.
    missing = oiexchange.read(fixtures / "ds_missing_refs.fits")
    clean = large_file()
    caught, lock = [], threading.Lock()

    def show(message, category, filename, lineno, file=None, line=None):
        with lock:
            caught.append((threading.current_thread().name, str(message)))

    def missing_array(messages):
        return sum("Missing OI_ARRAY" in m for m in messages)

    with warnings.catch_warnings():
        warnings.simplefilter("always", oiexchange.Warning)
        warnings.showwarning = show
        missing.check()
        per_check = missing_array(m for _, m in caught)
        assert per_check > 0
        del caught[:]
        idents, errors = {}, []

        def work(i):
            idents[i] = threading.current_thread().name
            try:
                for _ in range(5):
                    (missing if i % 2 else clean).check()
            except Exception as e:   # reported by the main thread
                errors.append(e)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert not errors, errors
    for i, ident in idents.items():
        mine = [m for who, m in caught if who == ident]
        assert missing_array(mine) == (5 * per_check if i % 2 else 0), i


def test_a_file_used_from_two_threads_is_used_by_one_at_a_time():
    # One thread validates and writes while another edits the same file:
    # each edit waits for the call on the other thread, and every result
    # is that of a whole file, before or after an edit.
    f = large_file()
    f = oiexchange.read_bytes(f.to_bytes(), mode="r+")
    vis2 = f.vis2[0]
    errors, sizes = [], set()
    done = threading.Event()

    def edit():
        try:
            for i in range(40):
                vis2.add_column("EXTRA", np.full(ROWS, float(i)))
                vis2.vis2data[:, 0] = i
                vis2.remove_column("EXTRA")
        except Exception as e:
            errors.append(e)
        finally:
            done.set()

    editor = threading.Thread(target=edit)
    editor.start()
    while not done.is_set():
        f.validate()
        sizes.add(len(f.to_bytes()))
    editor.join()
    assert not errors, errors
    # Written with the column or without it: never in between.
    assert len(sizes) <= 2
    assert len(f.vis2[0].columns) == 10
