// reports.cpp -- the library's reports as Python warnings and exceptions.
//
// The library hands every message to the report handler of the calling
// thread; the default one writes to standard output and standard error,
// which a Python program can neither catch nor silence.  A Capture
// installs a handler that keeps the messages instead, for the length of
// one library call, and concludes the call with the GIL held: warnings
// through the warnings module (category oiexchange.OIWarning), errors as
// oiexchange.Error, both built in Python (oiexchange._errors) so that the
// mapping from CFITSIO status and operating-system error to exception
// class has one home.  Notes are left to the file's list of them.
#include "core.h"

#include <glib.h>

#include <mutex>

namespace oipy {

namespace {

void collect(oi_report_kind kind, const char *text, void *context) noexcept {
  try {
    static_cast<Capture *>(context)->add(kind, text);
  } catch (...) {
    // Out of memory while keeping a message: the message is lost, the
    // call's status still tells the outcome.
  }
}

// The revision-1 view of a file names a missing OI_ARRAY or OI_WAVELENGTH
// with a GLib warning; the same text as any other library warning.  GLib's
// handlers serve the whole process, and captures run on several threads at
// once (without the GIL), so one default handler, set once, hands each
// warning to the capture of the thread that gave it.  Messages of threads
// with none, and every other level, go on to the handler it replaced.
thread_local Capture *tGlibCapture = nullptr;
GLogFunc gFormerHandler = g_log_default_handler;

void route_glib(const gchar *domain, GLogLevelFlags level, const gchar *message,
                gpointer data) {
  Capture *capture = tGlibCapture;
  if (!capture || !(level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE))) {
    gFormerHandler(domain, level, message, data);
    return;
  }
  if (!message) return;
  try {
    std::string line = message;
    line += '\n';
    collect(OI_REPORT_WARNING, line.c_str(), capture);
  } catch (...) {
    // As in collect: the message is lost, the status still tells.
  }
}

void route_glib_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The former handler's data is not given back; GLib's own needs none.
    GLogFunc former = g_log_set_default_handler(route_glib, nullptr);
    if (former) gFormerHandler = former;
  });
}

// Objects of the Python layer, looked up once and kept for the life of the
// process (never released: the interpreter may be gone by then).
py::handle errors_module() {
  static py::handle module = py::module_::import("oiexchange._errors").release();
  return module;
}

std::string without_final_newline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A warning's text without the "WARNING! " the default handler's readers
// see it by: Python names the category itself.
std::string warning_text(const std::string &text) {
  static const std::string kMark = "WARNING! ";
  return text.compare(0, kMark.size(), kMark) == 0 ? text.substr(kMark.size()) : text;
}

// A report of the library as text.  It may name the file by the bytes of
// its path (UTF-8 when the name is text) and quote bytes of the file: what
// is no UTF-8 shows as \xHH escapes, as oix prints it.
py::str report_text(const std::string &text) {
  PyObject *o = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                     "backslashreplace");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

}  // namespace

Capture::Capture(bool glibWarnings) {
  oldHandler_ = oi_set_report_handler(collect, this, &oldContext_);
  installed_ = true;
  if (glibWarnings) {
    route_glib_once();
    formerGlib_ = tGlibCapture;
    tGlibCapture = this;
    glib_ = true;
  }
}

void Capture::release() {
  if (!installed_) return;
  installed_ = false;
  oi_set_report_handler(oldHandler_, oldContext_, nullptr);
  if (glib_) tGlibCapture = formerGlib_;
  glib_ = false;
}

void Capture::add(oi_report_kind kind, const char *text) {
  reports_.emplace_back(kind, text ? text : "");
}

void Capture::conclude(STATUS status, const char *action, py::handle filename,
                       const std::string &name) {
  release();
  std::string errors;
  // Each warning is issued, and a filter that turns warnings into errors
  // raises at the first, as for any other Python warning.  Notes are the
  // file's (File.notes): reading sums them up in one warning of its own.
  py::handle warn = errors_module().attr("library_warning");
  for (const auto &r : reports_) {
    if (r.first == OI_REPORT_ERROR) {
      errors += r.second;
      continue;
    }
    if (r.first == OI_REPORT_NOTE) continue;
    // The name is the caller's text, UTF-8 as pybind11 made it.
    const py::str text = report_text((name.empty() ? std::string() : name + ": ") +
                                     warning_text(without_final_newline(r.second)));
    warn(text, name.empty() ? py::object(py::none()) : py::object(py::str(name)));
  }
  if (status) raise_error(status, without_final_newline(errors), action, filename);
}

void raise_error(STATUS status, const std::string &report, const char *action,
                 py::handle filename) {
  char statusText[FLEN_STATUS] = "";
  fits_get_errstatus(status, statusText);
  py::object error = errors_module().attr("make_error")(
      status, report_text(report), action,
      filename ? py::reinterpret_borrow<py::object>(filename) : py::none(), statusText);
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace oipy
