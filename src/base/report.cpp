// report.cpp -- the report handler of each thread and the default handler.
//
// Every message of the library passes through oi::report, which calls the
// handler the calling thread installed, or the default one.  The default
// handler writes with stdio exactly what the library always printed: an
// error report on standard error (unbuffered) unless oi_hush_errors is set,
// a warning on standard output (buffered like any printf of the caller), so
// the order against the caller's own output is as it always was.
#include "base/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Installed {
  oi_report_handler handler;  // null: the default handler
  void *context;
};

// Per thread: each thread reports to its own handler, and one that never
// installed any starts with the default.
thread_local Installed gInstalled = {nullptr, nullptr};

// Appends to a fixed buffer, silently keeping what fits.
class Text {
 public:
  void append(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (used_ >= sizeof buffer_ - 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer_ + used_, sizeof buffer_ - used_,
                                 format, args);
    va_end(args);
    if (n > 0) used_ = std::min(used_ + static_cast<std::size_t>(n),
                                sizeof buffer_ - 1);
  }
  const char *str() const { return buffer_; }

 private:
  // Room for the whole of CFITSIO's message stack (a few dozen messages of
  // at most FLEN_ERRMSG - 1 characters each) with the two header lines.
  char buffer_[8192] = "";
  std::size_t used_ = 0;
};

}  // namespace

namespace oi {

void report(oi_report_kind kind, const char *text) noexcept {
  const Installed installed = gInstalled;
  if (!installed.handler) {
    oi_default_report_handler(kind, text, nullptr);
    return;
  }
  // A handler written in C++ might throw; the library's callers are C.
  try {
    installed.handler(kind, text, installed.context);
  } catch (...) {
  }
}

void report_cfitsio_error(const char *function, STATUS status) noexcept {
  if (status == 0) return;
  if (!gInstalled.handler && oi_hush_errors) return;
  // What fits_report_error prints: a blank line, the status and its text,
  // then the message stack from the oldest message on, a line each.
  char statusText[FLEN_STATUS];
  fits_get_errstatus(status, statusText);
  Text text;
  text.append("CFITSIO error in %s:\n", function);
  text.append("\nFITSIO status = %d: %s\n", status, statusText);
  char message[FLEN_ERRMSG];
  while (fits_read_errmsg(message)) text.append("%s\n", message);
  report(OI_REPORT_ERROR, text.str());
}

void report_warning(const char *format, ...) noexcept {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  report(OI_REPORT_WARNING, line);
}

}  // namespace oi

extern "C" {

oi_report_handler oi_set_report_handler(oi_report_handler handler,
                                        void *context,
                                        void **pOldContext) noexcept {
  const Installed old = gInstalled;
  if (handler == oi_default_report_handler) handler = nullptr;
  gInstalled.handler = handler;
  gInstalled.context = handler ? context : nullptr;
  if (pOldContext) *pOldContext = old.context;
  return old.handler ? old.handler : oi_default_report_handler;
}

void oi_default_report_handler(oi_report_kind kind, const char *text,
                               void * /*context*/) noexcept {
  if (!text) return;
  switch (kind) {
    case OI_REPORT_ERROR:
      if (!oi_hush_errors) std::fputs(text, stderr);
      break;
    case OI_REPORT_WARNING:
      std::fputs(text, stdout);
      break;
    default:  // notes, and kinds added later: nothing to print by default
      break;
  }
}

}  // extern "C"
