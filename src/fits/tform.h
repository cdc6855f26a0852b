// tform.h -- what a binary table's TFORM says: the letter, the repeat
// count, for a variable-length column (P, Q) the element type of its heap
// arrays and their maximum, and the bytes of a row's cell on disk and in
// memory.
//
// The one reading of a TFORM text in the library: the model reads and
// checks every column's TFORM with it, and the revision-1 row reader
// places each column in a row with it.  (The revision-1 API also opens
// tables through CFITSIO, which reads the same cards its own way; the row
// reader decodes raw bytes only where the two agree.)  The letters are
// those of fits_codes.h.  Internal; never installed.
#ifndef OIEXCHANGE_FITS_TFORM_H
#define OIEXCHANGE_FITS_TFORM_H

#include <cstddef>
#include <cstdint>

#include "fits/fits_codes.h"
#include "oitypes.h"

namespace oi {

struct Tform {
  const TformCode *code = nullptr;      // the letter
  std::uint64_t repeat = 0;             // elements a row (A: characters, X: bits,
                                        // P/Q: 1 descriptor)
  const TformCode *heapCode = nullptr;  // P/Q: the element type in the heap
  std::int64_t heapMax = -1;            // P/Q: the maximum of "(n)", or -1
  std::size_t diskBytes = 0;            // of a row's cell on disk
  std::size_t memBytes = 0;             // in memory: bits stay packed as on
                                        // disk, a descriptor widens (memSize)
};

// Reads text as "rTa": an optional repeat count r (1 when absent), the
// letter T, and what may follow it: the heap's letter and "(max)" after P
// or Q, the width of each string of an array of them after A (rAw).
// Blanks may lead and trail; letters in lower case read as upper case
// (FITS writes them in upper case).  Returns 0 and fills *pTform, or
// fails, with *pWhy a constant text saying what is wrong: BAD_TFORM_DTYPE
// for a letter FITS does not define, BAD_TFORM for any other text that is
// no TFORM, NUM_OVERFLOW for a cell too wide for memory.
STATUS parse_tform(const char *text, Tform *pTform, const char **pWhy);

}  // namespace oi

#endif  // OIEXCHANGE_FITS_TFORM_H
