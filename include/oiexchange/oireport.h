/*
 * oireport.h -- where the library's messages go.
 *
 * The library never decides on its own where text goes.  Every message it
 * produces (the error reports of the readers and writers, the revision
 * warnings, the notes of the model reader) is handed to the report handler
 * of the calling thread.  The default handler does what the library has
 * always done: an error report goes to standard error, unless oi_hush_errors
 * is nonzero, and a warning to standard output.  Notes are dropped by the
 * default handler (callers list them from the model).
 *
 * A handler is installed per thread, so that programs checking several
 * files in parallel threads can tell whose message is whose; a new thread
 * starts with the default handler.  The handler is called in the thread
 * that produced the message, with the text (one or more complete lines,
 * each ending in a newline) valid only during the call.  It must not call
 * back into the library.
 *
 * An error report is the text the library has always printed: the line
 * "CFITSIO error in <function>:" and then CFITSIO's report of the status
 * (what fits_report_error prints: a blank line, "FITSIO status = N: ...",
 * and CFITSIO's message stack, which the report empties).  It reaches an
 * installed handler whatever oi_hush_errors holds; the switch only silences
 * the default handler.  A warning is one "WARNING! ..." line.
 */
#ifndef OIEXCHANGE_OIREPORT_H
#define OIEXCHANGE_OIREPORT_H

#include "oitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  OI_REPORT_ERROR = 0,   /* "CFITSIO error in <function>:" and CFITSIO's report */
  OI_REPORT_WARNING = 1, /* "WARNING! ..." revision warnings and the like */
  OI_REPORT_NOTE = 2     /* something tolerated, for the curious */
} oi_report_kind;

typedef void (*oi_report_handler)(oi_report_kind kind, const char *text,
                                  void *context);

/* Installs handler (with its context) for the calling thread and returns
   the one it replaces (oi_default_report_handler when the thread had none),
   storing that one's context in *pOldContext when pOldContext is not NULL,
   so that the pair can be installed again later.  A NULL handler, or
   oi_default_report_handler itself, restores the default. */
OI_API oi_report_handler oi_set_report_handler(oi_report_handler handler,
                                               void *context,
                                               void **pOldContext) OI_NOEXCEPT;

/* The default handler, for a handler that wants to pass a message on. */
OI_API void oi_default_report_handler(oi_report_kind kind, const char *text,
                                      void *context) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OIREPORT_H */
