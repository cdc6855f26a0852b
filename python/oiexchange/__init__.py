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

HDUs, rows and channels are numbered from 1 wherever the package gives a
number (reprs, notes, breaches, locations, warnings: HDU 1 is the primary
HDU), as FITS and the reports number them; attributes named ..._index
(hdu_index, row_index) are 0-based Python indexes, as ``File.hdus[i]``.

Failures raise oiexchange.Error, which is also the built-in class of the
kind of failure: OSError (FileNotFoundError, ...) for the file system and
files that cannot be read or written, ValueError, TypeError, KeyError,
IndexError for the arguments.  Reading a file that breaks rules of the
format warns once (a subclass of OIWarning per severity, with the rule
ids in ``rules``); what the reader tolerated is in File.notes.  Nothing is
written to standard output or standard error.
"""
from . import _core
from . import _errors
from ._checks import CheckResult, CheckResults, Level, Location
from ._errors import (Error, NoteWarning, NotFITSWarning, NotOIFITSWarning,
                      OIWarning, StandardWarning)
from ._file import File, _path, merge
from ._header import Card, Header
from ._science import Granules, Points, TableNote
from ._tables import HDU, ColumnInfo, Note, Table, Target, Targets
from ._transform import LogEntry
from ._validate import Breach, Report, Rule, Severity, rules

__version__ = _core.VERSION

# The name the base warning class had first; not in __all__, where it
# would shadow the built-in Warning of `from oiexchange import *`.
Warning = OIWarning

__all__ = ["read", "read_bytes", "new", "merge", "File", "HDU", "Table",
           "Header", "Card", "ColumnInfo", "Note", "Target", "Targets",
           "Level", "CheckResult", "CheckResults", "Location", "Severity",
           "Rule", "Breach", "Report", "rules", "LogEntry", "Error",
           "OIWarning", "NoteWarning", "StandardWarning", "NotOIFITSWarning",
           "NotFITSWarning", "Points", "Granules", "TableNote"]


def _writable(mode):
    if mode == "r":
        return False
    if mode == "r+":
        return True
    raise Error.ValueError("read: mode is 'r' (read-only) or 'r+' (editable), not %r"
                           % (mode,))


def read(path, mode="r"):
    """Reads the FITS file at path (str, bytes or os.PathLike, taken
    literally: no extended syntax; a gzip-compressed file is inflated)
    and returns a File.  With mode="r+" its arrays are writable and it
    may be edited; nothing is written back unless File.write is called.

    A file that breaks rules of the format is read all the same; when
    what the reader tolerated breaks a rule above the severity "note", one
    warning sums it up (NotFITSWarning, NotOIFITSWarning or
    StandardWarning, by the worst of them; ``rules`` maps each rule id to
    its count), and File.notes lists every note.

    Raises Error, an OSError (with errno, strerror and filename where the
    operating system gave the reason: FileNotFoundError,
    IsADirectoryError, ...) for a file that cannot be read; ValueError
    for a path with a NUL character or a mode other than "r" and "r+"."""
    raw, given, name = _path(path)
    f = File(_core.read(raw, _writable(mode), given, name))
    f._warn_notes()
    return f


def read_bytes(data, mode="r"):
    """Reads a FITS file from bytes in memory (any contiguous buffer; it
    is copied) and returns a File, as read() does."""
    f = File(_core.read_memory(data, _writable(mode)))
    f._warn_notes()
    return f


def new(revision=None, keys=None):
    """A new, editable File.

    Without a revision it holds only a minimal primary header (SIMPLE,
    BITPIX, NAXIS, EXTEND).  With revision=2 it starts with the primary
    header revision 2 requires: CONTENT = 'OIFITS2' and DATE (today, UTC)
    set, and ORIGIN, DATE-OBS, TELESCOP, INSTRUME, OBSERVER, OBJECT and
    INSMODE from ``keys`` (a mapping of keyword to value; any other
    keyword may be given too, and ``keys`` without a revision as well):
    what only the caller knows, which File.validate reports (as
    PRIMARY_KEYWORD breaches) until it is set.  revision=1 asks nothing of
    the primary header.  ValueError for another revision, and for a value
    a card cannot hold."""
    if revision is not None and (isinstance(revision, bool) or revision not in (1, 2)):
        raise Error.ValueError("new: revision is 1 or 2, not %r" % (revision,))
    f = File(_core.new())
    if revision == 2:
        import datetime
        f.header["CONTENT"] = "OIFITS2"
        f.header["DATE"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    for key, value in dict(keys or {}).items():
        f.header[key] = value
    return f
