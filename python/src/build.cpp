// build.cpp -- building and editing files: tables added, copied and
// removed, columns added, filled and removed.
//
// The Python layer decides the form of each column from the numpy array it
// is given and casts the array to the column's type; here the bytes are
// checked against the column and copied in.  Removing a column or an HDU
// that an array still views is refused (BufferError, as numpy and Python
// refuse to resize memory that is exported), since the model would free
// the memory under it.
#include "core.h"

#include <pybind11/stl.h>

#include <cstring>

namespace oipy {

namespace {

Hdu add_table(const File &f, const std::string &extname, std::int64_t nrows, int position) {
  require_editable(*f.state);
  refuse_nul(extname, "an EXTNAME");
  oi_hdu *h = nullptr;
  run_edit(*f.state, call_name("File.add_table", extname).c_str(), [&](STATUS *s) {
    h = oi_file_add_table(f.state->model(), extname.c_str(), nrows, position, s);
  });
  return make_hdu(f.state, h);
}

Hdu add_oi_table(const File &f, int kind, int revision, std::int64_t nrows, int nwave,
                 int position) {
  require_editable(*f.state);
  oi_hdu *h = nullptr;
  run_edit(*f.state, "File.add_table", [&](STATUS *s) {
    h = oi_file_add_oi_table(f.state->model(), static_cast<oi_kind>(kind), revision, nrows, nwave,
                             position, s);
  });
  return make_hdu(f.state, h);
}

Hdu copy_hdu(const File &f, const Hdu &src, int position) {
  require_editable(*f.state);
  const oi_hdu *from = src.get();
  src.state->data_may_have_changed();
  oi_hdu *h = nullptr;
  run_edit(*f.state, "File.add_table", [&](STATUS *s) {
    h = oi_file_copy_hdu(f.state->model(), from, position, s);
  });
  return make_hdu(f.state, h);
}

void remove_hdu(const File &f, const Hdu &h) {
  oi_hdu *p = h.get_editable();
  if (h.state != f.state) throw py::value_error("the HDU belongs to another file");
  auto views = f.state->hduViews.find(p);
  if (views != f.state->hduViews.end() && views->second > 0)
    throw py::buffer_error("arrays still view this HDU's data: delete them first");
  const int index = oi_hdu_index(p);
  std::vector<const oi_column *> columns;
  if (oi_hdu_get_type(p) == OI_HDU_BINTABLE)
    for (int i = 0, n = oi_table_ncols(p); i < n; ++i) columns.push_back(oi_table_column(p, i));
  run_edit(*f.state, "File.remove",
      [&](STATUS *s) { oi_file_remove_hdu(f.state->model(), index, s); });
  f.state->serials.erase(p);
  f.state->hduViews.erase(p);
  for (const oi_column *c : columns) f.state->columns.erase(c);
}

// FITS lets a NUL end a string short of its width; what follows it is no
// part of the string (readers stop there), so characters after one (NULs
// and blanks are padding) would be lost.  ValueError for them, in the n
// bytes of rows of rowBytes, each a run of strings width wide.
void refuse_text_after_nul(const char *p, std::size_t n, std::size_t rowBytes,
                           std::size_t width, const std::string &column) {
  if (width == 0 || rowBytes == 0) return;
  for (std::size_t at = 0; at < n; at += width) {
    const std::size_t end = std::min(n, at + width);
    const void *nul = std::memchr(p + at, '\0', end - at);
    if (!nul) continue;
    for (const char *q = static_cast<const char *>(nul); q < p + end; ++q)
      if (*q != '\0' && *q != ' ')
        throw py::value_error("column " + column + ", row " + std::to_string(at / rowBytes + 1) +
                              ": characters after a NUL, which ends a string");
  }
}

oi_column *column_of(oi_hdu *h, const std::string &name) {
  oi_column *c = may_be_a_name(name) ? oi_table_find_column(h, name.c_str()) : nullptr;
  if (!c) throw py::key_error("the table has no column '" + name + "'");
  return c;
}

int add_column(const Hdu &h, const std::string &name, const std::string &tform,
               py::object unit, std::vector<std::int64_t> dims, int position) {
  oi_hdu *p = h.get_editable();
  h.table();
  const std::string unitText = unit.is_none() ? std::string() : unit.cast<std::string>();
  refuse_nul(name, "a column name");
  refuse_nul(tform, "a TFORM");
  refuse_nul(unitText, "a unit");
  oi_column *c = nullptr;
  run_edit(*h.state, call_name("Table.add_column", name).c_str(), [&](STATUS *s) {
    c = oi_table_add_column(p, name.c_str(), tform.c_str(),
                            unit.is_none() ? nullptr : unitText.c_str(), position, s);
    if (c && dims.size() > 1) {
      oi_column_set_dims(c, dims.data(), static_cast<int>(dims.size()), s);
      // A column that cannot take its shape is not left behind.
      if (*s) {
        STATUS ignored = 0;
        oi_table_remove_column(p, oi_column_index(c), &ignored);
      }
    }
  });
  return oi_column_index(c);
}

// Copies a C-contiguous array of exactly the column's bytes into it.
void fill(const Hdu &h, const std::string &name, py::array values) {
  oi_hdu *p = h.get_editable();
  h.table();
  oi_column *c = column_of(p, name);
  if (oi_column_type(c) == OI_TYPE_VARLEN)
    throw py::type_error("a variable-length column is filled cell by cell");
  if (!(values.flags() & py::array::c_style))
    throw py::value_error("the values must be C-contiguous");
  const std::size_t bytes = static_cast<std::size_t>(oi_table_nrows(p)) * oi_column_row_bytes(c);
  const std::size_t given = static_cast<std::size_t>(values.nbytes());
  if (given != bytes)
    throw py::value_error("column " + name + " holds " + std::to_string(bytes) +
                          " bytes, the values " + std::to_string(given));
  if (oi_column_type(c) == OI_TYPE_STRING) {
    // The strings of a cell are TDIM's first axis wide (the whole cell
    // without one).
    std::int64_t width = 0;
    oi_column_dims(c, &width, 1);
    refuse_text_after_nul(static_cast<const char *>(values.data()), bytes,
                          oi_column_row_bytes(c), static_cast<std::size_t>(width), name);
  }
  if (bytes) std::memcpy(oi_column_data_mut(c), values.data(), bytes);
}

// Sets every cell of a variable-length column from a list of C-contiguous
// arrays of its heap type (bytes for characters).
void fill_cells(const Hdu &h, const std::string &name, py::list cells) {
  oi_hdu *p = h.get_editable();
  h.table();
  oi_column *c = column_of(p, name);
  if (oi_column_type(c) != OI_TYPE_VARLEN)
    throw py::type_error("column " + name + " has no variable-length cells");
  const std::int64_t nrows = oi_table_nrows(p);
  if (static_cast<std::int64_t>(cells.size()) != nrows)
    throw py::value_error("column " + name + " has " + std::to_string(nrows) + " rows, " +
                          std::to_string(cells.size()) + " cells given");
  const oi_type t = oi_column_varlen_type(c);
  if (t == OI_TYPE_BIT) throw py::type_error("cells of bits are not set here");
  const py::ssize_t size = heap_dtype(t).itemsize();
  run_edit(*h.state, call_name("Table.add_column", name).c_str(), [&](STATUS *s) {
    for (std::int64_t row = 0; row < nrows && !*s; ++row) {
      py::handle cell = cells[static_cast<std::size_t>(row)];
      Py_buffer view;
      if (PyObject_GetBuffer(cell.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0)
        throw py::error_already_set();
      std::unique_ptr<Py_buffer, decltype(&PyBuffer_Release)> held(&view, &PyBuffer_Release);
      if (view.itemsize != size)
        throw py::type_error("the cells of " + name + " hold elements of " +
                             std::to_string(size) + " bytes");
      oi_column_set_varlen_cell(c, row, view.buf, static_cast<std::int64_t>(view.len / size), s);
    }
  });
}

void remove_column(const Hdu &h, const std::string &name) {
  oi_hdu *p = h.get_editable();
  h.table();
  oi_column *c = column_of(p, name);
  auto known = h.state->columns.find(c);
  if (known != h.state->columns.end() && known->second.views > 0)
    throw py::buffer_error("arrays still view column " + name + ": delete them first");
  const int index = oi_column_index(c);
  run_edit(*h.state, call_name("Table.remove_column", name).c_str(),
      [&](STATUS *s) { oi_table_remove_column(p, index, s); });
  h.state->columns.erase(c);
}

void set_unit(const Hdu &h, const std::string &name, py::object unit) {
  oi_hdu *p = h.get_editable();
  h.table();
  oi_column *c = column_of(p, name);
  const std::string text = unit.is_none() ? std::string() : unit.cast<std::string>();
  refuse_nul(text, "a unit");
  run_edit(*h.state, call_name("Table.set_unit", name).c_str(),
      [&](STATUS *s) { oi_column_set_unit(c, text.c_str(), s); });
}

void rename_column(const Hdu &h, const std::string &name, const std::string &to) {
  oi_hdu *p = h.get_editable();
  h.table();
  oi_column *c = column_of(p, name);
  refuse_nul(to, "a column name");
  run_edit(*h.state, call_name("Table.rename_column", name).c_str(),
      [&](STATUS *s) { oi_column_set_name(c, to.c_str(), s); });
}

}  // namespace

// Adds the editing methods to classes made elsewhere. No argument has a default, so the Python
// layer must pass each one, position included.
void bind_build(py::class_<File> &file, py::class_<Hdu> &hdu) {
  file.def("add_table", &add_table, py::arg("extname"), py::arg("nrows"), py::arg("position"))
      .def("add_oi_table", &add_oi_table, py::arg("kind"), py::arg("revision"),
           py::arg("nrows"), py::arg("nwave"), py::arg("position"))
      .def("copy_hdu", &copy_hdu, py::arg("hdu"), py::arg("position"))
      .def("remove", &remove_hdu, py::arg("hdu"));
  hdu.def("add_column", &add_column, py::arg("name"), py::arg("tform"), py::arg("unit"),
          py::arg("dims"), py::arg("position"))
      .def("fill", &fill, py::arg("name"), py::arg("values"))
      .def("fill_cells", &fill_cells, py::arg("name"), py::arg("cells"))
      .def("remove_column", &remove_column, py::arg("name"))
      .def("set_unit", &set_unit, py::arg("name"), py::arg("unit"))
      .def("rename_column", &rename_column, py::arg("name"), py::arg("to"));
}

}  // namespace oipy
