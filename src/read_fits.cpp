// read_fits.cpp -- the table readers.
//
// Every reader locates its table (by EXTNAME, and for the named reads by
// ARRNAME or INSNAME), reads the table's keywords in the order of its
// layout, then its rows.  Each column is found by TTYPE, case-insensitively,
// so columns may stand in any order and letter case.
//
// Rows are read in blocks.  Columns stored in the standard binary forms (I,
// J, E, D, L, nA without scaling, with the expected repeat count) are
// decoded straight from the raw bytes of a block of rows; columns in any
// other form are read with fits_read_col, which converts them, in blocks
// when the repeat count matches and cell by cell otherwise.  The values are
// exactly those of reading every cell with fits_read_col.  When anything in
// a block fails, the block is read again cell by cell, row by row and
// column by column, so the status and CFITSIO's messages are those of that
// order of reading: the first failing cell decides.
//
// A table whose data would lie beyond the end of the file, or whose arrays
// would be far larger than what the file holds, is refused before anything
// is allocated: END_OF_FILE means "no further table" to a sequential
// reader's caller, so a table cut short must never answer it.
//
// CFITSIO parses a header when it moves to an HDU, and a few malformed
// headers make it overrun its own buffers; every move the readers make is
// preceded by a look at the raw cards of the header it goes to.
//
// Also here: the index of a file's HDUs that the whole-file reader's passes
// run over, which reads each table while its header is parsed.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "boundary.h"
#include "columns.h"
#include "fits_file.h"
#include "header_guard.h"
#include "table_size.h"
#include "readers.h"
#include "record_cells.h"

extern "C" {
int oi_hush_errors = 0;
}

namespace oi {
bool g_read_cell_by_cell = false;
}

namespace {

using oi::Column;
using oi::Keyword;
using oi::KeyRole;
using oi::Store;
using oi::TableLayout;
using oi::copy_name;
using oi::decode_string;
using oi::kLogical;
using oi::kLongestNumber;
using oi::store_string;

// Rows are fetched in blocks of about this many bytes (at least one row).
constexpr std::size_t kBlockBytes = 256 * 1024;
// Rows decoded together from a block, small enough to stay in cache.
constexpr LONGLONG kRowsInCache = 64;

// The longest variable-length text a string field is read from: every
// field holds far less, and the rest is cut anyway.
constexpr LONGLONG kLongestText = 1 << 20;

using oi::fail;
using oi::header_is_safe;
using oi::read_structural_key;

// ---- Headers ----

// The header of the HDU that follows the current one.
bool next_header_is_safe(fitsfile *fptr, STATUS *pStatus) {
  LONGLONG headstart = 0, datastart = 0, dataend = 0;
  STATUS status = 0;
  int hdu = 0;
  fits_get_hdu_num(fptr, &hdu);
  fits_get_hduaddrll(fptr, &headstart, &datastart, &dataend, &status);
  return status != 0 || header_is_safe(fptr, dataend, hdu + 1, pStatus);
}

// ---- HDU search ----

STATUS next_named_hdu(fitsfile *fptr, const char *reqName, STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  char extname[FLEN_VALUE], comment[FLEN_COMMENT];
  for (;;) {
    int hdutype;
    if (!next_header_is_safe(fptr, pStatus)) return *pStatus;
    fits_movrel_hdu(fptr, 1, &hdutype, pStatus);
    if (*pStatus) return *pStatus;  // END_OF_FILE past the last HDU
    if (hdutype != BINARY_TBL) continue;
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, pStatus);
    if (*pStatus) return *pStatus;
    if (std::strcmp(extname, reqName) == 0) return 0;
  }
}

STATUS specific_named_hdu(fitsfile *fptr, const char *reqName,
                          const char *keyword, const char *reqVal,
                          STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  // Counting the HDUs moves to each of them: the index does it, keeping
  // CFITSIO away from headers it cannot parse safely.
  const int nhdu = oi::HduIndex(fptr).count();
  char extname[FLEN_VALUE], value[FLEN_VALUE], comment[FLEN_COMMENT];
  for (int hdu = 2; hdu <= nhdu; ++hdu) {
    int hdutype;
    fits_movabs_hdu(fptr, hdu, &hdutype, pStatus);
    if (*pStatus) return *pStatus;
    if (hdutype != BINARY_TBL) continue;
    // Tables lacking EXTNAME or the selecting keyword are simply not the
    // one sought; their failed reads leave no message behind.
    fits_write_errmark();
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, pStatus);
    fits_read_key(fptr, TSTRING, keyword, value, comment, pStatus);
    fits_clear_errmark();
    if (*pStatus) {
      *pStatus = 0;
      continue;
    }
    if (std::strcmp(extname, reqName) == 0 && std::strcmp(value, reqVal) == 0)
      return 0;
  }
  return *pStatus = BAD_HDU_NUM;
}

// ---- Status helpers ----

// Once a table has been found, END_OF_FILE can only mean that its data are
// cut short; a sequential reader's caller would take it for "no further
// table" and silently drop the table.
void no_end_of_file_inside(const TableLayout &layout, STATUS *pStatus) {
  if (*pStatus != END_OF_FILE) return;
  *pStatus = 0;
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message, "%s table ends before its last row",
                layout.extname);
  fail(pStatus, READ_ERROR, message);
}

// A count held in a 32-bit field must not be narrowed.
int checked_count(LONGLONG n, const TableLayout &layout, const char *what,
                  STATUS *pStatus) {
  if (*pStatus) return 0;
  if (n >= 0 && n <= INT_MAX) return static_cast<int>(n);
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message,
                "%s table: %s %lld does not fit a 32-bit count",
                layout.extname, what, static_cast<long long>(n));
  fail(pStatus, NUM_OVERFLOW, message);
  return 0;
}

// Refuses a table whose rows or heap would lie past the end of the file,
// or whose records would be far larger than its bytes in the file, before
// anything is allocated for it.
void check_table_size(fitsfile *fptr, const TableLayout &layout,
                      LONGLONG nrows, int nwave, STATUS *pStatus) {
  oi::check_table_in_file(fptr, layout.extname, pStatus);
  if (*pStatus || nrows <= 0) return;
  LONGLONG rowlen = 0;
  read_structural_key(fptr, "NAXIS1", &rowlen, pStatus);
  if (*pStatus) return;
  const std::uint64_t perRow = oi::record_bytes_per_row(layout, nwave);
  const auto rows = static_cast<std::uint64_t>(nrows);
  if (!oi::memory_within_bound(rows, perRow,
                               rows * static_cast<std::uint64_t>(rowlen))) {
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message,
                  "%s table: %lld rows of %d channels: too large for the file",
                  layout.extname, static_cast<long long>(nrows), nwave);
    fail(pStatus, MEMORY_ALLOCATION, message);
  }
}

// Every per-channel column of a data table holds one value a channel: a
// VIS2ERR or FLAG of another length would be cut to the channel count
// without a word, or read across rows.  A column that cannot be found is
// left to the reading of the rows, which reports it where it is needed, as
// is the count of each row of a variable-length column.
void check_channel_columns(fitsfile *fptr, const TableLayout &layout,
                           int nwave, STATUS *pStatus) {
  if (*pStatus) return;
  const Column *channels = oi::channel_column(layout);
  for (int c = 0; c < layout.ncolumns; ++c) {
    const Column &column = layout.columns[c];
    if (column.store != Store::PerChannel) continue;
    int colnum = 0, code = 0;
    LONGLONG repeat = 0;
    STATUS status = 0;
    fits_write_errmark();
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(column.ttype), &colnum,
                    &status);
    fits_get_coltypell(fptr, colnum, &code, &repeat, nullptr, &status);
    fits_clear_errmark();
    // A variable-length column's count is each row's own, checked there.
    if (status || code < 0 || repeat == nwave) continue;
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message,
                  "%s table: %s holds %lld values a row, %s %d",
                  layout.extname, column.ttype, static_cast<long long>(repeat),
                  channels->ttype, nwave);
    fail(pStatus, BAD_TFORM, message);
    return;
  }
}

// ---- Keywords ----

// A numeric value longer than CFITSIO converts safely is refused before
// CFITSIO tries to convert it.
bool numeric_value_fits(fitsfile *fptr, const Keyword &key, STATUS *pStatus) {
  char card[FLEN_CARD], value[FLEN_VALUE] = "", comment[FLEN_COMMENT];
  STATUS status = 0;
  fits_write_errmark();
  // The card is found without its value being parsed, and the search steps
  // back onto it: the conversion that follows then looks at this card
  // first, whatever its value, and never goes on to a later card of the
  // same name (a value that fails to parse left the search past the card,
  // and a second card of a long token then aborted the process).
  fits_read_card(fptr, key.name, card, &status);
  if (status == 0) ffmrky(fptr, -1, &status);
  // A missing keyword, or a value that does not parse, is left to the
  // conversion, which reports it.
  if (status == 0) fits_parse_value(card, value, comment, &status);
  fits_clear_errmark();
  if (status || std::strlen(value) <= kLongestNumber) return true;
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message, "%s: value is no number: %.20s...",
                key.name, value);
  fail(pStatus, key.datatype == TINT ? BAD_INTKEY : BAD_DOUBLEKEY, message);
  return false;
}

// Reads the table's keywords in layout order into the record.  `name` is
// the name a named read selected the table by, stored in place of the
// keyword's value.  Stops at the first failure.
void read_keywords(fitsfile *fptr, const TableLayout &layout, void *record,
                   const char *name, STATUS *pStatus,
                   oi::OnRevision onRevision = oi::OnRevision::Warn) {
  char comment[FLEN_COMMENT];
  for (int k = 0; k < layout.nkeywords && *pStatus == 0; ++k) {
    const Keyword &key = layout.keywords[k];
    char *field = static_cast<char *>(record) + key.offset;
    switch (key.role) {
      case KeyRole::Revision: {
        int revision = 0;
        if (!numeric_value_fits(fptr, key, pStatus)) break;
        fits_read_key(fptr, TINT, key.name, &revision, comment, pStatus);
        if (*pStatus) break;
        std::memcpy(field, &revision, sizeof revision);
        if (revision != oi::kRevision && onRevision == oi::OnRevision::GiveUp)
          fail(pStatus, oi::kWouldWarn, "table read ahead of its turn");
        else if (revision != oi::kRevision)
          oi::report_warning(
              "WARNING! Expecting value %d for OI_REVN keyword in %s table. "
              "Got %d\n",
              oi::kRevision, layout.revisionLabel, revision);
        break;
      }
      case KeyRole::Required:
        if (key.datatype != TSTRING && !numeric_value_fits(fptr, key, pStatus))
          break;
        fits_read_key(fptr, key.datatype, key.name, field, comment, pStatus);
        break;
      case KeyRole::Name:
        if (name) {
          copy_name(field, name);
        } else {
          char value[FLEN_VALUE];
          fits_read_key(fptr, TSTRING, key.name, value, comment, pStatus);
          if (*pStatus == 0) copy_name(field, value);
        }
        break;
      case KeyRole::Optional: {
        // Missing means "names no array".  Only this read's own
        // KEY_NO_EXIST is forgiven (the loop stops at any earlier failure),
        // and it leaves no message behind.
        fits_write_errmark();
        fits_read_key(fptr, key.datatype, key.name, field, comment, pStatus);
        fits_clear_errmark();
        if (*pStatus == KEY_NO_EXIST) {
          *pStatus = 0;
          field[0] = '\0';
        } else if (*pStatus) {
          // Any other failure stands, with CFITSIO's own messages.
          *pStatus = 0;
          fits_read_key(fptr, key.datatype, key.name, field, comment, pStatus);
        }
        break;
      }
      case KeyRole::ExtVer:
        break;  // written for the reader's benefit, never needed to read
    }
  }
}

// ---- Cells ----

inline std::uint16_t load16(const unsigned char *p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t load32(const unsigned char *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap32(v);
}
inline std::uint64_t load64(const unsigned char *p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// ---- Numbers shown as text ----

// CFITSIO shows a number as text through its column's TDISPn format and
// takes the format's width and precision as they stand: a width beyond an
// int makes it overrun its own buffer (the fortified C library aborts the
// process), and a huge one makes each cell take seconds and gigabytes of
// padding.  A record's text fields hold at most 16 characters, so no
// format needs a width or a precision beyond a FITS value's 70.
constexpr long kLongestDisplay = 70;
// With such a format CFITSIO writes at most 399 characters of one value,
// and a complex value as two of them in parentheses.
constexpr LONGLONG kLongestNumberText = 1024;

bool display_format_is_safe(fitsfile *fptr, int colnum, STATUS *pStatus) {
  if (*pStatus) return false;
  char keyword[FLEN_KEYWORD], format[FLEN_VALUE], comment[FLEN_COMMENT];
  std::snprintf(keyword, sizeof keyword, "TDISP%d", colnum);
  STATUS status = 0;
  fits_write_errmark();
  fits_read_key(fptr, TSTRING, keyword, format, comment, &status);
  fits_clear_errmark();
  if (status) return true;  // no format (or none CFITSIO can read either)
  for (const char *p = format; *p;) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (value <= kLongestDisplay) value = value * 10 + (*p - '0');
    if (value > kLongestDisplay) {
      char message[FLEN_ERRMSG];
      std::snprintf(message, sizeof message,
                    "%.8s = '%.20s': width or precision beyond %ld", keyword,
                    format, kLongestDisplay);
      fail(pStatus, BAD_F2C, message);
      return false;
    }
  }
  return true;
}

// ---- Rows ----

// How one column of the current table is read.
struct Plan {
  enum class Mode {
    Raw,   // decoded from the raw bytes of a block of rows
    Bulk,  // fits_read_col over a block of rows (same repeat count)
    Cell,  // fits_read_col cell by cell (another repeat count)
    Skip,  // no values to read (zero channels)
  };
  const Column *column;
  int colnum;
  int count;     // values per row
  Mode mode;
  int code;      // Raw: CFITSIO type code of the stored column
  long offset;   // Raw: byte offset of the cell in the row
  long width;    // Raw strings: bytes of the cell
};

// Reads the rows of the current table into an array of row structs,
// allocating the per-channel arrays of each row.  Whatever happens, every
// row ends up with all its per-channel pointers set (to a malloc block, or
// to null when the heap ran out), so the record can be released.
class RowReader {
 public:
  RowReader(fitsfile *fptr, const TableLayout &layout, void *rows,
            LONGLONG nrows, int nwave, STATUS *pStatus)
      : fptr_(fptr),
        layout_(layout),
        rows_(static_cast<char *>(rows)),
        nrows_(nrows),
        nwave_(nwave),
        pStatus_(pStatus) {
    for (int c = 0; c < layout.ncolumns; ++c) {
      const Column &column = layout.columns[c];
      if (column.store != Store::PerChannel) continue;
      const std::size_t bytes =
          static_cast<std::size_t>(nwave) * oi::value_size(column.datatype);
      // An empty array is still a block of its own.
      if (channels_.n < kMaxChannelFields)
        channels_.field[channels_.n++] = {column.offset, bytes ? bytes : 1};
    }
  }

  void read() noexcept {
    try {
      if (*pStatus_ == 0 && nrows_ > 0) {
        if (!oi::g_read_cell_by_cell && plan())
          read_blocks();
        else
          read_cells(0);
      }
    } catch (const std::bad_alloc &) {
      fail(pStatus_, MEMORY_ALLOCATION, "out of memory reading table rows");
    }
    finish();
  }

 private:
  char *row(LONGLONG i) const { return rows_ + i * layout_.rowSize; }

  int count_of(const Column &column) const {
    return column.store == Store::PerChannel ? nwave_ : column.count;
  }

  // Finds every column once, and chooses how to read it.  False when a
  // column cannot be found: the cell-by-cell reading then fails exactly
  // where the first missing column is first needed.
  bool plan() {
    STATUS status = 0;
    const TableColumns table = describe_columns();
    fits_write_errmark();
    for (int c = 0; c < layout_.ncolumns && status == 0; ++c) {
      const Column &column = layout_.columns[c];
      Plan p{&column, 0, count_of(column), Plan::Mode::Cell, 0, 0, 0};
      p.colnum = find_column(table, column.ttype, &status);
      if (status) break;
      const TableColumn &found = table.columns[p.colnum - 1];
      const LONGLONG repeat = found.repeat, width = found.width;
      const int code = found.code;
      const bool plain = found.scale == 1 && found.zero == 0 && table.offsetsKnown;
      if (p.count == 0) {
        p.mode = Plan::Mode::Skip;
      } else if (column.datatype == TSTRING) {
        if (plain && code == TSTRING && repeat == width && width > 0) {
          p.mode = Plan::Mode::Raw;
          p.width = static_cast<long>(width);
        }
      } else if (code > 0 && repeat == p.count) {
        // (A variable-length column, code < 0, holds one array per row,
        // which only cell-by-cell reads can take.)
        const bool raw =
            plain && ((column.datatype == TINT &&
                       (code == TSHORT || code == TLONG)) ||
                      (column.datatype == TDOUBLE && code == TDOUBLE) ||
                      (column.datatype == TFLOAT && code == TFLOAT) ||
                      (column.datatype == TLOGICAL && code == TLOGICAL));
        p.mode = raw ? Plan::Mode::Raw : Plan::Mode::Bulk;
      }
      if (p.mode == Plan::Mode::Raw) {
        p.code = code;
        p.offset = found.offset;
      }
      plans_.push_back(p);
    }
    fits_clear_errmark();
    return status == 0;
  }

  // What CFITSIO parsed of each column of the current table.
  struct TableColumn {
    char ttype[FLEN_VALUE];
    int code;
    LONGLONG repeat, width;
    double scale, zero;
    long offset;         // of the cell within a row
  };
  struct TableColumns {
    std::vector<TableColumn> columns;
    bool offsetsKnown = false;  // the widths add up to the row length
  };

  // Describes every column of the table.  The offsets come from the
  // columns' widths; when those do not add up to the row length, no column
  // is decoded from raw bytes.
  TableColumns describe_columns() {
    TableColumns table;
    STATUS status = 0;
    int tfields = 0;
    LONGLONG naxis1 = 0, tnull = 0;
    char comment[FLEN_COMMENT];
    fits_write_errmark();
    fits_get_num_cols(fptr_, &tfields, &status);
    read_structural_key(fptr_, "NAXIS1", &naxis1, &status);
    LONGLONG position = 0;
    for (int n = 1; n <= tfields && status == 0; ++n) {
      TableColumn c{};
      fits_get_coltypell(fptr_, n, &c.code, &c.repeat, &c.width, &status);
      fits_get_bcolparmsll(fptr_, n, c.ttype, nullptr, nullptr, nullptr,
                           &c.scale, &c.zero, &tnull, nullptr, &status);
      if (status || c.repeat < 0) break;
      c.offset = static_cast<long>(position);
      if (c.code < 0) {
        // An array descriptor: 8 bytes for 'P', 16 for 'Q'.
        char keyword[FLEN_KEYWORD], tform[FLEN_VALUE];
        std::snprintf(keyword, sizeof keyword, "TFORM%d", n);
        fits_read_key(fptr_, TSTRING, keyword, tform, comment, &status);
        position += std::strchr(tform, 'Q') ? 16 : 8;
      } else if (c.code == TBIT) {
        position += (c.repeat + 7) / 8;
      } else if (c.code == TSTRING) {
        position += c.repeat;
      } else {
        position += c.repeat * c.width;
      }
      table.columns.push_back(c);
    }
    fits_clear_errmark();
    if (status || static_cast<int>(table.columns.size()) != tfields)
      table.columns.clear();
    table.offsetsKnown = !table.columns.empty() && position == naxis1;
    rowlen_ = naxis1;
    return table;
  }

  // The number of the one column named `ttype` in any letter case, as
  // fits_get_colnum finds it.  When the name matches no column or several,
  // fits_get_colnum itself answers, with its own status and messages.
  int find_column(const TableColumns &table, const char *ttype,
                  STATUS *pStatus) {
    int colnum = 0, matches = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
      if (strcasecmp(table.columns[i].ttype, ttype) == 0) {
        if (matches++ == 0) colnum = static_cast<int>(i) + 1;
      }
    if (matches == 1) return colnum;
    fits_get_colnum(fptr_, CASEINSEN, const_cast<char *>(ttype), &colnum,
                    pStatus);
    if (*pStatus == 0 &&
        (colnum < 1 || colnum > static_cast<int>(table.columns.size())))
      *pStatus = COL_NOT_FOUND;  // described columns were not all read
    return colnum;
  }

  // Gives the rows [allocated_, end) their per-channel arrays, one column
  // at a time: blocks of one size then lie side by side, which glibc's
  // allocator merges and reuses far more cheaply when they are released
  // (on narrow tables, where these blocks are millions of small ones,
  // free_oi_fits takes half the time).
  void allocate_through(LONGLONG end, bool zeroed) {
    if (channels_.empty() || allocated_ >= end) return;
    for (const ChannelField &field : channels_)
      for (LONGLONG i = allocated_; i < end; ++i) {
        void *p = nullptr;
        if (!outOfMemory_) {
          p = zeroed ? std::calloc(field.bytes, 1) : std::malloc(field.bytes);
          if (!p) {
            outOfMemory_ = true;
            fail(pStatus_, MEMORY_ALLOCATION,
                 "out of memory for per-channel arrays");
          }
        }
        std::memcpy(row(i) + field.offset, &p, sizeof p);
      }
    allocated_ = end;
  }

  void finish() {
    if (!channels_.empty()) {
      allocate_through(nrows_, true);
    } else if (*pStatus_ && nrows_ > 0) {
      // Rows past the failure stay unread; keep them deterministic.
      const LONGLONG from = std::min(filled_, nrows_);
      std::memset(row(from), 0, (nrows_ - from) * layout_.rowSize);
    }
  }

  void *destination(char *r, const Column &column) const {
    return column.store == Store::PerChannel ? oi::channel_array(r, column)
                                             : r + column.offset;
  }

  void read_blocks() {
    const LONGLONG perBlock =
        std::max<LONGLONG>(1, static_cast<LONGLONG>(kBlockBytes) /
                                  std::max<LONGLONG>(rowlen_, 1));
    const bool anyRaw = std::any_of(plans_.begin(), plans_.end(), [](const Plan &p) {
      return p.mode == Plan::Mode::Raw;
    });
    // Every byte of it is read before it is decoded: no need to zero it.
    std::unique_ptr<unsigned char[]> raw;
    if (anyRaw)
      raw.reset(new unsigned char[static_cast<std::size_t>(
          std::min(perBlock, nrows_) * rowlen_)]);
    for (LONGLONG first = 0; first < nrows_; first += perBlock) {
      const LONGLONG n = std::min(perBlock, nrows_ - first);
      STATUS status = 0;
      fits_write_errmark();
      if (anyRaw)
        fits_read_tblbytes(fptr_, first + 1, 1, n * rowlen_, raw.get(), &status);
      // Decoded a few dozen rows at a time: the rows, their arrays and
      // their bytes stay in cache while every column is taken from them.
      if (status == 0) allocate_through(first + n, false);
      for (LONGLONG sub = 0; sub < n && status == 0 && *pStatus_ == 0;
           sub += kRowsInCache) {
        const LONGLONG m = std::min(kRowsInCache, n - sub);
        for (const Plan &p : plans_)
          if (p.mode == Plan::Mode::Raw)
            decode_raw(p, raw.get() + sub * rowlen_, first + sub, m);
      }
      for (const Plan &p : plans_) {
        if (status || *pStatus_) break;
        if (p.mode == Plan::Mode::Bulk)
          read_bulk(p, first, n, &status);
        else if (p.mode == Plan::Mode::Cell)
          for (LONGLONG i = first; i < first + n && status == 0; ++i)
            read_cell(*p.column, p.colnum, i, &status);
      }
      fits_clear_errmark();
      if (*pStatus_) return;  // out of memory
      if (status) {
        // Read the block again in the order of the cells, so the first
        // failing cell gives the status and the messages.
        read_cells(first);
        return;
      }
      filled_ = first + n;
    }
  }

  // Decodes one column of a block of rows from its raw bytes.  The loops
  // are per column and per type, so a row costs only its values.
  void decode_raw(const Plan &p, const unsigned char *raw, LONGLONG first,
                  LONGLONG n) {
    const int count = p.count;
    switch (p.code) {
      case TSTRING: {
        const long width = p.width;
        const std::size_t capacity = p.column->capacity;
        for_cells<char>(p, raw, first, n, [=](const unsigned char *cell,
                                               char *out) {
          decode_string(cell, width, out, capacity);
        });
        break;
      }
      case TSHORT:
        for_cells<int>(p, raw, first, n, [=](const unsigned char *cell,
                                              int *out) {
          for (int k = 0; k < count; ++k)
            out[k] = static_cast<std::int16_t>(load16(cell + 2 * k));
        });
        break;
      case TLONG:
        for_cells<int>(p, raw, first, n, [=](const unsigned char *cell,
                                              int *out) {
          for (int k = 0; k < count; ++k)
            out[k] = static_cast<std::int32_t>(load32(cell + 4 * k));
        });
        break;
      case TFLOAT:
        for_cells<float>(p, raw, first, n, [=](const unsigned char *cell,
                                                float *out) {
          for (int k = 0; k < count; ++k) {
            const std::uint32_t bits = load32(cell + 4 * k);
            std::memcpy(&out[k], &bits, sizeof bits);
          }
        });
        break;
      case TDOUBLE:
        for_cells<double>(p, raw, first, n, [=](const unsigned char *cell,
                                                 double *out) {
          for (int k = 0; k < count; ++k) {
            const std::uint64_t bits = load64(cell + 8 * k);
            std::memcpy(&out[k], &bits, sizeof bits);
          }
        });
        break;
      case TLOGICAL:
        for_cells<BOOL>(p, raw, first, n, [=](const unsigned char *cell,
                                               BOOL *out) {
          for (int k = 0; k < count; ++k) out[k] = kLogical.value[cell[k]];
        });
        break;
    }
  }

  // Calls decode(cell bytes, destination) for the column's cell in each
  // row of the block.
  template <class T, class Decode>
  void for_cells(const Plan &p, const unsigned char *raw, LONGLONG first,
                 LONGLONG n, Decode decode) {
    const unsigned char *cell = raw + p.offset;
    char *r = row(first);
    const std::size_t offset = p.column->offset;
    const std::size_t rowSize = layout_.rowSize;
    if (p.column->store == Store::PerChannel) {
      for (LONGLONG i = 0; i < n; ++i, cell += rowlen_, r += rowSize) {
        T *out;
        std::memcpy(&out, r + offset, sizeof out);
        decode(cell, out);
      }
    } else {
      for (LONGLONG i = 0; i < n; ++i, cell += rowlen_, r += rowSize)
        decode(cell, reinterpret_cast<T *>(r + offset));
    }
  }

  void read_bulk(const Plan &p, LONGLONG first, LONGLONG n, STATUS *pStatus) {
    const Column &column = *p.column;
    const std::size_t size = oi::value_size(column.datatype);
    const std::size_t cellBytes = size * p.count;
    scratch_.resize(static_cast<std::size_t>(n) * cellBytes);
    read_values(column.datatype, p.colnum, first + 1, n * p.count,
                scratch_.data(), pStatus);
    if (*pStatus) return;
    for (LONGLONG i = 0; i < n; ++i)
      std::memcpy(destination(row(first + i), column),
                  scratch_.data() + i * cellBytes, cellBytes);
  }

  void read_values(int datatype, int colnum, LONGLONG firstRow,
                   LONGLONG count, void *out, STATUS *pStatus) {
    // A zero null value asks CFITSIO for no check of undefined values.
    int anynul = 0;
    int nullInt = 0;
    float nullFloat = 0;
    double nullDouble = 0;
    char nullLogical = 0;
    void *nulval = datatype == TINT     ? static_cast<void *>(&nullInt)
                   : datatype == TFLOAT  ? static_cast<void *>(&nullFloat)
                   : datatype == TDOUBLE ? static_cast<void *>(&nullDouble)
                                         : static_cast<void *>(&nullLogical);
    fits_read_col(fptr_, datatype, colnum, firstRow, 1, count, nulval, out,
                  &anynul, pStatus);
  }

  // The array that row i (0-based) of a variable-length column points to,
  // of *pLength elements of elementBytes each, must lie within the table's
  // heap: from where CFITSIO places the heap (THEAP) to the end of the
  // table's data (rows and PCOUNT), which lies within the file.  Past it
  // are the bytes of other HDUs, or none.
  bool row_array_in_heap(int colnum, LONGLONG i, LONGLONG elementBytes,
                         LONGLONG *pLength, STATUS *pStatus) {
    LONGLONG offset = 0, naxis1 = 0, pcount = 0;
    fits_read_descriptll(fptr_, colnum, i + 1, pLength, &offset, pStatus);
    read_structural_key(fptr_, "NAXIS1", &naxis1, pStatus);
    read_structural_key(fptr_, "PCOUNT", &pcount, pStatus);
    if (*pStatus) return false;
    const LONGLONG heap = nrows_ * naxis1 + pcount - fptr_->Fptr->heapstart;
    const LONGLONG length = *pLength, size = std::max<LONGLONG>(elementBytes, 1);
    if (length < 0 || offset < 0 || offset > heap ||
        length > (heap - offset) / size) {
      fail(pStatus, BAD_HEAP_PTR,
           "variable-length array runs past the table's heap");
      return false;
    }
    return true;
  }

  // Reads one cell of row i (0-based) with fits_read_col.
  void read_cell(const Column &column, int colnum, LONGLONG i,
                 STATUS *pStatus) {
    const int count = count_of(column);
    if (count == 0 || *pStatus) return;
    char *r = row(i);
    int code = 0;
    LONGLONG repeat = 0, width = 0;
    fits_get_coltypell(fptr_, colnum, &code, &repeat, &width, pStatus);
    if (*pStatus) return;
    if (column.datatype != TSTRING) {
      // A variable-length column holds a count of its own in each row,
      // which must be the channel count too.
      LONGLONG length = 0;
      if (code < 0 && !row_array_in_heap(colnum, i, width, &length, pStatus))
        return;
      if (code < 0 && column.store == Store::PerChannel && length != count) {
        char message[FLEN_ERRMSG];
        std::snprintf(message, sizeof message,
                      "%s table row %lld: %s holds %lld values, not %d",
                      layout_.extname, static_cast<long long>(i + 1),
                      column.ttype, static_cast<long long>(length), count);
        fail(pStatus, BAD_TFORM, message);
        return;
      }
      read_values(column.datatype, colnum, i + 1, count,
                  destination(r, column), pStatus);
      return;
    }
    // A wider column, or a number shown as text, may give more than the
    // field holds: read into a buffer wide enough for any of them.
    const bool number = code != TSTRING && code != -TSTRING;
    if (number && !display_format_is_safe(fptr_, colnum, pStatus)) return;
    if (code < 0) {
      // A variable-length string is as long as its descriptor says.
      LONGLONG length = 0;
      if (!row_array_in_heap(colnum, i, width, &length, pStatus)) return;
      if (length > kLongestText) {
        fail(pStatus, BAD_HEAP_PTR, "variable-length string of over a megabyte");
        return;
      }
      repeat = std::max(repeat, length);
    }
    if (*pStatus) return;
    const std::size_t size =
        static_cast<std::size_t>(std::max<LONGLONG>(
            {number ? kLongestNumberText : repeat, FLEN_VALUE})) + 1;
    text_.assign(size, '\0');
    char *texts[1] = {text_.data()};
    char nullText[] = "NULL";
    int anynul = 0;
    fits_read_col(fptr_, TSTRING, colnum, i + 1, 1, 1, nullText, texts,
                  &anynul, pStatus);
    if (*pStatus) return;
    store_string(r + column.offset, column.capacity, text_.data(),
                 std::strlen(text_.data()));
  }

  // Reads rows from `first` on, cell by cell in the order of the columns,
  // each column found again before each of its reads; stops at the first
  // failure.  The per-channel arrays of a row exist before its cells are
  // read.
  void read_cells(LONGLONG first) {
    for (LONGLONG i = first; i < nrows_ && *pStatus_ == 0; ++i) {
      allocate_through(i + 1, false);
      for (int c = 0; c < layout_.ncolumns && *pStatus_ == 0; ++c) {
        const Column &column = layout_.columns[c];
        int colnum = 0;
        fits_get_colnum(fptr_, CASEINSEN, const_cast<char *>(column.ttype),
                        &colnum, pStatus_);
        read_cell(column, colnum, i, pStatus_);
      }
      if (*pStatus_ == 0) filled_ = i + 1;
    }
  }

  fitsfile *fptr_;
  const TableLayout &layout_;
  char *rows_;
  LONGLONG nrows_;
  int nwave_;
  STATUS *pStatus_;
  LONGLONG rowlen_ = 0;
  LONGLONG allocated_ = 0;   // rows whose per-channel arrays exist
  LONGLONG filled_ = 0;      // rows completely read
  bool outOfMemory_ = false;
  // Where each row holds a per-channel array, and that array's size.
  struct ChannelField {
    std::size_t offset;
    std::size_t bytes;
  };
  static constexpr int kMaxChannelFields = 8;  // OI_VIS and OI_T3 have 5
  struct ChannelFields {
    ChannelField field[kMaxChannelFields];
    int n = 0;
    const ChannelField *begin() const { return field; }
    const ChannelField *end() const { return field + n; }
    bool empty() const { return n == 0; }
  };
  ChannelFields channels_;
  std::vector<Plan> plans_;
  std::vector<unsigned char> scratch_;
  std::vector<char> text_;
};

// ---- Decoders ----

// Reads the row count of the current table for a 32-bit count field, checks
// the table's size and allocates `n` rows of `rowSize` bytes.
void *allocate_rows(fitsfile *fptr, const TableLayout &layout,
                    std::size_t rowSize, int *pCount, STATUS *pStatus) {
  LONGLONG nrows = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  const int n = checked_count(nrows, layout, "row count", pStatus);
  check_table_size(fptr, layout, n, 0, pStatus);
  if (*pStatus) return nullptr;
  void *rows = std::malloc(n ? static_cast<std::size_t>(n) * rowSize : 1);
  if (!rows) {
    fail(pStatus, MEMORY_ALLOCATION, "out of memory for table rows");
    return nullptr;
  }
  *pCount = n;
  return rows;
}

template <class Table>
STATUS decode_data(fitsfile *fptr, Table *pTable, STATUS *pStatus,
                   oi::OnRevision onRevision = oi::OnRevision::Warn) {
  using Row = typename oi::DataTable<Table>::Row;
  const TableLayout &layout = oi::DataTable<Table>::layout;
  if (*pStatus) return *pStatus;
  pTable->numrec = 0;
  pTable->nwave = 0;
  pTable->record = nullptr;
  read_keywords(fptr, layout, pTable, nullptr, pStatus, onRevision);
  LONGLONG nrows = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  int colnum = 0;
  LONGLONG repeat = 0;
  fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(oi::channel_column(layout)->ttype),
                  &colnum, pStatus);
  fits_get_coltypell(fptr, colnum, nullptr, &repeat, nullptr, pStatus);
  const int nwave = checked_count(repeat, layout, "channel count", pStatus);
  check_table_size(fptr, layout, nrows, nwave, pStatus);
  check_channel_columns(fptr, layout, nwave, pStatus);
  if (*pStatus == 0) {
    Row *rows = oi::malloc_array<Row>(static_cast<std::size_t>(nrows));
    if (!rows) {
      fail(pStatus, MEMORY_ALLOCATION, "out of memory for table rows");
    } else {
      pTable->record = rows;
      pTable->numrec = nrows;
      pTable->nwave = nwave;
      RowReader(fptr, layout, rows, nrows, nwave, pStatus).read();
    }
  }
  no_end_of_file_inside(layout, pStatus);
  return *pStatus;
}

// The body of the three exported sequential data readers.
template <class Table>
STATUS read_next_data(fitsfile *fptr, Table *pTable, STATUS *pStatus) noexcept {
  const TableLayout &layout = oi::DataTable<Table>::layout;
  return oi::boundary(layout.nextReader, pStatus, [&] {
    next_named_hdu(fptr, layout.extname, pStatus);
    if (*pStatus == END_OF_FILE) return;
    decode_data(fptr, pTable, pStatus);
  }, oi::Report::NotEndOfFile);
}

}  // namespace

namespace oi {

STATUS decode_target(fitsfile *fptr, oi_target *pTargets, STATUS *pStatus,
                     OnRevision onRevision) {
  if (*pStatus) return *pStatus;
  read_keywords(fptr, kTargetLayout, pTargets, nullptr, pStatus, onRevision);
  int n = 0;
  void *rows = allocate_rows(fptr, kTargetLayout, sizeof(target), &n, pStatus);
  if (rows) {
    pTargets->targ = static_cast<target *>(rows);
    pTargets->ntarget = n;
    RowReader(fptr, kTargetLayout, rows, n, 0, pStatus).read();
  }
  no_end_of_file_inside(kTargetLayout, pStatus);
  return *pStatus;
}

STATUS decode_array(fitsfile *fptr, oi_array *pArray, const char *arrname,
                    STATUS *pStatus, OnRevision onRevision) {
  if (*pStatus) return *pStatus;
  pArray->nelement = 0;
  pArray->elem = nullptr;
  read_keywords(fptr, kArrayLayout, pArray, arrname, pStatus, onRevision);
  int n = 0;
  void *rows = allocate_rows(fptr, kArrayLayout, sizeof(element), &n, pStatus);
  if (rows) {
    pArray->elem = static_cast<element *>(rows);
    pArray->nelement = n;
    RowReader(fptr, kArrayLayout, rows, n, 0, pStatus).read();
  }
  no_end_of_file_inside(kArrayLayout, pStatus);
  return *pStatus;
}

STATUS decode_wavelength(fitsfile *fptr, oi_wavelength *pWave,
                         const char *insname, STATUS *pStatus,
                         OnRevision onRevision) {
  if (*pStatus) return *pStatus;
  pWave->nwave = 0;
  pWave->eff_wave = pWave->eff_band = nullptr;
  read_keywords(fptr, kWavelengthLayout, pWave, insname, pStatus,
                onRevision);
  LONGLONG nrows = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  const int n = checked_count(nrows, kWavelengthLayout, "row count", pStatus);
  check_table_size(fptr, kWavelengthLayout, n, 0, pStatus);
  if (*pStatus) {
    no_end_of_file_inside(kWavelengthLayout, pStatus);
    return *pStatus;
  }
  pWave->eff_wave = malloc_array<float>(n);
  pWave->eff_band = malloc_array<float>(n);
  if (!pWave->eff_wave || !pWave->eff_band) {
    fail(pStatus, MEMORY_ALLOCATION, "out of memory for channel arrays");
    return *pStatus;
  }
  pWave->nwave = n;
  // Each row holds one channel: read each column whole, in one call.
  for (const Column &column : kWavelengthColumns) {
    int colnum = 0, anynul = 0;
    float nullValue = 0;
    float *values;
    std::memcpy(&values, reinterpret_cast<char *>(pWave) + column.offset,
                sizeof values);
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(column.ttype), &colnum,
                    pStatus);
    fits_read_col(fptr, TFLOAT, colnum, 1, 1, n, &nullValue, values, &anynul,
                  pStatus);
  }
  no_end_of_file_inside(kWavelengthLayout, pStatus);
  return *pStatus;
}

STATUS decode_vis(fitsfile *fptr, oi_vis *pVis, STATUS *pStatus,
                  OnRevision onRevision) {
  return decode_data(fptr, pVis, pStatus, onRevision);
}
STATUS decode_vis2(fitsfile *fptr, oi_vis2 *pVis2, STATUS *pStatus,
                   OnRevision onRevision) {
  return decode_data(fptr, pVis2, pStatus, onRevision);
}
STATUS decode_t3(fitsfile *fptr, oi_t3 *pT3, STATUS *pStatus,
                 OnRevision onRevision) {
  return decode_data(fptr, pT3, pStatus, onRevision);
}

namespace {

// The tables that the whole-file reader reads ahead, while it scans.
struct AheadKind {
  const char *extname;
  std::size_t size;
  void (*decode)(fitsfile *, void *, STATUS *);
  void (*release)(void *);
};

template <class T, STATUS (*Decode)(fitsfile *, T *, STATUS *, OnRevision),
          void (*Release)(T *)>
constexpr AheadKind ahead_kind(const char *extname) {
  return {extname, sizeof(T),
          [](fitsfile *f, void *p, STATUS *s) {
            Decode(f, static_cast<T *>(p), s, OnRevision::GiveUp);
          },
          [](void *p) { Release(static_cast<T *>(p)); }};
}

STATUS decode_array_ahead(fitsfile *f, oi_array *p, STATUS *s, OnRevision r) {
  return decode_array(f, p, nullptr, s, r);
}
STATUS decode_wavelength_ahead(fitsfile *f, oi_wavelength *p, STATUS *s,
                               OnRevision r) {
  return decode_wavelength(f, p, nullptr, s, r);
}

const AheadKind kAheadKinds[] = {
    ahead_kind<oi_array, decode_array_ahead, free_oi_array>("OI_ARRAY"),
    ahead_kind<oi_wavelength, decode_wavelength_ahead, free_oi_wavelength>(
        "OI_WAVELENGTH"),
    ahead_kind<oi_vis, decode_vis, free_oi_vis>("OI_VIS"),
    ahead_kind<oi_vis2, decode_vis2, free_oi_vis2>("OI_VIS2"),
    ahead_kind<oi_t3, decode_t3, free_oi_t3>("OI_T3"),
};

// Decodes the current table ahead of its turn.  Null when it would print
// anything or fail: its own pass then reads it at its turn, so warnings,
// statuses and messages come in the order of the passes.
void *read_ahead(fitsfile *fptr, const std::string &extname, int *pKind) {
  for (int k = 0; k < static_cast<int>(sizeof kAheadKinds / sizeof *kAheadKinds); ++k) {
    const AheadKind &kind = kAheadKinds[k];
    if (extname != kind.extname) continue;
    void *table = std::malloc(kind.size);
    if (!table) return nullptr;
    STATUS status = 0;
    fits_write_errmark();
    kind.decode(fptr, table, &status);
    fits_clear_errmark();
    if (status) {
      kind.release(table);
      std::free(table);
      return nullptr;
    }
    *pKind = k;
    return table;
  }
  return nullptr;
}

}  // namespace

// ---- The index of a file's HDUs ----

HduIndex::~HduIndex() {
  if (targetAhead_) free_oi_target(&target_);
  for (Entry &entry : entries_)
    if (entry.ahead) {
      kAheadKinds[entry.aheadKind].release(entry.ahead);
      std::free(entry.ahead);
    }
}

HduIndex::HduIndex(fitsfile *fptr, bool readAhead) : HduIndex() {
  STATUS status = 0;
  int hdutype;
  fits_write_errmark();
  fits_movabs_hdu(fptr, 1, &hdutype, &status);
  for (int hdu = 2; status == 0; ++hdu) {
    // Each header is looked at before CFITSIO parses it; the one refused
    // ends the scan like a header that cannot be read.
    LONGLONG headstart, datastart, start;
    fits_get_hduaddrll(fptr, &headstart, &datastart, &start, &status);
    if (status == 0) refusal_ = screen_header(fptr, start);
    if (refusal_.status) {
      refused_ = hdu;
      break;
    }
    fits_movabs_hdu(fptr, hdu, &hdutype, &status);
    if (status) break;
    // In the index before anything is read ahead into it, so that the
    // destructor finds it whatever happens next.
    entries_.push_back(Entry{hdutype == BINARY_TBL, false, {}, nullptr, 0});
    Entry &entry = entries_.back();
    if (entry.binaryTable) {
      char value[FLEN_VALUE], comment[FLEN_COMMENT];
      fits_read_key(fptr, TSTRING, "EXTNAME", value, comment, &status);
      entry.nameRead = status == 0;
      if (entry.nameRead) entry.extname = value;
      status = 0;
      // Reading the table while its header is parsed spares its pass a
      // second move to it.
      if (entry.nameRead && readAhead)
        entry.ahead = read_ahead(fptr, entry.extname, &entry.aheadKind);
      // fits_movnam_hdu stops at the first binary table whose EXTNAME, or
      // HDUNAME, is OI_TARGET in any letter case.  When no binary table
      // comes before this one, that is surely this table: read it now.
      if (readAhead && !anyBinaryTable_ && entry.nameRead &&
          strcasecmp(entry.extname.c_str(), "OI_TARGET") == 0) {
        STATUS targetStatus = 0;
        target_.ntarget = 0;
        target_.targ = nullptr;
        decode_target(fptr, &target_, &targetStatus, OnRevision::GiveUp);
        targetAhead_ = targetStatus == 0;
        if (!targetAhead_) free_oi_target(&target_);
      }
      anyBinaryTable_ = true;
    }
  }
  fits_clear_errmark();
}

STATUS HduIndex::next(fitsfile *fptr, int *pHdu, const char *reqName,
                      void **pAhead, STATUS *pStatus) {
  if (pAhead) *pAhead = nullptr;
  if (*pStatus) return *pStatus;
  char extname[FLEN_VALUE], comment[FLEN_COMMENT];
  const int scanned = count();
  for (int hdu = *pHdu + 1;; ++hdu) {
    if (hdu == refused_) {
      report_refusal(refusal_, hdu, pStatus);
      return *pStatus;
    }
    const std::size_t i = static_cast<std::size_t>(hdu) - 2;
    Entry *entry = i < entries_.size() ? &entries_[i] : nullptr;
    if (entry && !entry->binaryTable) continue;
    if (entry && entry->nameRead && entry->extname != reqName) continue;
    if (entry && entry->ahead && pAhead) {
      // Read already, during the scan: hand it over, no need to move.
      *pAhead = entry->ahead;
      entry->ahead = nullptr;
      *pHdu = hdu;
      return 0;
    }
    // A match, or an HDU whose outcome the scan did not keep (the end of
    // the file, an unreadable header, a table without EXTNAME): do what the
    // sequential search does there, so its status and messages are given.
    // Past the scan's end (only if a move fails once and not again) every
    // header is looked at first, as in the sequential search.
    int hdutype;
    if (hdu > scanned + 1 && !next_header_is_safe(fptr, pStatus))
      return *pStatus;
    fits_movabs_hdu(fptr, hdu, &hdutype, pStatus);
    if (*pStatus) return *pStatus;
    *pHdu = hdu;
    if (entry && entry->nameRead) return 0;
    if (hdutype != BINARY_TBL) continue;
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, pStatus);
    if (*pStatus) return *pStatus;
    if (std::strcmp(extname, reqName) == 0) return 0;
  }
}

bool HduIndex::take_target(oi_target *pTargets) {
  if (!targetAhead_) return false;
  *pTargets = target_;
  targetAhead_ = false;
  return true;
}

STATUS HduIndex::move_to_target(fitsfile *fptr, STATUS *pStatus) const {
  if (*pStatus) return *pStatus;
  if (refused_) {
    // fits_movnam_hdu moves to every HDU until it finds the table; when
    // none before the refused header can be it, it must not go there.
    const bool before = std::any_of(
        entries_.begin(), entries_.end(), [](const Entry &entry) {
          return entry.binaryTable && entry.nameRead &&
                 strcasecmp(entry.extname.c_str(), "OI_TARGET") == 0;
        });
    if (!before) {
      report_refusal(refusal_, refused_, pStatus);
      *pStatus = BAD_HDU_NUM;
      return *pStatus;
    }
  }
  return fits_movnam_hdu(fptr, BINARY_TBL, const_cast<char *>("OI_TARGET"), 0,
                         pStatus);
}

STATUS read_target(fitsfile *fptr, HduIndex &index, oi_target *pTargets,
                   STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  if (index.take_target(pTargets)) return 0;
  // A record that could not be filled is left empty, so releasing it is safe.
  pTargets->ntarget = 0;
  pTargets->targ = nullptr;
  index.move_to_target(fptr, pStatus);
  decode_target(fptr, pTargets, pStatus);
  report_error("read_oi_target", *pStatus);
  return *pStatus;
}

}  // namespace oi

extern "C" {

STATUS read_oi_target(fitsfile *fptr, oi_target *pTargets,
                      STATUS *pStatus) noexcept {
  // read_target reports its failures under this name itself, as it does
  // when read_oi_fits calls it.
  return oi::boundary("read_oi_target", pStatus, [&] {
    int current = 1, hdutype;
    fits_get_hdu_num(fptr, &current);
    oi::HduIndex index(fptr);
    // The scan moved; a table that is missing leaves the current HDU as it
    // was, and that HDU's header has been parsed before.
    STATUS status = 0;
    fits_movabs_hdu(fptr, current, &hdutype, &status);
    oi::read_target(fptr, index, pTargets, pStatus);
  }, oi::Report::Exception);
}

STATUS read_oi_array(fitsfile *fptr, char *arrname, oi_array *pArray,
                     STATUS *pStatus) noexcept {
  return oi::boundary("read_oi_array", pStatus, [&] {
    specific_named_hdu(fptr, "OI_ARRAY", "ARRNAME", arrname, pStatus);
    oi::decode_array(fptr, pArray, arrname, pStatus);
  });
}

STATUS read_next_oi_array(fitsfile *fptr, oi_array *pArray, STATUS *pStatus) noexcept {
  return oi::boundary("read_next_oi_array", pStatus, [&] {
    next_named_hdu(fptr, "OI_ARRAY", pStatus);
    if (*pStatus == END_OF_FILE) return;
    oi::decode_array(fptr, pArray, nullptr, pStatus);
  }, oi::Report::NotEndOfFile);
}

STATUS read_oi_wavelength(fitsfile *fptr, char *insname, oi_wavelength *pWave,
                          STATUS *pStatus) noexcept {
  return oi::boundary("read_oi_wavelength", pStatus, [&] {
    specific_named_hdu(fptr, "OI_WAVELENGTH", "INSNAME", insname, pStatus);
    oi::decode_wavelength(fptr, pWave, insname, pStatus);
  });
}

STATUS read_next_oi_wavelength(fitsfile *fptr, oi_wavelength *pWave,
                               STATUS *pStatus) noexcept {
  return oi::boundary("read_next_oi_wavelength", pStatus, [&] {
    next_named_hdu(fptr, "OI_WAVELENGTH", pStatus);
    if (*pStatus == END_OF_FILE) return;
    oi::decode_wavelength(fptr, pWave, nullptr, pStatus);
  }, oi::Report::NotEndOfFile);
}

STATUS read_next_oi_vis(fitsfile *fptr, oi_vis *pVis, STATUS *pStatus) noexcept {
  return read_next_data(fptr, pVis, pStatus);
}

STATUS read_next_oi_vis2(fitsfile *fptr, oi_vis2 *pVis2, STATUS *pStatus) noexcept {
  return read_next_data(fptr, pVis2, pStatus);
}

STATUS read_next_oi_t3(fitsfile *fptr, oi_t3 *pT3, STATUS *pStatus) noexcept {
  return read_next_data(fptr, pT3, pStatus);
}

}  // extern "C"
