// call_frame.cpp -- building the Error a failure throws (call_frame.h).
#include "base/call_frame.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace oi {

void fail(STATUS status, const char *format, ...) {
  // A longer message is cut to 511 bytes plus the terminator, so quoted text of any length cannot
  // overrun it.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Error{status, text};
}

std::size_t checked_mul(std::uint64_t a, std::uint64_t b, const char *what) {
  std::uint64_t r;
  // The second test matters where size_t has 32 bits: 65536 * 65536 fits r but not a size.
  if (__builtin_mul_overflow(a, b, &r) || r > std::numeric_limits<std::size_t>::max())
    fail(NUM_OVERFLOW, "%s does not fit in memory", what);
  return static_cast<std::size_t>(r);
}

}  // namespace oi
