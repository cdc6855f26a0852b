// report.h -- how the library's sources hand a message to the calling
// thread's report handler (oireport.h).  Internal; never installed.
//
// Each function builds the message in a fixed buffer: a report must come
// out when the heap is exhausted too, and must never be the allocation
// that fails.
#ifndef OIEXCHANGE_BASE_REPORT_H
#define OIEXCHANGE_BASE_REPORT_H

#include "oitypes.h"
#include "oireport.h"

// The switch that silences the default handler's error reports; part of
// the revision-1 API, declared for callers in exchange.h.
extern "C" OI_API int oi_hush_errors;

namespace oi {

// Hands text (complete lines) to the calling thread's handler.
void report(oi_report_kind kind, const char *text) noexcept;

// The error report of an exported function whose final status is nonzero:
// "CFITSIO error in <function>:" and then what fits_report_error prints for
// status, byte for byte, as one message.  Like fits_report_error it empties
// CFITSIO's message stack, so a second report for the same failure (the
// whole-file function after its table reader) shows only the status text;
// when the default handler would print nothing (oi_hush_errors), the stack
// is left alone, as it always was.
void report_cfitsio_error(const char *function, STATUS status) noexcept;

// A warning line, formatted as by printf; the text ends with a newline.
void report_warning(const char *format, ...) noexcept
    __attribute__((format(printf, 1, 2)));

}  // namespace oi

#endif  // OIEXCHANGE_BASE_REPORT_H
