"""The exception and warning classes of oiexchange, and how a failure of
the library becomes one.

Every exception the package raises is an Error, and also the built-in
class that says what went wrong, as a numpy or astropy user expects it:

    OSError (FileNotFoundError, IsADirectoryError, ... by errno)
        the file system, and files that cannot be read or written;
    ValueError   a bad value: a profile, a rule id, criteria, a card;
    TypeError    a value of the wrong type;
    KeyError     a table, column or keyword that is not there;
    IndexError   a position out of range;
    BufferError  memory that arrays still view;
    MemoryError  memory that ran out.

The classes are Error.OSError, Error.ValueError, ... (each a subclass of
Error and of the built-in class it is named after), so that ``except
ValueError`` and ``except oiexchange.Error`` both catch a bad value.

The library reports a failure as a CFITSIO status and a line of text
naming what went wrong, with the operating system's reason (strerror) at
its end when there is one.  make_error() turns that into an Error: the
status and the report as attributes, the errno recovered from the reason.

Warnings: OIWarning (also oiexchange.Warning) and one subclass per
severity of the validator's rules, so that warnings.filterwarnings
selects them by category.

This module imports nothing of the compiled part, which imports it.
"""
import builtins
import errno as _errno
import os

__all__ = ["Error", "OIWarning", "NoteWarning", "StandardWarning",
           "NotOIFITSWarning", "NotFITSWarning"]


class Error(Exception):
    """The base of every exception of oiexchange.  Each one raised is also
    the built-in class of its kind (OSError, ValueError, TypeError,
    KeyError, IndexError, BufferError, MemoryError): Error.ValueError and
    the like are those classes.

    Attributes:

    ``message``
        what failed, naming the call and its argument, and why;
    ``filename``
        the file concerned, as the caller named it (None when none, or
        for bytes in memory);
    ``status``
        the CFITSIO status code of the library's failure (``fitsio.h``),
        0 for a refusal of the package itself;
    ``report``
        the library's report of it, as text ("" when none);
    ``errno``, ``strerror``
        of an OSError: the operating system's error, when there is one
        (else None).
    """

    def __init__(self, message, status=0, report="", filename=None,
                 errno=None, strerror=None):
        if errno is not None and isinstance(self, OSError):
            super().__init__(errno, strerror, filename)
        else:
            super().__init__(message)
            self.filename = filename
        self.message = message
        self.status = status
        self.report = report

    def __str__(self):
        code = getattr(self, "errno", None)
        if code is not None:
            return "[Errno %d] %s" % (code, self.message)
        return self.message

    def __repr__(self):
        return "%s(%r)" % (type(self).__qualname__, self.message)

    def __reduce__(self):
        bases = type(self).__bases__
        extra = bases[1] if len(bases) > 1 else None
        return (_rebuild, (extra, self.message, self.status, self.report,
                           self.filename, getattr(self, "errno", None),
                           getattr(self, "strerror", None)))


_classes = {}


def _error_class(extra):
    """Error, or the subclass of Error and the built-in class extra."""
    if extra is None:
        return Error
    cls = _classes.get(extra)
    if cls is None:
        name = extra.__name__
        cls = type(name, (Error, extra), {
            "__module__": "oiexchange", "__qualname__": "Error." + name,
            "__doc__": "An oiexchange.Error that is a %s." % name})
        _classes[extra] = cls
        setattr(Error, name, cls)
    return cls


# The classes the package raises, made at once so that they are attributes
# of Error (Error.ValueError, ...).
for _extra in (OSError, FileNotFoundError, FileExistsError, IsADirectoryError,
               NotADirectoryError, PermissionError, ValueError, TypeError,
               KeyError, IndexError, BufferError, MemoryError):
    _error_class(_extra)
del _extra


def error_class(name):
    """The class Error.<name> (name of a built-in exception class)."""
    return _error_class(getattr(builtins, name))


def _rebuild(extra, message, status, report, filename, errno, strerror):
    return _error_class(extra)(message, status, report, filename, errno,
                               strerror)


class OIWarning(builtins.UserWarning):
    """A warning of oiexchange: what the reader tolerated in a file that
    breaks a rule of the format (one warning a file, summing it up), a
    warning of the library, or a note of a table it built.  The message
    begins with the file's name.

    ``filename`` is the file's name (as the File names it), ``rules``
    maps each rule id the warning sums up to how many times it was
    broken (empty for a warning of no rule), ``severity`` the worst
    oiexchange.Severity among them (None for a warning of no rule).  A
    subclass per severity (NoteWarning, StandardWarning,
    NotOIFITSWarning, NotFITSWarning) lets warnings.filterwarnings select
    them; this class selects all of them."""

    severity = None

    def __init__(self, message, filename=None, rules=None):
        super().__init__(message)
        self.filename = filename
        self.rules = dict(rules or {})


class NoteWarning(OIWarning):
    """A warning of note-level findings (information; never given by
    reading a file, whose notes stay in File.notes)."""


class StandardWarning(OIWarning):
    """A warning of what the format asks for and the file does not do, at
    the severity "warning": the data are usable as they are."""


class NotOIFITSWarning(OIWarning):
    """A warning of what makes a file break the OIFITS standard (severity
    "not_oifits"): the library read it all the same."""


class NotFITSWarning(OIWarning):
    """A warning of what makes a file break the FITS standard (severity
    "not_fits"): the library read it all the same."""


# By the severity's value (Severity: NOTE 0 to NOT_FITS 3).
WARNING_CLASSES = (NoteWarning, StandardWarning, NotOIFITSWarning, NotFITSWarning)


# The built-in class that stands for an errno, as open() would raise it.
_OS_CLASSES = {
    _errno.ENOENT: FileNotFoundError,
    _errno.EEXIST: FileExistsError,
    _errno.EISDIR: IsADirectoryError,
    _errno.ENOTDIR: NotADirectoryError,
    _errno.EACCES: PermissionError,
    _errno.EPERM: PermissionError,
}

# CFITSIO statuses (fitsio.h) that say which kind of mistake an argument is.
_MEMORY_ALLOCATION = 113
_STATUS_CLASSES = {
    202: KeyError,     # KEY_NO_EXIST
    219: KeyError,     # COL_NOT_FOUND
    301: IndexError,   # BAD_HDU_NUM
    302: IndexError,   # BAD_COL_NUM
    307: IndexError,   # BAD_ROW_NUM
    308: IndexError,   # BAD_ELEM_NUM
    410: TypeError,    # BAD_DATATYPE
}

# What the library says, in its own words, for failures with no errno.
_NO_ERRNO_REASONS = (
    ("is replaced only when asked", _errno.EEXIST),
    ("names a folder", _errno.EISDIR),
)

# The calls whose failures are those of a file that cannot be read or
# written.
_FILE_CALLS = ("read", "write")

_STRERRORS = dict((os.strerror(code), code) for code in _errno.errorcode)


def path_text(path):
    """A path (str or bytes) as the library's reports name it: its bytes
    as UTF-8 text, those that are no UTF-8 as \\xHH escapes."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


def _one_line(text):
    """text as the library's error lines quote it: control characters as
    \\xHH, so that a line is one line."""
    return "".join("\\x%02X" % ord(c) if ord(c) < 0x20 or c == "\x7f" else c for c in text)


def _reason(report, filename):
    """The library's report without the names of the function and of the
    file, which the message says its own way."""
    # The model names bytes in memory "memory"; a name with a control
    # character comes escaped.
    names = (["memory: "] if filename is None else
             [path_text(filename) + ": ", _one_line(path_text(filename)) + ": "])
    parts = []
    for line in report.splitlines():
        line = line.strip()
        if not line or line.startswith("CFITSIO error in"):
            continue
        if line.startswith("oi_") and ": " in line:
            line = line.split(": ", 1)[1]
        for name in names:
            if line.startswith(name):
                line = line[len(name):]
        parts.append(line)
    return "; ".join(parts)


def _errno_of(reason, filename):
    """The operating system's error at the end of the reason, if any."""
    tail = reason.rsplit(": ", 1)[-1]
    if tail in _STRERRORS:
        return _STRERRORS[tail]
    for words, code in _NO_ERRNO_REASONS:
        if words in reason:
            return code
    if filename is not None and ("not a regular file" in reason):
        try:
            if os.path.isdir(filename):
                return _errno.EISDIR
        except (OSError, ValueError):
            pass
    return None


def make_error(status, report, call, filename, status_text=""):
    """The Error for a failed call: status is the CFITSIO status, report
    the library's text, call the Python call that failed ("read",
    "write", or one such as "Header.set('DATE')"), filename the file as
    the caller named it, or None."""
    reason = _reason(report, filename) or status_text or "status %d" % status
    on_file = call in _FILE_CALLS
    code = _errno_of(reason, filename) if on_file else None
    if on_file:
        where = "" if filename is None else " %r" % (os.fsdecode(filename),)
        message = "cannot %s%s: %s" % (call, where, reason)
    else:
        where = "" if filename is None else " (in %r)" % (os.fsdecode(filename),)
        message = "%s%s: %s" % (call, where, reason)
    strerror = None
    if code is not None:
        extra = _OS_CLASSES.get(code, OSError)
        strerror = os.strerror(code)
    elif status == _MEMORY_ALLOCATION:
        extra = MemoryError
    elif on_file:
        extra = OSError
    else:
        extra = _STATUS_CLASSES.get(status, ValueError)
    return _error_class(extra)(message, status, report, filename, code,
                               strerror)


def os_error(error, call, filename):
    """The Error for an OSError of Python's own file functions, naming the
    call and the file as make_error does."""
    code = error.errno
    reason = error.strerror or str(error)
    message = "cannot %s %r: %s" % (call, os.fsdecode(filename), reason)
    extra = _OS_CLASSES.get(code, OSError) if code is not None else OSError
    return _error_class(extra)(message, 0, "", filename, code,
                               os.strerror(code) if code is not None else None)


def library_warning(text, filename):
    """Issues a warning of the library (text naming the file already) as
    an OIWarning, attributed to the line that called the package: the
    compiled part calls this from inside a call of the package's Python
    layer, two frames below the caller."""
    import warnings
    warnings.warn(OIWarning(text, filename), stacklevel=3)


# The public classes as the package shows them (oiexchange.Error, ...).
for _cls in (Error, OIWarning, NoteWarning, StandardWarning, NotOIFITSWarning,
             NotFITSWarning):
    _cls.__module__ = "oiexchange"
del _cls
