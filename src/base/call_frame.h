// call_frame.h -- how a failure inside the library travels to its caller.
//
// Below the exported functions the library's C++ fails by throwing Error
// (fail() builds one, printf-style): a status and one line saying why.
// model_call and model_call_status are the frame of an exported function
// that follows that convention: inside the library's own frame
// (boundary.h), they turn an Error into the caller's status and one
// report line named after the function, and anything else that escapes
// into MEMORY_ALLOCATION, so that no exception crosses into C.  Internal;
// never installed.
#ifndef OIEXCHANGE_BASE_CALL_FRAME_H
#define OIEXCHANGE_BASE_CALL_FRAME_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/boundary.h"
#include "base/report.h"

namespace oi {

// What the model's internals throw; the boundary of each exported function
// turns it into the caller's status and one report line.
struct Error {
  STATUS status;
  std::string message;
};

[[noreturn]] void fail(STATUS status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// a * b, or fail with NUM_OVERFLOW naming what when it overflows a size.
std::size_t checked_mul(std::uint64_t a, std::uint64_t b, const char *what);

// "function: message\n" in text of size bytes, cut to fit.  A message
// is one line, but may quote what a file holds (a target's name, say):
// its control characters come as \xHH, so that none of them can end the
// line and begin another that the library never wrote.
inline void report_line(const char *function, const char *message, char *text,
                        std::size_t size) noexcept {
  if (size < 2) return;
  const int n = std::snprintf(text, size, "%s: ", function);
  std::size_t at = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 2);
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(message);
       *s && at + 6 < size; ++s) {
    if (*s < 0x20 || *s == 0x7F) {
      std::snprintf(text + at, size - at, "\\x%02X", *s);
      at += 4;
    } else {
      text[at++] = static_cast<char>(*s);
    }
  }
  text[at++] = '\n';
  text[at] = '\0';
}

// The frame of the model's exported functions, inside the library's own
// (boundary.h): a body fails by throwing Error, whose status becomes the
// caller's and whose text is reported as one line named after the
// function (built in a fixed buffer, so that an exhausted heap still gets
// its report); anything else that escapes is the library frame's, and
// ends as MEMORY_ALLOCATION.  Nothing is done when *pStatus is already
// set, and onFailure is returned after any failure.
template <class R, class Body>
R model_call(const char *function, STATUS *pStatus, R onFailure, Body &&body) noexcept {
  if (!pStatus) return onFailure;
  R result = onFailure;
  boundary(
      function, pStatus,
      [&] {
        try {
          result = body();
        } catch (const Error &e) {
          char line[640];
          report_line(function, e.message.c_str(), line, sizeof line);
          *pStatus = e.status;
          report(OI_REPORT_ERROR, line);
        }
      },
      Report::Exception);
  return *pStatus ? onFailure : result;
}

// The same for a function that returns its status.
template <class Body>
STATUS model_call_status(const char *function, STATUS *pStatus, Body &&body) noexcept {
  if (!pStatus) return NULL_INPUT_PTR;
  model_call(function, pStatus, 0, [&] {
    body();
    return 0;
  });
  return *pStatus;
}


}  // namespace oi

#endif  // OIEXCHANGE_BASE_CALL_FRAME_H
