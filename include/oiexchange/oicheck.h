/*
 * oicheck.h -- conformity checks of a dataset and their printable results.
 *
 * Each check takes a dataset and a caller-owned result record, initialises
 * the record whatever it held, records every breach it finds and returns
 * the worst level found (OI_BREACH_NONE when none).  The record then owns a
 * string pool holding its texts; release it with free_check_result before
 * handing the record to another check.  The checks only read the dataset.
 *
 * Out of memory.  A check that runs out of memory stops and says so in its
 * result instead of passing: numBreach is -MEMORY_ALLOCATION (the CFITSIO
 * status, negated; a count is never negative otherwise), level is
 * OI_BREACH_NOT_FITS, so that a caller who looks only at the level never
 * takes an unfinished check for a passed one, description is "Check not
 * completed: out of memory", no location is set, and the check returns
 * that level.  The report (format_check_result) is then the single line
 * "*** Check not completed: out of memory", and the usual error report
 * "CFITSIO error in <check>:" goes to standard error (unless
 * oi_hush_errors is set).  Release the result with free_check_result as
 * after any check.
 */
#ifndef OIEXCHANGE_OICHECK_H
#define OIEXCHANGE_OICHECK_H

#include <glib.h>
#include "oifile.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Severity of a breach; a larger value is worse. */
typedef enum {
  OI_BREACH_NONE = 0,
  OI_BREACH_WARNING = 1,
  OI_BREACH_NOT_OIFITS = 2,
  OI_BREACH_NOT_FITS = 3
} oi_breach_level;

/** Text of each level, indexed by oi_breach_level. */
extern OI_API const char *const oi_breach_level_desc[4];

/** Outcome of one check. */
typedef struct {
  oi_breach_level level;   /* worst level recorded */
  char *description;       /* first breach's description; NULL if none */
  int numBreach;           /* every breach recorded, not only those kept */
  char *location[10];      /* first nine locations, then "[List truncated]" */
  GStringChunk *chunk;     /* owns description and locations */
} oi_check_result;

/** Makes *pResult empty with a new string pool (an old pool is not
    released). */
OI_API void init_check_result(oi_check_result *pResult) OI_NOEXCEPT;
/** Releases the string pool and with it every text of the result. */
OI_API void free_check_result(oi_check_result *pResult) OI_NOEXCEPT;
/** The report text, held by pGStr until the next format call; NULL when
    the level is OI_BREACH_NONE. */
OI_API char *format_check_result(oi_check_result *pResult) OI_NOEXCEPT;
/** Prints the report on standard output; nothing for a passed check. */
OI_API void print_check_result(oi_check_result *pResult) OI_NOEXCEPT;

OI_API oi_breach_level check_unique_targets(oi_fits *pOi,
                                            oi_check_result *pResult) OI_NOEXCEPT;
OI_API oi_breach_level check_targets_present(oi_fits *pOi,
                                             oi_check_result *pResult) OI_NOEXCEPT;
OI_API oi_breach_level check_elements_present(oi_fits *pOi,
                                              oi_check_result *pResult) OI_NOEXCEPT;
OI_API oi_breach_level check_flagging(oi_fits *pOi, oi_check_result *pResult) OI_NOEXCEPT;
OI_API oi_breach_level check_t3amp(oi_fits *pOi, oi_check_result *pResult) OI_NOEXCEPT;
OI_API oi_breach_level check_waveorder(oi_fits *pOi,
                                       oi_check_result *pResult) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OICHECK_H */
