// write_fits.cpp -- the six table writers and the TFORM templates.
//
// Each writer appends one binary table to a file its caller has open for
// writing, in the layout of layouts.h: fits_create_tbl with the table's
// columns and EXTNAME, the table's own keywords in order, then the rows.
// The records arrive by value and are only read.
//
// Rows.  Real data tables run to hundreds of thousands of rows, and one
// fits_write_col call per cell costs far more than the bytes themselves.
// So the writers encode blocks of whole rows into the on-disk form (FITS
// binary tables are big-endian, unaligned, columns side by side) and hand
// each block to fits_write_tblbytes, which extends the table as it goes.
// The encoding is exactly CFITSIO's: I as 16-bit two's complement, E and D
// as the IEEE bits unchanged (NaN payloads and -0.0 included), L as 'T' or
// 'F', nA as the text up to its NUL padded with blanks.  A block holding
// anything that cannot be written whole (an integer outside the 16-bit
// range of an I cell, refused by CFITSIO, or a text longer than its cell,
// which CFITSIO would cut: both NUM_OVERFLOW) or that has no values to read
// (a null array) is written cell by cell instead, so the status, the
// messages and the bytes in the file are those of the cell-by-cell writes.
#include "records/write_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/boundary.h"
#include "records/layouts.h"
#include "records/cfitsio_file.h"
#include "records/written_values.h"

namespace {

bool gCellByCell = false;

// About half a megabyte of row bytes per block: large enough that the
// per-call cost of CFITSIO vanishes, small enough to stay in cache.
constexpr std::size_t kBlockBytes = 512 * 1024;

// A single row wider than this (hundreds of thousands of channels) is
// written cell by cell rather than through a row buffer of that size.
constexpr std::size_t kMaxBufferedRow = 64u * 1024 * 1024;

}  // namespace

namespace oi {

void set_cell_by_cell_writes(bool on) { gCellByCell = on; }
bool cell_by_cell_writes() { return gCellByCell; }

std::int64_t rows_per_block(std::size_t rowBytes) {
  if (rowBytes == 0 || rowBytes >= kBlockBytes) return 1;
  return static_cast<std::int64_t>(kBlockBytes / rowBytes);
}

}  // namespace oi

namespace {

using oi::Column;
using oi::Keyword;
using oi::KeyRole;
using oi::Store;
using oi::TableLayout;

// The widest table (OI_TARGET) has 17 columns.
constexpr int kMaxColumns = 17;
static_assert(oi::kTargetLayout.ncolumns <= kMaxColumns &&
                  oi::kArrayLayout.ncolumns <= kMaxColumns &&
                  oi::kWavelengthLayout.ncolumns <= kMaxColumns &&
                  oi::kVisLayout.ncolumns <= kMaxColumns &&
                  oi::kVis2Layout.ncolumns <= kMaxColumns &&
                  oi::kT3Layout.ncolumns <= kMaxColumns,
              "a table has more columns than the writers lay out");

// One column as it lies in a row on disk, and how many values a cell takes
// from memory.
struct Cell {
  const Column *column;
  int colnum;               // 1-based column number
  oi_type type;             // of the TFORM letter: INT16, FLOAT, DOUBLE,
                            // LOGICAL or STRING
  std::size_t nvalues;      // values per cell (a string is one value)
  std::size_t offset;       // of the cell in the disk row
  std::size_t bytes;        // of the cell in the disk row; A: the width
};

struct Geometry {
  Cell cells[kMaxColumns];
  int ncells = 0;
  std::size_t rowBytes = 0;  // NAXIS1
  bool parallel = false;     // columns are whole arrays (OI_WAVELENGTH)
};

// The rows of a table record: a row array, or (OI_WAVELENGTH) the arrays
// that the table record itself points to.
struct Rows {
  const char *table;        // the table record
  const char *rows;         // row array; null for parallel tables
  std::size_t rowSize;      // sizeof one row struct
  std::int64_t count;
};

// Lays out a table's row from its TFORM templates and the channel count.
Geometry make_geometry(const TableLayout &layout, int nwave) {
  Geometry g;
  const std::size_t channels = nwave > 0 ? static_cast<std::size_t>(nwave) : 0;
  std::size_t offset = 0;
  for (int i = 0; i < layout.ncolumns && i < kMaxColumns; ++i) {
    const Column &column = layout.columns[i];
    const char *t = column.tform;
    std::size_t repeat = 0;
    if (*t == '?') {
      repeat = channels;
      ++t;
    } else {
      bool digits = false;
      for (; *t >= '0' && *t <= '9'; ++t, digits = true)
        repeat = repeat * 10 + static_cast<std::size_t>(*t - '0');
      if (!digits) repeat = 1;
    }
    Cell &cell = g.cells[g.ncells++];
    cell.column = &column;
    cell.colnum = i + 1;
    // A letter FITS defines: layouts.h spells the TFORM from the standard's
    // letter, which its static_asserts hold to fits_codes.h.
    const oi::TformCode &code = *oi::tform_code(*t);
    cell.type = code.type;
    cell.offset = offset;
    cell.bytes = repeat * code.diskSize;
    cell.nvalues = cell.type == OI_TYPE_STRING ? 1 : repeat;
    if (column.store == Store::Parallel) g.parallel = true;
    offset += cell.bytes;
  }
  g.rowBytes = offset;
  return g;
}

// Where the values of a cell of row `index` are; null when the record has
// no array there.
const void *cell_source(const Cell &cell, const Rows &rows, std::int64_t index) {
  const Column &column = *cell.column;
  switch (column.store) {
    case Store::Inline:
      return rows.rows + static_cast<std::size_t>(index) * rows.rowSize +
             column.offset;
    case Store::PerChannel:
      return oi::channel_array(
          rows.rows + static_cast<std::size_t>(index) * rows.rowSize, column);
    case Store::Parallel: {
      const char *base =
          static_cast<const char *>(oi::channel_array(rows.table, column));
      return base ? base + static_cast<std::size_t>(index) *
                               oi::value_size(column.datatype)
                  : nullptr;
    }
  }
  return nullptr;
}

template <class U>
inline void put_big_endian(unsigned char *p, U v) {
  for (int i = static_cast<int>(sizeof(U)) - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xffu);
    v = static_cast<U>(v >> 8);
  }
}

// Copies n floats (Bits = uint32_t) or doubles (uint64_t) from p to out,
// in IEEE big-endian form.
template <class Bits>
void put_ieee(const char *p, std::size_t n, unsigned char *out) {
  for (std::size_t k = 0; k < n; ++k) {
    Bits bits;
    std::memcpy(&bits, p + k * sizeof bits, sizeof bits);
    put_big_endian(out + k * sizeof bits, bits);
  }
}

bool text_fits(const Cell &cell, const char *text) {
  return oi::text_fits_cell(text, cell.column->capacity, cell.bytes);
}

void text_too_long(const Cell &cell, std::int64_t row, STATUS *pStatus) {
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message,
                "%s in row %lld: a text longer than its %zu-character cell",
                cell.column->ttype, static_cast<long long>(row), cell.bytes);
  ffpmsg(message);
  *pStatus = NUM_OVERFLOW;
}

// Encodes one cell as CFITSIO writes it.  False when CFITSIO would refuse
// a value or there are no values to read: the block then goes through
// CFITSIO cell by cell.
bool encode_cell(const Cell &cell, const void *src, unsigned char *out) {
  if (cell.nvalues == 0) return true;
  if (src == nullptr) return false;
  const char *p = static_cast<const char *>(src);
  switch (cell.type) {
    case OI_TYPE_INT16:
      for (std::size_t k = 0; k < cell.nvalues; ++k) {
        int v;
        std::memcpy(&v, p + k * sizeof v, sizeof v);
        if (!oi::fits_i_cell(v)) return false;
        put_big_endian(out + 2 * k,
                       static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
      }
      return true;
    case OI_TYPE_FLOAT:
      put_ieee<std::uint32_t>(p, cell.nvalues, out);
      return true;
    case OI_TYPE_DOUBLE:
      put_ieee<std::uint64_t>(p, cell.nvalues, out);
      return true;
    case OI_TYPE_LOGICAL:
      for (std::size_t k = 0; k < cell.nvalues; ++k)
        out[k] = oi::logical_cell(p[k]);
      return true;
    case OI_TYPE_STRING: {
      if (!text_fits(cell, p)) return false;
      oi::text_cell(p, cell.bytes, out);
      return true;
    }
    default:
      return false;
  }
}

bool encode_rows(const Geometry &g, const Rows &rows, std::int64_t first,
                 std::int64_t n, unsigned char *buffer) {
  if (!g.parallel && rows.rows == nullptr) return false;
  for (std::int64_t r = 0; r < n; ++r) {
    unsigned char *row = buffer + static_cast<std::size_t>(r) * g.rowBytes;
    for (int c = 0; c < g.ncells; ++c) {
      const Cell &cell = g.cells[c];
      if (!encode_cell(cell, cell_source(cell, rows, first + r),
                       row + cell.offset))
        return false;
    }
  }
  return true;
}

void missing_values(const char *what, std::int64_t row, STATUS *pStatus) {
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message, "No %s values to write in row %lld",
                what, static_cast<long long>(row));
  ffpmsg(message);
  *pStatus = NULL_INPUT_PTR;
}

// Rows [first, first + n) the plain way: one fits_write_col per cell, in
// row order; for parallel tables one call per column over those rows.
// Cells of zero elements are skipped: CFITSIO refuses to write them.
void write_cells(fitsfile *fptr, const Geometry &g, const Rows &rows,
                 std::int64_t first, std::int64_t n, STATUS *pStatus) {
  if (n <= 0) return;
  if (g.parallel) {
    for (int c = 0; c < g.ncells && *pStatus == 0; ++c) {
      const Cell &cell = g.cells[c];
      const void *src = cell_source(cell, rows, first);
      if (!src) return missing_values(cell.column->ttype, first + 1, pStatus);
      fits_write_col(fptr, cell.column->datatype, cell.colnum, first + 1, 1, n,
                     const_cast<void *>(src), pStatus);
    }
    return;
  }
  if (rows.rows == nullptr) return missing_values("row", first + 1, pStatus);
  for (std::int64_t r = first; r < first + n; ++r) {
    for (int c = 0; c < g.ncells; ++c) {
      const Cell &cell = g.cells[c];
      if (cell.nvalues == 0) continue;
      const void *src = cell_source(cell, rows, r);
      if (!src) return missing_values(cell.column->ttype, r + 1, pStatus);
      if (cell.type == OI_TYPE_STRING) {
        if (!text_fits(cell, static_cast<const char *>(src)))
          return text_too_long(cell, r + 1, pStatus);
        // A terminated copy for CFITSIO, which takes strings.
        char text[FLEN_VALUE];
        const std::size_t len = strnlen(static_cast<const char *>(src),
                                        std::min(cell.bytes, sizeof text - 1));
        std::memcpy(text, src, len);
        text[len] = '\0';
        char *values[1] = {text};
        fits_write_col(fptr, TSTRING, cell.colnum, r + 1, 1, 1, values,
                       pStatus);
      } else {
        fits_write_col(fptr, cell.column->datatype, cell.colnum, r + 1, 1,
                       static_cast<LONGLONG>(cell.nvalues),
                       const_cast<void *>(src), pStatus);
      }
      if (*pStatus) return;
    }
  }
}

void write_rows(fitsfile *fptr, const Geometry &g, const Rows &rows,
                STATUS *pStatus) {
  if (*pStatus || rows.count <= 0) return;
  bool whole = oi::cell_by_cell_writes() || g.rowBytes > kMaxBufferedRow;
  // Whole columns are written one after the other over all rows, so a
  // missing one fails only after the columns before it are complete.
  if (g.parallel)
    for (int c = 0; c < g.ncells; ++c)
      if (!oi::channel_array(rows.table, *g.cells[c].column)) whole = true;
  if (whole) return write_cells(fptr, g, rows, 0, rows.count, pStatus);
  const std::int64_t perBlock = oi::rows_per_block(g.rowBytes);
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min(perBlock, rows.count)) * g.rowBytes);
  for (std::int64_t first = 0; first < rows.count && *pStatus == 0;
       first += perBlock) {
    const std::int64_t n = std::min(perBlock, rows.count - first);
    if (encode_rows(g, rows, first, n, buffer.data()))
      fits_write_tblbytes(fptr, first + 1, 1,
                          static_cast<LONGLONG>(n) *
                              static_cast<LONGLONG>(g.rowBytes),
                          buffer.data(), pStatus);
    else
      write_cells(fptr, g, rows, first, n, pStatus);
  }
}

void write_text_key(fitsfile *fptr, const Keyword &key, const char *field,
                    STATUS *pStatus) {
  if (*pStatus) return;
  const std::size_t onCard = oi::text_on_card(field);
  if (onCard > oi::kCardTextRoom) {
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message,
                  "%s: %zu characters on its card, where %zu fit",
                  key.name, onCard, oi::kCardTextRoom);
    ffpmsg(message);
    *pStatus = NUM_OVERFLOW;
    return;
  }
  char text[FLEN_VALUE];
  const std::size_t len = strnlen(field, FLEN_VALUE);
  std::memcpy(text, field, len);
  text[len] = '\0';
  fits_write_key(fptr, TSTRING, key.name, text, key.comment, pStatus);
}

void write_real_key(fitsfile *fptr, const Keyword &key, double value,
                    STATUS *pStatus) {
  if (*pStatus) return;
  char text[FLEN_VALUE];
  if (!oi::real_text(value, text, sizeof text)) {
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message,
                  "%s: %g has no form a FITS header can hold", key.name,
                  value);
    ffpmsg(message);
    *pStatus = BAD_F2C;
    return;
  }
  char card[FLEN_CARD];
  fits_make_key(key.name, text, key.comment, card, pStatus);
  fits_write_record(fptr, card, pStatus);
}

void write_keywords(fitsfile *fptr, const TableLayout &layout,
                    const char *table, int extver, STATUS *pStatus) {
  for (int k = 0; k < layout.nkeywords; ++k) {
    const Keyword &key = layout.keywords[k];
    const oi::WrittenKey w = oi::written_key(key, table, extver);
    switch (w.kind) {
      case oi::WrittenKey::Kind::None:
        break;
      case oi::WrittenKey::Kind::Int: {
        int value = w.integer;
        fits_write_key(fptr, TINT, key.name, &value, key.comment, pStatus);
        break;
      }
      case oi::WrittenKey::Kind::Real:
        write_real_key(fptr, key, w.real, pStatus);
        break;
      case oi::WrittenKey::Kind::Text:
        write_text_key(fptr, key, w.text, pStatus);
        break;
    }
    if (key.unit[0] != '\0') fits_write_key_unit(fptr, key.name, key.unit,
                                                 pStatus);
  }
}

// Owns a TFORM list for the length of one table creation.
class TformList {
 public:
  TformList(char **tform, int n) : tform_(tform), n_(n) {}
  ~TformList() { free_tform(tform_, n_); }
  TformList(const TformList &) = delete;
  TformList &operator=(const TformList &) = delete;
  char **get() const { return tform_; }

 private:
  char **tform_;
  int n_;
};

void write_table(fitsfile *fptr, const TableLayout &layout, const char *table,
                 int nwave, const Rows &rows, int extver, STATUS *pStatus) {
  const int ncolumns = std::min(layout.ncolumns, kMaxColumns);
  const char *templates[kMaxColumns];
  char *ttype[kMaxColumns];
  char *tunit[kMaxColumns];
  for (int i = 0; i < ncolumns; ++i) {
    templates[i] = layout.columns[i].tform;
    // CFITSIO takes char ** but only reads the names and units.
    ttype[i] = const_cast<char *>(layout.columns[i].ttype);
    tunit[i] = const_cast<char *>(layout.columns[i].tunit);
  }
  {
    TformList tform(make_tform(templates, ncolumns, nwave), ncolumns);
    if (tform.get() == nullptr) {
      ffpmsg("Out of memory for the TFORMs of a new table");
      *pStatus = MEMORY_ALLOCATION;
    }
    fits_create_tbl(fptr, BINARY_TBL, 0, ncolumns, ttype, tform.get(), tunit,
                    layout.extname, pStatus);
  }
  oi::warn_other_revision(layout, table);
  write_keywords(fptr, layout, table, extver, pStatus);
  if (*pStatus) return;
  write_rows(fptr, make_geometry(layout, nwave), rows, pStatus);
}

// The body of every exported writer, under the writer's own name.
STATUS write_any(fitsfile *fptr, const TableLayout &layout, const void *table,
                 int nwave, const void *rows, std::int64_t count, int extver,
                 STATUS *pStatus) noexcept {
  return oi::boundary(layout.writer, pStatus, [&] {
    const Rows r{static_cast<const char *>(table),
                 static_cast<const char *>(rows), layout.rowSize, count};
    write_table(fptr, layout, static_cast<const char *>(table), nwave, r,
                extver, pStatus);
  });
}

template <class Table>
STATUS write_data(fitsfile *fptr, const Table &table, int extver,
                  STATUS *pStatus) noexcept {
  return write_any(fptr, oi::DataTable<Table>::layout, &table, table.nwave,
                   table.record, table.numrec, extver, pStatus);
}

}  // namespace

extern "C" {

char **make_tform(const char **templates, int n, int value) noexcept {
  return oi::boundary_pointer("make_tform", [&]() -> char ** {
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    auto **tform =
        static_cast<char **>(std::malloc(count ? count * sizeof(char *) : 1));
    if (!tform) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      const char *tpl = templates[i];
      char *text = nullptr;
      if (tpl[0] == '?') {
        // Sized from the number itself, so a count of any size fits whole.
        const int needed = std::snprintf(nullptr, 0, "%d%s", value, tpl + 1);
        if (needed >= 0) {
          text = static_cast<char *>(std::malloc(static_cast<std::size_t>(needed) + 1));
          if (text)
            std::snprintf(text, static_cast<std::size_t>(needed) + 1, "%d%s",
                          value, tpl + 1);
        }
      } else {
        const std::size_t size = std::strlen(tpl) + 1;
        text = static_cast<char *>(std::malloc(size));
        if (text) std::memcpy(text, tpl, size);
      }
      if (!text) {
        free_tform(tform, static_cast<int>(i));
        return nullptr;
      }
      tform[i] = text;
    }
    return tform;
  });
}

void free_tform(char **tform, int n) noexcept {
  oi::boundary_void("free_tform", [&] {
    if (!tform) return;
    for (int i = 0; i < n; ++i) std::free(tform[i]);
    std::free(tform);
  });
}

STATUS write_oi_target(fitsfile *fptr, oi_target targets, STATUS *pStatus) noexcept {
  return write_any(fptr, oi::kTargetLayout, &targets, 0, targets.targ,
                   targets.ntarget, 0, pStatus);
}

STATUS write_oi_array(fitsfile *fptr, oi_array array, int extver,
                      STATUS *pStatus) noexcept {
  return write_any(fptr, oi::kArrayLayout, &array, 0, array.elem,
                   array.nelement, extver, pStatus);
}

STATUS write_oi_wavelength(fitsfile *fptr, oi_wavelength wave, int extver,
                           STATUS *pStatus) noexcept {
  // One row per channel; the columns are the record's two arrays.
  return write_any(fptr, oi::kWavelengthLayout, &wave, 0, nullptr, wave.nwave,
                   extver, pStatus);
}

STATUS write_oi_vis(fitsfile *fptr, oi_vis vis, int extver, STATUS *pStatus) noexcept {
  return write_data(fptr, vis, extver, pStatus);
}

STATUS write_oi_vis2(fitsfile *fptr, oi_vis2 vis2, int extver,
                     STATUS *pStatus) noexcept {
  return write_data(fptr, vis2, extver, pStatus);
}

STATUS write_oi_t3(fitsfile *fptr, oi_t3 t3, int extver, STATUS *pStatus) noexcept {
  return write_data(fptr, t3, extver, pStatus);
}

}  // extern "C"
