// model_bridge.cpp -- the bridges between the file model and the revision-1
// records.
//
// To the records (oi_file_to_oi_fits): the dataset read_oi_fits reads from
// the same file, field for field.  The tables are found as read_oi_fits
// finds them: OI_TARGET as fits_movnam_hdu does (the first binary table
// whose EXTNAME, or else HDUNAME, is OI_TARGET in any letter case), the
// other five by their exact EXTNAME, each list in file order.  Keywords are
// read from the raw cards with CFITSIO's own conversions, found in the
// order and from the header position fits_read_key searches from; columns
// are found by TTYPE in any letter case and their values converted to the
// record's types as fits_read_col converts them (TSCAL / TZERO applied,
// no null values substituted, texts and logicals as record_cells.h says).
// Where read_oi_fits would fail (a table or keyword missing, a column it
// cannot convert, a per-channel column of another length) the bridge goes
// on with zeros and empty texts, each row's values taken from its own cell
// only, so that the checks and the summary run on any file the model
// reads: a file without OI_TARGET gives an empty target table, revision-2
// tables give their classic columns.  Revision warnings are not repeated
// (each record keeps its OI_REVN).
//
// From the records (oi_file_from_oi_fits): the dataset is written by the
// table writers into a file in memory, exactly as write_oi_fits writes it
// (its checks and statuses included), and that file is read into a model.
#include <strings.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "records/layouts.h"
#include "records/dataset_tables.h"
#include "records/cfitsio_file.h"
#include "model/model_internal.h"
#include "oibridge.h"
#include "records/record_cells.h"
#include "bridge/record_view.h"
#include "records/cfitsio_guard.h"

// CFITSIO's conversions of a keyword's value text, which fits_read_key
// applies: exported by the library, declared in its internal header only.
extern "C" {
int ffc2s(const char *instr, char *outstr, int *status);
int ffc2i(const char *cval, long *ival, int *status);
int ffc2d(const char *cval, double *dval, int *status);
}

namespace oi {

namespace {

// fits_read_col's bounds for a value read into an int (fitsio2.h).
constexpr double kIntMin = -2147483648.49;
constexpr double kIntMax = 2147483647.49;

// ---- Keywords, as fits_read_key reads them ----

// Reads the keywords of one header in the order a decoder asks for them.
// fits_read_key looks for a keyword from the card after the last one it
// found, wrapping round to the first, and gives the first match; with a
// name repeated, which card is read depends on that position.
class KeyReader {
 public:
  KeyReader(const oi_hdu *h, int position) : h_(h), pos_(position) {}

  // Where the next search starts: past the last card found.
  int position() const { return pos_; }

  // The index of the card found (the position moves past it), or -1.
  int find(const char *key) {
    const int n = oi_hdu_card_count(h_);
    for (int k = 0; k < n; ++k) {
      const int i = (pos_ + k) % n;
      if (std::strcmp(oi_hdu_card_keyword(h_, i), key) == 0) {
        pos_ = i + 1;
        return i;
      }
    }
    return -1;
  }

  // A text value as fits_read_key gives it into a field of FLEN_VALUE
  // bytes; false (and an empty text) when there is none.
  bool text(const char *key, char *out) {
    char value[FLEN_VALUE];
    out[0] = '\0';
    if (!raw_value(key, value)) return false;
    STATUS status = 0;
    fits_write_errmark();
    ffc2s(value, out, &status);
    fits_clear_errmark();
    if (status) out[0] = '\0';
    return status == 0;
  }

  // A real value; false (and 0) when there is none or it does not convert.
  bool real(const char *key, double *out) {
    char value[FLEN_VALUE];
    *out = 0;
    if (!raw_value(key, value) || std::strlen(value) > kLongestNumber) return false;
    STATUS status = 0;
    fits_write_errmark();
    ffc2d(value, out, &status);
    fits_clear_errmark();
    if (status) *out = 0;
    return status == 0;
  }

  // An integer value that fits an int; false (and 0) otherwise.
  bool integer(const char *key, int *out) {
    char value[FLEN_VALUE];
    *out = 0;
    if (!raw_value(key, value) || std::strlen(value) > kLongestNumber) return false;
    STATUS status = 0;
    long v = 0;
    fits_write_errmark();
    ffc2i(value, &v, &status);
    fits_clear_errmark();
    if (status || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
  }

 private:
  // The value text of the card found, as CFITSIO parses it.
  bool raw_value(const char *key, char *value) {
    value[0] = '\0';
    const int i = find(key);
    if (i < 0) return false;
    char card[FLEN_CARD], comment[FLEN_COMMENT];
    std::snprintf(card, sizeof card, "%s", oi_hdu_card(h_, i));
    STATUS status = 0;
    fits_write_errmark();
    ffpsvc(card, value, comment, &status);
    fits_clear_errmark();
    return status == 0;
  }

  const oi_hdu *h_;
  int pos_;
};

// ---- Columns, as fits_read_col converts them ----

// One column of the model seen as fits_read_col sees it: a run of scalar
// values, row after row (a complex element is two of them).
class Values {
 public:
  explicit Values(oi_column *c) : c_(c) {
    if (!c) return;
    type_ = oi_column_type(c);
    varlen_ = type_ == OI_TYPE_VARLEN;
    if (varlen_) type_ = oi_column_varlen_type(c);
    scaled_ = oi_column_scaling(c, &scale_, &zero_) != 0;
    perRow_ = varlen_ ? 0 : oi_column_repeat(c) * (is_complex() ? 2 : 1);
    rows_ = oi_table_nrows(c->hdu);
    data_ = static_cast<const unsigned char *>(oi_column_data(c));
    // A scalar is what a byte swap works on: a complex element is two.
    bytes_ = swap_unit(*tform_code(type_));
    rowBytes_ = oi_column_row_bytes(c);
  }

  bool is_string() const { return type_ == OI_TYPE_STRING; }
  // The column's values themselves when they already are what a record's
  // array of count values a row holds, so that a view can point at them:
  // unscaled doubles (aligned), or logicals that are all 0 or 1 (the
  // model's 'F' and 'T', and the record's false and true); otherwise null.
  const unsigned char *as_stored(int datatype, std::int64_t count) const {
    if (!c_ || varlen_ || scaled_ || perRow_ != count || !data_) return nullptr;
    if (datatype == TDOUBLE && type_ == OI_TYPE_DOUBLE)
      return reinterpret_cast<std::uintptr_t>(data_) % alignof(double) == 0 ? data_ : nullptr;
    if (datatype != TLOGICAL || type_ != OI_TYPE_LOGICAL || !c_->oddLogicals.empty())
      return nullptr;
    static_assert(kLogical.value['T'] == 1 && kLogical.value['F'] == 0,
                  "a record's flags are the model's bytes");
    unsigned char other = 0;
    const std::size_t n = static_cast<std::size_t>(rows_ * perRow_);
    for (std::size_t i = 0; i < n; ++i) other |= data_[i] & 0xFE;
    return other ? nullptr : data_;
  }
  // Scalars a row holds (fixed-size columns), as the channel count of a
  // data table is read.
  std::int64_t repeat() const { return c_ ? oi_column_repeat(c_) : 0; }

  // Converts the first count values of row r into out; a cell that holds
  // fewer gives zeros for the rest (read_oi_fits refuses such a column).
  template <class T>
  void read(std::int64_t r, std::int64_t count, T *out) {
    read_run(r, count, false, out);
  }
  // Converts the first count values of the column, row after row, into
  // out, as one fits_read_col of count elements from row 1 reads them.
  template <class T>
  void read_flat(std::int64_t count, T *out) {
    read_run(0, count, true, out);
  }
  // The text of row r into a field of capacity bytes.
  void read_text(std::int64_t r, char *out, std::size_t capacity);
  // read() of rows first to first + nrows - 1, each into the field at
  // out + (r - first) * stride: a column of scalars (TIME, TARGET_ID,
  // UCOORD, STA_INDEX) is a few bytes a row, too few to pay for a call and
  // its checks each.
  template <class T>
  void read_rows(std::int64_t first, std::int64_t nrows, std::int64_t count, char *out,
                 std::size_t stride);

 private:
  // The width of one string of a cell: "16A8" holds two strings of 8
  // characters, and fits_read_col reads the first.
  std::int64_t string_width() const {
    const char *a = std::strchr(oi_column_tform(c_), 'A');
    const long long w = a && a[1] >= '0' && a[1] <= '9' ? std::atoll(a + 1) : 0;
    return w > 0 ? w : oi_column_repeat(c_);
  }
  bool is_complex() const {
    return type_ == OI_TYPE_COMPLEX || type_ == OI_TYPE_DBLCOMPLEX;
  }

  template <class T>
  void read_run(std::int64_t r, std::int64_t count, bool flat, T *out);
  // Whether the column's elements are a record's T as they stand (before
  // scaling): a copy of the bytes reads them.
  template <class T>
  bool stored_as() const {
    return (std::is_same<T, double>::value && type_ == OI_TYPE_DOUBLE) ||
           (std::is_same<T, float>::value && type_ == OI_TYPE_FLOAT) ||
           (std::is_same<T, int>::value && type_ == OI_TYPE_INT32);
  }

  // The scalars of row r: where they start and how many there are (flat:
  // how many the column holds from there on, across the rows).
  const unsigned char *span(std::int64_t r, bool flat, std::int64_t *pAvailable,
                            std::int64_t *pFirst) {
    *pFirst = 0;
    if (!varlen_) {
      *pFirst = r * perRow_;
      *pAvailable = flat ? rows_ * perRow_ - *pFirst : perRow_;
      return data_;
    }
    STATUS status = 0;
    std::int64_t n = 0;
    const void *cell = oi_column_varlen_cell(c_, r, &n, &status);
    *pAvailable = status ? 0 : n * (is_complex() ? 2 : 1);
    return static_cast<const unsigned char *>(cell);
  }

  // Scalar number i of p as a double, before scaling.
  double number(const unsigned char *p, std::int64_t i) const {
    const unsigned char *e = p + static_cast<std::size_t>(i) * bytes_;
    switch (type_) {
      case OI_TYPE_INT16: { std::int16_t v; std::memcpy(&v, e, 2); return v; }
      case OI_TYPE_INT32: { std::int32_t v; std::memcpy(&v, e, 4); return v; }
      case OI_TYPE_INT64: { std::int64_t v; std::memcpy(&v, e, 8); return static_cast<double>(v); }
      case OI_TYPE_FLOAT: case OI_TYPE_COMPLEX: { float v; std::memcpy(&v, e, 4); return v; }
      case OI_TYPE_DOUBLE: case OI_TYPE_DBLCOMPLEX: { double v; std::memcpy(&v, e, 8); return v; }
      case OI_TYPE_BIT: {
        // Each row's bits are packed into bytes of its own.
        const std::int64_t row = varlen_ ? 0 : i / perRow_, k = varlen_ ? i : i % perRow_;
        return (p[static_cast<std::size_t>(row) * rowBytes_ + static_cast<std::size_t>(k / 8)] >>
                (7 - k % 8)) & 1;
      }
      default: return *e;  // uint8, logical (0 or 1)
    }
  }
  double scaled(const unsigned char *p, std::int64_t i) const {
    const double v = number(p, i);
    return scaled_ ? v * scale_ + zero_ : v;
  }

  // The byte a logical cell held on disk: the model keeps 'T' as 1 and
  // sets aside every byte that was neither 'T' nor 'F'.
  unsigned char logical_byte(const unsigned char *p, std::int64_t i) const {
    if (p[i]) return 'T';
    if (varlen_) return 'F';
    const std::vector<OddLogical> &odd = c_->oddLogicals;
    const auto it = std::lower_bound(
        odd.begin(), odd.end(), i,
        [](const OddLogical &o, std::int64_t e) { return o.element < e; });
    return it != odd.end() && it->element == i ? it->raw : 'F';
  }

  void convert(const unsigned char *p, std::int64_t i, double *out) const {
    if (!scaled_ && (type_ == OI_TYPE_DOUBLE || type_ == OI_TYPE_DBLCOMPLEX))
      std::memcpy(out, p + static_cast<std::size_t>(i) * 8, 8);  // -0.0, NaN bits
    else
      *out = scaled(p, i);
  }
  void convert(const unsigned char *p, std::int64_t i, float *out) const {
    if (!scaled_ && (type_ == OI_TYPE_FLOAT || type_ == OI_TYPE_COMPLEX))
      std::memcpy(out, p + static_cast<std::size_t>(i) * 4, 4);
    else
      *out = static_cast<float>(scaled(p, i));
  }
  void convert(const unsigned char *p, std::int64_t i, int *out) const {
    if (!scaled_ && type_ == OI_TYPE_INT64) {
      std::int64_t v;
      std::memcpy(&v, p + static_cast<std::size_t>(i) * 8, 8);
      *out = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
      return;
    }
    const double v = scaled(p, i);
    // Out of range fits_read_col stores the bound (and fails); a NaN
    // comes out of the processor's conversion as INT_MIN.
    *out = std::isnan(v) || v < kIntMin ? INT_MIN : v > kIntMax ? INT_MAX
                                                                : static_cast<int>(v);
  }
  void convert(const unsigned char *p, std::int64_t i, BOOL *out) const {
    *out = type_ == OI_TYPE_LOGICAL ? kLogical.value[logical_byte(p, i)]
                                    : static_cast<BOOL>(scaled(p, i) != 0);
  }

  oi_column *c_;
  oi_type type_ = OI_TYPE_UINT8;
  bool varlen_ = false;
  bool scaled_ = false;
  double scale_ = 1, zero_ = 0;
  std::int64_t perRow_ = 0, rows_ = 0;
  const unsigned char *data_ = nullptr;
  std::size_t bytes_ = 1;     // of a scalar (bits: of the bytes they fill)
  std::size_t rowBytes_ = 0;  // of a row of the column
};

template <class T>
void Values::read_run(std::int64_t r, std::int64_t count, bool flat, T *out) {
  std::int64_t available = 0, first = 0;
  const unsigned char *p = c_ && !is_string() ? span(r, flat, &available, &first) : nullptr;
  const std::int64_t n = p ? std::min(count, std::max<std::int64_t>(available, 0)) : 0;
  // The commonest case by far: the record's own type, unscaled.
  const bool same = !scaled_ && !varlen_ && stored_as<T>();
  if (same && n > 0) {
    std::memcpy(out, p + static_cast<std::size_t>(first) * sizeof(T),
                static_cast<std::size_t>(n) * sizeof(T));
  } else if (std::is_same<T, int>::value && type_ == OI_TYPE_INT16 && !scaled_) {
    // TARGET_ID and STA_INDEX, stored as 16-bit integers: no trip through
    // a double.
    for (std::int64_t k = 0; k < n; ++k) {
      std::int16_t v;
      std::memcpy(&v, p + static_cast<std::size_t>(first + k) * 2, 2);
      out[k] = static_cast<T>(v);
    }
  } else if (std::is_same<T, BOOL>::value && type_ == OI_TYPE_LOGICAL && !varlen_ &&
             c_->oddLogicals.empty()) {
    // FLAG, with no byte that was neither 'T' nor 'F' to look up.
    const T yes = static_cast<T>(kLogical.value['T']), no = static_cast<T>(kLogical.value['F']);
    for (std::int64_t k = 0; k < n; ++k) out[k] = p[first + k] ? yes : no;
  } else {
    for (std::int64_t k = 0; k < n; ++k) convert(p, first + k, &out[k]);
  }
  for (std::int64_t k = n; k < count; ++k) out[k] = T();
}

template <class T>
void Values::read_rows(std::int64_t first, std::int64_t nrows, std::int64_t count, char *out,
                       std::size_t stride) {
  const bool plain = c_ && data_ && !varlen_ && !scaled_ && perRow_ >= count;
  const bool same = plain && stored_as<T>();
  const bool narrow = plain && std::is_same<T, int>::value && type_ == OI_TYPE_INT16;
  if (!same && !narrow) {
    for (std::int64_t r = 0; r < nrows; ++r)
      read(first + r, count, reinterpret_cast<T *>(out + static_cast<std::size_t>(r) * stride));
    return;
  }
  const std::size_t size = narrow ? 2 : sizeof(T);
  const std::size_t from = static_cast<std::size_t>(perRow_) * size;
  const unsigned char *p = data_ + static_cast<std::size_t>(first) * from;
  for (std::int64_t r = 0; r < nrows; ++r, p += from, out += stride) {
    for (std::int64_t k = 0; k < count; ++k) {
      T v;
      if (narrow) {
        std::int16_t w;
        std::memcpy(&w, p + static_cast<std::size_t>(k) * 2, 2);
        v = static_cast<T>(w);
      } else {
        std::memcpy(&v, p + static_cast<std::size_t>(k) * sizeof(T), sizeof(T));
      }
      std::memcpy(out + static_cast<std::size_t>(k) * sizeof(T), &v, sizeof(T));
    }
  }
}

void Values::read_text(std::int64_t r, char *out, std::size_t capacity) {
  if (!c_ || !is_string()) {
    store_string(out, capacity, "", 0);
    return;
  }
  if (!varlen_) {
    const std::int64_t repeat = oi_column_repeat(c_);
    const std::int64_t width = std::min(repeat, string_width());
    if (width <= 0) {
      store_string(out, capacity, "", 0);
      return;
    }
    decode_string(data_ + static_cast<std::size_t>(r * repeat), static_cast<long>(width), out,
                  capacity);
    return;
  }
  std::int64_t available = 0, first = 0;
  const unsigned char *p = span(r, false, &available, &first);
  if (!p || available <= 0)
    store_string(out, capacity, "", 0);
  else
    decode_string(p, static_cast<long>(available), out, capacity);
}

// ---- Tables ----

// A record being built, released with its own function unless kept.
template <class T>
class Pending {
 public:
  Pending(void (*release)(T *)) : release_(release) {
    p_ = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!p_) throw std::bad_alloc();
  }
  ~Pending() {
    if (!p_) return;
    release_(p_);
    std::free(p_);
  }
  Pending(const Pending &) = delete;
  Pending &operator=(const Pending &) = delete;
  T *get() const { return p_; }
  T *keep() {
    T *p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T *p_;
  void (*release_)(T *);
};

void no_room(const char *what) {
  fail(MEMORY_ALLOCATION, "out of memory for the %s", what);
}

// The columns of a table's layout, as found in the table.
std::vector<Values> find_columns(oi_hdu *h, const TableLayout &layout) {
  std::vector<Values> found;
  found.reserve(static_cast<std::size_t>(layout.ncolumns));
  for (int c = 0; c < layout.ncolumns; ++c)
    found.emplace_back(oi_table_find_column(h, layout.columns[c].ttype));
  return found;
}

// Fills nrows row structs from the table's columns.  Without an arena the
// per-channel arrays (nwave values) are allocated first, a column at a
// time as the table readers do, in rows zeroed first so that a failure
// leaves them releasable.  With an arena (a view the library reads and
// releases itself), a column's arrays are its values in the model where
// they are already what the record holds, or else slices of one block of
// the arena; nothing is allocated a row, and a failed view's rows are
// dropped without a walk.
//
// Rows are filled a block at a time, every column of a block before the
// next block: a row struct holds a few bytes of each column, and a pass
// a column over all rows would bring every row back from memory once for
// each column of a table too large for the caches.
void fill_rows(oi_hdu *h, const TableLayout &layout, char *rows, std::int64_t nrows,
               int nwave, ChannelArena *arena) {
  const std::size_t rowSize = layout.rowSize;
  const std::size_t ncolumns = static_cast<std::size_t>(layout.ncolumns);
  std::vector<Values> values = find_columns(h, layout);
  // Per channel column: the values borrowed from the model, or the block
  // of the arena that holds its rows' arrays one after the other.
  std::vector<const unsigned char *> stored(ncolumns, nullptr);
  std::vector<unsigned char *> slices(ncolumns, nullptr);
  if (!arena) std::memset(rows, 0, static_cast<std::size_t>(nrows) * rowSize);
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

// Reads the keywords of a layout into a table record, from the header
// position given.  Returns the revision read.
int read_keywords(const oi_hdu *h, const TableLayout &layout, void *record, int position) {
  KeyReader keys(h, position);
  int revision = 0;
  for (int k = 0; k < layout.nkeywords; ++k) {
    const Keyword &key = layout.keywords[k];
    char *field = static_cast<char *>(record) + key.offset;
    switch (key.role) {
      case KeyRole::Revision:
        keys.integer(key.name, &revision);
        std::memcpy(field, &revision, sizeof revision);
        break;
      case KeyRole::Name: {
        char value[FLEN_VALUE];
        keys.text(key.name, value);
        copy_name(field, value);
        break;
      }
      case KeyRole::Required:
      case KeyRole::Optional:
        if (key.datatype == TSTRING) {
          keys.text(key.name, field);
        } else if (key.datatype == TDOUBLE) {
          double value;
          keys.real(key.name, &value);
          std::memcpy(field, &value, sizeof value);
        } else {
          int value;
          keys.integer(key.name, &value);
          std::memcpy(field, &value, sizeof value);
        }
        break;
      case KeyRole::ExtVer:
        break;
    }
  }
  return revision;
}

// Where read_oi_fits's keyword search starts in a table other than
// OI_TARGET: past EXTNAME, where the scan of the file left it, when the
// table is read during that scan; from the top when it is read at its own
// turn, which is what happens to a table of another revision.
template <class T>
void read_table_keywords(const oi_hdu *h, const TableLayout &layout, T *record,
                         int afterExtname) {
  if (read_keywords(h, layout, record, afterExtname) != kRevision)
    read_keywords(h, layout, record, 0);
}

int int32_count(std::int64_t n, const oi_hdu *h, const char *what) {
  if (n > INT_MAX)
    fail(NUM_OVERFLOW, "HDU %d: %s %lld does not fit a 32-bit count", oi_hdu_index(h) + 1,
         what, static_cast<long long>(n));
  return static_cast<int>(n);
}

// The rows a table's records take.  A table whose records would be far
// larger than the table (rows that hold no bytes, which a header may count
// by the billion), or more than a 32-bit count where the records keep one,
// is refused as read_oi_fits refuses it, before anything is allocated.
// The library's own view (view true, for the six checks) gives such a
// table no rows instead: they hold none of the values the records would,
// the validator's rules on the table's columns name what it lacks, and
// the checks of the other tables still run.
std::int64_t record_rows(const oi_hdu *h, const TableLayout &layout, int nwave, bool count32,
                         bool view) {
  const std::int64_t nrows = oi_table_nrows(h);
  if (count32 && nrows > INT_MAX) {
    if (view) return 0;
    int32_count(nrows, h, "row count");
  }
  if (!memory_within_bound(static_cast<std::uint64_t>(nrows), record_bytes_per_row(layout, nwave),
                           static_cast<std::uint64_t>(oi_hdu_data_size(h)))) {
    if (view) return 0;
    fail(MEMORY_ALLOCATION, "HDU %d (%s): %lld rows of %d channels: too large for the table",
         oi_hdu_index(h) + 1, layout.extname, static_cast<long long>(nrows), nwave);
  }
  return nrows;
}

void read_target(oi_hdu *h, int position, oi_target *pTargets, bool view) {
  read_keywords(h, kTargetLayout, pTargets, position);
  const int n = static_cast<int>(record_rows(h, kTargetLayout, 0, true, view));
  auto *rows = malloc_array<target>(static_cast<std::size_t>(n));
  if (!rows) no_room("targets");
  pTargets->targ = rows;
  pTargets->ntarget = n;
  fill_rows(h, kTargetLayout, reinterpret_cast<char *>(rows), n, 0, nullptr);
}

oi_array *read_array(oi_hdu *h, int afterExtname, bool view) {
  Pending<oi_array> p(free_oi_array);
  read_table_keywords(h, kArrayLayout, p.get(), afterExtname);
  const int n = static_cast<int>(record_rows(h, kArrayLayout, 0, true, view));
  auto *rows = malloc_array<element>(static_cast<std::size_t>(n));
  if (!rows) no_room("array elements");
  p.get()->elem = rows;
  p.get()->nelement = n;
  fill_rows(h, kArrayLayout, reinterpret_cast<char *>(rows), n, 0, nullptr);
  return p.keep();
}

oi_wavelength *read_wavelength(oi_hdu *h, int afterExtname, bool view) {
  Pending<oi_wavelength> p(free_oi_wavelength);
  oi_wavelength *w = p.get();
  read_table_keywords(h, kWavelengthLayout, w, afterExtname);
  const int n = static_cast<int>(record_rows(h, kWavelengthLayout, 0, true, view));
  w->eff_wave = malloc_array<float>(static_cast<std::size_t>(n));
  w->eff_band = malloc_array<float>(static_cast<std::size_t>(n));
  if (!w->eff_wave || !w->eff_band) no_room("channel arrays");
  w->nwave = n;
  // Each column whole, in one read of n values from the first row.
  for (const Column &column : kWavelengthColumns) {
    float *values;
    std::memcpy(&values, reinterpret_cast<char *>(w) + column.offset, sizeof values);
    Values(oi_table_find_column(h, column.ttype)).read_flat(n, values);
  }
  return p.keep();
}

// Lets go of the rows of a view's table, whose per-channel arrays are not
// theirs: releasing the table afterwards frees only the rest, without a
// walk over rows that own nothing.
template <class Table>
void drop_view_rows(Table *t) {
  if (!t) return;
  std::free(t->record);
  t->record = nullptr;
  t->numrec = 0;
}

template <class Table>
Table *read_data(oi_hdu *h, int afterExtname, void (*release)(Table *), ChannelArena *arena) {
  using Row = typename DataTable<Table>::Row;
  const TableLayout &layout = DataTable<Table>::layout;
  Pending<Table> p(release);
  Table *t = p.get();
  read_table_keywords(h, layout, t, afterExtname);
  // The channel count is the repeat of the table's first per-channel column
  // (VISAMP, VIS2DATA, T3AMP), or of any other one the table has.
  std::int64_t nwave = Values(oi_table_find_column(h, channel_column(layout)->ttype)).repeat();
  for (int c = 0; c < layout.ncolumns && nwave == 0; ++c)
    if (layout.columns[c].store == Store::PerChannel)
      nwave = Values(oi_table_find_column(h, layout.columns[c].ttype)).repeat();
  const int channels = int32_count(nwave, h, "channel count");
  const std::int64_t nrows = record_rows(h, layout, channels, false, arena != nullptr);
  Row *rows = malloc_array<Row>(static_cast<std::size_t>(nrows));
  if (!rows) no_room("table rows");
  t->record = rows;
  t->numrec = nrows;
  t->nwave = channels;
  // A view's table that fails half-filled lets go of its rows before it
  // is released (the guard goes first).
  struct DropRows {
    Table *t;
    ~DropRows() { drop_view_rows(t); }
  } drop{arena ? t : nullptr};
  fill_rows(h, layout, reinterpret_cast<char *>(rows), nrows, channels, arena);
  drop.t = nullptr;
  return p.keep();
}

// ---- The dataset ----

// A binary table, with its EXTNAME as read_oi_fits's scan reads it and
// the position that read leaves the keyword search at.
struct Named {
  oi_hdu *h;
  bool hasExtname;
  std::string extname;
  int afterExtname;
};

std::vector<Named> binary_tables(const oi_file *f) {
  std::vector<Named> tables;
  for (int i = 1; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    if (oi_hdu_get_type(h) != OI_HDU_BINTABLE) continue;
    char extname[FLEN_VALUE];
    KeyReader keys(h, 0);
    const bool named = keys.text("EXTNAME", extname);
    // A search that finds nothing leaves the position where it was: at
    // the second card, where fits_movnam_hdu starts.
    tables.push_back({h, named, named ? extname : "", named ? keys.position() : 1});
  }
  return tables;
}

// The OI_TARGET table fits_movnam_hdu finds, and the position its search
// leaves: past the EXTNAME, or else HDUNAME, that matched.
const Named *find_target(const std::vector<Named> &tables, int *pPosition) {
  for (const Named &t : tables) {
    if (t.hasExtname && strcasecmp(t.extname.c_str(), "OI_TARGET") == 0) {
      *pPosition = t.afterExtname;
      return &t;
    }
    KeyReader keys(t.h, t.afterExtname);
    char hduname[FLEN_VALUE];
    if (keys.text("HDUNAME", hduname) && strcasecmp(hduname, "OI_TARGET") == 0) {
      *pPosition = keys.position();
      return &t;
    }
  }
  return nullptr;
}

// Appends the records made from every table named extname, in file order.
template <class Table, class Read, class Added>
void read_list(const std::vector<Named> &tables, const char *extname, Read read,
               GList **pList, int *pCount, Added added) {
  GList *last = g_list_last(*pList);
  for (const Named &t : tables) {
    if (!t.hasExtname || t.extname != extname) continue;
    Table *record = read(t.h, t.afterExtname);
    // Appended after the last link, in constant time; the list holds the
    // record from here on.
    if (last) {
      last = g_list_append(last, record)->next;
    } else {
      *pList = last = g_list_append(nullptr, record);
    }
    ++*pCount;
    added(record);
  }
}

template <class Table>
void read_data_list(oi_fits *pOi, const std::vector<Named> &tables, const char *extname,
                    void (*release)(Table *), GList **pList, int *pCount,
                    ChannelArena *arena) {
  read_list<Table>(
      tables, extname,
      [&](oi_hdu *h, int pos) { return read_data<Table>(h, pos, release, arena); },
      pList, pCount, [&](Table *p) { index_names(pOi, p); });
}

void to_records(const oi_file &f, oi_fits *pOi, ChannelArena *arena) {
  const std::vector<Named> tables = binary_tables(&f);
  int position = 0;
  const bool view = arena != nullptr;
  if (const Named *t = find_target(tables, &position))
    read_target(t->h, position, &pOi->targets, view);
  // The indexes of data tables look into the array and wavelength lists,
  // which are complete by then.
  auto none = [](void *) {};
  read_list<oi_array>(
      tables, "OI_ARRAY", [&](oi_hdu *h, int pos) { return read_array(h, pos, view); },
      &pOi->arrayList, &pOi->numArray, none);
  read_list<oi_wavelength>(
      tables, "OI_WAVELENGTH", [&](oi_hdu *h, int pos) { return read_wavelength(h, pos, view); },
      &pOi->wavelengthList, &pOi->numWavelength, none);
  read_data_list<oi_vis>(pOi, tables, "OI_VIS", free_oi_vis, &pOi->visList, &pOi->numVis,
                         arena);
  read_data_list<oi_vis2>(pOi, tables, "OI_VIS2", free_oi_vis2, &pOi->vis2List,
                          &pOi->numVis2, arena);
  read_data_list<oi_t3>(pOi, tables, "OI_T3", free_oi_t3, &pOi->t3List, &pOi->numT3, arena);
}

// An empty dataset, which free_oi_fits releases.
void empty_dataset(oi_fits *pOi) {
  std::memset(pOi, 0, sizeof *pOi);
  pOi->arrayHash = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr);
  pOi->wavelengthHash = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr);
}

// ---- From the records ----

// A file CFITSIO writes into memory, released on every path.
class MemoryFile {
 public:
  MemoryFile() {
    size_ = kBlockSize;
    buffer_ = std::malloc(size_);
    if (!buffer_) throw std::bad_alloc();
  }
  ~MemoryFile() {
    if (fptr_) {
      STATUS status = 0;
      fits_close_file(fptr_, &status);
    }
    std::free(buffer_);
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  fitsfile *create(STATUS *pStatus) {
    fits_create_memfile(&fptr_, &buffer_, &size_, kGrowth, grow, pStatus);
    return fptr_;
  }
  // Closes the file and returns its length (the end of its last HDU).
  std::size_t finish(STATUS *pStatus) {
    int nhdus = 0, type = 0;
    LONGLONG head = 0, data = 0, end = 0;
    fits_flush_file(fptr_, pStatus);
    fits_get_num_hdus(fptr_, &nhdus, pStatus);
    fits_movabs_hdu(fptr_, nhdus, &type, pStatus);
    fits_get_hduaddrll(fptr_, &head, &data, &end, pStatus);
    fits_close_file(fptr_, pStatus);
    fptr_ = nullptr;
    return *pStatus ? 0 : static_cast<std::size_t>(end);
  }
  const void *bytes() const { return buffer_; }

 private:
  // The buffer grows by at least this much at a time.
  static constexpr std::size_t kGrowth = 4u << 20;
  static void *grow(void *p, std::size_t n) { return std::realloc(p, n); }
  fitsfile *fptr_ = nullptr;
  void *buffer_ = nullptr;
  std::size_t size_ = 0;
};

oi_file *from_records(const oi_fits &oi) {
  MemoryFile mem;
  STATUS status = 0;
  fitsfile *fptr = mem.create(&status);
  if (status) fail(status, "cannot make a file in memory");
  write_tables(fptr, oi, &status);
  const std::size_t size = mem.finish(&status);
  if (status) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    fail(status, "the dataset cannot be written: %s", text);
  }
  STATUS readStatus = 0;
  oi_file *f = oi_file_read_memory(mem.bytes(), size, OI_READ_DEFAULT, &readStatus);
  if (readStatus) fail(readStatus, "the written dataset does not read back");
  return f;
}

}  // namespace

RecordView::RecordView(const oi_file &f) {
  empty_dataset(&oi_);
  try {
    to_records(f, &oi_, &arena_);
  } catch (...) {
    release();
    throw;
  }
}

RecordView::~RecordView() { release(); }

// The per-channel arrays belong to the model or the arena: the rows go
// before free_oi_fits releases the rest.
void RecordView::release() noexcept {
  for (GList *l = oi_.visList; l; l = l->next) drop_view_rows(static_cast<oi_vis *>(l->data));
  for (GList *l = oi_.vis2List; l; l = l->next) drop_view_rows(static_cast<oi_vis2 *>(l->data));
  for (GList *l = oi_.t3List; l; l = l->next) drop_view_rows(static_cast<oi_t3 *>(l->data));
  free_oi_fits(&oi_);
  std::memset(&oi_, 0, sizeof oi_);
}

}  // namespace oi

extern "C" {

STATUS oi_file_to_oi_fits(const oi_file *f, oi_fits *pOi, STATUS *pStatus) noexcept {
  if (!pStatus || *pStatus) return pStatus ? *pStatus : NULL_INPUT_PTR;
  if (!pOi) {
    *pStatus = NULL_INPUT_PTR;
    oi::report(OI_REPORT_ERROR, "oi_file_to_oi_fits: no dataset given\n");
    return *pStatus;
  }
  // Releasable from here on, whatever follows.
  oi::empty_dataset(pOi);
  return oi::model_call_status("oi_file_to_oi_fits", pStatus, [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    oi::to_records(*f, pOi, nullptr);
  });
}

oi_file *oi_file_from_oi_fits(const oi_fits *pOi, STATUS *pStatus) noexcept {
  return oi::model_call("oi_file_from_oi_fits", pStatus, static_cast<oi_file *>(nullptr),
                        [&]() -> oi_file * {
                          if (!pOi) oi::fail(NULL_INPUT_PTR, "no dataset given");
                          return oi::from_records(*pOi);
                        });
}

}  // extern "C"
