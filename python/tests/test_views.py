"""Columns are views of the file's memory: no copy, a base that keeps the
file alive, read-only unless the file is opened for editing, and no
removal of what an array still views."""
import gc
import threading
import tracemalloc
import weakref

import numpy as np
import pytest
from astropy.io import fits

import oiexchange


@pytest.fixture
def full(fixtures):
    return str(fixtures / "o2_full.fits")


def test_a_column_is_a_view_whose_base_holds_the_file(full):
    f = oiexchange.read(full)
    vis2 = f.vis2[0]
    a = vis2.vis2data
    assert isinstance(a.base, oiexchange._core.View)
    assert a.base.file is f
    # Two reads of a column are two views of the same memory, by name in
    # any case, by index, by numpy index.
    index = vis2.columns.index("VIS2DATA")
    for key in ("VIS2DATA", "vis2data", index, np.int64(index), index - len(vis2.columns)):
        assert np.shares_memory(a, vis2[key])
    for key, error in ((len(vis2.columns), IndexError), ("NOPE", KeyError),
                       (1.0, TypeError), (b"VIS2DATA", TypeError)):
        with pytest.raises(error):
            vis2[key]
    assert not np.shares_memory(a, vis2.vis2err)
    # A slice is a view of the view, and so leads to the file too.
    assert a[1:].base is a
    # All columns at once are the same views.
    together = vis2.arrays()
    assert [n for n, _ in vis2.items()] == vis2.columns
    for i, (name, column) in enumerate(vis2.items()):
        assert together[i].base.file is f
        assert np.shares_memory(together[i], column) or column.size == 0
        assert together[i].dtype == vis2[name].dtype


def test_an_array_keeps_its_file_alive(full):
    def first_vis2data():
        f = oiexchange.read(full)
        first_vis2data.file = weakref.ref(f)
        return f.vis2[0].vis2data

    a = first_vis2data()
    gc.collect()
    assert first_vis2data.file() is not None
    with fits.open(full) as h:
        expected = np.array(h["OI_VIS2"].data["VIS2DATA"])
    assert a.tobytes() == expected.astype("=f8").tobytes()
    b = a[::2]
    del a
    gc.collect()
    assert first_vis2data.file() is not None   # b still views the file
    assert b.tobytes() == expected[::2].astype("=f8").tobytes()
    del b
    gc.collect()
    assert first_vis2data.file() is None


def test_reading_every_column_copies_no_data(tmp_path):
    # A table of 40 MB: viewing each column allocates next to nothing, and
    # the measure is shown to see a copy.
    f = oiexchange.new()
    big = np.arange(2_500_000, dtype=np.float64)
    f.add_table("BIG", {"A": big, "B": np.repeat(big, 1).reshape(-1, 1)[:, ::-1] * 2})
    path = tmp_path / "big.fits"
    f.write(path)
    del f, big
    g = oiexchange.read(path)
    table = g["BIG"][0]
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        arrays = [table[name] for name in table.columns for _ in range(5)]
        viewed = tracemalloc.get_traced_memory()[0] - before
        copied = table["A"].copy()
        after_copy = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert sum(a.nbytes for a in arrays) == 5 * 40_000_000
    assert viewed < 1_000_000
    assert after_copy - viewed >= copied.nbytes


def test_arrays_of_a_read_only_file_refuse_writes(full):
    f = oiexchange.read(full)
    a = f.vis2[0].vis2data
    assert not a.flags.writeable
    with pytest.raises(ValueError, match="read-only"):
        a[0, 0] = 1.0
    with pytest.raises(ValueError):
        a.flags.writeable = True
    with pytest.raises(ValueError, match="read-only"):
        f.vis2[0].header["INSNAME"] = "OTHER"
    with pytest.raises(ValueError, match="read-only"):
        f.add_table("EXTRA", {"X": [1, 2]})


def test_writes_through_arrays_reach_the_written_file(full, tmp_path):
    f = oiexchange.read(full, mode="r+")
    vis2 = f.vis2[0]
    assert vis2.values("VIS2DATA")[0, 0] != 0.25   # the conversion is kept...
    vis2.vis2data[0, 0] = 0.25
    vis2.flag[1] = True
    vis2.vis2err[2, 3] = -1.0
    # ... and not used after a write through the array.
    assert vis2.values("VIS2DATA")[0, 0] == 0.25
    out = tmp_path / "edited.fits"
    f.write(out)
    with fits.open(out) as h:
        data = h["OI_VIS2"].data
        assert data["VIS2DATA"][0, 0] == 0.25
        assert data["FLAG"][1].all()
        assert data["VIS2ERR"][2, 3] == -1.0


def test_a_check_sees_writes_through_arrays(full):
    f = oiexchange.read(full, mode="r+")
    assert f.check()["flagging"].passed
    vis2 = f.vis2[0]
    vis2.flag[:] = False
    vis2.vis2err[1, 2] = -0.5
    result = f.check()["flagging"]
    assert result.count == 1
    loc = result.locations[0]
    assert (loc.hdu_number, loc.row_number, loc.channel_number) == (vis2.hdu_number, 2, 3)


def test_nothing_an_array_views_is_removed(full):
    f = oiexchange.read(full, mode="r+")
    vis2 = f.vis2[0]
    a = vis2.vis2data[:, 1]
    with pytest.raises(BufferError):
        vis2.remove_column("VIS2DATA")
    with pytest.raises(BufferError):
        f.remove(vis2)
    vis2.remove_column("VIS2ERR")          # nothing views that one
    assert "VIS2ERR" not in vis2.columns
    saved = a.copy()
    del a
    gc.collect()
    vis2.remove_column("VIS2DATA")
    f.remove(vis2)
    assert f.vis2 == []
    with pytest.raises(ValueError, match="removed"):
        vis2.nrows
    assert saved.shape == (3,)


def test_image_data_is_a_read_only_view(fixtures):
    f = oiexchange.read(fixtures / "o2_images.fits", mode="r+")
    image = f[0].data
    assert image.shape == (16, 16) and image.dtype == np.dtype(">f4")
    assert image.base.file is f
    assert not image.flags.writeable


def test_visrefmap_is_a_matrix_per_row(fixtures):
    # Stored element a + W * b is T when a = (b + 1) mod W, so in numpy's
    # order (TDIM reversed) element [b, a].
    f = oiexchange.read(fixtures / "o2_visrefmap.fits")
    for vis in f.vis:
        w = vis.wavelength.nrows
        m = vis.visrefmap
        assert m.shape == (vis.nrows, w, w) and m.dtype == np.bool_
        expected = np.zeros((w, w), bool)
        for b in range(w):
            expected[b, (b + 1) % w] = True
        assert (m == expected).all()


def test_files_read_in_threads_at_once(fixtures):
    names = ["o2_full.fits", "o2_extras.fits", "o2_visrefmap.fits",
             "o2_primary_cards.fits"] * 4
    expected = [oiexchange.read(fixtures / n).to_bytes() for n in names]
    got = [None] * len(names)

    def work(i):
        got[i] = oiexchange.read(fixtures / names[i]).to_bytes()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(names))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == expected
