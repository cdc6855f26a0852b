"""oiexchange: optical-interferometry data (OIFITS, revisions 1 and 2, and
whatever else a FITS file holds) as numpy arrays.

    import oiexchange
    f = oiexchange.read("night.fits")
    vis2 = f.vis2[0]                       # the first OI_VIS2 table
    wave = vis2.wavelength.eff_wave        # the OI_WAVELENGTH it names
    good = ~vis2.flag
    print(vis2.vis2data[good].mean(), f.targets[vis2.target_id[0]].name)

A file is read whole into memory; its columns are numpy arrays that view
that memory without copying it, read-only unless the file is read with
mode="r+".  Tables can be built from numpy arrays and added to a new or a
read file, which is written with File.write (atomically; a file read and
written unchanged stays the same file).  File.check runs the six
conformity checks, File.validate every rule of revisions 1 and 2
(oiexchange.rules() lists them).  oiexchange.merge, File.filter,
File.convert and File.fix make new files, every reference between the
tables kept whole, and log what they did (File.log).

Failures raise oiexchange.Error, an OSError with the CFITSIO status; the
library's warnings and notes come as oiexchange.Warning through the
warnings module.  Nothing is written to standard output or standard error.
"""
from . import _core
from ._checks import CheckResult, CheckResults, Level, Location
from ._errors import Error, Warning
from ._file import File, _path, merge
from ._header import Card, Header
from ._science import Granules, Points, TableNote
from ._tables import HDU, ColumnInfo, Note, Table, Target, Targets
from ._transform import LogEntry
from ._validate import Breach, Report, Rule, Severity, rules

__all__ = ["read", "read_bytes", "new", "merge", "File", "HDU", "Table",
           "Header", "Card", "ColumnInfo", "Note", "Target", "Targets",
           "Level", "CheckResult", "CheckResults", "Location", "Severity",
           "Rule", "Breach", "Report", "rules", "LogEntry", "Error",
           "Warning", "Points", "Granules", "TableNote"]


def _writable(mode):
    if mode == "r":
        return False
    if mode == "r+":
        return True
    raise ValueError("mode is 'r' (read-only) or 'r+' (editable), not %r" % (mode,))


def read(path, mode="r"):
    """Reads the FITS file at path (str, bytes or os.PathLike, taken
    literally: no extended syntax; a gzip-compressed file is inflated)
    and returns a File.  With mode="r+" its arrays are writable and it
    may be edited; nothing is written back unless File.write is called.

    Raises Error (with errno, strerror and filename where the operating
    system gave the reason: FileNotFoundError, IsADirectoryError, ... are
    its bases then), ValueError for a path with a NUL character."""
    raw, given, name = _path(path)
    return File(_core.read(raw, _writable(mode), given, name))


def read_bytes(data, mode="r"):
    """Reads a FITS file from bytes in memory (any contiguous buffer; it
    is copied) and returns a File, as read() does."""
    return File(_core.read_memory(data, _writable(mode)))


def new():
    """A new, editable File holding only a minimal primary header."""
    return File(_core.new())
