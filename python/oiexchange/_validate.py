"""The validator: every rule of OIFITS revisions 1 and 2 applied to a file,
each breach with its rule, severity and place in the file, and the table
of the rules."""
import collections
import enum
import operator
import os

from . import _core, _errors
from ._errors import Error

__all__ = ["Severity", "Rule", "Breach", "Report", "rules"]


class Severity(enum.IntEnum):
    """How bad a breach is; a larger value is worse.  WARNING, NOT_OIFITS
    and NOT_FITS equal the Level of the same name (``Severity.WARNING ==
    Level.WARNING``); a NOTE is information and never fails a file.  OFF
    is a rule that is not run (in a profile, or the lenient severity of a
    rule)."""
    OFF = -1
    NOTE = 0
    WARNING = 1
    NOT_OIFITS = 2
    NOT_FITS = 3

    @property
    def label(self):
        """The name the reports write: "off", "note", "warning",
        "not_oifits" or "not_fits"."""
        return _core.SEVERITY_NAMES[self.value + 1]


# Each warning class of a severity says which it is.
for _severity, _cls in zip((Severity.NOTE, Severity.WARNING, Severity.NOT_OIFITS,
                            Severity.NOT_FITS), _errors.WARNING_CLASSES):
    _cls.severity = _severity
del _severity, _cls


class Rule(collections.namedtuple(
        "Rule", "id severity lenient revisions text why basis")):
    """One rule of the validator: id (stable, upper case, such as
    "COLUMN_UNIT"), severity (Severity in the default profile), lenient
    (its Severity in the lenient profile), revisions (the OIFITS revisions
    it applies to: (1,), (2,) or (1, 2)), text (one line: what it asks of
    a file), why (what exactly is checked, and why) and basis (the clause
    or table of the standard the rule and its severity rest on)."""
    __slots__ = ()


class Breach(collections.namedtuple(
        "Breach", "rule severity hdu_number extname extver card_number column "
                  "row_number channel_number found expected message")):
    """One breach of a rule, as the JSON report lists it: rule (its id),
    severity (Severity), hdu_number (the HDU's number, counted from 1 as
    FITS, fitsverify and the reports count HDUs: 1 is the primary HDU),
    extname, extver, card_number (the header card, from 1), column (the
    column's name), row_number and channel_number (from 1), found (the
    value found, as text), expected (what the rule expected, as text) and
    message (one line in words).  A field that does not apply is None.

    ``hdu_index`` is the HDU's place in ``File.hdus`` (hdu_number - 1);
    ``value(f)`` gives the cell of f's arrays the breach concerns."""
    __slots__ = ()

    @property
    def hdu_index(self):
        """The index of the HDU in ``File.hdus`` (0 is the primary HDU), or
        None for a breach of the file as a whole."""
        return None if self.hdu_number is None else self.hdu_number - 1

    def value(self, file):
        """The cell the breach concerns, from the arrays of file (the File
        validated): ``file.hdus[hdu_index][column]`` at row_number, and at
        channel_number for a column with one value a channel; None for a
        breach without a column and row."""
        if self.hdu_number is None or self.column is None or self.row_number is None:
            return None
        column = file.hdus[self.hdu_index][self.column]
        if isinstance(column, list):   # variable-length cells
            return column[self.row_number - 1]
        if self.channel_number is not None and column.ndim > 1:
            return column[self.row_number - 1, self.channel_number - 1]
        return column[self.row_number - 1]


def _revisions(bits):
    return tuple(r for r in (1, 2) if bits & r)


_RULES = None


def rules():
    """Every rule of the validator (Rule), in the order they are run and
    reported."""
    global _RULES
    if _RULES is None:
        _RULES = tuple(Rule(i, Severity(s), Severity(ls), _revisions(rev), t, w, b)
                       for i, s, ls, rev, t, w, b in _core.rules())
    return list(_RULES)


def note_severities(ids):
    """The severity of the default profile of each note id of the reader:
    the rule of that id, or READER_NOTE's for a note no rule names."""
    table = dict((r.id, r.severity) for r in rules())
    other = table["READER_NOTE"]
    return dict((i, table.get(i, other)) for i in ids)


def _rule_ids(name, ids):
    """ids as a list: one rule id (str) or any iterable of them."""
    if isinstance(ids, str):
        return [ids]
    try:
        ids = list(ids)
    except TypeError:
        raise Error.TypeError("File.validate: %s is a rule id (str) or several, not %s"
                              % (name, type(ids).__name__)) from None
    for i in ids:
        if not isinstance(i, str):
            raise Error.TypeError("File.validate: %s lists rule ids (str), not %s"
                                  % (name, type(i).__name__))
    return ids


def _overrides(ignore, error, warn):
    """The (rule id, severity) changes to the profile; a rule given to
    two of ignore, error and warn is refused."""
    out, seen = [], {}
    for name, ids, severity in (("ignore", ignore, Severity.OFF),
                                ("error", error, Severity.NOT_OIFITS),
                                ("warn", warn, Severity.WARNING)):
        for rule in _rule_ids(name, ids):
            if rule in seen and seen[rule] != name:
                raise Error.ValueError("File.validate: rule %s is given to both %s and %s"
                                       % (rule, seen[rule], name))
            seen[rule] = name
            out.append((rule, int(severity)))
    return out


class Report:
    """What the validator found in a file (File.validate).

    ``revision`` is the revision the file was held to (2 when its primary
    header says CONTENT = 'OIFITS2' or a classic table says OI_REVN >= 2,
    else 1); ``counts`` the breaches found of each severity (a dict from
    Severity to their number, counting those beyond a limit too);
    ``worst`` the worst Severity found, or None; ``breaches`` the Breach
    values kept, in the order of the rules and, within a rule, of the file
    (iterating the report gives them too); ``rule_counts`` the breaches
    found of each rule id, kept or only counted; ``passed`` is True when nothing
    breaks the standard (nothing worse than a warning).  ``to_json()`` and
    ``to_text()`` give the library's own reports.

    A report holds nothing of its file: either may go first."""

    __slots__ = ("_core", "_filename", "breaches")

    def __init__(self, core, filename):
        self._core = core
        self._filename = filename
        self.breaches = [Breach(b[0], Severity(b[1]), *b[2:]) for b in core.breaches()]

    @property
    def revision(self):
        """The OIFITS revision the file was held to: 1 or 2."""
        return self._core.revision

    @property
    def counts(self):
        """Breaches found of each severity, NOTE to NOT_FITS (those beyond
        the limit too), as a dict from Severity."""
        return dict(zip((Severity.NOTE, Severity.WARNING, Severity.NOT_OIFITS,
                         Severity.NOT_FITS), self._core.counts))

    @property
    def worst(self):
        """The worst Severity found, or None when nothing was."""
        worst = self._core.worst
        return None if worst == Severity.OFF else Severity(worst)

    @property
    def passed(self):
        """True when no breach is worse than a warning."""
        worst = self.worst
        return worst is None or worst <= Severity.WARNING

    @property
    def truncated(self):
        """True when more breaches were found than the limits kept."""
        return sum(self._core.counts) > len(self.breaches)

    @property
    def rule_counts(self):
        """Breaches found of each rule that found any (those beyond the
        limits too), as a dict from the rule's id."""
        return self._core.rule_counts()

    def __iter__(self):
        return iter(self.breaches)

    def __len__(self):
        return len(self.breaches)

    def _format(self, kind, filename):
        name = self._filename if filename is None else filename
        return self._core.format(kind, None if name is None else os.fsencode(name))

    def to_json(self, filename=None):
        """The report as one JSON object on one line: {"file", "revision",
        "breaches": [{"rule", "severity", "hdu_number", ...}, ...], "counts",
        "worst"}, every kept breach, null where a field does not apply.  The
        file is named filename, by default the path the file was read from
        (null for a file from bytes or new())."""
        return self._format(_core.FORMAT_JSON, filename)

    def to_text(self, filename=None):
        """The report as ``oix check`` prints it: the six checks as they
        have always been reported, then a line for the other rules and one
        line per breach (at most max_per_rule a rule, 20 when validate()
        was given none, then a line of how many more).  The summary lines
        and those
        of the breaches begin with the file's name: filename, by default
        the path the file was read from (none for a file from bytes or
        new())."""
        return self._format(_core.FORMAT_TEXT, filename)

    def __repr__(self):
        counts = self.counts
        return "<Report revision %d: %s>" % (self.revision, ", ".join(
            "%d %s" % (counts[s], s.label) for s in counts))


def arguments(profile, ignore, error, warn, limit, max_per_rule):
    """The overrides and limits of File.validate, as the extension takes
    them."""
    if not isinstance(profile, str):
        raise Error.TypeError("File.validate: a profile is named by a str, not %s"
                              % type(profile).__name__)
    numbers = []
    for name, value in (("limit", limit), ("max_per_rule", max_per_rule)):
        try:
            if isinstance(value, bool):
                raise TypeError
            numbers.append(operator.index(value))
        except TypeError:
            raise Error.TypeError("File.validate: %s is an int, not %s"
                                  % (name, type(value).__name__)) from None
    return (_overrides(ignore, error, warn),) + tuple(numbers)
