// cfitsio_file.h -- small pieces every source of the library shares: the error
// report, a guard that closes a CFITSIO file on every path, and malloc
// blocks owned until a record takes them.  (The frame that keeps C++
// exceptions from crossing into C is in boundary.h.)  Internal; never
// installed.
#ifndef OIEXCHANGE_RECORDS_CFITSIO_FILE_H
#define OIEXCHANGE_RECORDS_CFITSIO_FILE_H

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "exchange.h"
#include "base/report.h"

namespace oi {

// The report of an exported function whose final status is nonzero:
// "CFITSIO error in <function>:" and CFITSIO's own report, handed to the
// thread's report handler (by default on standard error, unless the caller
// hushed them).  The report empties CFITSIO's message stack, so a second
// report for the same failure (the whole-file function after its table
// reader) shows only the status text.
inline void report_error(const char *function, STATUS status) {
  report_cfitsio_error(function, status);
}

// Fails with a status of the library's own and a line on CFITSIO's message
// stack, so the error report explains it; an earlier failure stands.
inline void fail(STATUS *pStatus, STATUS status, const char *message) {
  if (*pStatus) return;
  *pStatus = status;
  ffpmsg(message);
}

// Owns an open CFITSIO handle and closes it when the scope ends.  The close
// runs after a failure too; a failed close only becomes the status when
// nothing failed before it, so the first error stands.
class FitsFile {
 public:
  explicit FitsFile(STATUS *pStatus) : pStatus_(pStatus) {}
  FitsFile(const FitsFile &) = delete;
  FitsFile &operator=(const FitsFile &) = delete;
  ~FitsFile() { close(); }

  fitsfile **out() { return &fptr_; }
  fitsfile *get() const { return fptr_; }
  explicit operator bool() const { return fptr_ != nullptr; }

  void close() {
    if (!fptr_) return;
    STATUS closeStatus = 0;
    fits_close_file(fptr_, &closeStatus);
    fptr_ = nullptr;
    if (*pStatus_ == 0) *pStatus_ = closeStatus;
  }

 private:
  fitsfile *fptr_ = nullptr;
  STATUS *pStatus_;
};

// A malloc block owned until released to a record (which then frees it).
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// Allocates n objects of T with malloc, as record arrays must be; a count
// of 0 still gives a valid (empty) block.  Null when the heap is exhausted
// or the byte size would not fit.
template <class T>
T *malloc_array(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T *>(std::malloc(n ? n * sizeof(T) : 1));
}

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_CFITSIO_FILE_H
