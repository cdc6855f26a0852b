/*
 * oitypes.h -- what every part of the library and every header of it
 * share: the status type and the export macros, the bound on compressed
 * input, and the small enumerations that name an OI table's kind, a
 * column's stored type and a header value's type.  Included by the other
 * public headers; a caller need not include it itself.
 *
 * Status codes are CFITSIO's (fitsio.h, included here): 0 is success, and
 * every function of the library that can fail keeps the first failure.
 */
#ifndef OIEXCHANGE_OITYPES_H
#define OIEXCHANGE_OITYPES_H

#include <stdint.h>
#include <fitsio.h>

/* The bound on what a compressed input may inflate to: at most
   OI_MAX_INFLATE_FACTOR times its compressed size, and at most
   OI_MAX_INFLATED_BYTES (exchange.h and oimodel.h say where it applies). */
#define OI_MAX_INFLATE_FACTOR 100
#define OI_MAX_INFLATED_BYTES ((int64_t)4 << 30)

#if defined(OIEXCHANGE_BUILDING) && defined(__GNUC__)
#define OI_API __attribute__((visibility("default")))
#else
#define OI_API
#endif

/* No exported function lets an exception escape. */
#ifdef __cplusplus
#define OI_NOEXCEPT noexcept
#else
#define OI_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A CFITSIO status code; 0 is success. */
typedef int STATUS;

/* The OIFITS table an HDU holds, from its EXTNAME.  OI_SPECTRUM (the draft
   name of OI_FLUX) reads as OI_KIND_FLUX, with a note. */
typedef enum {
  OI_KIND_NONE = 0,
  OI_KIND_TARGET = 1,
  OI_KIND_ARRAY = 2,
  OI_KIND_WAVELENGTH = 3,
  OI_KIND_VIS = 4,
  OI_KIND_VIS2 = 5,
  OI_KIND_T3 = 6,
  OI_KIND_FLUX = 7,
  OI_KIND_CORR = 8,
  OI_KIND_INSPOL = 9
} oi_kind;

/* The type of a column's elements as stored on disk (TFORM letter). */
typedef enum {
  OI_TYPE_LOGICAL = 0,    /* L: one byte each, 1 for 'T', 0 otherwise */
  OI_TYPE_BIT = 1,        /* X: bits packed as on disk, (repeat + 7) / 8 bytes a row */
  OI_TYPE_UINT8 = 2,      /* B */
  OI_TYPE_INT16 = 3,      /* I */
  OI_TYPE_INT32 = 4,      /* J */
  OI_TYPE_INT64 = 5,      /* K */
  OI_TYPE_FLOAT = 6,      /* E */
  OI_TYPE_DOUBLE = 7,     /* D */
  OI_TYPE_COMPLEX = 8,    /* C: pairs of float (real, imaginary) */
  OI_TYPE_DBLCOMPLEX = 9, /* M: pairs of double */
  OI_TYPE_STRING = 10,    /* A: repeat bytes a row, blank-padded as stored */
  OI_TYPE_VARLEN = 11     /* P or Q: a descriptor a row, elements in the heap */
} oi_type;

/* How a header card's value reads. */
typedef enum {
  OI_VALUE_NONE = 0,      /* commentary card (COMMENT, HISTORY, blank, ...) or END-less */
  OI_VALUE_UNDEFINED = 1, /* "KEY =" with no value */
  OI_VALUE_STRING = 2,
  OI_VALUE_LOGICAL = 3,
  OI_VALUE_INTEGER = 4,
  OI_VALUE_FLOAT = 5,
  OI_VALUE_COMPLEX = 6,
  OI_VALUE_INVALID = 7    /* a value that is none of the above, kept as written */
} oi_value_type;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OITYPES_H */
