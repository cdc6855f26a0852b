// science.cpp -- the points and the granules of a file (oiscience.h): the
// library's frames, their columns as numpy arrays.
//
// A thin layer, as the rest of the extension: the criteria come sorted out
// by the Python layer and are set on the library's handle, the frame is
// made without the GIL, and each column becomes an array the first time
// it is asked for.  Numbers and flags are views of the frame's own arrays
// (read-only, keeping the frame alive); a text column becomes an array of
// str, each row its value, made from the codes and the distinct values the
// library gives (which the Python layer also hands to pandas as a
// categorical).
#include "core.h"

#include <oiscience.h>
#include <pybind11/stl.h>

namespace oipy {

namespace {

using namespace pybind11::literals;
using FramePtr = std::shared_ptr<oi_frame>;

// A frame of the library, bound as _core.Frame.
struct Frame {
  FramePtr frame;
  std::string name;  // the file it was made from, for messages
};

Frame own(oi_frame *f, const std::string &name) {
  return Frame{FramePtr(f, &oi_frame_free), name};
}

int column_index(const Frame &f, int col) {
  if (col < 0 || col >= oi_frame_ncols(f.frame.get())) throw py::index_error("no such column");
  return col;
}

// Calls get(&status) for a column's array under a capture; an exhausted
// heap raises.
template <class T, class Get>
const T *array_of(const Frame &f, Get &&get) {
  STATUS status = 0;
  Capture cap;
  const T *p = get(&status);
  cap.conclude(status, "make a column of", py::none(), f.name);
  return p;
}

// A read-only array of n elements of T viewing the frame's memory.
template <class T>
py::array view(const Frame &f, const T *p) {
  const auto n = static_cast<py::ssize_t>(oi_frame_nrows(f.frame.get()));
  // The capsule holds the frame: the array keeps it alive.
  py::capsule owner(new FramePtr(f.frame), [](void *q) { delete static_cast<FramePtr *>(q); });
  static const T none{};
  py::array a(py::dtype::of<T>(), {n}, {static_cast<py::ssize_t>(sizeof(T))},
              p ? p : &none, owner);
  a.attr("setflags")("write"_a = false);
  return a;
}

py::array column(const Frame &f, int col) {
  oi_frame *t = f.frame.get();
  column_index(f, col);
  switch (oi_frame_column_type(t, col)) {
    case OI_FRAME_DOUBLE:
      return view(f, array_of<double>(f, [&](STATUS *s) { return oi_frame_double(t, col, s); }));
    case OI_FRAME_INT64:
      return view(f, array_of<std::int64_t>(f, [&](STATUS *s) { return oi_frame_int64(t, col, s); }));
    case OI_FRAME_BOOL: {
      const unsigned char *b =
          array_of<unsigned char>(f, [&](STATUS *s) { return oi_frame_bool(t, col, s); });
      return view(f, b).attr("view")(py::dtype("bool"));
    }
    case OI_FRAME_STRING: {
      const std::int32_t *codes =
          array_of<std::int32_t>(f, [&](STATUS *s) { return oi_frame_codes(t, col, s); });
      const std::int32_t nvalues = oi_frame_value_count(t, col);
      py::list values;
      for (std::int32_t v = 0; v < nvalues; ++v) values.append(latin1(oi_frame_value(t, col, v)));
      // An array of the distinct values, indexed by the codes.
      py::module_ np = py::module_::import("numpy");
      py::object distinct = np.attr("array")(values, "dtype"_a = "str");
      if (nvalues == 0) distinct = np.attr("array")(py::list(), "dtype"_a = "str");
      return distinct.attr("take")(view(f, codes)).cast<py::array>();
    }
  }
  throw py::index_error("no such column");
}

py::tuple codes(const Frame &f, int col) {
  oi_frame *t = f.frame.get();
  column_index(f, col);
  if (oi_frame_column_type(t, col) != OI_FRAME_STRING) throw py::type_error("not a text column");
  const std::int32_t *c =
      array_of<std::int32_t>(f, [&](STATUS *s) { return oi_frame_codes(t, col, s); });
  py::list values;
  for (std::int32_t v = 0, n = oi_frame_value_count(t, col); v < n; ++v)
    values.append(latin1(oi_frame_value(t, col, v)));
  return py::make_tuple(view(f, c), values);
}

py::list columns(const Frame &f) {
  static const char *const kTypes[] = {"int64", "float64", "bool", "str"};
  oi_frame *t = f.frame.get();
  py::list out;
  for (int c = 0, n = oi_frame_ncols(t); c < n; ++c)
    out.append(py::make_tuple(py::str(oi_frame_column_name(t, c)),
                              py::str(kTypes[oi_frame_column_type(t, c)]),
                              latin1(oi_frame_column_unit(t, c)),
                              latin1(oi_frame_column_meaning(t, c))));
  return out;
}

py::list notes(const Frame &f) {
  oi_frame *t = f.frame.get();
  py::list out;
  for (int i = 0, n = oi_frame_note_count(t); i < n; ++i)
    out.append(py::make_tuple(latin1(oi_frame_note_id(t, i)), latin1(oi_frame_note_text(t, i)),
                              oi_frame_note_hdu(t, i)));
  return out;
}

// Runs make(model, &status) without the GIL and owns what it returns.
template <class Make>
Frame made(const File &f, const char *action, STATUS status, Capture &cap, Make &&make) {
  oi_frame *out = nullptr;
  if (!status)
    out = run_without_gil(*f.state, [&](oi_file *model) { return make(model, &status); });
  if (!out && !status) status = MEMORY_ALLOCATION;
  Frame frame = own(out, f.state->name);
  cap.conclude(status, action, filename_of(*f.state), f.state->name);
  return frame;
}

Frame points(const File &f, const CriteriaNames &names, const CriteriaRanges &ranges,
             int flagged) {
  STATUS status = 0;
  Capture cap;
  auto c = make_criteria(names, ranges, flagged, &status);
  return made(f, "make the points of", status, cap,
              [&](oi_file *model, STATUS *s) { return oi_points_new(model, c.get(), s); });
}

Frame granules(const File &f, bool localNoon) {
  STATUS status = 0;
  Capture cap;
  return made(f, "make the granules of", status, cap, [&](oi_file *model, STATUS *s) {
    return oi_granules_new(model, localNoon ? OI_GRANULES_LOCAL_NOON : OI_GRANULES_DEFAULT, s);
  });
}

}  // namespace

void bind_science(py::module_ &m, py::class_<File> &file) {
  py::class_<Frame>(m, "Frame", "A table of the library: the points or the granules of a file.")
      .def_property_readonly("nrows", [](const Frame &f) { return oi_frame_nrows(f.frame.get()); })
      .def("columns", &columns)
      .def("column", &column, py::arg("index"))
      .def("codes", &codes, py::arg("index"))
      .def("notes", &notes);
  file.def("points", &points, py::arg("names"), py::arg("ranges"), py::arg("flagged"))
      .def("granules", &granules, py::arg("local_noon"));
}

}  // namespace oipy
