"""Building tables from numpy arrays and Python values: the form of a
column (its TFORM and TDIM) follows from the array, and an array given for
a column the model already made (a mandatory column of an OI table) is cast
to that column's type."""
import numpy as np

from . import _core
from ._errors import Error
from ._header import _key
from ._tables import KINDS, VARLEN, ColumnInfo, Table

# The TFORM letter of each numpy type a column can hold as it is.
_LETTERS = {np.dtype(bool): "L", np.dtype(np.uint8): "B",
            np.dtype(np.int16): "I", np.dtype(np.int32): "J",
            np.dtype(np.int64): "K", np.dtype(np.float32): "E",
            np.dtype(np.float64): "D", np.dtype(np.complex64): "C",
            np.dtype(np.complex128): "M"}


def _strings(a):
    """A bytes array of a str or bytes array, padded with blanks as FITS
    strings are."""
    if a.dtype.kind == "U":
        try:
            a = np.char.encode(a, "ascii")
        except UnicodeEncodeError:
            raise Error.ValueError("strings in a FITS table are ASCII") from None
    width = max(a.dtype.itemsize, 1)
    return np.char.ljust(a, width)


class Form:
    """A column to make: its TFORM, TDIM axes (fastest first; [] for
    none), and its values as the array (or, variable-length, the list of
    cell arrays) to copy in."""

    def __init__(self, tform, dims, values, varlen=False):
        self.tform, self.dims, self.values, self.varlen = tform, dims, values, varlen

    @property
    def nrows(self):
        return len(self.values)


def _native(a):
    """a in the machine's byte order and C order."""
    if a.dtype.byteorder not in ("=", "|"):
        a = a.astype(a.dtype.newbyteorder("="))
    return np.ascontiguousarray(a)


def _cells_form(cells):
    """A variable-length column from a sequence of 1-D cells."""
    cells = [np.asarray(c) for c in cells]
    kinds = set(c.dtype for c in cells)
    if len(kinds) > 1:
        dtype = np.result_type(*kinds)
        cells = [c.astype(dtype) for c in cells]
    dtype = cells[0].dtype if cells else np.dtype(np.float64)
    letter = _LETTERS.get(np.dtype(dtype).newbyteorder("="))
    if letter is None:
        raise Error.TypeError("a variable-length column cannot hold %s" % dtype)
    cells = [_native(c.reshape(-1)) for c in cells]
    longest = max((len(c) for c in cells), default=0)
    return Form("1P%s(%d)" % (letter, longest), [], cells, varlen=True)


def _ragged(values):
    if isinstance(values, np.ndarray):
        return values.dtype == object
    if not isinstance(values, (list, tuple)) or not values:
        return False
    if not all(isinstance(v, (np.ndarray, list, tuple)) for v in values):
        return False
    return len(set(np.shape(v) for v in values)) > 1


def form_of(name, values):
    """The Form of a new column from values: a sequence (or array) whose
    first axis is the rows.  bool, uint8, int16, int32, int64, float32,
    float64, complex64 and complex128 are stored as they are, str and
    bytes as strings of the widest value's width, and a sequence of 1-D
    arrays of different lengths (or an object array of them) as a
    variable-length column."""
    if _ragged(values):
        return _cells_form(values)
    a = np.asarray(values)
    if a.ndim == 0:
        raise Error.ValueError("column %s: the values need a first axis of rows" % name)
    cell = a.shape[1:]
    if a.dtype.kind in "US":
        a = _strings(a)
        width = a.dtype.itemsize
        repeat = width * int(np.prod(cell, dtype=np.int64))
        dims = [width] + list(reversed(cell)) if cell else []
        return Form("%dA" % repeat, dims, _native(a))
    letter = _LETTERS.get(a.dtype.newbyteorder("="))
    if letter is None:
        raise Error.TypeError(
            "column %s: FITS tables hold no %s; cast the values to one of "
            "bool, uint8, int16, int32, int64, float32, float64, complex64, "
            "complex128" % (name, a.dtype))
    repeat = int(np.prod(cell, dtype=np.int64))
    dims = list(reversed(cell)) if len(cell) > 1 else []
    return Form("%d%s" % (repeat, letter), dims, _native(a))


def _split_given(name, given):
    """(values, unit) from a column given as values or (values, unit)."""
    if isinstance(given, tuple) and len(given) == 2 and \
            isinstance(given[0], (np.ndarray, list)) and \
            (given[1] is None or isinstance(given[1], str)):
        return given[0], given[1]
    return given, None


def _cast_into(info, name, values, nrows):
    """values as an array of the existing column's dtype and shape, or None
    when the column must be made anew in the form of the values (strings
    wider than the column)."""
    a = np.asarray(values)
    want = (nrows,) + tuple(info.shape)
    if a.dtype.kind in "US" and info.dtype.kind == "S":
        a = _strings(a)
        if a.dtype.itemsize > info.dtype.itemsize:
            return None
        a = np.char.ljust(a, info.dtype.itemsize).astype(info.dtype)
    elif a.dtype != info.dtype:
        if not np.can_cast(a.dtype, info.dtype, casting="same_kind"):
            raise Error.TypeError("column %s holds %s, not %s" % (name, info.dtype, a.dtype))
        cast = a.astype(info.dtype)
        if info.dtype.kind in "iub" and not np.array_equal(cast, a):
            raise Error.ValueError("column %s: values out of the range of %s"
                             % (name, info.dtype))
        a = cast
    if a.shape != want:
        if a.size != int(np.prod(want, dtype=np.int64)):
            raise Error.ValueError("column %s has cells of shape %s, the values %s"
                             % (name, tuple(info.shape), a.shape[1:]))
        a = a.reshape(want)
    return _native(a)


# Per-channel columns of the OI tables the model makes: name -> the power
# of NWAVE in their repeat (1, or 2 for a matrix such as VISREFMAP).
_per_channel = {}


def _channel_columns(kind, revision):
    """The mandatory columns of a kind whose repeat grows with NWAVE, asked
    of the model (tables made with 1 and with 2 channels)."""
    key = (kind, revision)
    if key not in _per_channel:
        scratch = _core.new()
        one = scratch.add_oi_table(kind, revision, 0, 1, -1)
        two = scratch.add_oi_table(kind, revision, 0, 2, -1)
        found = {}
        for name in one.column_names():
            r1, r2 = one.column_info(name)[5], two.column_info(name)[5]
            if r2 == 2 * r1 and r1:
                found[name.upper()] = 1
            elif r2 == 4 * r1 and r1:
                found[name.upper()] = 2
        _per_channel[key] = found
    return _per_channel[key]


def _nwave(file, kind, revision, forms, header):
    per = _channel_columns(kind, revision)
    for name, form in forms.items():
        power = per.get(name.upper())
        if power and not form.varlen:
            size = int(np.prod(form.values.shape[1:], dtype=np.int64))
            return int(round(size ** (1.0 / power)))
    insname = header.get("INSNAME")
    if isinstance(insname, tuple):
        insname = insname[0]
    if isinstance(insname, str):
        wave = file._core.find(KINDS["OI_WAVELENGTH"], insname)
        if wave is not None:
            return wave.nrows
    return 1


def _fill(core, name, form):
    if form.varlen:
        core.fill_cells(name, form.values)
    else:
        core.fill(name, form.values)


def _new_column(core, name, form, unit, position):
    core.add_column(name, form.tform, unit, form.dims, position)
    try:
        width = core.column_info(name)[5]
        if not form.varlen and not form.dims and form.values.dtype.kind == "S" and \
                width > form.values.dtype.itemsize:
            # The model makes a standard string column as wide as the
            # standard at least.
            form = Form("%dA" % width, [], np.char.ljust(form.values, width).astype(
                "S%d" % width), False)
        _fill(core, name, form)
    except BaseException:
        core.remove_column(name)
        raise


def add_table(file, source, columns, header, revision, nrows, position):
    """File.add_table."""
    if isinstance(source, Table):
        if columns or header:
            raise Error.ValueError("a copied table takes no columns or header")
        return file._wrap(file._core.copy_hdu(source._h, position))
    if not isinstance(source, str):
        raise Error.TypeError("a table is made from an EXTNAME or copied from a Table")
    columns = dict(columns or {})
    header = dict(header or {})
    forms, units = {}, {}
    for name, given in columns.items():
        values, units[name] = _split_given(name, given)
        forms[name] = form_of(name, values)
    counts = set(f.nrows for f in forms.values())
    if nrows is not None:
        counts.add(nrows)
    if len(counts) > 1:
        raise Error.ValueError("the columns have different numbers of rows: %s"
                         % sorted(counts))
    rows = counts.pop() if counts else 0
    kind = KINDS.get(source.upper())
    if kind is not None:
        nwave = _nwave(file, kind, revision, forms, header)
        core = file._core.add_oi_table(kind, revision, rows, nwave, position)
    else:
        core = file._core.add_table(source, rows, position)
    try:
        for key, value in header.items():
            if isinstance(value, tuple) and len(value) == 2:
                core.set_key(_key(key), value[0], value[1])
            else:
                core.set_key(_key(key), value, None)
        for name, form in forms.items():
            _put(core, name, form, columns[name], units[name], rows)
    except BaseException:
        file._core.remove(core)
        raise
    return file._wrap(core)


def _put(core, name, form, given, unit, nrows):
    """Fills the column the model made under name, or adds one."""
    if not core.has_column(name):
        _new_column(core, name, form, unit, -1)
        return
    raw = core.column_info(name)
    made = raw[0]
    if raw[4] == VARLEN or form.varlen:
        if raw[4] == VARLEN and form.varlen:
            _fill(core, made, form)
        else:
            _replace(core, made, raw[1], form, unit if unit is not None else raw[3])
        return
    info = ColumnInfo(raw[0], raw[1], raw[2], raw[3], raw[9], raw[10], raw[6],
                      raw[7], raw[8], None)
    values, _ = _split_given(name, given)
    cast = _cast_into(info, made, values, nrows)
    if cast is None:
        _replace(core, made, raw[1], form, unit if unit is not None else raw[3])
        return
    core.fill(made, cast)
    if unit is not None:
        core.set_unit(made, unit)


def _replace(core, name, index, form, unit):
    """The column at index made anew in the values' form, keeping its
    place."""
    core.remove_column(name)
    _new_column(core, name, form, unit or None, index)


def add_column(table, name, values, unit, position):
    """Table.add_column."""
    form = form_of(name, values)
    if form.nrows != table.nrows:
        raise Error.ValueError("the table has %d rows, the values %d"
                         % (table.nrows, form.nrows))
    _new_column(table._h, name, form, unit, position)
