"""The six conformity checks: their levels, results and the locations of
what they found, as values a program can use."""
import collections
import enum
import re

from . import _core
from ._errors import Error

__all__ = ["Level", "CheckResult", "CheckResults", "Location"]


class Level(enum.IntEnum):
    """How badly a file breaches the format; a larger value is worse.
    ``description`` is the text the reports use."""
    NONE = 0
    WARNING = 1
    NOT_OIFITS = 2
    NOT_FITS = 3

    @property
    def description(self):
        """The level as the reports write it."""
        return _core.LEVEL_TEXTS[self.value]


class Location(collections.namedtuple(
        "Location", "kind hdu_number row_number channel_number insname target_id "
                    "target text")):
    """Where a check found a breach, numbered as File.validate's breaches
    are (and as FITS counts: HDU 1 is the primary HDU, rows and channels
    from 1).  For a data table: kind ("OI_VIS", "OI_VIS2", "OI_T3"), the
    table's hdu_number, row_number and channel_number (None when the
    breach concerns a whole row); for OI_WAVELENGTH: kind, hdu_number,
    insname and channel_number; for OI_TARGET: kind, hdu_number,
    target_id and target (the name).  text is the location as the report
    writes it ("OI_T3 #2 record 3 channel 1"); the other fields are None
    where they do not apply, and all are None but text for a location the
    report cut short.

    ``hdu_index``, ``row_index`` and ``channel_index`` are the same places
    as Python indexes (0-based), so that
    ``f.hdus[loc.hdu_index]["T3AMP"][loc.row_index, loc.channel_index]``
    is the value."""
    __slots__ = ()

    @property
    def hdu_index(self):
        """The HDU's index in File.hdus, or None."""
        return None if self.hdu_number is None else self.hdu_number - 1

    @property
    def row_index(self):
        """The row's index in the table's arrays, or None."""
        return None if self.row_number is None else self.row_number - 1

    @property
    def channel_index(self):
        """The channel's index in a row of a per-channel array, or None."""
        return None if self.channel_number is None else self.channel_number - 1


_ROW = re.compile(r"^(OI_\w+) #(\d+) record (\d+)(?: channel (\d+))?$")
_TARGET = re.compile(r"^TARGET_ID=(-?\d+)  TARGET='(.*)'$")
_WAVE = re.compile(r"^OI_WAVELENGTH INSNAME=(.*) channel (\d+)$")
_TRUNCATED = "[List truncated]"


def _number(hdu):
    return None if hdu is None else hdu.hdu_number


def _location(text, hdu_of):
    """The Location of a report's text; hdu_of(kind, ordinal, insname)
    finds the HDU it names (ordinal 0-based)."""
    m = _ROW.match(text)
    if m:
        channel = int(m.group(4)) if m.group(4) else None
        return Location(m.group(1), _number(hdu_of(m.group(1), int(m.group(2)) - 1)),
                        int(m.group(3)), channel, None, None, None, text)
    m = _TARGET.match(text)
    if m:
        return Location("OI_TARGET", _number(hdu_of("OI_TARGET")), None, None, None,
                        int(m.group(1)), m.group(2), text)
    m = _WAVE.match(text)
    if m:
        return Location("OI_WAVELENGTH", _number(hdu_of("OI_WAVELENGTH", insname=m.group(1))),
                        None, int(m.group(2)), m.group(1), None, None, text)
    return Location(None, None, None, None, None, None, None, text)


class CheckResult:
    """The outcome of one check: ``name`` ("unique_targets",
    "targets_present", "elements_present", "flagging", "t3amp",
    "waveorder"), ``level`` (Level; the worst breach), ``description`` (of
    the first breach, or None), ``count`` (every breach found),
    ``locations`` (Location of the first nine), ``truncated`` (True when
    more were found than kept) and ``report`` (the text the check's report
    prints, or None when it passed)."""

    __slots__ = ("name", "level", "description", "count", "locations",
                 "truncated", "report")

    def __init__(self, name, level, description, count, locations, report,
                 hdu_of=lambda kind, ordinal=None, insname=None: None):
        self.name = name
        self.level = Level(level)
        self.description = description
        self.count = count
        self.truncated = _TRUNCATED in locations
        self.locations = [_location(t, hdu_of) for t in locations if t != _TRUNCATED]
        self.report = report

    @property
    def passed(self):
        """True when the check found nothing."""
        return self.level == Level.NONE

    def __repr__(self):
        return "<CheckResult %s: %s, %d found>" % (self.name, self.level.name,
                                                    self.count)


class CheckResults(list):
    """The results of the six checks, in order, with the worst level of
    them (``level``) and their reports together (``report``: "" when all
    passed)."""

    @property
    def level(self):
        """The worst level of the six."""
        return max((r.level for r in self), default=Level.NONE)

    @property
    def report(self):
        """The reports of the checks that found something, together."""
        return "".join(r.report for r in self if r.report)

    def __getitem__(self, key):
        if isinstance(key, str):
            for r in self:
                if r.name == key:
                    return r
            raise Error.KeyError("no check is named %r" % (key,))
        return list.__getitem__(self, key)
