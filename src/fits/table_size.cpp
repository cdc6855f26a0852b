// table_size.cpp -- the size rules of a binary table (table_size.h).
#include "fits/table_size.h"

#include <cstdio>

#include "fits/fits_card.h"


namespace oi {

bool data_fits_file(std::uint64_t dataStart, std::uint64_t dataBytes,
                    std::uint64_t fileBytes, Fill fill) {
  std::uint64_t bytes = dataBytes;
  const std::uint64_t partial = bytes % kBlockSize;
  // Rounds the data up to whole blocks: 2881 bytes leave a partial of 1, and adding 2879 gives
  // 5760. Data that already end on a block boundary, or are empty, need no fill.
  if (fill == Fill::Needed && partial != 0 &&
      __builtin_add_overflow(bytes, kBlockSize - partial, &bytes))
    return false;
  // The first test keeps the subtraction from wrapping; empty data starting exactly at the file's
  // end still fit.
  return dataStart <= fileBytes && bytes <= fileBytes - dataStart;
}

bool table_fits_file(const TableExtent &table, std::uint64_t fileBytes) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(table.rows, table.rowBytes, &bytes) ||
      __builtin_add_overflow(bytes, table.heapBytes, &bytes))
    return false;
  return data_fits_file(table.dataStart, bytes, fileBytes, Fill::NotNeeded);
}

bool memory_within_bound(std::uint64_t count, std::uint64_t itemBytes,
                         std::uint64_t storedBytes) {
  // Dividing first ensures that the product in the return below cannot wrap.
  if (itemBytes != 0 && count > UINT64_MAX / itemBytes) return false;
  // Saturates instead of wrapping: 1000 stored bytes allow 8000 + 1048576.
  const std::uint64_t allowed =
      storedBytes > (UINT64_MAX - kMemorySlack) / kMemoryFactor
          ? UINT64_MAX
          : kMemoryFactor * storedBytes + kMemorySlack;
  return count * itemBytes <= allowed;
}

}  // namespace oi
