"""Merge, filter, convert and fix: new files made from files, every
reference between their tables (TARGET_ID, ARRNAME, INSNAME, CORRNAME,
CORRINDX, the channels of each per-channel column) kept whole.  The rules
where the format leaves a choice are given in docs/transform.md of the
sources.

This module sorts the caller's arguments out for the compiled part, which
sets them on the library's handles and makes the call; File.filter,
File.convert, File.fix and oiexchange.merge wrap what comes back."""
import collections
import math

from . import _core
from ._errors import Error

__all__ = ["LogEntry"]


class LogEntry(collections.namedtuple("LogEntry", "id text input")):
    """One thing a merge, filter, conversion or fix did beyond the obvious
    (a table renamed, a target unified under another spelling, rows or
    channels dropped, a value derived, a deviation repaired or left for a
    person to decide): id (stable, such as "TABLE_RENAMED",
    "ROWS_DROPPED" or "LEFT_UNKNOWN"), text (one line in words) and input
    (the index, in merge's list, of the file it concerns; None for a
    filter, a conversion, a fix, or the merged file as a whole)."""
    __slots__ = ()


def log_of(entries):
    return [LogEntry(*e) for e in entries]


def _text(value, what):
    if not isinstance(value, str):
        raise Error.TypeError("%s is a str, not %s" % (what, type(value).__name__))
    return value


def values(keys, fov, fovtype):
    """The conversion values (keys as [(KEY, VALUE)], fov, fovtype) for
    the compiled part."""
    pairs = []
    try:
        keys = dict(keys or {})
    except (TypeError, ValueError):
        raise Error.TypeError("keys is a mapping of keyword to value, not %s"
                              % type(keys).__name__) from None
    for key, value in keys.items():
        if isinstance(value, bool) or not isinstance(value, (str, int, float)):
            raise Error.TypeError("the value of %s is a str or a number, not %s"
                                  % (key, type(value).__name__))
        pairs.append((_text(key, "a keyword"), str(value)))
    if (fov is None) != (fovtype is None):
        raise Error.ValueError("fov and fovtype go together")
    if fov is not None:
        fov = _number(fov, "fov")
        _text(fovtype, "fovtype")
    return pairs, fov, fovtype


# The criteria that take names, and those that take a range.
_NAMED = ("target", "insname", "arrname")
_RANGED = ("mjd", "wavelength", "baseline")


def _number(value, what):
    if isinstance(value, (str, bytes, bool)):
        raise Error.TypeError("%s is a number, not %s" % (what, type(value).__name__))
    try:
        return float(value)
    except (TypeError, ValueError):
        raise Error.TypeError("%s is a number, not %s" % (what, type(value).__name__)) from None


def _names(value, what):
    if isinstance(value, str):
        return [value]
    try:
        names = list(value)
    except TypeError:
        raise Error.TypeError("%s is a name (str) or several, not %s"
                              % (what, type(value).__name__)) from None
    for n in names:
        _text(n, "a name of " + what)
    if not names:
        raise Error.ValueError("%s names nothing" % what)
    return names


# The wavelengths of the filter are in metres, as EFF_WAVE holds them;
# bounds outside these are of another unit (2.1 for 2.1 micrometres, as
# oix filter takes them), and would keep all or nothing.
WAVELENGTH_BOUNDS = (1e-8, 1e-3)


def _range(value, what):
    try:
        low, high = value
    except (TypeError, ValueError):
        raise Error.TypeError("%s is a (min, max) pair, None for an open end" % what) from None
    low = -math.inf if low is None else _number(low, "the min of " + what)
    high = math.inf if high is None else _number(high, "the max of " + what)
    if what.endswith("wavelength"):
        for bound in (low, high):
            if math.isfinite(bound) and not (
                    WAVELENGTH_BOUNDS[0] <= bound <= WAVELENGTH_BOUNDS[1]):
                raise Error.ValueError(
                    "%s is in metres, as EFF_WAVE: %g m is no wavelength of the "
                    "format (%g to %g m; 2.2 micrometres is 2.2e-6)"
                    % (what, bound, WAVELENGTH_BOUNDS[0], WAVELENGTH_BOUNDS[1]))
    return low, high


def criteria(given, drop_flagged, only_flagged, call):
    """(names, ranges, flagged) for the compiled part, from given: each
    criterion's name (or "exclude_" and its name) to its value, None when
    not set; call names the call in messages ("File.filter")."""
    names, ranges = [], []
    for name in _NAMED + _RANGED:
        keep, drop = given.get(name), given.get("exclude_" + name)
        if keep is not None and drop is not None:
            raise Error.ValueError("%s: %s and exclude_%s cannot be given together"
                                   % (call, name, name))
        if keep is None and drop is None:
            continue
        which = _core.FILTER_CRITERIA.index(name)
        value = keep if keep is not None else drop
        what = name if keep is not None else "exclude_" + name
        what = "%s: %s" % (call, what)
        if name in _NAMED:
            names.append((which, _names(value, what), drop is not None))
        else:
            ranges.append((which,) + _range(value, what) + (drop is not None,))
    if drop_flagged and only_flagged:
        raise Error.ValueError("%s: drop_flagged and only_flagged cannot be given together"
                               % call)
    return names, ranges, 1 if drop_flagged else 2 if only_flagged else 0
