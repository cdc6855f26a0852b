// record_cells.h -- how a value from a file becomes a field of a
// revision-1 record: the conversions of a stored element into each kind of
// field with the bounds of the record's fields, and CFITSIO's reading of
// texts and logicals.  Shared by the table readers, which decode raw rows
// themselves, and the bridge from the file model, which decodes the
// model's columns; both must give exactly what fits_read_col and
// fits_read_key give.  Internal header; never installed.
#ifndef OIEXCHANGE_RECORD_CELLS_H
#define OIEXCHANGE_RECORD_CELLS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fits/byte_order.h"
#include "records/layouts.h"
#include "exchange.h"

namespace oi {

// ---- Stored elements into fields, as fits_read_col converts them ----

// The table readers take a cell's elements from a table's raw rows, in
// the file's byte order (big-endian); the bridge from the model's
// columns, in the machine's.
enum class ByteOrder { File, Machine };

// One element stored as S (a TFORM letter's type: std::uint8_t,
// std::int16_t, std::int32_t, std::int64_t, float, double) at p.
template <class S, ByteOrder O>
inline S load_element(const unsigned char *p) {
  S v;
  if constexpr (sizeof(S) == 1 || O == ByteOrder::Machine || kBigEndianHost) {
    std::memcpy(&v, p, sizeof v);
  } else {
    typename Word<sizeof(S)>::T w;
    std::memcpy(&w, p, sizeof w);
    w = swap_word(w);
    std::memcpy(&v, &w, sizeof v);  // a NaN's payload as stored
  }
  return v;
}

// fits_read_col's bounds for a value read into an int (fitsio2.h).
constexpr double kIntMin = -2147483648.49;
constexpr double kIntMax = 2147483647.49;

// A number (TSCAL and TZERO applied) into each kind of field.  Out of an
// int's range fits_read_col stores the bound it passes (and fails), and a
// NaN comes out of the processor's conversion as INT_MIN; a float field
// takes the nearest float; a flag whether the number is other than zero.
inline void number_to_field(double v, double *out) { *out = v; }
inline void number_to_field(double v, float *out) { *out = static_cast<float>(v); }
inline void number_to_field(double v, int *out) {
  *out = std::isnan(v) || v < kIntMin ? INT_MIN : v > kIntMax ? INT_MAX : static_cast<int>(v);
}
inline void number_to_field(double v, BOOL *out) { *out = static_cast<BOOL>(v != 0); }

// An element stored unscaled as S into a field F: a field of the stored
// type takes it bit for bit (-0.0 and NaN payloads kept), an int a
// narrower integer as it is and a 64-bit one clamped to its range, and
// anything else is the number it holds.
template <class F, class S>
inline F element_to_field(S v) {
  if constexpr (std::is_same<F, S>::value) {
    return v;
  } else if constexpr (std::is_same<F, int>::value && std::is_integral<S>::value &&
                       sizeof(S) < sizeof(std::int64_t)) {
    return static_cast<int>(v);
  } else if constexpr (std::is_same<F, int>::value && std::is_same<S, std::int64_t>::value) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
  } else {
    F f;
    number_to_field(static_cast<double>(v), &f);
    return f;
  }
}

// The n elements stored unscaled as S at src into the fields at out.
template <class F, class S, ByteOrder O>
inline void elements_to_fields(const unsigned char *src, std::size_t n, F *out) {
  if constexpr (std::is_same<F, S>::value && (O == ByteOrder::Machine || kBigEndianHost)) {
    std::memcpy(out, src, n * sizeof(F));
  } else {
    for (std::size_t k = 0; k < n; ++k)
      out[k] = element_to_field<F>(load_element<S, O>(src + k * sizeof(S)));
  }
}

// CFITSIO's reading of a logical byte: 'T' and 'F' are true and false, a
// zero byte is undefined (given as the null value, 0), and any other byte
// comes through as it is, except 1, which fits_read_col gives as '1'.
struct LogicalTable {
  BOOL value[256];
  constexpr LogicalTable() : value() {
    for (int b = 0; b < 256; ++b) value[b] = static_cast<BOOL>(b);
    value[0] = 0;
    value[1] = '1';
    value['T'] = 1;
    value['F'] = 0;
  }
};
inline constexpr LogicalTable kLogical;

// The n logical bytes of a cell at src into the flags at out.
inline void logicals_to_flags(const unsigned char *src, std::size_t n, BOOL *out) {
  for (std::size_t k = 0; k < n; ++k) out[k] = kLogical.value[src[k]];
}

// Stores a string into a field of `capacity` bytes, cut to fit, the rest of
// the field zeroed so that equal texts are equal records.
inline void store_string(char *field, std::size_t capacity, const char *text,
                         std::size_t length) {
  length = std::min(length, capacity - 1);
  std::memcpy(field, text, length);
  std::memset(field + length, 0, capacity - length);
}

// An nA cell as fits_read_col gives it: undefined (the text "NULL") when its
// first byte is zero; otherwise trailing blanks are removed, keeping at
// least one character, and the text ends at its first zero byte.  width is
// at least 1.
inline void decode_string(const unsigned char *cell, long width, char *field,
                          std::size_t capacity) {
  const char *text = reinterpret_cast<const char *>(cell);
  if (cell[0] == 0) {
    store_string(field, capacity, "NULL", 4);
    return;
  }
  long end = width;
  while (end > 1 && cell[end - 1] == ' ') --end;
  const void *nul = std::memchr(text, 0, end);
  const long length = nul ? static_cast<const char *>(nul) - text : end;
  store_string(field, capacity, text, length);
}

// A name keyword (ARRNAME, INSNAME) stored into its FLEN_VALUE field.
inline void copy_name(char *field, const char *name) {
  const std::size_t n = strnlen(name, FLEN_VALUE - 1);
  std::memcpy(field, name, n);
  field[n] = '\0';
}

// CFITSIO overruns its own message buffer (and the fortified C library
// aborts the process) when a numeric keyword's value is a token of more
// than this many characters that does not convert.  No number in a real
// header is that long, so such a value is never handed to CFITSIO.
constexpr std::size_t kLongestNumber = 28;

// ---- Memory ----

// What the allocator adds to each block, counted in a table's memory.
constexpr std::uint64_t kMallocOverhead = 32;

// The bytes one row of a table's records takes with nwave channels, for
// the bound of table_size.h.
inline std::uint64_t record_bytes_per_row(const TableLayout &layout, int nwave) {
  std::uint64_t perRow = layout.rowSize;
  for (int c = 0; c < layout.ncolumns; ++c) {
    const Column &column = layout.columns[c];
    if (column.store == Store::PerChannel)
      perRow += static_cast<std::uint64_t>(nwave) * value_size(column.datatype) +
                kMallocOverhead;
    else if (column.store == Store::Parallel)
      perRow += value_size(column.datatype);
  }
  return perRow;
}

}  // namespace oi

#endif  // OIEXCHANGE_RECORD_CELLS_H
