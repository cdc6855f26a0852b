"""Paths as Python takes them; failures of the file system and of files
that cannot be read or written as OSError subclasses that say what
failed, where, and why; every other misuse as the built-in class of its
kind, all of them oiexchange.Error."""
import builtins
import errno
import os
import pathlib
import pickle
import re
import warnings

import numpy as np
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


def _editable(fixtures):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", oiexchange.OIWarning)
        return oiexchange.read(fixtures / "o2_full.fits", mode="r+")


def _viewed_column_removed(f):
    view = f.vis2[0].vis2data
    f.vis2[0].remove_column("VIS2DATA")
    return view


# A misuse, the built-in class its exception is, and a text its message
# holds: the Python call it names, or the value it is about.
MISUSES = [
    ("read a missing file", lambda f, d: oiexchange.read(d / "none.fits"),
     FileNotFoundError, "cannot read"),
    ("read a folder", lambda f, d: oiexchange.read(d), IsADirectoryError, "cannot read"),
    ("read what is no FITS file", lambda f, d: oiexchange.read_bytes(b"x" * 2880),
     OSError, "cannot read"),
    ("write over a file", lambda f, d: f.write(d / "in.fits"), FileExistsError,
     "cannot write"),
    ("write gzip over a file", lambda f, d: f.write(d / "in.fits.gz"), FileExistsError,
     "cannot write"),
    ("write into no folder", lambda f, d: f.write(d / "no" / "x.fits"), FileNotFoundError,
     "cannot write"),
    ("a path of no type", lambda f, d: oiexchange.read(3), TypeError, "a path"),
    ("a mode", lambda f, d: oiexchange.read(d / "in.fits", mode="w"), ValueError, "mode"),
    ("a revision of new()", lambda f, d: oiexchange.new(revision=3), ValueError, "new"),
    ("a profile", lambda f, d: f.validate(profile="nope"), ValueError, "File.validate"),
    ("a profile of no type", lambda f, d: f.validate(profile=2), TypeError, "File.validate"),
    ("a rule id", lambda f, d: f.validate(ignore="NO_SUCH_RULE"), ValueError, "NO_SUCH_RULE"),
    ("a limit of no type", lambda f, d: f.validate(limit="5"), TypeError, "limit"),
    ("a wavelength in micrometres", lambda f, d: f.filter(wavelength=(2.1, 2.2)),
     ValueError, "in metres"),
    ("criteria that keep nothing", lambda f, d: f.filter(target="typo"), ValueError,
     "File.filter(target='typo')"),
    ("a range of no pair", lambda f, d: f.filter(mjd=5), TypeError, "File.filter"),
    ("a conversion to revision 3", lambda f, d: f.convert(3), ValueError, "File.convert"),
    ("values() of a string column", lambda f, d: f.array[0].values("TEL_NAME"), TypeError,
     "Table.values('TEL_NAME')"),
    ("a column that is not there", lambda f, d: f.vis2[0]["NOPE"], KeyError, "NOPE"),
    ("the info of a column not there", lambda f, d: f.vis2[0].column("NOPE"), KeyError,
     "NOPE"),
    ("a column index", lambda f, d: f.vis2[0][99], IndexError, "column"),
    ("a column of no type", lambda f, d: f.vis2[0][1.5], TypeError, "column"),
    ("an HDU index", lambda f, d: f[99], IndexError, "File[99]"),
    ("a table that is not there", lambda f, d: f["OI_VSI2"], KeyError, "OI_VSI2"),
    ("a kind that is none", lambda f, d: f.find("OI_VSI2"), KeyError, "find"),
    ("a keyword that is not there", lambda f, d: f.header["NOPE"], KeyError, "NOPE"),
    ("removing a keyword not there", lambda f, d: f.header.remove("NOPE"), KeyError,
     "Header.remove('NOPE')"),
    ("a keyword the layout sets", lambda f, d: f.vis2[0].header.set("NAXIS1", 3),
     ValueError, "Header.set('NAXIS1')"),
    ("a header value of no type", lambda f, d: f.header.set("X", [1]), TypeError, "header"),
    ("a HISTORY too long", lambda f, d: f.header.add_history("x" * 73), ValueError,
     "Header.add_history"),
    ("a HISTORY card a header cannot hold", lambda f, d: f.header.add_history("caf\u00e9"),
     ValueError, "Header.add_history"),
    ("a HISTORY of no str", lambda f, d: f.header.add_comment(5), TypeError,
     "Header.add_comment"),
    ("a unit the standard does not give", lambda f, d: f.vis2[0].set_unit("MJD", "s"),
     ValueError, "Table.set_unit('MJD')"),
    ("a unit of no type", lambda f, d: f.vis2[0].set_unit("MJD", 1), TypeError,
     "Table.set_unit"),
    ("a column name of no type", lambda f, d: f.vis2[0].add_column(1, [1.0] * 3), TypeError,
     "Table.add_column"),
    ("a target not there", lambda f, d: f.targets[99], KeyError, "99"),
    ("a target of no type", lambda f, d: f.targets[1.0], TypeError, "TARGET_ID"),
    ("a check not there", lambda f, d: f.check()["nope"], KeyError, "nope"),
    ("a merge of no files", lambda f, d: oiexchange.merge([1]), TypeError, "merge"),
    ("a column an array views", lambda f, d: _viewed_column_removed(f), BufferError,
     "arrays still view"),
    ("an edit of a read-only file", lambda f, d: oiexchange.read_bytes(f.to_bytes())
     .header.set("X", 1), ValueError, "read-only"),
]


@pytest.mark.parametrize("call,cls,text", [m[1:] for m in MISUSES],
                         ids=[m[0] for m in MISUSES])
def test_each_misuse_raises_the_class_of_its_kind(fixtures, tmp_path, call, cls, text):
    f = _editable(fixtures)
    (tmp_path / "in.fits").write_bytes(b"taken")
    (tmp_path / "in.fits.gz").write_bytes(b"taken")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", oiexchange.OIWarning)
        with pytest.raises(cls) as info:
            call(f, tmp_path)
    e = info.value
    assert isinstance(e, oiexchange.Error), type(e).__mro__
    # OSError is for the file system and for files only: `except OSError`
    # around I/O does not swallow a mistake in the arguments.
    assert isinstance(e, OSError) == issubclass(cls, OSError)
    assert text in str(e)
    # The message names the Python call, never the library's C function.
    assert not re.search(r"\boi_[a-z_]+", str(e)), str(e)
    assert (tmp_path / "in.fits").read_bytes() == b"taken"


def test_the_classes_are_attributes_of_error_and_pickle():
    for name in ("OSError", "FileNotFoundError", "ValueError", "TypeError", "KeyError",
                 "IndexError", "BufferError", "MemoryError"):
        cls = getattr(oiexchange.Error, name)
        assert issubclass(cls, oiexchange.Error) and issubclass(cls, getattr(builtins, name))
    e = oiexchange.Error.KeyError("the table has no column 'X'")
    assert str(e) == "the table has no column 'X'"
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is type(e) and str(back) == str(e)
    assert not issubclass(oiexchange.Error, OSError)
