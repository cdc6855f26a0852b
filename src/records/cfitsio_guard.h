// cfitsio_guard.h -- the header screen (fits/header_guard.h) and the size
// rules of a table (fits/table_size.h) applied to a file open in CFITSIO,
// before CFITSIO parses what could mislead it.  Internal; never installed.
#ifndef OIEXCHANGE_RECORDS_CFITSIO_GUARD_H
#define OIEXCHANGE_RECORDS_CFITSIO_GUARD_H

#include "exchange.h"
#include "fits/header_guard.h"
#include "fits/table_size.h"

namespace oi {

// ---- Headers ----

// The bytes the file holds (for a compressed file, its inflated bytes).
LONGLONG bytes_in_file(fitsfile *fptr);

// Screens the raw header that starts at byte `start` of an open file,
// before CFITSIO parses it, reading it up to its END card or the end of
// the file.  Nothing at `start` (the file ends there) is no refusal: it is
// the end of the file that CFITSIO's move reports.  So is a header that
// cannot be read, which CFITSIO's move reports too.
HeaderRefusal screen_header(fitsfile *fptr, LONGLONG start);

// Fails with the refusal's status and its message on CFITSIO's stack;
// nothing when not refused.
void report_refusal(const HeaderRefusal &refusal, int hdu, STATUS *pStatus);

// screen_header and report_refusal together: false for a header CFITSIO
// must not parse.
bool header_is_safe(fitsfile *fptr, LONGLONG start, int hdu, STATUS *pStatus);

// ---- Tables ----

// The value of a mandatory keyword of the current HDU as CFITSIO parsed
// it: the first card of that name, not a later card that repeats it.
void read_structural_key(fitsfile *fptr, const char *name, LONGLONG *pValue,
                         STATUS *pStatus);

// Fails with READ_ERROR and a message naming the table (extname) when the
// current table's rows and heap do not lie within the file.  CFITSIO reads
// a block that the file holds only in part as if zeros (or whatever its
// buffer held) stood beyond the end, so a table cut inside its last block
// would otherwise read as whole, with made-up rows.
void check_table_in_file(fitsfile *fptr, const char *extname, STATUS *pStatus);

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_CFITSIO_GUARD_H
