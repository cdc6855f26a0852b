// layout.h -- the six OIFITS tables as the benchmarks write and read them,
// and a whole file held column by column in contiguous buffers.
//
// The benchmarks state the on-disk layout themselves instead of borrowing
// the library's internal column tables: the generator then writes files
// that do not depend on the library at all, and the bulk write reference,
// which uses the same layout, can be compared byte for byte with what
// write_oi_fits produces.
//
// FileData is the "bulk" form of a file: every column of every table read
// (or written) with one fits_read_col (fits_write_col) per column per chunk
// of rows, into (from) one buffer per column.  It is what an application
// that wanted raw speed would do with CFITSIO alone, and so the reference
// the library's readers and writers are measured against.
#ifndef OIBENCH_LAYOUT_H
#define OIBENCH_LAYOUT_H

#include <fitsio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

enum class Kind { Target, Array, Wavelength, Vis, Vis2, T3 };
constexpr int kNumKinds = 6;

struct ColDef {
  const char *ttype;
  const char *tform;   // "D", "16A", ...; per-channel columns: "D" or "L"
  const char *tunit;   // "" = no TUNITn
  int datatype;        // CFITSIO type of the in-memory buffer
  int repeat;          // values per cell; 0 = one per channel (nwave)
  int width;           // TSTRING: bytes of the cell
};

struct KeyDef {
  const char *name;
  int datatype;        // TINT, TDOUBLE or TSTRING
  const char *comment;
  const char *unit;    // "" or the unit written with fits_write_key_unit
  bool optional;       // written only when its text is not empty
};

struct TableDef {
  Kind kind;
  const char *extname;
  const char *extverComment;   // nullptr: the table carries no EXTVER
  const KeyDef *keys;         // in writing order, EXTVER excluded
  int nkeys;
  const ColDef *cols;
  int ncols;
};

const TableDef &def_of(Kind kind);
// nullptr when extname is none of the six.
const TableDef *def_by_extname(const char *extname);

// Bytes of one value in a column buffer (strings: the cell plus its NUL).
std::size_t value_bytes(const ColDef &col);

struct KeyValue {
  std::string text;    // TSTRING
  double number = 0;   // TINT, TDOUBLE
};

// Leaves new elements uninitialised, as a reader that fills every byte
// wants: zeroing hundreds of megabytes first would only slow it down.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U> &) noexcept {}
  template <class U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... Args>
  void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

struct ColumnData {
  int repeat = 0;   // values per row
  // nrows * repeat * value_bytes
  std::vector<unsigned char, UninitAllocator<unsigned char>> bytes;
};

struct TableData {
  const TableDef *def = nullptr;
  std::vector<KeyValue> keys;        // one per key of the layout
  int extver = 0;                    // counted per EXTNAME from 1
  std::int64_t nrows = 0;
  int nwave = 0;                     // per-channel repeat (data tables)
  std::vector<ColumnData> cols;      // one per column of the layout

  // Sizes the column buffers for nrows rows of nwave channels; their
  // contents are zero only when asked for.
  void allocate(std::int64_t rows, int channels, bool zeroed = false);
  template <class T>
  T *col(int c) {
    return reinterpret_cast<T *>(cols[c].bytes.data());
  }
  template <class T>
  const T *col(int c) const {
    return reinterpret_cast<const T *>(cols[c].bytes.data());
  }
  char *text(int c, std::int64_t row) {
    return reinterpret_cast<char *>(cols[c].bytes.data()) +
           row * static_cast<std::int64_t>(value_bytes(def->cols[c]));
  }
};

struct FileData {
  std::vector<TableData> tables;   // in file order
  std::size_t column_bytes() const;
};

// Reads every OIFITS table of a file.  Returns the CFITSIO status.
int bulk_read(const std::string &path, FileData *pData);
// Writes a new file (an existing one is replaced).  Returns the status.
int bulk_write(const std::string &path, const FileData &data);

// Rows per chunk for column-wise access: CFITSIO's optimal count for the
// current table, or one row when a row is wider than a quarter of the
// CFITSIO buffers (chunking then buys nothing).
long chunk_rows(fitsfile *fptr, long rowBytes, int *pStatus);

}  // namespace bench

#endif  // OIBENCH_LAYOUT_H
