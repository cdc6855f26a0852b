// columns.cpp -- columns and images as numpy arrays that view the model's
// memory.
//
// A column of the model is one block of nrows x row_bytes in the stored
// type and the machine's byte order, so an array over it needs no copy:
// its base is a View, which keeps the file (and the Python File object the
// caller got) alive for as long as any array made from it lives, and
// counts itself against its column and HDU so that neither is removed
// while an array still points into it.  Arrays of a read-only file are
// read-only.  Variable-length columns are the exception: their cells live
// in the table's heap in the stored byte order, and come as a list of
// arrays copied out one cell at a time.
#include "core.h"

#include <cstring>

namespace oipy {

namespace {

// The owner of the arrays viewing one column, or one HDU's data.
struct View {
  FilePtr state;
  const oi_column *column;  // null for an image's data
  const oi_hdu *hdu;
  py::object file;          // the caller's File object

  View(FilePtr s, const oi_column *c, const oi_hdu *h, py::object f)
      : state(std::move(s)), column(c), hdu(h), file(std::move(f)) {
    if (column) ++state->columnViews[column];
    ++state->hduViews[hdu];
  }
  ~View() {
    if (column && --state->columnViews[column] == 0) state->columnViews.erase(column);
    if (--state->hduViews[hdu] == 0) state->hduViews.erase(hdu);
  }
  View(const View &) = delete;
  View &operator=(const View &) = delete;
};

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
  if (PyLong_Check(key.ptr())) {
    long i = key.cast<long>();
    const int n = oi_table_ncols(h);
    if (i < 0) i += n;
    oi_column *c = i >= 0 && i < n ? oi_table_column(h, static_cast<int>(i)) : nullptr;
    if (!c) throw py::index_error("no column of that index");
    return c;
  }
  const std::string name = key.cast<std::string>();
  oi_column *c = oi_table_find_column(h, name.c_str());
  if (!c) c = oi_table_standard_column(h, name.c_str());
  if (!c) throw py::key_error(name);
  return c;
}

// The cell's axes, slowest first (numpy's order; TDIM lists them fastest
// first), and the element type: a string column's first TDIM axis is the
// width of its strings.
struct Layout {
  py::dtype dtype;
  std::vector<py::ssize_t> cell;  // the axes of one row
};

Layout layout_of(const oi_column *c) {
  const oi_type type = oi_column_type(c);
  const std::int64_t repeat = oi_column_repeat(c);
  std::int64_t dims[16];
  int nd = oi_column_dims(c, dims, 16);
  if (nd > 16 || nd < 1) {
    nd = 1;
    dims[0] = repeat;
  }
  Layout out;
  if (type == OI_TYPE_BIT) {
    out.dtype = dtypes().byType[OI_TYPE_BIT];
    out.cell.push_back(static_cast<py::ssize_t>(oi_column_row_bytes(c)));
    return out;
  }
  int first = 0;
  if (type == OI_TYPE_STRING) {
    const std::int64_t width = nd > 1 ? dims[0] : repeat;
    if (width <= 0) {  // "0A": no characters; numpy has no zero-width strings
      out.dtype = dtypes().byType[OI_TYPE_UINT8];
      out.cell.push_back(0);
      return out;
    }
    out.dtype = string_dtype(width);
    first = 1;
    if (nd == 1) return out;
  } else {
    out.dtype = dtypes().byType[type];
    if (nd == 1 && repeat == 1 && !oi_column_keyword(c, "TDIM")) return out;
  }
  for (int i = nd - 1; i >= first; --i) out.cell.push_back(static_cast<py::ssize_t>(dims[i]));
  return out;
}

py::tuple cell_shape(const Layout &l) {
  py::tuple t(l.cell.size());
  for (std::size_t i = 0; i < l.cell.size(); ++i) t[i] = l.cell[i];
  return t;
}

// An array over memory of the file, its base a View.
py::array view_array(const FilePtr &state, const oi_column *column, const oi_hdu *hdu,
                     py::object file, const py::dtype &dtype,
                     std::vector<py::ssize_t> shape, const void *data, bool writable) {
  py::object owner =
      py::cast(new View(state, column, hdu, std::move(file)), py::return_value_policy::take_ownership);
  py::array a(dtype, std::move(shape), std::vector<py::ssize_t>{}, data, data ? owner : py::handle());
  if (!writable) py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

py::array column_array(const Hdu &h, oi_column *c, py::object file) {
  oi_hdu *p = h.hdu;
  const Layout l = layout_of(c);
  std::vector<py::ssize_t> shape;
  shape.reserve(l.cell.size() + 1);
  shape.push_back(static_cast<py::ssize_t>(oi_table_nrows(p)));
  shape.insert(shape.end(), l.cell.begin(), l.cell.end());
  const bool writable = h.state->writable;
  const void *data = writable ? oi_column_data_mut(c) : oi_column_data(c);
  return view_array(h.state, c, p, std::move(file), l.dtype, std::move(shape), data, writable);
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
  cap.conclude(status, "read a variable-length column", filename_of(*h.state), h.state->name);
  return out;
}

py::object column(const Hdu &h, py::handle key, py::object file) {
  oi_column *c = find(h.table(), key);
  if (oi_column_type(c) == OI_TYPE_VARLEN) return varlen_cells(h, c);
  return column_array(h, c, std::move(file));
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
                        latin1(oi_column_tform(c)), latin1(oi_column_unit(c)), static_cast<int>(type), oi_column_repeat(c), tdim,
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
  cap.conclude(status, "convert a column", filename_of(*h.state), h.state->name);
  Layout l = layout_of(c);
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(oi_table_nrows(h.hdu))};
  shape.insert(shape.end(), l.cell.begin(), l.cell.end());
  py::array_t<double> out(shape);
  const std::size_t n = static_cast<std::size_t>(out.size());
  if (n) std::memcpy(out.mutable_data(), v, n * sizeof(double));
  return std::move(out);
}

// An image's pixels as stored (big-endian, BZERO / BSCALE not applied), in
// numpy's axis order; other data kept whole come as their bytes.  Always
// read-only: the model keeps such data as it read it.
py::object image(const Hdu &h, py::object file) {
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
  return view_array(h.state, nullptr, p, std::move(file), py::dtype(format), std::move(shape),
                    data, false);
}

}  // namespace

py::dtype heap_dtype(oi_type t) {
  if (t == OI_TYPE_STRING || t == OI_TYPE_BIT || t == OI_TYPE_VARLEN)
    return dtypes().byType[OI_TYPE_UINT8];
  return dtypes().byType[t];
}

void bind_columns(py::module_ &m, py::class_<Hdu> &hdu) {
  py::class_<View>(m, "View",
                   "Owner of arrays that view a file's memory: keeps the file alive.")
      .def_property_readonly("file", [](const View &v) { return v.file; });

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
             return oi_table_find_column(p, name.c_str()) ||
                    oi_table_standard_column(p, name.c_str());
           })
      .def("column", &column, py::arg("key"), py::arg("file"))
      .def("column_info", &column_info, py::arg("key"))
      .def("column_values", &column_values, py::arg("key"))
      .def("image", &image, py::arg("file"))
      .def_property_readonly("views", [](const Hdu &h) {
        auto it = h.state->hduViews.find(h.hdu);
        return it == h.state->hduViews.end() ? 0L : it->second;
      });
}

}  // namespace oipy
