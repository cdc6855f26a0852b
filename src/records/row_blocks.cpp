// row_blocks.cpp -- reading the rows of a revision-1 table into its
// records (row_blocks.h).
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
#include "records/row_blocks.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fits/byte_order.h"
#include "fits/tform.h"
#include "records/cfitsio_file.h"
#include "records/record_cells.h"
#include "records/cfitsio_guard.h"

namespace oi {

bool g_read_cell_by_cell = false;

namespace {

// Rows are fetched in blocks of about this many bytes (at least one row).
constexpr std::size_t kBlockBytes = 256 * 1024;
// Rows decoded together from a block, small enough to stay in cache.
constexpr LONGLONG kRowsInCache = 64;

// The longest variable-length text a string field is read from: every
// field holds far less, and the rest is cut anyway.
constexpr LONGLONG kLongestText = 1 << 20;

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
          static_cast<std::size_t>(nwave) * value_size(column.datatype);
      // An empty array is still a block of its own.
      if (channels_.n < kMaxChannelFields)
        channels_.field[channels_.n++] = {column.offset, bytes ? bytes : 1};
    }
  }

  void read() noexcept {
    try {
      if (*pStatus_ == 0 && nrows_ > 0) {
        if (!g_read_cell_by_cell && plan())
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

  // Describes every column of the table.  CFITSIO reads the values, so
  // its reading of each TFORM decides the type and count; the offsets come
  // from the cells' widths as fits/tform.h reads the same TFORMs.  When the
  // two readings disagree on a column, or the widths do not add up to the
  // row length, no column is decoded from raw bytes.
  TableColumns describe_columns() {
    TableColumns table;
    STATUS status = 0;
    int tfields = 0;
    LONGLONG naxis1 = 0, tnull = 0;
    char comment[FLEN_COMMENT];
    fits_write_errmark();
    fits_get_num_cols(fptr_, &tfields, &status);
    read_structural_key(fptr_, "NAXIS1", &naxis1, &status);
    std::uint64_t position = 0;
    bool agree = true;
    for (int n = 1; n <= tfields && status == 0; ++n) {
      TableColumn c{};
      fits_get_coltypell(fptr_, n, &c.code, &c.repeat, &c.width, &status);
      fits_get_bcolparmsll(fptr_, n, c.ttype, nullptr, nullptr, nullptr,
                           &c.scale, &c.zero, &tnull, nullptr, &status);
      char keyword[FLEN_KEYWORD], text[FLEN_VALUE];
      std::snprintf(keyword, sizeof keyword, "TFORM%d", n);
      fits_read_key(fptr_, TSTRING, keyword, text, comment, &status);
      if (status || c.repeat < 0) break;
      c.offset = static_cast<long>(position);
      // (CFITSIO gives a descriptor column's code as the negative of its
      // heap's, and no count of its own.)
      Tform tform;
      const char *why;
      agree = agree && parse_tform(text, &tform, &why) == 0 &&
              (c.code < 0) == (tform.code->type == OI_TYPE_VARLEN) &&
              (c.code < 0 || static_cast<std::uint64_t>(c.repeat) == tform.repeat) &&
              !__builtin_add_overflow(position, tform.diskBytes, &position);
      table.columns.push_back(c);
    }
    fits_clear_errmark();
    if (status || static_cast<int>(table.columns.size()) != tfields)
      table.columns.clear();
    table.offsetsKnown = !table.columns.empty() && agree && naxis1 >= 0 &&
                         position == static_cast<std::uint64_t>(naxis1);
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
    return column.store == Store::PerChannel ? channel_array(r, column)
                                             : r + column.offset;
  }

  void read_blocks() {
    const bool anyRaw = std::any_of(plans_.begin(), plans_.end(), [](const Plan &p) {
      return p.mode == Plan::Mode::Raw;
    });
    // Every byte of it is read before it is decoded: no need to zero it.
    // The first block is the largest.
    std::unique_ptr<unsigned char[]> raw;
    const LONGLONG perBlock = rows_in<LONGLONG>(kBlockBytes, rowlen_);
    for_row_runs(nrows_, perBlock, [&](LONGLONG first, LONGLONG n) {
      if (anyRaw && !raw) raw.reset(new unsigned char[static_cast<std::size_t>(n * rowlen_)]);
      STATUS status = 0;
      fits_write_errmark();
      if (anyRaw)
        fits_read_tblbytes(fptr_, first + 1, 1, n * rowlen_, raw.get(), &status);
      // Decoded a few dozen rows at a time: the rows, their arrays and
      // their bytes stay in cache while every column is taken from them.
      if (status == 0) allocate_through(first + n, false);
      for_row_runs(n, kRowsInCache, [&](LONGLONG sub, LONGLONG m) {
        if (status || *pStatus_) return false;
        for (const Plan &p : plans_)
          if (p.mode == Plan::Mode::Raw)
            decode_raw(p, raw.get() + sub * rowlen_, first + sub, m);
        return true;
      });
      for (const Plan &p : plans_) {
        if (status || *pStatus_) break;
        if (p.mode == Plan::Mode::Bulk)
          read_bulk(p, first, n, &status);
        else if (p.mode == Plan::Mode::Cell)
          for (LONGLONG i = first; i < first + n && status == 0; ++i)
            read_cell(*p.column, p.colnum, i, &status);
      }
      fits_clear_errmark();
      if (*pStatus_) return false;  // out of memory
      if (status) {
        // Read the block again in the order of the cells, so the first
        // failing cell gives the status and the messages.
        read_cells(first);
        return false;
      }
      filled_ = first + n;
      return true;
    });
  }

  // Decodes one column of a block of rows from its raw bytes, by the
  // conversions the bridge from the model applies too (record_cells.h).
  // The loops are per column and per type, so a row costs only its values.
  void decode_raw(const Plan &p, const unsigned char *raw, LONGLONG first,
                  LONGLONG n) {
    const std::size_t count = static_cast<std::size_t>(p.count);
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
        decode_elements<int, std::int16_t>(p, raw, first, n, count);
        break;
      case TLONG:
        decode_elements<int, std::int32_t>(p, raw, first, n, count);
        break;
      case TFLOAT:
        decode_elements<float, float>(p, raw, first, n, count);
        break;
      case TDOUBLE:
        decode_elements<double, double>(p, raw, first, n, count);
        break;
      case TLOGICAL:
        for_cells<BOOL>(p, raw, first, n, [=](const unsigned char *cell,
                                               BOOL *out) {
          logicals_to_flags(cell, count, out);
        });
        break;
    }
  }

  // A column of fields F whose cells hold count elements stored as S.
  template <class F, class S>
  void decode_elements(const Plan &p, const unsigned char *raw, LONGLONG first,
                       LONGLONG n, std::size_t count) {
    for_cells<F>(p, raw, first, n, [=](const unsigned char *cell, F *out) {
      elements_to_fields<F, S, ByteOrder::File>(cell, count, out);
    });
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
    const std::size_t size = value_size(column.datatype);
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

}  // namespace

void read_rows(fitsfile *fptr, const TableLayout &layout, void *rows,
               LONGLONG nrows, int nwave, STATUS *pStatus) {
  RowReader(fptr, layout, rows, nrows, nwave, pStatus).read();
}

}  // namespace oi
