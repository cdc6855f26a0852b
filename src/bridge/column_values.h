// column_values.h -- one column of the file model seen as fits_read_col
// sees it: a run of scalar values, row after row (a complex element is two
// of them), converted into the types of the revision-1 records as
// fits_read_col converts them (TSCAL and TZERO applied, no null values
// substituted, texts and logicals as records/record_cells.h reads them).
// Internal header; never installed.
#ifndef OIEXCHANGE_BRIDGE_COLUMN_VALUES_H
#define OIEXCHANGE_BRIDGE_COLUMN_VALUES_H

#include <cstddef>
#include <cstdint>

#include "model/model_internal.h"
#include "oifile.h"

namespace oi {

// A column the table lacks (null) reads as zeros and empty texts.
class Values {
 public:
  explicit Values(oi_column *c);

  bool is_string() const { return type_ == OI_TYPE_STRING; }
  // The column's values themselves when they already are what a record's
  // array of count values a row holds, so that a view can point at them:
  // unscaled doubles (aligned), or logicals that are all 0 or 1 (the
  // model's 'F' and 'T', and the record's false and true); otherwise null.
  const unsigned char *as_stored(int datatype, std::int64_t count) const;
  // Scalars a row holds (fixed-size columns), as the channel count of a
  // data table is read.
  std::int64_t repeat() const { return c_ ? oi_column_repeat(c_) : 0; }

  // Converts the first count values of row r into out; a cell that holds
  // fewer gives zeros for the rest (read_oi_fits refuses such a column).
  // T is a record's int, float, double or BOOL.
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
  std::int64_t string_width() const;
  bool is_complex() const {
    return type_ == OI_TYPE_COMPLEX || type_ == OI_TYPE_DBLCOMPLEX;
  }

  template <class T>
  void read_run(std::int64_t r, std::int64_t count, bool flat, T *out);

  // The scalars of row r: where they start and how many there are (flat:
  // how many the column holds from there on, across the rows).
  const unsigned char *span(std::int64_t r, bool flat, std::int64_t *pAvailable,
                            std::int64_t *pFirst);

  // Scalar number i of p as a double, before scaling.
  double number(const unsigned char *p, std::int64_t i) const;
  double scaled(const unsigned char *p, std::int64_t i) const {
    const double v = number(p, i);
    return scaled_ ? v * scale_ + zero_ : v;
  }

  // The byte a logical cell held on disk: the model keeps 'T' as 1 and
  // sets aside every byte that was neither 'T' nor 'F'.
  unsigned char logical_byte(const unsigned char *p, std::int64_t i) const;

  // Scalar number i of p into a field: a logical into a flag as CFITSIO
  // reads its byte, a scaled value or a bit as the number it is, any
  // other by the conversion of its stored type.
  template <class T>
  void convert(const unsigned char *p, std::int64_t i, T *out) const;
  // The n scalars at p, unscaled, by the conversion of their stored type;
  // false for bits and logicals, which the model keeps as numbers.
  template <class T>
  bool convert_unscaled(const unsigned char *p, std::size_t n, T *out) const;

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

}  // namespace oi

#endif  // OIEXCHANGE_BRIDGE_COLUMN_VALUES_H
