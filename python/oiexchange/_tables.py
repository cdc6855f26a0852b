"""HDUs and tables of a file, their columns as numpy arrays, the targets
of OI_TARGET, and the notes of what the reader tolerated."""
import collections

import numpy as np

from . import _core
from ._errors import Error
from ._header import Header

__all__ = ["HDU", "Table", "ColumnInfo", "Note", "Target", "Targets"]

# Kinds of OI table, by the index the model gives them (oi_kind).
KIND_NAMES = _core.KIND_NAMES
KINDS = dict((name, i) for i, name in enumerate(KIND_NAMES) if name)
(TARGET, ARRAY, WAVELENGTH, VIS, VIS2, T3, FLUX, CORR, INSPOL) = range(1, 10)
# Element types of columns (oi_type), and the letters of their TFORMs.
TYPE_LETTERS = "LXBIJKEDCMAP"
VARLEN = 11


class Note(collections.namedtuple("Note", "id text hdu_number column")):
    """Something the reader tolerated in a file: id (a stable upper-case
    name such as "FLUX_COLUMN_NAME"), text, and the number of the HDU
    (counted from 1, as the reports and FITS count them: 1 is the primary
    HDU) and the name of the column it concerns (None when none).
    ``hdu_index`` is the HDU's place in ``File.hdus``."""
    __slots__ = ()

    @property
    def hdu_index(self):
        """The index of the HDU in ``File.hdus``, or None."""
        return None if self.hdu_number is None else self.hdu_number - 1


class ColumnInfo(collections.namedtuple(
        "ColumnInfo", "name index tform unit dtype shape tdim tnull scaling "
                      "varlen")):
    """Everything about a column but its data: name (TTYPE), index
    (0-based), tform and unit as in the header, the numpy dtype and cell
    shape of its arrays as ``table[name]`` gives them (strings as U<n>;
    ``table.bytes(name)`` gives S<n>; None for a variable-length column),
    tdim (the
    cell's axes as TDIM lists them, fastest first), tnull (None when
    absent), scaling ((TSCAL, TZERO), or None when absent) and, for a
    variable-length column, the TFORM letter of its elements (else
    None)."""
    __slots__ = ()


class HDU:
    """One HDU of a file: its header, its place and name, and for images
    their pixels.

    ``type`` is "PRIMARY", "IMAGE", "BINTABLE", "TABLE" or "OTHER";
    ``name`` the EXTNAME ("" for the primary HDU); ``kind`` the kind of OI
    table ("OI_VIS2", ...) or None; ``data`` the pixels of an image as a
    read-only numpy array viewing the file's memory, as stored: big-endian,
    BZERO and BSCALE not applied, axes in numpy's order (NAXISn reversed);
    other data kept whole come as their bytes (uint8); None without data.
    """

    __slots__ = ("_file", "_h", "_header", "__weakref__")

    def __init__(self, file, core):
        self._file = file
        self._h = core
        self._header = None

    @property
    def file(self):
        """The File this HDU belongs to."""
        return self._file

    @property
    def hdu_index(self):
        """The position of the HDU in ``File.hdus`` (a Python index: 0 is
        the primary HDU)."""
        return self._h.index

    @property
    def hdu_number(self):
        """The number of the HDU as FITS, the reports and the warnings
        count them: 1 is the primary HDU (hdu_index + 1)."""
        return self._h.index + 1

    @property
    def index(self):
        """The same as hdu_index (the name it had first)."""
        return self._h.index

    @property
    def type(self):
        """"PRIMARY", "IMAGE", "BINTABLE", "TABLE" (ASCII) or "OTHER"."""
        return _core.HDU_TYPES[self._h.type]

    @property
    def name(self):
        """EXTNAME, or "" when the HDU has none."""
        return self._h.extname

    @property
    def extver(self):
        """EXTVER; 1 when the header has none, as FITS defines it."""
        return self._h.extver or 1

    @property
    def kind(self):
        """The kind of OI table ("OI_TARGET", ..., "OI_INSPOL"; OI_FLUX
        also for its draft name OI_SPECTRUM), or None."""
        return KIND_NAMES[self._h.kind] or None

    @property
    def revision(self):
        """OI_REVN, or 0 when the header has none."""
        return self._h.revision

    @property
    def header(self):
        """The header (Header: a mapping over its cards)."""
        if self._header is None:
            self._header = Header(self._h)
        return self._header

    @property
    def data(self):
        """The image's pixels (see the class), or None."""
        if self._h.type == 2:
            return None
        return self._h.image(self._file)

    def __eq__(self, other):
        return isinstance(other, HDU) and self._h == other._h

    def __hash__(self):
        return hash(self._h)

    def __repr__(self):
        where = "HDU %d" % (self._h.index + 1) if self._h.alive else "removed HDU"
        return "<%s %s %s%s>" % (type(self).__name__, where, self.type,
                                 " " + self.name if self.name else "")


class Table(HDU):
    """A binary table: its columns as numpy arrays, and for OI tables the
    tables they refer to.

    ``table["VIS2DATA"]`` (any letter case, or the column's index) and
    ``table.vis2data`` give a column as a numpy array of shape (nrows,)
    for one element a row, (nrows, repeat) for more, or (nrows, *axes)
    for a cell with TDIM (axes in numpy's order: VISREFMAP is (nrows,
    nwave, nwave)).  The array views the file's memory (no copy; its base
    keeps the file alive) in the stored type and the machine's byte order:
    logical as bool, bits as the bytes they are packed in, complex as
    complex64 / complex128; TSCAL / TZERO are not applied (``values()``
    applies them).  Arrays of a file opened read-only are read-only.
    Strings come as str (numpy unicode of the column's width, U<n>,
    trailing blanks removed, as astropy gives them): a read-only copy;
    ``bytes(name)`` gives them as stored (S<n>, padding kept), viewing the
    file's memory and writable in an editable file.  A variable-length
    column gives a list of arrays (of str for characters), one a row,
    copied.

    Standard columns are also found under the spellings real files use
    (``flux["FLUXDATA"]`` finds a column named FLUX).  Attributes come
    before columns of the same name: ``table.target`` is the OI_TARGET
    table, ``table["TARGET"]`` the column.
    """

    __slots__ = ()

    @property
    def nrows(self):
        """Number of rows."""
        return self._h.nrows

    @property
    def columns(self):
        """Column names (TTYPE) in order."""
        return self._h.column_names()

    def __getitem__(self, key):
        return _as_text(self._h.column(key, self._file))

    def bytes(self, key):
        """A column as stored, strings as bytes of the column's width
        (S<n>, blanks kept) viewing the file's memory, writable in an
        editable file: ``table.bytes("TARGET")[0] = b"HD 1234"``.  For
        columns of any other type the same array as ``table[key]``."""
        return self._h.column(key, self._file)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return _as_text(self._h.column(name, self._file))
        except KeyError:
            raise AttributeError("%s has no attribute or column %r"
                                 % (type(self).__name__, name)) from None

    def __dir__(self):
        return sorted(set(object.__dir__(self)) |
                      set(n.lower() for n in self.columns if n.isidentifier()))

    def __contains__(self, name):
        return self._h.has_column(name)

    def __len__(self):
        return self.nrows

    def arrays(self):
        """Every column's array, in order: the quick way to take all of
        them."""
        return [_as_text(a) for a in self._h.all_columns(self._file)]

    def items(self):
        """(name, array) for every column, in order."""
        return list(zip(self._h.column_names(), self.arrays()))

    def column(self, key):
        """The ColumnInfo of a column, by name or index."""
        info = self._h.column_info(key)
        varlen = TYPE_LETTERS[info[11]] if info[11] is not None else None
        dtype = info[9]
        if dtype is not None and dtype.kind == "S":   # as table[key] gives them
            dtype = np.dtype("U%d" % max(dtype.itemsize, 1))
        return ColumnInfo(info[0], info[1], info[2], info[3], dtype,
                          info[10], info[6], info[7], info[8], varlen)

    def values(self, key):
        """The column's values as float64, TSCAL and TZERO applied: a copy
        in the shape of the column.  For numbers and logicals only."""
        return self._h.column_values(key)

    # ---- Names and links of OI tables ----

    def _name_key(self, key):
        try:
            value = self.header[key]
        except KeyError:
            return None
        return value if isinstance(value, str) else None

    @property
    def insname(self):
        """INSNAME, or None."""
        return self._name_key("INSNAME")

    @property
    def arrname(self):
        """ARRNAME, or None."""
        return self._name_key("ARRNAME")

    @property
    def corrname(self):
        """CORRNAME, or None."""
        return self._name_key("CORRNAME")

    def _link(self, kind):
        return self._file._wrap(self._h.link(kind))

    @property
    def wavelength(self):
        """The OI_WAVELENGTH this table names by INSNAME, or None."""
        return self._link(WAVELENGTH)

    @property
    def array(self):
        """The OI_ARRAY this table names by ARRNAME, or None."""
        return self._link(ARRAY)

    @property
    def corr(self):
        """The OI_CORR this table names by CORRNAME, or None."""
        return self._link(CORR)

    @property
    def target(self):
        """The file's OI_TARGET, which TARGET_ID refers to, or None."""
        return self._link(TARGET)

    # ---- Editing ----

    def add_column(self, name, values, unit=None, position=-1):
        """Adds a column made from values (see File.add_table) at position
        (-1: at the end) and returns its array."""
        from . import _build   # which builds on this module
        _need_str("Table.add_column", "a column name", name)
        _need_str("Table.add_column", "a unit", unit, none=True)
        _build.add_column(self, name, values, unit, position)
        return self[name]

    def remove_column(self, name):
        """Removes a column.  Refused (BufferError) while an array viewing
        it is alive."""
        self._h.remove_column(self._h.column_info(name)[0])

    def rename_column(self, name, to):
        """Renames a column (TTYPE)."""
        _need_str("Table.rename_column", "a column name", to)
        self._h.rename_column(self._h.column_info(name)[0], to)

    def set_unit(self, name, unit):
        """Sets a column's TUNIT (None or "" removes it).  Where the
        standard fixes the unit of a standard column of an OI table, any
        other unit is a ValueError."""
        _need_str("Table.set_unit", "a unit", unit, none=True)
        self._h.set_unit(self._h.column_info(name)[0], unit)

    def __repr__(self):
        if not self._h.alive:
            return "<Table (removed)>"
        names = "".join(" %s %r" % (key, value) for key, value in (
            ("INSNAME", self.insname), ("ARRNAME", self.arrname),
            ("CORRNAME", self.corrname)) if value is not None)
        return "<Table HDU %d %s%s%s: %d rows, %d columns>" % (
            self.hdu_number, self.name,
            " EXTVER %d" % self._h.extver if self._h.extver else "", names,
            self.nrows, len(self.columns))


def _need_str(call, what, value, none=False):
    """TypeError for a value that is no str (nor None, where none)."""
    if not isinstance(value, str) and not (none and value is None):
        raise Error.TypeError("%s: %s is a str, not %s" % (call, what, type(value).__name__))


def _as_text(a):
    """A column's array with strings as str: a read-only copy, each string
    ending at its first NUL (as FITS ends it) and without its trailing
    blanks; bytes outside ASCII, which the standard forbids, each as the
    character of that code.  Other arrays as they are."""
    if isinstance(a, list):   # variable-length cells
        if a and isinstance(a[0], bytes):
            return [c.decode("latin-1").rstrip(" \0") for c in a]
        return a
    if a.dtype.kind != "S":
        return a
    width = max(a.dtype.itemsize, 1)
    if a.size:
        # What follows a NUL is no part of the string: NULs, which numpy's
        # strings drop at their end.
        chars = np.frombuffer(a.tobytes(), np.uint8).reshape(a.size, a.dtype.itemsize)
        after = np.cumsum(chars == 0, axis=1) > 0
        if after.any():
            a = np.where(after, 0, chars).astype(np.uint8).view("S%d" % width).reshape(a.shape)
    try:
        text = a.astype("U%d" % width)
    except UnicodeDecodeError:
        text = np.char.decode(a, "latin-1")
    text = np.char.rstrip(text, " ")
    text.setflags(write=False)
    return text


def _text(value):
    if isinstance(value, bytes):
        return value.decode("latin-1").rstrip(" \0")
    return value


class Target:
    """One row of OI_TARGET: ``id`` (TARGET_ID), ``name`` (TARGET, without
    its padding), and every column's value by name (``t["RAEP0"]``) or as
    an attribute in lower case (``t.raep0``); strings as str."""

    __slots__ = ("_table", "_row")

    def __init__(self, table, row):
        self._table = table
        self._row = row

    @property
    def row_index(self):
        """The row's index in the OI_TARGET columns (0-based; the row's
        number, as the reports count rows, is row_index + 1)."""
        return self._row

    @property
    def row(self):
        """The same as row_index (the name it had first)."""
        return self._row

    @property
    def id(self):
        """TARGET_ID."""
        return int(self._table["TARGET_ID"][self._row])

    @property
    def name(self):
        """TARGET, without trailing blanks."""
        return _text(self._table["TARGET"][self._row])

    def __getitem__(self, column):
        return _text(self._table[column][self._row])

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self):
        return "<Target %d %r>" % (self.id, self.name)


class Targets:
    """The targets of the file's OI_TARGET, looked up by TARGET_ID
    (``f.targets[3]``) or by name (``f.targets["HD 1234"]``, trailing blanks
    ignored); iterating gives them in the table's order.  The first row
    wins when a number or a name repeats."""

    __slots__ = ("_table", "_ids", "_names")

    def __init__(self, table):
        self._table = table
        self._ids = self._names = None

    def _index(self):
        if self._ids is None:
            ids, names = {}, {}
            if self._table is not None:
                for row, (i, n) in enumerate(zip(self._table["TARGET_ID"],
                                                 self._table["TARGET"])):
                    ids.setdefault(int(i), row)
                    names.setdefault(_text(n), row)
            self._ids, self._names = ids, names
        return self._ids, self._names

    def __getitem__(self, key):
        ids, names = self._index()
        if isinstance(key, str):
            row = names.get(key.rstrip(" "))
        elif isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            row = ids.get(int(key))
        else:
            raise Error.TypeError("targets are looked up by TARGET_ID or name")
        if row is None:
            raise Error.KeyError("OI_TARGET has no target %r" % (key,))
        return Target(self._table, row)

    def get(self, key, default=None):
        """The target of that id or name, or default."""
        try:
            return self[key]
        except KeyError:
            return default

    def __contains__(self, key):
        return self.get(key) is not None

    def __iter__(self):
        n = self._table.nrows if self._table is not None else 0
        return (Target(self._table, row) for row in range(n))

    def __len__(self):
        return self._table.nrows if self._table is not None else 0

    @property
    def ids(self):
        """The TARGET_IDs, in order."""
        return [t.id for t in self]

    @property
    def names(self):
        """The names, in order."""
        return [t.name for t in self]

    def __repr__(self):
        return "<Targets %s>" % ", ".join("%d %r" % (t.id, t.name) for t in self)
