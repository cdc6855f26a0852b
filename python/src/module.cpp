// module.cpp -- oiexchange._core, the compiled part of the oiexchange
// package: the file model's handles, its memory as numpy arrays, and the
// library's reports as Python warnings and exceptions.  Not for direct
// use: the package's Python layer gives it its names and documentation.
#include "core.h"

PYBIND11_MODULE(_core, m) {
  using namespace oipy;
  m.doc() = "The compiled part of oiexchange; use the oiexchange package instead.";
  py::class_<File> file(m, "File", "A whole FITS file in the model's memory.");
  py::class_<Hdu> hdu(m, "HDU", "One HDU of a file.");
  bind_file(m, file, hdu);
  bind_header(hdu);
  bind_columns(m, hdu);
  bind_build(file, hdu);
  bind_checks(m, file);
  bind_validate(m, file);
  bind_transform(m, file);
  bind_science(m, file);
}
