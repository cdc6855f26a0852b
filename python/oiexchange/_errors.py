"""The exception and warning classes of oiexchange, and how a failure of
the library becomes one.

The library reports a failure as a CFITSIO status and a line of text
naming what went wrong, with the operating system's reason (strerror) at
its end when there is one.  make_error() turns that into an Error: the
status and the report as attributes, the errno recovered from the reason,
and the built-in OSError subclass that errno stands for as a second base,
so that ``except FileNotFoundError`` works as it does for open().  Failures
of an edit (a value a header cannot hold, a column that does not fit) are
ValueErrors too, and a missing keyword a KeyError.

This module imports nothing of the compiled part, which imports it.
"""
import builtins
import errno as _errno
import os

__all__ = ["Error", "Warning"]


class Error(OSError):
    """A failure of the library: a file that cannot be read or written, or
    an edit the model refuses.

    Attributes, beside OSError's:

    ``errno``, ``strerror``
        the operating system's error, when there is one (else None);
    ``filename``
        the file concerned, as the caller named it (None for bytes in
        memory);
    ``status``
        the CFITSIO status code of the failure (``fitsio.h``);
    ``report``
        the library's report of it, as text.
    """

    def __init__(self, message, status=0, report="", filename=None,
                 errno=None, strerror=None):
        if errno is not None:
            super().__init__(errno, strerror, filename)
        else:
            super().__init__(message)
            self.filename = filename
        self.message = message
        self.status = status
        self.report = report

    def __str__(self):
        if self.errno is not None:
            return "[Errno %d] %s" % (self.errno, self.message)
        return self.message

    def __reduce__(self):
        return (_rebuild, (type(self).__bases__, self.message, self.status,
                           self.report, self.filename, self.errno,
                           self.strerror))


class Warning(builtins.UserWarning):
    """A warning of the library (a table of an unexpected revision, a data
    table naming a table the file lacks) or a note of what the reader
    tolerated in a file.  The message begins with the file's name."""


# The built-in class that stands for an errno, as open() would raise it.
_OS_CLASSES = {
    _errno.ENOENT: FileNotFoundError,
    _errno.EEXIST: FileExistsError,
    _errno.EISDIR: IsADirectoryError,
    _errno.ENOTDIR: NotADirectoryError,
    _errno.EACCES: PermissionError,
    _errno.EPERM: PermissionError,
}

# CFITSIO statuses of an edit the model refused because of its arguments.
_KEY_NO_EXIST = 202
_MEMORY_ALLOCATION = 113

# What the library says, in its own words, for failures with no errno.
_NO_ERRNO_REASONS = (
    ("is replaced only when asked", _errno.EEXIST),
    ("names a folder", _errno.EISDIR),
)

_classes = {}


def _error_class(extra):
    """Error, or a subclass of Error and the built-in class extra."""
    if extra is None:
        return Error
    cls = _classes.get(extra)
    if cls is None:
        cls = type("Error", (Error, extra), {"__module__": __name__,
                                              "__doc__": Error.__doc__})
        _classes[extra] = cls
    return cls


def _rebuild(bases, message, status, report, filename, errno, strerror):
    extra = bases[1] if len(bases) > 1 else None
    return _error_class(extra)(message, status, report, filename, errno,
                               strerror)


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


def make_error(status, report, action, filename, status_text=""):
    """The Error for a failed call: status is the CFITSIO status, report
    the library's text, action what was being done ("read", "write", "set
    keyword X", ...), filename the file as the caller named it, or None."""
    reason = _reason(report, filename) or status_text or "status %d" % status
    code = _errno_of(reason, filename)
    if filename is None:
        where = ""
    elif action in ("read", "write", "check"):
        where = " %r" % (os.fsdecode(filename),)
    else:
        where = " (in %r)" % (os.fsdecode(filename),)
    message = "cannot %s%s: %s" % (action, where, reason)
    if code is not None:
        extra = _OS_CLASSES.get(code)
        strerror = os.strerror(code)
    else:
        strerror = None
        if status == _MEMORY_ALLOCATION:
            extra = MemoryError
        elif action in ("read", "write", "check"):
            extra = None
        elif status == _KEY_NO_EXIST:
            extra = KeyError
        else:
            extra = ValueError
    return _error_class(extra)(message, status, report, filename, code,
                               strerror)
