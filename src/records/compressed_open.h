// compressed_open.h -- refusing, before CFITSIO opens it, a compressed
// input that would inflate beyond the library's bound
// (fits/compressed_input.h counts what it inflates to).  Internal; never
// installed.
#ifndef OIEXCHANGE_RECORDS_COMPRESSED_OPEN_H
#define OIEXCHANGE_RECORDS_COMPRESSED_OPEN_H

#include "exchange.h"

namespace oi {

// Before CFITSIO opens the local file at `path`, a name taken literally:
// fails with MEMORY_ALLOCATION and a message when it is compressed and
// inflates beyond inflate_limit.  Returns *pStatus.
STATUS check_compressed_file(const char *path, STATUS *pStatus);

// Before CFITSIO opens `filename` (in CFITSIO's own syntax) for reading:
// when it names a local file that is compressed, or names none and CFITSIO
// would look for compressed variants of the name (x.fits.gz, x.fits.Z,
// ...), measures each and fails with MEMORY_ALLOCATION and a message when
// one inflates beyond inflate_limit.  Files reached over a network, the
// standard input and memory files are not measured.  Returns *pStatus.
STATUS check_compressed_input(const char *filename, STATUS *pStatus);

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_COMPRESSED_OPEN_H
