// core.h -- what the sources of oiexchange._core share: the state of one
// file of the model, the HDU handles the Python layer holds, and the
// capture of the library's reports that turns them into Python warnings
// and exceptions.
//
// The extension is a thin layer: it hands out the model's memory as numpy
// arrays and passes calls through; names, shapes of the public API and
// docstrings live in the Python layer (python/oiexchange/*.py).  Every
// function here is called with the GIL held, unless it says otherwise.
#ifndef OIEXCHANGE_PYTHON_CORE_H
#define OIEXCHANGE_PYTHON_CORE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <oimodel.h>
#include <oireport.h>
#include <oitransform.h>

namespace oipy {

namespace py = pybind11;

// ---- One file, shared by the objects that use it ----

// How a column's arrays look: the element type, and the axes of one row
// (slowest first; a cell has at most 15, as numpy arrays have at most 32
// axes and a TDIM rarely more than 3).
struct Layout {
  py::dtype dtype;
  int ncell = 0;
  py::ssize_t cell[15];
  void add(py::ssize_t axis) { cell[ncell++] = axis; }
};

// Owned through a shared_ptr by the File, by each HDU handle and by each
// owner of arrays viewing the file's memory, so the model outlives every
// one of them.
struct FileState {
  bool writable = false;     // arrays writable and edits allowed
  std::string name;          // the file in messages: its path, or "<bytes>"
  bool named = false;        // name is a path the caller gave
  // A serial per HDU handed out, so that a handle to an HDU that was
  // removed is told from one to an HDU later made at the same address.
  std::unordered_map<const oi_hdu *, std::uint64_t> serials;
  std::uint64_t nextSerial = 1;
  // The columns arrays were made of: their layout, and the owners of
  // arrays viewing them that are alive (removing a column then would leave
  // the arrays pointing at freed memory).  An entry goes with its column.
  struct Column {
    Layout layout;
    long views = 0;
  };
  std::unordered_map<const oi_column *, Column> columns;
  // The same count for all the memory of an HDU.
  std::unordered_map<const oi_hdu *, long> hduViews;
  // Counts the edits of the file's structure and headers, so that what the
  // Python layer keeps of a header is known to be current.
  std::uint64_t edits = 0;

  FileState(oi_file *f, bool w, std::string n)
      : writable(w), name(std::move(n)), file_(f) {}
  ~FileState() { oi_file_free(file_); }
  FileState(const FileState &) = delete;
  FileState &operator=(const FileState &) = delete;

  // The model, once no call runs on it without the GIL (see below).  Not
  // for a call that runs without it, which is handed the model instead.
  oi_file *model() {
    if (running) wait_idle();
    return file_;
  }

  std::uint64_t serial_of(const oi_hdu *h);
  // Writes through arrays change column data behind the library's back:
  // before the library reads the data again (to check or write the file),
  // every column with a live writable view is told, so that no conversion
  // it kept from before is used.
  void data_may_have_changed();

  // Long calls of the library (checks, validation, transforms, writing)
  // run without the GIL, so that other Python threads go on meanwhile.
  // While one runs on this file it holds busy and counts itself in running
  // (counted with the GIL held).  Everything else that uses the model
  // waits for it first, without the GIL: the model's look-ups and
  // conversions are made lazily, so any use may change it, and it takes
  // one user at a time.
  std::mutex busy;
  int running = 0;
  // Waits, the GIL released meanwhile, until running is 0.  Called with
  // the GIL held, at the start of a use, before anything of the model is
  // held: other threads run while it waits.  Counted in waiting, so that a
  // thread making long calls one after the other lets it through.
  void wait_idle();
  int waiting = 0;

 private:
  template <class Call>
  friend auto run_without_gil(FileState &state, Call &&call);
  oi_file *file_ = nullptr;
};
using FilePtr = std::shared_ptr<FileState>;

// The file, bound as _core.File.
struct File {
  FilePtr state;
};

// A handle to one HDU of a file, bound as _core.HDU.
struct Hdu {
  FilePtr state;
  oi_hdu *hdu = nullptr;
  std::uint64_t serial = 0;

  // The HDU; ValueError when it was removed from its file.
  oi_hdu *get() const;
  // The same, and ValueError when the file is read-only.
  oi_hdu *get_editable() const;
  // The HDU, and TypeError when it is no binary table.
  oi_hdu *table() const;
};
Hdu make_hdu(const FilePtr &state, oi_hdu *h);
// A handle, or None for a null HDU.
py::object hdu_or_none(const FilePtr &state, oi_hdu *h);
// ValueError when the file is read-only.
void require_editable(const FileState &state);
// The filename of the file's errors: its path, or None.
inline py::object filename_of(const FileState &state) {
  return state.named ? py::object(py::str(state.name)) : py::object(py::none());
}

// Text of a file (header cards, names in tables) as a str: ASCII by the
// standard, and a file that breaks it still shows its bytes, one character
// each.
py::str latin1(const char *s);

// The library takes text as C strings, which end at the first NUL: text
// holding one would reach it cut short, in silence ('Vega\0 and more' as
// 'Vega').  ValueError "<what> cannot hold a NUL character" for such text;
// every other byte a header cannot hold the library refuses itself.
void refuse_nul(const std::string &text, const std::string &what);
// Whether text can be a name in a file at all: a name looked up that
// holds a NUL matches nothing (no name in a file holds one).
inline bool may_be_a_name(const std::string &text) {
  return text.find('\0') == std::string::npos;
}

// The numpy type of the elements of a variable-length column's heap, by
// their type (bits and characters: bytes).
py::dtype heap_dtype(oi_type t);

// ---- Reports ----

// Collects what the library reports while it is installed, for the
// calling thread (the library's report handler is per thread), and, when
// asked, the GLib warnings the revision-1 view of a file can give, which
// would otherwise go to standard error.  Installed around each library
// call, so that nothing reaches file descriptors 1 or 2 while the package
// is in use.  May be made and released without the GIL.
class Capture {
 public:
  explicit Capture(bool glibWarnings = false);
  ~Capture() { release(); }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;

  // Puts back the handlers that were there before.
  void release();
  // After the call: every warning and note collected becomes an
  // oiexchange.Warning naming the file, and then a nonzero status raises
  // oiexchange.Error with the error reports as its text.  action says
  // what failed ("read", "write", ...); filename is what the caller gave
  // (None for bytes in memory).  Releases the capture first.  The GIL must
  // be held.
  void conclude(STATUS status, const char *action, py::handle filename,
                const std::string &name);

  void add(oi_report_kind kind, const char *text);

 private:
  std::vector<std::pair<oi_report_kind, std::string>> reports_;
  oi_report_handler oldHandler_ = nullptr;
  void *oldContext_ = nullptr;
  Capture *formerGlib_ = nullptr;  // the thread's capture of GLib warnings before
  bool glib_ = false;
  bool installed_ = false;
};

// Raises oiexchange.Error (through oiexchange._errors.make_error).
[[noreturn]] void raise_error(STATUS status, const std::string &report,
                              const char *action, py::handle filename);

// Runs one edit of the file's model, call(&status), under a capture, and
// counts it, so that what the Python layer keeps of headers is read again.
// action says what failed ("set keyword X", ...).
template <class Call>
void run_edit(FileState &state, const char *action, Call &&call) {
  STATUS status = 0;
  Capture cap;
  ++state.edits;
  call(&status);
  cap.conclude(status, action, filename_of(state), state.name);
}

// Runs call() on the models of states (the same state may come more than
// once) with the GIL released, once no other such call runs on any of
// them, and holds each state's busy meanwhile (see FileState).  Their
// arrays may have been written through: the library is told first.
template <class Call>
auto run_without_gil(std::vector<FileState *> states, Call &&call) -> decltype(call()) {
  std::sort(states.begin(), states.end());
  states.erase(std::unique(states.begin(), states.end()), states.end());
  // Waiting for one lets other threads start on another: until all idle,
  // and those that waited for the last call have had their turn.
  for (bool idle = false; !idle;) {
    idle = true;
    for (FileState *s : states)
      if (s->running) {
        s->wait_idle();
        idle = false;
      } else if (s->waiting) {
        py::gil_scoped_release nogil;
        std::this_thread::yield();
        idle = false;
      }
  }
  for (FileState *s : states) s->data_may_have_changed();
  // Taken in address order with the GIL held: a waiter holds busy only
  // for an instant, and never with the GIL.
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(states.size());
  for (FileState *s : states) locks.emplace_back(s->busy);
  struct Count {
    const std::vector<FileState *> &states;
    explicit Count(const std::vector<FileState *> &s) : states(s) {
      for (FileState *f : states) ++f->running;
    }
    ~Count() {
      for (FileState *f : states) --f->running;
    }
  } count(states);
  py::gil_scoped_release nogil;
  // The locks go before the GIL comes back, the count after.
  struct Unlock {
    std::vector<std::unique_lock<std::mutex>> &locks;
    ~Unlock() {
      for (auto &l : locks) l.unlock();
    }
  } unlock{locks};
  return call();
}

// The same for one file: call(model) is handed its model.
template <class Call>
auto run_without_gil(FileState &state, Call &&call) {
  return run_without_gil({&state}, [&] { return call(state.file_); });
}

// ---- Criteria ----

// The criteria of a filter as the Python layer sorts them out: names
// (criterion, the names, negated), ranges (criterion, min, max, negated)
// and the flags (0: not set, 1: what is not flagged, 2: what is).
using CriteriaNames = std::vector<std::tuple<int, std::vector<std::string>, bool>>;
using CriteriaRanges = std::vector<std::tuple<int, double, double, bool>>;
using CriteriaPtr = std::unique_ptr<oi_filter_criteria, void (*)(oi_filter_criteria *)>;
// The library's criteria of those; *pStatus set when it refuses one (its
// reason in the capture's reports).  Raises ValueError for a name with a
// NUL.
CriteriaPtr make_criteria(const CriteriaNames &names, const CriteriaRanges &ranges,
                          int flagged, STATUS *pStatus);

// ---- The parts of the module, one per source ----

void bind_file(py::module_ &m, py::class_<File> &file, py::class_<Hdu> &hdu);
void bind_header(py::class_<Hdu> &hdu);
void bind_columns(py::module_ &m, py::class_<Hdu> &hdu);
void bind_build(py::class_<File> &file, py::class_<Hdu> &hdu);
void bind_checks(py::module_ &m, py::class_<File> &file);
void bind_validate(py::module_ &m, py::class_<File> &file);
void bind_transform(py::module_ &m, py::class_<File> &file);
void bind_science(py::module_ &m, py::class_<File> &file);

}  // namespace oipy

#endif  // OIEXCHANGE_PYTHON_CORE_H
