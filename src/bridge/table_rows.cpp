// table_rows.cpp -- a table record's rows from a model table's columns
// (table_rows.h).
#include "bridge/table_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/column_values.h"
#include "records/record_cells.h"

namespace oi {

namespace {

void no_room(const char *what) {
  fail(MEMORY_ALLOCATION, "out of memory for the %s", what);
}

// The columns of a table's layout, as found in the table.
std::vector<Values> find_columns(oi_hdu &h, const TableLayout &layout) {
  std::vector<Values> found;
  found.reserve(static_cast<std::size_t>(layout.ncolumns));
  for (int c = 0; c < layout.ncolumns; ++c)
    found.emplace_back(oi_table_find_column(&h, layout.columns[c].ttype));
  return found;
}

}  // namespace

// Rows are filled a block at a time, every column of a block before the
// next block: a row struct holds a few bytes of each column, and a pass
// a column over all rows would bring every row back from memory once for
// each column of a table too large for the caches.
void fill_rows(oi_hdu &h, const TableLayout &layout, char *rows, std::int64_t nrows,
               int nwave, ChannelArena *arena) {
  const std::size_t rowSize = layout.rowSize;
  const std::size_t ncolumns = static_cast<std::size_t>(layout.ncolumns);
  // Releasable before anything here can fail: rows whose arrays are not
  // yet theirs hold none.
  if (!arena) std::memset(rows, 0, static_cast<std::size_t>(nrows) * rowSize);
  std::vector<Values> values = find_columns(h, layout);
  // Per channel column: the values borrowed from the model, or the block
  // of the arena that holds its rows' arrays one after the other.
  std::vector<const unsigned char *> stored(ncolumns, nullptr);
  std::vector<unsigned char *> slices(ncolumns, nullptr);
  for (std::size_t c = 0; c < ncolumns; ++c) {
    const Column &column = layout.columns[c];
    if (column.store != Store::PerChannel) continue;
    const std::size_t bytes = static_cast<std::size_t>(nwave) * value_size(column.datatype);
    if (arena) {
      stored[c] = values[c].as_stored(column.datatype, nwave);
      if (!stored[c]) slices[c] = arena->block(static_cast<std::size_t>(nrows) * bytes);
      continue;
    }
    for (std::int64_t r = 0; r < nrows; ++r) {
      void *p = std::malloc(bytes ? bytes : 1);
      if (!p) no_room("per-channel arrays");
      set_channel_array(rows + static_cast<std::size_t>(r) * rowSize, column, p);
    }
  }
  constexpr std::int64_t kBlockRows = 128;
  for (std::int64_t r0 = 0; r0 < nrows; r0 += kBlockRows) {
    const std::int64_t n = std::min(kBlockRows, nrows - r0);
    char *block = rows + static_cast<std::size_t>(r0) * rowSize;
    if (arena) {
      std::memset(block, 0, static_cast<std::size_t>(n) * rowSize);
      for (std::size_t c = 0; c < ncolumns; ++c) {
        const Column &column = layout.columns[c];
        if (column.store != Store::PerChannel) continue;
        const std::size_t bytes = static_cast<std::size_t>(nwave) * value_size(column.datatype);
        for (std::int64_t r = r0; r < r0 + n; ++r) {
          const std::size_t at = static_cast<std::size_t>(r) * bytes;
          const void *p = stored[c] ? stored[c] + at : slices[c] + at;
          set_channel_array(rows + static_cast<std::size_t>(r) * rowSize, column,
                            const_cast<void *>(p));
        }
      }
    }
    for (std::size_t c = 0; c < ncolumns; ++c) {
      if (stored[c]) continue;
      const Column &column = layout.columns[c];
      Values &v = values[c];
      const std::int64_t count = column.store == Store::PerChannel ? nwave : column.count;
      if (column.store != Store::PerChannel) {
        char *first = block + column.offset;
        switch (column.datatype) {
          case TINT: v.read_rows<int>(r0, n, count, first, rowSize); continue;
          case TFLOAT: v.read_rows<float>(r0, n, count, first, rowSize); continue;
          case TDOUBLE: v.read_rows<double>(r0, n, count, first, rowSize); continue;
          case TLOGICAL: v.read_rows<BOOL>(r0, n, count, first, rowSize); continue;
        }
      }
      for (std::int64_t r = r0; r < r0 + n; ++r) {
        char *row = rows + static_cast<std::size_t>(r) * rowSize;
        void *dst = column.store == Store::PerChannel ? channel_array(row, column)
                                                      : row + column.offset;
        switch (column.datatype) {
          case TINT: v.read(r, count, static_cast<int *>(dst)); break;
          case TFLOAT: v.read(r, count, static_cast<float *>(dst)); break;
          case TDOUBLE: v.read(r, count, static_cast<double *>(dst)); break;
          case TLOGICAL: v.read(r, count, static_cast<BOOL *>(dst)); break;
          case TSTRING: v.read_text(r, static_cast<char *>(dst), column.capacity); break;
        }
      }
    }
  }
}

}  // namespace oi
