"""Threads: the long calls of the library (checks, validation, transforms,
writing) let other Python threads run meanwhile; what they report goes to
the thread that made the call; and a file used from several threads at
once is used by one at a time, never left half-changed."""
import threading
import time
import warnings

import numpy as np
import pytest

import oiexchange

pytestmark = pytest.mark.usefixtures("quiet")

ROWS, CHANNELS = 4000, 400


def large_file():
    """A revision-2 file large enough that each call below takes a while."""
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
        "EFF_WAVE": np.linspace(2.0e-6, 2.3e-6, CHANNELS),
        "EFF_BAND": np.full(CHANNELS, 1e-9)}, header={"INSNAME": "SPECTRO"})
    rng = np.random.default_rng(7)
    vis2 = rng.uniform(0, 1, (ROWS, CHANNELS))
    f.add_table("OI_VIS2", {
        "TARGET_ID": np.ones(ROWS, np.int16), "MJD": np.linspace(60000, 60001, ROWS),
        "TIME": np.zeros(ROWS), "INT_TIME": np.ones(ROWS),
        "VIS2DATA": vis2, "VIS2ERR": vis2 * 0.05,
        "UCOORD": rng.uniform(-100, 100, ROWS), "VCOORD": rng.uniform(-100, 100, ROWS),
        "STA_INDEX": np.tile([1, 2], (ROWS, 1)).astype(np.int16),
        "FLAG": np.zeros((ROWS, CHANNELS), bool)},
        header={"INSNAME": "SPECTRO", "ARRNAME": "VLTI", "DATE-OBS": "2023-03-05"})
    return f


CALLS = {
    "validate": lambda f: f.validate(),
    "check": lambda f: f.check(),
    "filter": lambda f: f.filter(wavelength=(2.1e-6, 2.2e-6)),
    "to_bytes": lambda f: f.to_bytes(),
    "merge": lambda f: oiexchange.merge([f, f]),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_other_threads_run_during_a_long_call(name):
    f = large_file()
    call = CALLS[name]
    call(f)   # first use paid
    stamps, stop = [], threading.Event()

    def spin():   # a stamp each 0.2 ms it runs
        last = 0.0
        while not stop.is_set():
            now = time.perf_counter()
            if now - last > 0.0002:
                stamps.append(now)
                last = now

    # A call holding the GIL leaves the spinner no turn in the middle of
    # it; a call without it leaves it every turn the machine gives, which
    # a busy machine may not give at once: a few tries.
    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        for _ in range(5):
            time.sleep(0.01)
            start = time.perf_counter()
            call(f)
            end = time.perf_counter()
            quarter = (end - start) / 4
            if any(start + quarter < s < end - quarter for s in stamps):
                break
        else:
            pytest.fail("no other thread ran during %s (%.1f ms)" % (name, (end - start) * 1e3))
    finally:
        stop.set()
        spinner.join()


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
