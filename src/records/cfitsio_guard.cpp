// cfitsio_guard.cpp -- the screens of a file open in CFITSIO
// (cfitsio_guard.h).
#include "records/cfitsio_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "fits/fits_card.h"
#include "records/cfitsio_file.h"

// CFITSIO's raw read at its current byte position (from its internal
// header); ffmbyt, which sets that position, is in the public one.
extern "C" int ffgbyt(fitsfile *fptr, LONGLONG nbytes, void *buffer,
                      int *status);

namespace oi {

namespace {

constexpr int kReportEof = 0;  // CFITSIO's REPORT_EOF (internal header)

}  // namespace

LONGLONG bytes_in_file(fitsfile *fptr) {
  // The logical size: what the file holds, and what is still in CFITSIO's
  // buffers of a file being written.
  return fptr->Fptr->logfilesize;
}

namespace {

// Reads n bytes at pos, all of them within the file.  CFITSIO loads whole
// 2880-byte blocks: the first load of a block that the file holds only in
// part fails, and the buffer then counts as loaded, so the same read
// succeeds when it is made again.
bool read_raw(fitsfile *fptr, LONGLONG pos, long n, char *out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    STATUS status = 0;
    ffmbyt(fptr, pos, kReportEof, &status);
    ffgbyt(fptr, n, out, &status);
    if (status == 0) return true;
  }
  return false;
}

}  // namespace

HeaderRefusal screen_header(fitsfile *fptr, LONGLONG start) {
  char block[kCardsPerBlock * kCardSize];
  HeaderScreen screen;
  const LONGLONG size = bytes_in_file(fptr);
  // Nothing there: no further HDU, which CFITSIO's move reports.
  if (start >= size) return screen.refusal();
  fits_write_errmark();
  for (LONGLONG pos = start;; pos += sizeof block) {
    // Only whole cards that the file holds are looked at: what CFITSIO's
    // buffer holds past the end of the file is not the file's, and it
    // differs from one load of the block to the next.
    const LONGLONG left = size - pos;
    const long cards = static_cast<long>(
        std::min<LONGLONG>(kCardsPerBlock, left > 0 ? left / kCardSize : 0));
    if (cards == 0) {
      screen.bytes_end();
      break;
    }
    // A header that cannot be read is left to CFITSIO's own move.
    if (!read_raw(fptr, pos, cards * kCardSize, block)) break;
    if (!screen.feed(block, cards)) break;
  }
  fits_clear_errmark();
  return screen.refusal();
}

void report_refusal(const HeaderRefusal &refusal, int hdu, STATUS *pStatus) {
  if (!refusal.status) return;
  char message[FLEN_ERRMSG];
  describe_refusal(refusal, hdu, message, sizeof message);
  fail(pStatus, refusal.status, message);
}

bool header_is_safe(fitsfile *fptr, LONGLONG start, int hdu, STATUS *pStatus) {
  const HeaderRefusal refusal = screen_header(fptr, start);
  report_refusal(refusal, hdu, pStatus);
  return refusal.status == 0;
}

void read_structural_key(fitsfile *fptr, const char *name, LONGLONG *pValue,
                         STATUS *pStatus) {
  char comment[FLEN_COMMENT];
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
  if (dataStart >= 0 && rowBytes >= 0 && rows >= 0 && heapBytes >= 0 &&
      table_fits_file(table, static_cast<std::uint64_t>(fileBytes)))
    return;
  char message[FLEN_ERRMSG];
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
