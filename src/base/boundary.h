// boundary.h -- the frame of every exported function: where a call from C
// enters the library and where it leaves.  Internal; never installed.
//
// Every exported function is declared noexcept and its body is a single
// call of one of these templates, which takes the rest of the body as a
// lambda.  Then no function can miss a part of the frame:
//
//  - A function of the CFITSIO status convention (readers, writers, the
//    whole-file functions):
//
//        return oi::boundary("read_oi_array", pStatus, [&] { ... });
//
//    returns a nonzero *pStatus at once without running the body; turns an
//    exception that leaves the body into MEMORY_ALLOCATION (unless a status
//    was set before it: the first error stands); reports a nonzero final
//    status under the function's name (see Report for the exceptions to
//    that); and returns *pStatus.
//
//  - A function that returns a value or a pointer:
//
//        return oi::boundary_value("check_flagging", fallback, [&] { ... });
//        return oi::boundary_pointer("dup_oi_vis", [&] { ... });
//
//    returns what the body returns.  After an exception it returns the
//    fallback instead: a value, or a callable taking the status
//    (MEMORY_ALLOCATION) that makes the value, where the function has more
//    to say (a check marks its result record).  boundary_pointer is
//    boundary_value with a null pointer as the fallback.
//
//  - A function that returns nothing:
//
//        oi::boundary_void("free_oi_vis", [&] { ... });
//
// In every variant an exception that stopped the body is reported under
// the function's name, as MEMORY_ALLOCATION: nothing but an exhausted heap
// throws in the library (std::bad_alloc, or a container's length_error for
// a size no heap could hold).  A body must leave what it owns releasable
// when an exception leaves it (RAII, or records whose counts match their
// arrays); the frame only stops the exception.  A fallback must not throw.
//
// Nested exported calls (write_oi_fits calling the table writers) each
// keep their own frame, so each reports under its own name.
#ifndef OIEXCHANGE_BASE_BOUNDARY_H
#define OIEXCHANGE_BASE_BOUNDARY_H

#include <cstddef>
#include <type_traits>
#include <utility>

#include "oitypes.h"
#include "base/report.h"

namespace oi {

// Which nonzero final statuses a status function reports.
enum class Report {
  Failure,       // every one
  NotEndOfFile,  // all but END_OF_FILE, a sequential reader's "no further
                 // table of this kind", which is an answer, not a failure
  Exception,     // only an exception's: the body reports its own failures
                 // (read_oi_target shares its reporting with read_oi_fits)
};

template <class Body>
STATUS boundary(const char *function, STATUS *pStatus, Body &&body,
                Report report = Report::Failure) noexcept {
  if (*pStatus) return *pStatus;
  bool escaped = false;
  try {
    std::forward<Body>(body)();
  } catch (...) {
    escaped = true;
    if (*pStatus == 0) *pStatus = MEMORY_ALLOCATION;
  }
  const bool reported =
      escaped || report == Report::Failure ||
      (report == Report::NotEndOfFile && *pStatus != END_OF_FILE);
  if (reported) report_cfitsio_error(function, *pStatus);
  return *pStatus;
}

template <class Fallback, class Body>
auto boundary_value(const char *function, Fallback &&fallback,
                    Body &&body) noexcept -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
  }
  report_cfitsio_error(function, MEMORY_ALLOCATION);
  if constexpr (std::is_invocable_v<Fallback, STATUS>)
    return std::forward<Fallback>(fallback)(MEMORY_ALLOCATION);
  else
    return std::forward<Fallback>(fallback);
}

template <class Body>
auto boundary_pointer(const char *function, Body &&body) noexcept
    -> decltype(body()) {
  static_assert(std::is_pointer_v<decltype(body())>,
                "boundary_pointer frames functions that return a pointer");
  return boundary_value(function, nullptr, std::forward<Body>(body));
}

template <class Body>
void boundary_void(const char *function, Body &&body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    report_cfitsio_error(function, MEMORY_ALLOCATION);
  }
}

}  // namespace oi

#endif  // OIEXCHANGE_BASE_BOUNDARY_H
