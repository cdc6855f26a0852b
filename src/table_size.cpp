// table_size.cpp -- the size rules of a binary table (table_size.h).
#include "table_size.h"

#include <cstdio>

#include "fits_card.h"
#include "fits_file.h"
#include "header_guard.h"

namespace oi {

bool data_fits_file(std::uint64_t dataStart, std::uint64_t dataBytes,
                    std::uint64_t fileBytes, Fill fill) {
  // Fill::Needed rounds the data up to whole blocks: 5000 bytes leave a partial 2120, so 760 are
  // added to make 5760. A size that is already a multiple gets nothing added.
  std::uint64_t bytes = dataBytes;
  const std::uint64_t partial = bytes % kBlockSize;
  if (fill == Fill::Needed && partial != 0 &&
      __builtin_add_overflow(bytes, kBlockSize - partial, &bytes))
    return false;
  // The order of the two tests matters: dataStart <= fileBytes keeps the unsigned subtraction from
  // wrapping, and subtracting avoids a sum that could overflow.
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
  // Dividing first finds an overflowing product before it is formed; the test for zero keeps the
  // division defined.
  if (itemBytes != 0 && count > UINT64_MAX / itemBytes) return false;
  // The bound saturates instead of wrapping when storedBytes is huge. For 100 stored bytes it is 8
  // * 100 + 1048576 = 1049376.
  const std::uint64_t allowed =
      storedBytes > (UINT64_MAX - kMemorySlack) / kMemoryFactor
          ? UINT64_MAX
          : kMemoryFactor * storedBytes + kMemorySlack;
  return count * itemBytes <= allowed;
}

void read_structural_key(fitsfile *fptr, const char *name, LONGLONG *pValue,
                         STATUS *pStatus) {
  char comment[FLEN_COMMENT];
  // fits_read_key searches from the current position in the header, so going back to card 1 makes
  // the first card of the name win.
  ffmaky(fptr, 1, pStatus);
  fits_read_key(fptr, TLONGLONG, name, pValue, comment, pStatus);
}

void check_table_in_file(fitsfile *fptr, const char *extname, STATUS *pStatus) {
  if (*pStatus) return;
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  LONGLONG rowBytes = 0, rows = 0, heapBytes = 0;
  fits_get_hduaddrll(fptr, &headStart, &dataStart, &dataEnd, pStatus);
  read_structural_key(fptr, "NAXIS1", &rowBytes, pStatus);
  read_structural_key(fptr, "NAXIS2", &rows, pStatus);
  read_structural_key(fptr, "PCOUNT", &heapBytes, pStatus);
  if (*pStatus) return;
  // The header screen refused negative sizes before CFITSIO parsed them.
  const TableExtent table = {static_cast<std::uint64_t>(dataStart),
                             static_cast<std::uint64_t>(rowBytes),
                             static_cast<std::uint64_t>(rows),
                             static_cast<std::uint64_t>(heapBytes)};
  const LONGLONG fileBytes = bytes_in_file(fptr);
  // The casts above turn a negative size into a huge one, so the signs are tested on the signed
  // values before the extent is used.
  if (dataStart >= 0 && rowBytes >= 0 && rows >= 0 && heapBytes >= 0 &&
      table_fits_file(table, static_cast<std::uint64_t>(fileBytes)))
    return;
  char message[FLEN_ERRMSG];
  // Testing again with an empty heap tells which part overruns: if the rows alone fit, the message
  // blames the heap.
  const bool rowsFit =
      rowBytes >= 0 && rows >= 0 &&
      table_fits_file({table.dataStart, table.rowBytes, table.rows, 0},
                      static_cast<std::uint64_t>(fileBytes));
  if (rowsFit)
    std::snprintf(message, sizeof message,
                  "%s table: its heap of %lld bytes runs past the end of file",
                  extname, static_cast<long long>(heapBytes));
  else
    std::snprintf(message, sizeof message,
                  "%s table: %lld rows of %lld bytes run past the end of file",
                  extname, static_cast<long long>(rows),
                  static_cast<long long>(rowBytes));
  fail(pStatus, READ_ERROR, message);
}

}  // namespace oi
