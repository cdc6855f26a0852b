// file.cpp -- files and HDUs: reading a file whole into the model, the
// HDUs in order and by kind, the links between tables, the reader's notes,
// and writing the file back.
#include "core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oipy {

// ---- The shared state ----

std::uint64_t FileState::serial_of(const oi_hdu *h) {
  // An address seen before keeps the number it already has, and a new one takes the next from the
  // counter, which only goes up here. If an entry is dropped and the same address is registered
  // again later, it gets a different number, and that is how handles to the earlier HDU are told
  // apart from handles to the new one.
  auto it = serials.find(h);
  if (it != serials.end()) return it->second;
  const std::uint64_t s = nextSerial++;
  serials.emplace(h, s);
  return s;
}

// Must be entered with the GIL held. Each turn gives the GIL up and then blocks on the mutex. The
// two locals are destroyed in reverse order, so the mutex is let go before the GIL is taken back,
// and this thread never holds one while waiting for the other. The flag is tested again afterwards
// because another call may have started in between.
void FileState::wait_idle() {
  ++waiting;
  while (running) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> wait(busy);
  }
  --waiting;
}

// Waits for a running call first, so the columns are not walked while it works. A read-only file
// needs nothing more. For the rest, each column that still has views is asked for its mutable
// data; the pointer returned is not used, the call itself is what counts.
void FileState::data_may_have_changed() {
  if (running) wait_idle();
  if (!writable) return;
  for (const auto &c : columns)
    if (c.second.views > 0) oi_column_data_mut(const_cast<oi_column *>(c.first));
}

// Waiting comes before the lookup, so the answer holds once no call is running. The stored address
// serves only as a key until it has passed, so a stale handle is found out without touching its
// memory. Take a handle with address p and serial 3: if p is no longer registered the lookup
// fails, and if p is now registered as 7 the serials differ. Both cases raise.
oi_hdu *Hdu::get() const {
  if (state->running) state->wait_idle();
  auto it = state->serials.find(hdu);
  if (it == state->serials.end() || it->second != serial)
    throw py::value_error("this HDU was removed from its file");
  return hdu;
}

// The handle is checked before the mode, so a removed HDU of a read-only file is reported as
// removed.
oi_hdu *Hdu::get_editable() const {
  oi_hdu *h = get();
  require_editable(*state);
  return h;
}

// A removed HDU raises ValueError from get(), a live one of another type TypeError, so callers can
// tell the two apart.
oi_hdu *Hdu::table() const {
  oi_hdu *h = get();
  if (oi_hdu_get_type(h) != OI_HDU_BINTABLE)
    throw py::type_error("this HDU is no binary table");
  return h;
}

// Handles should be made here, since this is where an HDU gets its serial on first sight. Making a
// second handle for the same HDU finds the same serial, so the two compare equal.
Hdu make_hdu(const FilePtr &state, oi_hdu *h) { return Hdu{state, h, state->serial_of(h)}; }

// For lookups where finding nothing is an ordinary answer: null becomes None instead of an
// exception.
py::object hdu_or_none(const FilePtr &state, oi_hdu *h) {
  return h ? py::cast(make_hdu(state, h)) : py::none();
}

void require_editable(const FileState &state) {
  if (!state.writable)
    throw py::value_error(state.name +
                          " was opened read-only: read it with mode=\"r+\" to edit it");
}

namespace {

// The range is checked before the cast, so a number from Python never reaches the model as a value
// outside the table kinds.
oi_kind kind_arg(int kind) {
  if (kind < OI_KIND_TARGET || kind > OI_KIND_INSPOL)
    throw py::value_error("no such kind of OI table");
  return static_cast<oi_kind>(kind);
}

// Takes ownership of what a reader returned; nothing leaks when a warning
// filter raises while the call is concluded.
File adopt(oi_file *f, STATUS status, Capture &cap, bool writable, const char *action,
           py::handle filename, const std::string &name) {
  std::unique_ptr<FileState> state;
  // The state owns the file before conclude() runs, because that call may throw; the unique_ptr
  // then destroys the state on the way out.
  if (f) state.reset(new FileState(f, writable, name));
  // A null file with no status set would otherwise pass as success. With a status forced here
  // conclude() raises, so a File is never returned with a null state.
  if (!f && !status) status = MEMORY_ALLOCATION;
  cap.conclude(status, action, filename, name);
  return File{FilePtr(state.release())};
}

File read_path(py::bytes path, bool writable, py::object filename, std::string name) {
  std::string p = path;
  // c_str() ends at the first NUL, so a path with one inside would silently name a different,
  // shorter path.
  if (p.find('\0') != std::string::npos)
    throw py::value_error("a path cannot hold a NUL character");
  STATUS status = 0;
  oi_file *f = nullptr;
  Capture cap;
  {
    // Reading many files from several threads at once is what the model
    // allows, and what a pipeline wants.
    py::gil_scoped_release nogil;
    // Only C++ locals are used while the GIL is released: the path was copied out of the Python
    // bytes beforehand. The read stays on the thread on which the capture was set up.
    f = oi_file_read(p.c_str(), OI_READ_DEFAULT, &status);
  }
  File out = adopt(f, status, cap, writable, "read", filename, name);
  // Reached only when the read succeeded, since adopt() raises otherwise. Files from memory and
  // new files do not set this flag.
  out.state->named = true;
  return out;
}

File read_memory(py::object data, bool writable) {
  // Any contiguous buffer: bytes, bytearray, memoryview, a numpy array.
  Py_buffer view;
  // On failure Python has already set the exception, which error_already_set picks up and carries
  // on.
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  // Keeps the buffer exported for the whole read, so that a bytearray, for one, cannot be resized
  // while the library reads it. It is declared outside the scope that drops the GIL, so the
  // release happens with the GIL held, also when adopt() raises.
  std::unique_ptr<Py_buffer, decltype(&PyBuffer_Release)> held(&view, &PyBuffer_Release);
  STATUS status = 0;
  oi_file *f = nullptr;
  Capture cap;
  {
    py::gil_scoped_release nogil;
    f = oi_file_read_memory(view.buf, static_cast<std::size_t>(view.len), OI_READ_DEFAULT,
                            &status);
  }
  return adopt(f, status, cap, writable, "read", py::none(), "<bytes>");
}

File new_file() {
  STATUS status = 0;
  Capture cap;
  oi_file *f = oi_file_new(&status);
  // A new file is always editable; it has no filename to put in an exception, only a label for
  // messages.
  return adopt(f, status, cap, true, "make", py::none(), "<new file>");
}

py::list kind_list(const File &f, int kind) {
  const oi_kind k = kind_arg(kind);
  py::list out;
  const oi_file *model = f.state->model();
  const int n = oi_file_kind_count(model, k);
  for (int i = 0; i < n; ++i) out.append(make_hdu(f.state, oi_file_kind_hdu(model, k, i)));
  return out;
}

// Each note as (id, text, HDU number from 1 or None, column or None).
py::list notes(const File &f) {
  py::list out;
  const oi_file *file = f.state->model();
  for (int i = 0, n = oi_file_note_count(file); i < n; ++i) {
    // The model counts HDUs from 0 and a negative number means that the note belongs to none: 0 is
    // given as 1, 4 as 5, and -1 as None.
    const int hdu = oi_file_note_hdu(file, i);
    const char *column = oi_file_note_column(file, i);
    out.append(py::make_tuple(latin1(oi_file_note_id(file, i)), latin1(oi_file_note_text(file, i)),
                              hdu < 0 ? py::object(py::none()) : py::int_(hdu + 1),
                              column ? py::object(latin1(column)) : py::none()));
  }
  return out;
}

void write_path(const File &f, py::bytes path, bool replace, py::object filename,
                std::string name) {
  std::string p = path;
  if (p.find('\0') != std::string::npos)
    throw py::value_error("a path cannot hold a NUL character");
  STATUS status = 0;
  Capture cap;
  // The status is written through the reference the lambda captures. It is looked at only after
  // the GIL is back, because conclude() issues Python warnings and may raise.
  run_without_gil(*f.state, [&](oi_file *model) {
    oi_file_write(model, p.c_str(), replace ? OI_WRITE_REPLACE : OI_WRITE_DEFAULT, &status);
  });
  cap.conclude(status, "write", filename, name);
}

// The file as it would be written, in memory.
py::bytes to_bytes(const File &f) {
  void *block = nullptr;
  std::size_t size = 0;
  STATUS status = 0;
  Capture cap;
  run_without_gil(*f.state,
                  [&](oi_file *model) { oi_file_write_memory(model, &block, &size, &status); });
  // The block is owned before conclude() can raise, so it is freed on every path. The bytes object
  // below makes its own copy, so freeing the block on return does it no harm.
  std::unique_ptr<void, decltype(&std::free)> owned(block, &std::free);
  cap.conclude(status, "write", py::none(), f.state->name);
  return py::bytes(block ? static_cast<const char *>(block) : "", block ? size : 0);
}

}  // namespace

void bind_file(py::module_ &m, py::class_<File> &file, py::class_<Hdu> &hdu) {
  m.def("read", &read_path, py::arg("path"), py::arg("writable"), py::arg("filename"),
        py::arg("name"));
  m.def("read_memory", &read_memory, py::arg("data"), py::arg("writable"));
  m.def("new", &new_file);

  m.attr("KIND_NAMES") = py::make_tuple("", "OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH",
                                        "OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX",
                                        "OI_CORR", "OI_INSPOL");
  m.attr("HDU_TYPES") = py::make_tuple("PRIMARY", "IMAGE", "BINTABLE", "TABLE", "OTHER");

  file.def_property_readonly("name", [](const File &f) { return f.state->name; })
      .def_property_readonly("writable", [](const File &f) { return f.state->writable; })
      .def_property_readonly("named", [](const File &f) { return f.state->named; })
      .def_property_readonly("revision",
                             [](const File &f) { return oi_file_revision(f.state->model()); })
      .def("hdu_count", [](const File &f) { return oi_file_hdu_count(f.state->model()); })
      .def("hdu",
           [](const File &f, int i) {
             oi_hdu *h = oi_file_hdu(f.state->model(), i);
             if (!h) throw py::index_error("no HDU of that index");
             return make_hdu(f.state, h);
           })
      .def("hdus",
           [](const File &f) {
             py::list out;
             const oi_file *model = f.state->model();
             for (int i = 0, n = oi_file_hdu_count(model); i < n; ++i)
               out.append(make_hdu(f.state, oi_file_hdu(model, i)));
             return out;
           })
      .def("kind", &kind_list, py::arg("kind"))
      .def(
          "find",
          [](const File &f, int kind, py::object name) {
            // None asks the model for a table of that kind without giving a name. Text that
            // may_be_a_name() rejects cannot match, so the answer is None and the model is not
            // asked.
            if (name.is_none())
              return hdu_or_none(f.state, oi_file_find(f.state->model(), kind_arg(kind), nullptr));
            const std::string text = name.cast<std::string>();
            if (!may_be_a_name(text)) return py::object(py::none());
            return hdu_or_none(f.state,
                               oi_file_find(f.state->model(), kind_arg(kind), text.c_str()));
          },
          py::arg("kind"), py::arg("name"))
      .def("notes", &notes)
      .def("write", &write_path, py::arg("path"), py::arg("replace"), py::arg("filename"),
           py::arg("name"))
      .def("to_bytes", &to_bytes);

  hdu.def_property_readonly("serial", [](const Hdu &h) { return h.serial; })
      .def_property_readonly("alive",
                             [](const Hdu &h) {
                               // The same test as in Hdu::get(), but it answers False instead of
                               // raising and does not wait for a running call.
                               auto it = h.state->serials.find(h.hdu);
                               return it != h.state->serials.end() && it->second == h.serial;
                             })
      .def_property_readonly("index", [](const Hdu &h) { return oi_hdu_index(h.get()); })
      .def_property_readonly("type",
                             [](const Hdu &h) { return static_cast<int>(oi_hdu_get_type(h.get())); })
      .def_property_readonly("kind",
                             [](const Hdu &h) { return static_cast<int>(oi_hdu_kind(h.get())); })
      .def_property_readonly("extname", [](const Hdu &h) { return latin1(oi_hdu_extname(h.get())); })
      .def_property_readonly("extver", [](const Hdu &h) { return oi_hdu_extver(h.get()); })
      .def_property_readonly("revision", [](const Hdu &h) { return oi_hdu_revision(h.get()); })
      .def(
          "link",
          [](const Hdu &h, int kind) {
            return hdu_or_none(h.state, oi_hdu_link(h.get(), kind_arg(kind)));
          },
          py::arg("kind"))
      .def_property_readonly("bitpix", [](const Hdu &h) { return oi_hdu_bitpix(h.get()); })
      .def_property_readonly("naxes",
                             [](const Hdu &h) {
                               // FITS numbers its axes from 1, so the loop includes n. An HDU
                               // without axes gives an empty tuple.
                               const oi_hdu *p = h.get();
                               py::list out;
                               for (int i = 1, n = oi_hdu_naxis(p); i <= n; ++i)
                                 out.append(oi_hdu_axis(p, i));
                               return py::tuple(out);
                             })
      .def_property_readonly("data_size",
                             [](const Hdu &h) { return oi_hdu_data_size(h.get()); })
      .def("__eq__",
           [](const Hdu &a, const Hdu &b) {
             // All three parts are needed: an address can be used again, and each file counts its
             // own serials. The hash takes the serial alone, which equal handles share; handles of
             // different files may collide there and are separated here. Neither calls get(), so a
             // handle kept in a set or dict still works after its HDU is removed.
             return a.state == b.state && a.hdu == b.hdu && a.serial == b.serial;
           })
      .def("__hash__", [](const Hdu &h) { return py::hash(py::int_(h.serial)); });
}

}  // namespace oipy
