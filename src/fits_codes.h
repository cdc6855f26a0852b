// fits_codes.h -- the binary-table TFORM letters, in one table: what each
// letter stores, its size on disk, and the codes CFITSIO knows it by.
//
// The model's reader, writer and editor look every letter up here; nothing
// else in the library should spell out a TFORM size.  Internal header;
// never installed.
#ifndef OIEXCHANGE_FITS_CODES_H
#define OIEXCHANGE_FITS_CODES_H

#include <cstddef>

#include <fitsio.h>

#include "oimodel.h"

namespace oi {

struct TformCode {
  char letter;           // the TFORM letter, upper case as FITS requires
  oi_type type;          // the model's element type
  std::size_t diskSize;  // bytes of one element on disk; for X, of one byte
                         // of bits; for P and Q, of one descriptor
  std::size_t memSize;   // bytes of one element in memory (a P descriptor
                         // widens to two int64, as a Q one is)
  int coltype;           // the type code fits_get_coltype reports
  int buffer;            // the CFITSIO datatype of a native buffer of one
                         // element (0 for descriptors)
};

// A complex element is one element (a pair of float or double); a string
// column counts characters, a bit column bits.
inline constexpr TformCode kTformCodes[] = {
    {'L', OI_TYPE_LOGICAL, 1, 1, TLOGICAL, TLOGICAL},
    {'X', OI_TYPE_BIT, 1, 1, TBIT, TBYTE},
    {'B', OI_TYPE_UINT8, 1, 1, TBYTE, TBYTE},
    {'I', OI_TYPE_INT16, 2, 2, TSHORT, TSHORT},
    {'J', OI_TYPE_INT32, 4, 4, TLONG, TINT},
    {'K', OI_TYPE_INT64, 8, 8, TLONGLONG, TLONGLONG},
    {'A', OI_TYPE_STRING, 1, 1, TSTRING, TSTRING},
    {'E', OI_TYPE_FLOAT, 4, 4, TFLOAT, TFLOAT},
    {'D', OI_TYPE_DOUBLE, 8, 8, TDOUBLE, TDOUBLE},
    {'C', OI_TYPE_COMPLEX, 8, 8, TCOMPLEX, TCOMPLEX},
    {'M', OI_TYPE_DBLCOMPLEX, 16, 16, TDBLCOMPLEX, TDBLCOMPLEX},
    {'P', OI_TYPE_VARLEN, 8, 16, 0, 0},
    {'Q', OI_TYPE_VARLEN, 16, 16, 0, 0},
};

// The entry of a letter, or null for a letter FITS does not define.
inline const TformCode *tform_code(char letter) {
  for (const TformCode &c : kTformCodes)
    if (c.letter == letter) return &c;
  return nullptr;
}

// The entry of the first letter storing a type (for P/Q: P).
inline const TformCode *tform_code(oi_type type) {
  for (const TformCode &c : kTformCodes)
    if (c.type == type) return &c;
  return nullptr;
}

// Bytes a byte swap works on for one element: the parts of a complex
// element are swapped one by one, bits and bytes not at all.
inline std::size_t swap_unit(const TformCode &c) {
  switch (c.type) {
    case OI_TYPE_COMPLEX: return 4;
    case OI_TYPE_DBLCOMPLEX: return 8;
    case OI_TYPE_INT16: return 2;
    case OI_TYPE_INT32: case OI_TYPE_FLOAT: return 4;
    case OI_TYPE_INT64: case OI_TYPE_DOUBLE: return 8;
    default: return 1;
  }
}

}  // namespace oi

#endif  // OIEXCHANGE_FITS_CODES_H
