// compressed_input.h -- the bound on what a compressed input file may
// inflate to.
//
// CFITSIO opens a file compressed with gzip (whatever its name), Unix
// compress (.Z) or bzip2 (.bz2) by inflating all of it into memory first,
// and every later size check compares against those inflated bytes: a few
// megabytes of gzip become gigabytes.  So before the library lets CFITSIO
// open a local file by name, it inflates the file once itself, keeping
// nothing but the count, and refuses it when the count passes the bound of
// oitypes.h (OI_MAX_INFLATE_FACTOR, OI_MAX_INFLATED_BYTES): counting is
// here, the refusal in records/compressed_open.h.  Internal;
// never installed.
#ifndef OIEXCHANGE_COMPRESSED_INPUT_H
#define OIEXCHANGE_COMPRESSED_INPUT_H

#include <cstddef>
#include <cstdint>

#include "fits/inflation.h"
#include "oitypes.h"

namespace oi {

// The bound itself (inflate_limit) and the inflation of gzip that the
// counting shares with the model reader are in inflation.h.

// What the local file at `path` inflates to, counted up to limit + 1 at
// most (a count beyond the limit stops the counting).  The file's own size
// when it is not in one of the compressed forms CFITSIO inflates; a stream
// that turns corrupt counts up to that point, as far as CFITSIO would get.
// gzip is counted to where the model reader's inflation stops (a member
// followed by bytes that are no member counts to the end of the member).
// Sets *pCompressed (when given) to whether the file is compressed; false
// when it cannot be read as a regular file, with a count of 0.
std::uint64_t inflated_size(const char *path, std::uint64_t limit,
                            bool *pCompressed);

}  // namespace oi

#endif  // OIEXCHANGE_COMPRESSED_INPUT_H
