// table_size.h -- the size rules of a binary table: its bytes must lie
// within its file, and reading it may take only so much memory for what
// the file holds.  Every table reader (the revision-1 readers through
// CFITSIO, the file model's reader on its own bytes) applies them before
// it allocates anything for a table.  Internal; never installed.
#ifndef OIEXCHANGE_TABLE_SIZE_H
#define OIEXCHANGE_TABLE_SIZE_H

#include <cstdint>

#include "oitypes.h"

namespace oi {

// Where a binary table's data lie, from its header.
struct TableExtent {
  std::uint64_t dataStart;  // byte offset of the first row in the file
  std::uint64_t rowBytes;   // NAXIS1
  std::uint64_t rows;       // NAXIS2
  std::uint64_t heapBytes;  // PCOUNT: the heap, and any gap before it
};

// Whether the last 2880-byte block of an HDU's data must be there whole,
// with the fill after the data.
enum class Fill {
  NotNeeded,  // the data are whole without it (CFITSIO reads them)
  Needed,     // a file that ends inside the fill is a file cut short (the
              // file model, which writes every byte back, says so)
};

// Whether dataBytes of data from byte dataStart on, and with Fill::Needed
// the fill of their last block, lie within the file's fileBytes.  Sizes
// too large to add up do not fit.
bool data_fits_file(std::uint64_t dataStart, std::uint64_t dataBytes,
                    std::uint64_t fileBytes, Fill fill);

// Whether every byte of the table's rows and heap lies within the file's
// fileBytes; the fill of the last block need not be there.
bool table_fits_file(const TableExtent &table, std::uint64_t fileBytes);

// A table may take at most kMemoryFactor times its bytes in the file, plus
// kMemorySlack, in memory (records, arrays and their allocator headers); a
// standard table takes under six times.
constexpr std::uint64_t kMemoryFactor = 8;
constexpr std::uint64_t kMemorySlack = 1 << 20;

// Whether `count` items of `itemBytes` each stay within that bound for a
// table of storedBytes in the file (false when the product overflows).
bool memory_within_bound(std::uint64_t count, std::uint64_t itemBytes,
                         std::uint64_t storedBytes);

}  // namespace oi

#endif  // OIEXCHANGE_TABLE_SIZE_H
