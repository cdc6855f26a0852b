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
        raise TypeError("%s is a str, not %s" % (what, type(value).__name__))
    return value


def values(keys, fov, fovtype):
    """The conversion values (keys as [(KEY, VALUE)], fov, fovtype) for
    the compiled part."""
    pairs = []
    for key, value in dict(keys or {}).items():
        if isinstance(value, bool) or not isinstance(value, (str, int, float)):
            raise TypeError("the value of %s is a str or a number, not %s"
                            % (key, type(value).__name__))
        pairs.append((_text(key, "a keyword"), str(value)))
    if (fov is None) != (fovtype is None):
        raise ValueError("fov and fovtype go together")
    if fov is not None:
        fov = float(fov)
        _text(fovtype, "fovtype")
    return pairs, fov, fovtype


# The criteria that take names, and those that take a range.
_NAMED = ("target", "insname", "arrname")
_RANGED = ("mjd", "wavelength", "baseline")


def _names(value, what):
    if isinstance(value, str):
        return [value]
    names = list(value)
    for n in names:
        _text(n, "a name of " + what)
    if not names:
        raise ValueError("%s names nothing" % what)
    return names


def _range(value, what):
    try:
        low, high = value
    except (TypeError, ValueError):
        raise TypeError("%s is a (min, max) pair, None for an open end" % what) from None
    low = -math.inf if low is None else float(low)
    high = math.inf if high is None else float(high)
    return low, high


def criteria(given, drop_flagged, only_flagged):
    """(names, ranges, flagged) for the compiled part, from given: each
    criterion's name (or "exclude_" and its name) to its value, None when
    not set."""
    names, ranges = [], []
    for name in _NAMED + _RANGED:
        keep, drop = given.get(name), given.get("exclude_" + name)
        if keep is not None and drop is not None:
            raise ValueError("%s and exclude_%s cannot be given together" % (name, name))
        if keep is None and drop is None:
            continue
        which = _core.FILTER_CRITERIA.index(name)
        value = keep if keep is not None else drop
        what = name if keep is not None else "exclude_" + name
        if name in _NAMED:
            names.append((which, _names(value, what), drop is not None))
        else:
            ranges.append((which,) + _range(value, what) + (drop is not None,))
    if drop_flagged and only_flagged:
        raise ValueError("drop_flagged and only_flagged cannot be given together")
    return names, ranges, 1 if drop_flagged else 2 if only_flagged else 0
