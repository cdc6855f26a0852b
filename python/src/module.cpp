// module.cpp -- oiexchange._core, the compiled part of the oiexchange
// package: the file model's handles, its memory as numpy arrays, and the
// library's reports as Python warnings and exceptions.  Not for direct
// use: the package's Python layer gives it its names and documentation.
#include "core.h"

namespace {

namespace py = pybind11;

// Raises the package's Error.<builtin> (python/oiexchange/_errors.py) with
// message: every exception of the package is an oiexchange.Error too.
void set_package_error(const char *builtin, const char *message) {
  try {
    py::object cls = py::module_::import("oiexchange._errors").attr("error_class")(builtin);
    PyErr_SetObject(cls.ptr(), cls(message).ptr());
  } catch (py::error_already_set &e) {
    e.restore();
  }
}

void translate(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const py::value_error &e) {
    set_package_error("ValueError", e.what());
  } catch (const py::type_error &e) {
    set_package_error("TypeError", e.what());
  } catch (const py::key_error &e) {
    set_package_error("KeyError", e.what());
  } catch (const py::index_error &e) {
    set_package_error("IndexError", e.what());
  } catch (const py::buffer_error &e) {
    set_package_error("BufferError", e.what());
  } catch (const py::cast_error &e) {
    // An argument the Python layer passed on without checking its type.
    set_package_error("TypeError", e.what());
  } catch (const std::bad_alloc &) {
    set_package_error("MemoryError", "out of memory");
  }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  using namespace oipy;
  m.doc() = "The compiled part of oiexchange; use the oiexchange package instead.";
  py::register_local_exception_translator(&translate);
  m.attr("VERSION") = OI_PY_VERSION;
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
  bind_probe(m);
}
