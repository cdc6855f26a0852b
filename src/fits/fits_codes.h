// fits_codes.h -- the binary-table TFORM letters, in one table: what each
// letter stores, its size on disk, and the codes CFITSIO knows it by.
//
// The model, the revision-1 readers and writers and the test builders look
// every letter up here; nothing else should spell out a TFORM size or the
// CFITSIO type of a letter.  Internal header; never installed.
#ifndef OIEXCHANGE_FITS_CODES_H
#define OIEXCHANGE_FITS_CODES_H

#include <cstddef>
#include <cstdint>

#include <fitsio.h>

#include "oitypes.h"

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

// A native buffer of TINT elements is one of 32-bit ints, of TLOGICAL
// elements one of one-byte flags (records/layouts.h holds the records'
// fields to these sizes).
static_assert(sizeof(int) == 4, "the element sizes of the table above");

// The entry of a letter, or null for a letter FITS does not define.
inline const TformCode *tform_code(char letter) {
  for (const TformCode &c : kTformCodes)
    if (c.letter == letter) return &c;
  return nullptr;
}

// Whether FITS defines the letter.  Unlike tform_code, usable in a
// static_assert: GCC's sanitizer build takes no comparison of an entry's
// address with null for a constant.
constexpr bool tform_letter(char letter) {
  for (const TformCode &c : kTformCodes)
    if (c.letter == letter) return true;
  return false;
}

// The entry of the first letter storing a type (for P/Q: P).
inline const TformCode *tform_code(oi_type type) {
  for (const TformCode &c : kTformCodes)
    if (c.type == type) return &c;
  return nullptr;
}

// The entry of the first letter read into native buffers of a CFITSIO
// datatype (TINT: J; TBYTE: X), or null.
inline const TformCode *buffer_code(int datatype) {
  for (const TformCode &c : kTformCodes)
    if (c.buffer == datatype && datatype != 0) return &c;
  return nullptr;
}

// The bytes on disk of n elements of a letter: bits fill whole bytes, any
// other element takes its size (a descriptor column holds one).  False when
// the product passes 64 bits.
inline bool disk_bytes(const TformCode &c, std::uint64_t n,
                       std::uint64_t *pBytes) {
  if (c.type == OI_TYPE_BIT) {
    *pBytes = n / 8 + (n % 8 != 0);
    return true;
  }
  return !__builtin_mul_overflow(n, c.diskSize, pBytes);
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
