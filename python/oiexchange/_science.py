"""The measurements of a file as one table (File.points) and its granules
(File.granules): the library's tables of oiscience.h, each column a numpy
array.  What the columns hold, and what is left out or marked, is in
docs/points.md of the sources; the library builds both, this module only
hands its arrays out."""
import collections
import collections.abc
import types
import warnings

from ._errors import Warning

__all__ = ["Points", "Granules", "TableNote"]


class TableNote(collections.namedtuple("TableNote", "id text hdu")):
    """What the library left out or marked while it built a table: id (a
    stable upper-case name such as "WAVELENGTH_MISSING" or
    "COORDINATES_UNUSABLE"), text (one line, naming the HDU), and the HDU
    number it concerns (counted from 1, the primary HDU being 1; 0 for the
    file as a whole)."""
    __slots__ = ()


class _Frame(collections.abc.Mapping):
    """A table of columns: maps each column name to a 1-D numpy array, all
    of len(table) rows.  Numbers are float64 (NaN where a row has no
    value) or int64, flags bool, text str; the arrays are read-only views
    of the library's memory, made the first time they are asked for.

    ``len(table)`` is its number of rows, as for a pandas DataFrame;
    iterating it, or ``table.keys()``, gives the column names in order.
    ``units`` maps each name to its unit ("m", "deg", "d", "rad^-1"; ""
    for a number without one), ``meanings`` to a line saying what it
    holds, and ``notes`` lists what was left out or marked
    (TableNote).  ``to_pandas()`` makes a pandas DataFrame of it."""

    __slots__ = ("_core", "_file", "_names", "_types", "_arrays", "units", "meanings",
                 "notes")

    def __init__(self, core, file):
        self._core = core
        self._file = file.name
        info = core.columns()
        self._names = {name: i for i, (name, _, _, _) in enumerate(info)}
        self._types = {name: kind for name, kind, _, _ in info}
        self._arrays = {}
        self.units = types.MappingProxyType({name: unit for name, _, unit, _ in info})
        self.meanings = types.MappingProxyType({name: text for name, _, _, text in info})
        self.notes = [TableNote(*n) for n in core.notes()]

    def __getitem__(self, name):
        a = self._arrays.get(name)
        if a is None:
            if name not in self._names:
                raise KeyError(name)
            a = self._arrays[name] = self._core.column(self._names[name])
        return a

    def __iter__(self):
        return iter(self._names)

    def __len__(self):
        return self._core.nrows

    def __contains__(self, name):
        return name in self._names

    def keys(self):
        return collections.abc.KeysView(self._names)

    def items(self):
        return [(name, self[name]) for name in self._names]

    def values(self):
        return [self[name] for name in self._names]

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._names))

    def __repr__(self):
        columns = ", ".join(
            "%s [%s]" % (n, u) if u else n for n, u in self.units.items())
        return "<%s of %s: %d rows, %d columns: %s; %d note%s>" % (
            type(self).__name__, self._file, len(self), len(self._names), columns,
            len(self.notes), "" if len(self.notes) == 1 else "s")

    def to_pandas(self):
        """A pandas DataFrame of the table, its columns in order: numbers
        and flags as they are, text columns as pandas categoricals (their
        values in order of first appearance); ``df.attrs["units"]`` holds
        ``units``.  Needs pandas (Debian's python3-pandas), imported only
        here."""
        import pandas
        data = {}
        for name, i in self._names.items():
            if self._types[name] == "str":
                codes, values = self._core.codes(i)
                data[name] = pandas.Categorical.from_codes(codes, values)
            else:
                data[name] = self[name]
        df = pandas.DataFrame(data, columns=list(self._names))
        df.attrs["units"] = dict(self.units)
        return df

    def _warn(self, skip=()):
        for n in self.notes:
            if n.id not in skip:
                warnings.warn(Warning("%s: %s: %s" % (self._file, n.id, n.text)), stacklevel=4)


class Points(_Frame):
    """Every measurement of a file as one table (File.points): a row per
    measured channel of each row of OI_VIS, OI_VIS2, OI_T3 and OI_FLUX, in
    file order, with the HDU, row and channel it comes from (counted from
    1), its target, instrument, array and stations, MJD, wavelength,
    coordinates, the projected baseline, its position angle and the
    spatial frequency, the values and errors of its kind and FLAG."""
    __slots__ = ()


class Granules(_Frame):
    """A file summed up as archives index it (File.granules): a row per
    target, instrument and night, with target_name, s_ra, s_dec, t_min,
    t_max, t_exptime, em_min, em_max, em_res_power, facility_name,
    instrument_name, the rows of each kind (nb_vis, nb_vis2, nb_t3,
    nb_flux), nb_channels, the night and the TARGET_ID."""
    __slots__ = ()


def points(file, criteria):
    names, ranges, flagged = criteria
    table = Points(file._core.points(names, ranges, flagged), file)
    if any(n.id == "NO_POINTS" for n in table.notes):
        raise ValueError("%s: the criteria keep none of its points" % file.name)
    table._warn()
    return table


def granules(file, local_noon):
    table = Granules(file._core.granules(bool(local_noon)), file)
    table._warn()
    return table
