"""Paths as Python takes them, and failures as OSError subclasses that say
what failed, where, and why."""
import errno
import os
import pathlib
import pickle

import pytest

import oiexchange

FILE_NOT_OPENED = 104
FILE_NOT_CREATED = 105


class PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("make", [str, pathlib.Path, PathLike, os.fsencode],
                         ids=["str", "pathlib", "fspath", "bytes"])
def test_paths_of_every_kind_read_and_write(fixtures, tmp_path, make):
    f = oiexchange.read(make(str(fixtures / "o2_bare.fits")))
    out = make(str(tmp_path / "copy.fits"))
    f.write(out)
    assert oiexchange.read(out).to_bytes() == f.to_bytes()
    assert f.name == str(fixtures / "o2_bare.fits")


def test_a_path_is_taken_literally(fixtures, tmp_path):
    # Names that an extended file-name syntax would read otherwise.
    for name in ("x.fits[1]", "!x.fits", "-"):
        with pytest.raises(FileNotFoundError):
            oiexchange.read(tmp_path / name)
        oiexchange.read(fixtures / "o2_bare.fits").write(tmp_path / name)
        assert oiexchange.read(tmp_path / name).revision == 2


def test_a_path_the_file_system_encoding_cannot_decode(fixtures, tmp_path):
    # Any bytes but '/' and NUL make a name: the file is read and written
    # by those bytes, and messages show the others as \xHH.
    folder = os.fsencode(str(tmp_path))
    name = folder + b"/night\xff.fits"
    oiexchange.read(fixtures / "o2_bare.fits").write(name)
    f = oiexchange.read(name)
    assert f.name == os.fsdecode(folder) + "/night\\xff.fits"
    assert f.revision == 2
    with pytest.raises(FileNotFoundError) as info:
        oiexchange.read(folder + b"/lost\xff.fits")
    assert info.value.filename == folder + b"/lost\xff.fits"
    # The message names the file once, in its own words.
    assert str(info.value).count("lost") == 1


def test_a_name_with_a_control_character_is_named_once(tmp_path):
    # The library's report quotes it escaped, on one line.
    name = os.fsencode(str(tmp_path)) + b"/lost\nFORGED\t.fits"
    with pytest.raises(FileNotFoundError) as info:
        oiexchange.read(name)
    assert str(info.value).count("lost") == 1
    assert str(info.value).endswith(": cannot open: No such file or directory")
    assert "\\x0AFORGED" in info.value.report and "\n" not in info.value.report


def test_a_name_outside_ascii_is_named_as_written(tmp_path):
    path = tmp_path / "nuit-\u00e9t\u00e9.fits"
    with pytest.raises(FileNotFoundError) as info:
        oiexchange.read(path)
    assert str(info.value) == ("[Errno 2] cannot read %r: cannot open: No such file or "
                               "directory" % str(path))


def not_fits(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("these are notes, not a FITS file\n" * 100)
    return path


@pytest.mark.parametrize("make,cls,code,status", [
    (lambda d: d / "missing.fits", FileNotFoundError, errno.ENOENT, FILE_NOT_OPENED),
    (lambda d: d, IsADirectoryError, errno.EISDIR, FILE_NOT_OPENED),
    (lambda d: d / "missing" / "x.fits", FileNotFoundError, errno.ENOENT, FILE_NOT_OPENED),
    (not_fits, None, None, None),
], ids=["missing", "directory", "missing-folder", "not-fits"])
def test_a_file_that_cannot_be_read_raises_an_error_naming_it(tmp_path, make, cls,
                                                              code, status):
    path = make(tmp_path)
    with pytest.raises(oiexchange.Error) as info:
        oiexchange.read(path)
    e = info.value
    assert isinstance(e, OSError)
    assert e.filename == str(path)
    assert str(path) in str(e)
    assert e.errno == code
    if code is None:
        assert e.strerror is None
        assert e.status != 0 and "not a FITS file" in str(e)
    else:
        assert isinstance(e, cls)
        assert e.strerror == os.strerror(code)
        assert e.status == status
    assert e.report   # the library's own words are kept


def test_a_file_that_cannot_be_written_raises_an_error_naming_it(tmp_path):
    f = oiexchange.new()
    target = tmp_path / "missing" / "out.fits"
    with pytest.raises(FileNotFoundError) as info:
        f.write(target)
    assert isinstance(info.value, oiexchange.Error)
    assert info.value.filename == str(target)
    assert info.value.status == FILE_NOT_CREATED
    with pytest.raises(IsADirectoryError):
        f.write(tmp_path, overwrite=True)


def test_bytes_that_are_no_fits_file_raise_an_error_without_a_name():
    with pytest.raises(oiexchange.Error) as info:
        oiexchange.read_bytes(b"SIMPLE" + b" " * 3000)
    assert info.value.filename is None and info.value.status != 0
    assert str(info.value).startswith("cannot read: ")


@pytest.mark.parametrize("call", [
    lambda: oiexchange.read("a\0b.fits"),
    lambda: oiexchange.new().write(b"a\0b.fits"),
    lambda: oiexchange.read("x.fits", mode="w"),
], ids=["read-nul", "write-nul", "mode"])
def test_bad_arguments_are_value_errors(call):
    with pytest.raises(ValueError):
        call()


def test_an_error_survives_pickling(tmp_path):
    with pytest.raises(oiexchange.Error) as info:
        oiexchange.read(tmp_path / "missing.fits")
    e = pickle.loads(pickle.dumps(info.value))
    assert isinstance(e, FileNotFoundError) and isinstance(e, oiexchange.Error)
    assert (e.errno, e.status, e.filename, str(e)) == (
        info.value.errno, info.value.status, info.value.filename, str(info.value))
