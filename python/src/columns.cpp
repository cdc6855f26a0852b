// columns.cpp -- columns and images as numpy arrays that view the model's
// memory.
//
// A column of the model is one block of nrows x row_bytes in the stored
// type and the machine's byte order, so an array over it needs no copy:
// its base is a View, which keeps the file (and the Python File object the
// caller got) alive for as long as any array made from it lives.  Arrays of
// a read-only file are read-only; in an editable file, whose columns and
// HDUs may be removed, each View counts itself against its column and HDU
// so that neither is removed while an array still points into it.  A
// file's arrays are made in large numbers (a file of 600 tables has
// thousands of columns), so making one costs no more than numpy's own
// constructor and a small owner.  Variable-length columns are the
// exception: their cells live
// in the table's heap in the stored byte order, and come as a list of
// arrays copied out one cell at a time.
#include "core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace oipy {

namespace {

// The owner of the arrays viewing one column, or one HDU's data: a plain
// Python object (a View), made for every array handed out, so it is kept
// as small and quick to make as Python allows.
struct ViewObject {
  PyObject_HEAD
  alignas(FilePtr) unsigned char state[sizeof(FilePtr)];  // a FilePtr
  // The counts of the owners of arrays viewing the column and the HDU, in
  // the file's state; null when nothing is counted (an image has no column;
  // nothing is removed from a read-only file).
  long *columnViews;
  long *hduViews;
  PyObject *file;           // the caller's File object
};

FilePtr &state_of(ViewObject *v) { return *reinterpret_cast<FilePtr *>(v->state); }

void view_dealloc(PyObject *self) {
  auto *v = reinterpret_cast<ViewObject *>(self);
  if (v->columnViews) --*v->columnViews;
  if (v->hduViews) --*v->hduViews;
  Py_XDECREF(v->file);
  state_of(v).~FilePtr();
  PyTypeObject *type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject *view_file(PyObject *self, void *) {
  PyObject *file = reinterpret_cast<ViewObject *>(self)->file;
  Py_INCREF(file);
  return file;
}

PyGetSetDef kViewGetSet[] = {
    {"file", view_file, nullptr, "The File whose memory the arrays view.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot kViewSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(view_dealloc)},
    {Py_tp_getset, kViewGetSet},
    {Py_tp_doc, const_cast<char *>(
         "Owner of arrays that view a file's memory: keeps the file alive.")},
    {0, nullptr}};

PyType_Spec kViewSpec = {"oiexchange._core.View", sizeof(ViewObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kViewSlots};

PyTypeObject *gViewType = nullptr;

// A new View (a new reference), counted in columnViews and hduViews
// (unless null), which live in the file's state that the View keeps.
PyObject *new_view(const FilePtr &state, long *columnViews, long *hduViews, PyObject *file) {
  ViewObject *v = PyObject_New(ViewObject, gViewType);
  if (!v) throw py::error_already_set();
  new (v->state) FilePtr(state);
  v->columnViews = columnViews;
  v->hduViews = hduViews;
  v->file = file;
  Py_INCREF(file);
  if (columnViews) ++*columnViews;
  if (hduViews) ++*hduViews;
  return reinterpret_cast<PyObject *>(v);
}

// numpy's descriptions of the stored types, made once (and never released:
// the interpreter may be gone when the process ends).
struct Dtypes {
  py::dtype byType[OI_TYPE_VARLEN + 1];
  std::unordered_map<std::int64_t, py::dtype> strings;
};

Dtypes &dtypes() {
  static Dtypes *d = [] {
    auto *t = new Dtypes;
    t->byType[OI_TYPE_LOGICAL] = py::dtype::of<bool>();
    t->byType[OI_TYPE_BIT] = py::dtype::of<std::uint8_t>();
    t->byType[OI_TYPE_UINT8] = py::dtype::of<std::uint8_t>();
    t->byType[OI_TYPE_INT16] = py::dtype::of<std::int16_t>();
    t->byType[OI_TYPE_INT32] = py::dtype::of<std::int32_t>();
    t->byType[OI_TYPE_INT64] = py::dtype::of<std::int64_t>();
    t->byType[OI_TYPE_FLOAT] = py::dtype::of<float>();
    t->byType[OI_TYPE_DOUBLE] = py::dtype::of<double>();
    t->byType[OI_TYPE_COMPLEX] = py::dtype("complex64");
    t->byType[OI_TYPE_DBLCOMPLEX] = py::dtype("complex128");
    t->byType[OI_TYPE_STRING] = py::dtype("S1");
    t->byType[OI_TYPE_VARLEN] = py::dtype::of<std::int64_t>();
    return t;
  }();
  return *d;
}

const py::dtype &string_dtype(std::int64_t width) {
  auto &cache = dtypes().strings;
  auto it = cache.find(width);
  if (it == cache.end())
    it = cache.emplace(width, py::dtype("S" + std::to_string(width))).first;
  return it->second;
}

// The column of a table by name (any letter case; then the standard name
// through the spellings real files use) or by position.
oi_column *find(oi_hdu *h, py::handle key) {
  if (PyUnicode_Check(key.ptr())) {
    const std::string name = key.cast<std::string>();
    if (!may_be_a_name(name)) throw py::key_error("the table has no column '" + name + "'");
    oi_column *c = oi_table_find_column(h, name.c_str());
    if (!c) c = oi_table_standard_column(h, name.c_str());
    if (!c) throw py::key_error("the table has no column '" + name + "'");
    return c;
  }
  if (!PyIndex_Check(key.ptr()))  // numpy's integers are indices too
    throw py::type_error("a column is found by name or by index");
  Py_ssize_t i = PyNumber_AsSsize_t(key.ptr(), PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
  const int n = oi_table_ncols(h);
  if (i < 0) i += n;
  oi_column *c = i >= 0 && i < n ? oi_table_column(h, static_cast<int>(i)) : nullptr;
  if (!c) throw py::index_error("no column of that index");
  return c;
}

// The cell's axes, slowest first (numpy's order; TDIM lists them fastest
// first), and the element type: a string column's first TDIM axis is the
// width of its strings.
Layout layout_of(const oi_column *c) {
  const oi_type type = oi_column_type(c);
  const std::int64_t repeat = oi_column_repeat(c);
  // The axes are fetched only when there are several: one axis is the
  // repeat count, and most columns have one.
  std::int64_t dims[15];
  int nd = oi_column_dims(c, nullptr, 0);
  if (nd > 1 && nd <= 15) {
    oi_column_dims(c, dims, 15);
  } else {
    nd = 1;
    dims[0] = repeat;
  }
  Layout out;
  if (type == OI_TYPE_BIT) {
    out.dtype = dtypes().byType[OI_TYPE_BIT];
    out.add(static_cast<py::ssize_t>(oi_column_row_bytes(c)));
    return out;
  }
  int first = 0;
  if (type == OI_TYPE_STRING) {
    const std::int64_t width = nd > 1 ? dims[0] : repeat;
    if (width <= 0) {  // "0A": no characters; numpy has no zero-width strings
      out.dtype = dtypes().byType[OI_TYPE_UINT8];
      out.add(0);
      return out;
    }
    out.dtype = string_dtype(width);
    first = 1;
    if (nd == 1) return out;
  } else {
    out.dtype = dtypes().byType[type];
    // One element without TDIM is a scalar a row; TDIM = '(1)' keeps its
    // axis.  Only such a column needs the look-up of its TDIM card.
    if (nd == 1 && repeat == 1 && !oi_column_has_tdim(c)) return out;
  }
  for (int i = nd - 1; i >= first; --i) out.add(static_cast<py::ssize_t>(dims[i]));
  return out;
}

// What an editable file keeps of a column arrays were made of: its layout,
// worked out once (a column's form changes only through the edits of this
// package, which forget it), and the count of the arrays' owners.
FileState::Column &known_column(FileState &state, const oi_column *c) {
  auto it = state.columns.find(c);
  if (it == state.columns.end())
    it = state.columns.emplace(c, FileState::Column{layout_of(c), 0}).first;
  return it->second;
}

py::tuple cell_shape(const Layout &l) {
  py::tuple t(static_cast<std::size_t>(l.ncell));
  for (int i = 0; i < l.ncell; ++i) t[static_cast<std::size_t>(i)] = l.cell[i];
  return t;
}

// An array over memory of the file, its base a View counted in columnViews
// (unless null) and hduViews; or, when shared is given, that View, which
// the arrays of a read-only file share (nothing is counted there).
py::array view_array(const FilePtr &state, long *columnViews, long *hduViews,
                     py::handle file, const py::dtype &dtype, const py::ssize_t *shape,
                     int ndim, const void *data, bool writable,
                     PyObject *shared = nullptr) {
  auto &api = py::detail::npy_api::get();
  if (!data) {  // no bytes to view (no rows): an empty array of its own
    py::array empty(dtype, std::vector<py::ssize_t>(shape, shape + ndim));
    if (!writable)
      py::detail::array_proxy(empty.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return empty;
  }
  PyObject *owner = shared;
  if (owner)
    Py_INCREF(owner);
  else
    owner = new_view(state, columnViews, hduViews, file.ptr());
  PyObject *descr = dtype.ptr();
  Py_INCREF(descr);  // taken by the call, as is the owner by the next
  PyObject *a = api.PyArray_NewFromDescr_(
      api.PyArray_Type_, descr, ndim, shape, nullptr, const_cast<void *>(data),
      writable ? py::detail::npy_api::NPY_ARRAY_WRITEABLE_ : 0, nullptr);
  if (!a) {
    Py_DECREF(owner);
    throw py::error_already_set();
  }
  if (api.PyArray_SetBaseObject_(a, owner) != 0) {
    Py_DECREF(a);
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::array>(a);
}

// The array of a column, its layout l; the counts and shared as for
// view_array.
py::array column_array(const Hdu &h, oi_column *c, const Layout &l, long *columnViews,
                       long *hduViews, py::handle file, PyObject *shared = nullptr) {
  py::ssize_t shape[16];
  shape[0] = static_cast<py::ssize_t>(oi_table_nrows(h.hdu));
  const int ndim = 1 + l.ncell;
  std::copy(l.cell, l.cell + l.ncell, shape + 1);
  const bool writable = h.state->writable;
  const void *data = writable ? oi_column_data_mut(c) : oi_column_data(c);
  return view_array(h.state, columnViews, hduViews, file, l.dtype, shape, ndim, data,
                    writable, shared);
}

// The same, its layout worked out.  Arrays of an editable file are
// counted, since its columns and HDUs may be removed; those of a read-only
// file may share an owner (shared).
py::array column_array(const Hdu &h, oi_column *c, py::handle file, PyObject *shared = nullptr) {
  if (!h.state->writable)
    return column_array(h, c, layout_of(c), nullptr, nullptr, file, shared);
  FileState::Column &known = known_column(*h.state, c);
  return column_array(h, c, known.layout, &known.views, &h.state->hduViews[h.hdu], file);
}

// Each cell of a variable-length column, copied: a 1-D array of its
// elements (bits: the bytes they are packed in), or bytes for characters.
py::list varlen_cells(const Hdu &h, oi_column *c) {
  const oi_type t = oi_column_varlen_type(c);
  const py::dtype dtype = heap_dtype(t);
  const std::int64_t nrows = oi_table_nrows(h.hdu);
  const std::size_t size = static_cast<std::size_t>(dtype.itemsize());
  py::list out(static_cast<std::size_t>(nrows));
  STATUS status = 0;
  Capture cap;
  for (std::int64_t row = 0; row < nrows && !status; ++row) {
    std::int64_t count = 0;
    const void *cells = oi_column_varlen_cell(c, row, &count, &status);
    if (status) break;
    std::size_t bytes = static_cast<std::size_t>(count);
    if (t == OI_TYPE_BIT) bytes = (bytes + 7) / 8;
    else if (t != OI_TYPE_STRING) bytes *= size;
    py::object cell;
    if (t == OI_TYPE_STRING) {
      cell = py::bytes(static_cast<const char *>(cells ? cells : ""), bytes);
    } else {
      const py::ssize_t n = static_cast<py::ssize_t>(bytes / dtype.itemsize());
      py::array a(dtype, std::vector<py::ssize_t>{n});
      if (bytes) std::memcpy(a.mutable_data(), cells, bytes);
      cell = std::move(a);
    }
    out[static_cast<std::size_t>(row)] = std::move(cell);
  }
  cap.conclude(status, call_name("Table.__getitem__", oi_column_name(c)).c_str(), filename_of(*h.state), h.state->name);
  return out;
}

py::object column(const Hdu &h, py::handle key, py::handle file) {
  oi_column *c = find(h.table(), key);
  if (oi_column_type(c) == OI_TYPE_VARLEN) return varlen_cells(h, c);
  return column_array(h, c, file);
}

// Every column of a table, in order.  The arrays of a read-only file share
// one owner: a file of many small tables is read in large numbers of
// arrays, and an owner for each would cost a tenth of the read.
py::list all_columns(const Hdu &h, py::handle file) {
  oi_hdu *p = h.table();
  const int n = oi_table_ncols(p);
  py::list out(static_cast<std::size_t>(n));
  py::object shared;
  if (!h.state->writable)
    shared = py::reinterpret_steal<py::object>(new_view(h.state, nullptr, nullptr, file.ptr()));
  for (int i = 0; i < n; ++i) {
    oi_column *c = oi_table_column(p, i);
    out[static_cast<std::size_t>(i)] =
        oi_column_type(c) == OI_TYPE_VARLEN
            ? py::object(varlen_cells(h, c))
            : py::object(column_array(h, c, file, shared.ptr()));
  }
  return out;
}

// Everything about a column but its data.
py::tuple column_info(const Hdu &h, py::handle key) {
  oi_column *c = find(h.table(), key);
  const oi_type type = oi_column_type(c);
  std::int64_t tnull = 0;
  const bool hasTnull = oi_column_tnull(c, &tnull);
  double scale = 1, zero = 0;
  const bool scaled = oi_column_scaling(c, &scale, &zero);
  std::int64_t dims[16];
  const int nd = oi_column_dims(c, dims, 16);
  py::tuple tdim(nd > 16 ? 0 : nd);
  for (int i = 0; i < nd && i < 16; ++i) tdim[static_cast<std::size_t>(i)] = dims[i];
  py::object dtype = py::none(), shape = py::none(), heap = py::none();
  if (type == OI_TYPE_VARLEN) {
    heap = py::int_(static_cast<int>(oi_column_varlen_type(c)));
  } else {
    const Layout l = layout_of(c);
    dtype = l.dtype;
    shape = cell_shape(l);
  }
  return py::make_tuple(latin1(oi_column_name(c)), oi_column_index(c),
                        latin1(oi_column_tform(c)), latin1(oi_column_unit(c)),
                        static_cast<int>(type), oi_column_repeat(c), tdim,
                        hasTnull ? py::object(py::int_(tnull)) : py::none(),
                        scaled ? py::object(py::make_tuple(scale, zero)) : py::none(), dtype,
                        shape, heap);
}

// The values converted to double, scaling applied: a copy in the column's
// shape.
py::array column_values(const Hdu &h, py::handle key) {
  oi_column *c = find(h.table(), key);
  h.state->data_may_have_changed();
  STATUS status = 0;
  Capture cap;
  const double *v = oi_column_as_double(c, &status);
  cap.conclude(status, call_name("Table.values", oi_column_name(c)).c_str(), filename_of(*h.state), h.state->name);
  const Layout l = layout_of(c);
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(oi_table_nrows(h.hdu))};
  shape.insert(shape.end(), l.cell, l.cell + l.ncell);
  py::array_t<double> out(shape);
  const std::size_t n = static_cast<std::size_t>(out.size());
  if (n) std::memcpy(out.mutable_data(), v, n * sizeof(double));
  return std::move(out);
}

// An image's pixels as stored (big-endian, BZERO / BSCALE not applied), in
// numpy's axis order; other data kept whole come as their bytes.  Always
// read-only: the model keeps such data as it read it.
py::object image(const Hdu &h, py::handle file) {
  const oi_hdu *p = h.get();
  if (oi_hdu_get_type(p) == OI_HDU_BINTABLE) throw py::type_error("a binary table has no image");
  const std::int64_t size = oi_hdu_data_size(p);
  const void *data = oi_hdu_raw_data(p);
  if (oi_hdu_naxis(p) == 0) return py::none();
  const int bitpix = oi_hdu_bitpix(p);
  const char *format = bitpix == 8     ? "u1"
                       : bitpix == 16  ? ">i2"
                       : bitpix == 32  ? ">i4"
                       : bitpix == 64  ? ">i8"
                       : bitpix == -32 ? ">f4"
                       : bitpix == -64 ? ">f8"
                                       : nullptr;
  std::vector<py::ssize_t> shape;
  std::int64_t pixels = 1;
  for (int i = oi_hdu_naxis(p); i >= 1; --i) {
    shape.push_back(static_cast<py::ssize_t>(oi_hdu_axis(p, i)));
    pixels *= oi_hdu_axis(p, i);
  }
  const bool isImage = oi_hdu_get_type(p) == OI_HDU_PRIMARY || oi_hdu_get_type(p) == OI_HDU_IMAGE;
  if (!format || !isImage || pixels * (bitpix < 0 ? -bitpix : bitpix) / 8 != size) {
    format = "u1";
    shape.assign(1, static_cast<py::ssize_t>(size));
  }
  long *hduViews = h.state->writable ? &h.state->hduViews[p] : nullptr;
  return view_array(h.state, nullptr, hduViews, file, py::dtype(format), shape.data(),
                    static_cast<int>(shape.size()), data, false);
}

}  // namespace

py::dtype heap_dtype(oi_type t) {
  if (t == OI_TYPE_STRING || t == OI_TYPE_BIT || t == OI_TYPE_VARLEN)
    return dtypes().byType[OI_TYPE_UINT8];
  return dtypes().byType[t];
}

void bind_columns(py::module_ &m, py::class_<Hdu> &hdu) {
  gViewType = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kViewSpec));
  if (!gViewType) throw py::error_already_set();
  m.add_object("View", reinterpret_cast<PyObject *>(gViewType));

  hdu.def_property_readonly("nrows", [](const Hdu &h) { return oi_table_nrows(h.table()); })
      .def("column_names",
           [](const Hdu &h) {
             oi_hdu *p = h.table();
             const int n = oi_table_ncols(p);
             py::list out(static_cast<std::size_t>(n));
             for (int i = 0; i < n; ++i)
               out[static_cast<std::size_t>(i)] = latin1(oi_column_name(oi_table_column(p, i)));
             return out;
           })
      .def("has_column",
           [](const Hdu &h, const std::string &name) {
             oi_hdu *p = h.table();
             return may_be_a_name(name) && (oi_table_find_column(p, name.c_str()) ||
                                            oi_table_standard_column(p, name.c_str()));
           })
      .def("column", &column, py::arg("key"), py::arg("file"))
      .def("all_columns", &all_columns, py::arg("file"))
      .def("column_info", &column_info, py::arg("key"))
      .def("column_values", &column_values, py::arg("key"))
      .def("image", &image, py::arg("file"))
      .def_property_readonly("views", [](const Hdu &h) {
        auto it = h.state->hduViews.find(h.hdu);
        return it == h.state->hduViews.end() ? 0L : it->second;
      });
}

}  // namespace oipy
