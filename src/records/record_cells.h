// record_cells.h -- how a value from a file becomes a field of a
// revision-1 record: CFITSIO's reading of texts and logicals, and the
// bounds of the record's fields.  Shared by the table readers, which
// decode raw rows themselves, and the bridge from the file model, which
// decodes the model's columns; both must give exactly what fits_read_col
// and fits_read_key give.  Internal header; never installed.
#ifndef OIEXCHANGE_RECORD_CELLS_H
#define OIEXCHANGE_RECORD_CELLS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/layouts.h"
#include "exchange.h"

namespace oi {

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
