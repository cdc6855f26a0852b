"""The six conformity checks: their levels, results and the locations of
what they found, as values a program can use."""
import collections
import enum
import re

from . import _core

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
        "Location", "kind ordinal row channel insname target_id target text")):
    """Where a check found a breach.  For a data table: kind ("OI_VIS",
    "OI_VIS2", "OI_T3"), ordinal (which table of that kind, in file order),
    row and channel (None when the breach concerns a whole row), all
    0-based, so that ``f.t3[loc.ordinal]["T3AMP"][loc.row, loc.channel]``
    is the value; for OI_WAVELENGTH: kind, insname and channel; for
    OI_TARGET: kind, target_id and target (the name).  text is the
    location as the report writes it (1-based); the other fields are None
    where they do not apply, and all are None but text for a location the
    report cut short."""
    __slots__ = ()


_ROW = re.compile(r"^(OI_\w+) #(\d+) record (\d+)(?: channel (\d+))?$")
_TARGET = re.compile(r"^TARGET_ID=(-?\d+)  TARGET='(.*)'$")
_WAVE = re.compile(r"^OI_WAVELENGTH INSNAME=(.*) channel (\d+)$")
_TRUNCATED = "[List truncated]"


def _location(text):
    m = _ROW.match(text)
    if m:
        channel = int(m.group(4)) - 1 if m.group(4) else None
        return Location(m.group(1), int(m.group(2)) - 1, int(m.group(3)) - 1,
                        channel, None, None, None, text)
    m = _TARGET.match(text)
    if m:
        return Location("OI_TARGET", None, None, None, None, int(m.group(1)),
                        m.group(2), text)
    m = _WAVE.match(text)
    if m:
        return Location("OI_WAVELENGTH", None, None, int(m.group(2)) - 1,
                        m.group(1), None, None, text)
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

    def __init__(self, name, level, description, count, locations, report):
        self.name = name
        self.level = Level(level)
        self.description = description
        self.count = count
        self.truncated = _TRUNCATED in locations
        self.locations = [_location(t) for t in locations if t != _TRUNCATED]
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
            raise KeyError(key)
        return list.__getitem__(self, key)
