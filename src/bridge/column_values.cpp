// column_values.cpp -- a model column read as fits_read_col reads it
// (column_values.h).
#include "bridge/column_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "records/record_cells.h"

namespace oi {

Values::Values(oi_column *c) : c_(c) {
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

const unsigned char *Values::as_stored(int datatype, std::int64_t count) const {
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

std::int64_t Values::string_width() const {
  const char *a = std::strchr(oi_column_tform(c_), 'A');
  const long long w = a && a[1] >= '0' && a[1] <= '9' ? std::atoll(a + 1) : 0;
  return w > 0 ? w : oi_column_repeat(c_);
}

inline __attribute__((always_inline)) const unsigned char *Values::span(
    std::int64_t r, bool flat, std::int64_t *pAvailable, std::int64_t *pFirst) {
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

double Values::number(const unsigned char *p, std::int64_t i) const {
  const unsigned char *e = p + static_cast<std::size_t>(i) * bytes_;
  constexpr ByteOrder kModel = ByteOrder::Machine;
  switch (type_) {
    case OI_TYPE_INT16: return load_element<std::int16_t, kModel>(e);
    case OI_TYPE_INT32: return load_element<std::int32_t, kModel>(e);
    case OI_TYPE_INT64: return static_cast<double>(load_element<std::int64_t, kModel>(e));
    case OI_TYPE_FLOAT: case OI_TYPE_COMPLEX: return load_element<float, kModel>(e);
    case OI_TYPE_DOUBLE: case OI_TYPE_DBLCOMPLEX: return load_element<double, kModel>(e);
    case OI_TYPE_BIT: {
      // Each row's bits are packed into bytes of its own.
      const std::int64_t row = varlen_ ? 0 : i / perRow_, k = varlen_ ? i : i % perRow_;
      return (p[static_cast<std::size_t>(row) * rowBytes_ + static_cast<std::size_t>(k / 8)] >>
              (7 - k % 8)) & 1;
    }
    default: return *e;  // uint8, logical (0 or 1)
  }
}

unsigned char Values::logical_byte(const unsigned char *p, std::int64_t i) const {
  if (p[i]) return 'T';
  if (varlen_) return 'F';
  const std::vector<OddLogical> &odd = c_->oddLogicals;
  const auto it = std::lower_bound(
      odd.begin(), odd.end(), i,
      [](const OddLogical &o, std::int64_t e) { return o.element < e; });
  return it != odd.end() && it->element == i ? it->raw : 'F';
}

// Inlined into the loops over rows, which call it for every cell.
template <class T>
inline __attribute__((always_inline)) bool Values::convert_unscaled(const unsigned char *p,
                                                                    std::size_t n,
                                                                    T *out) const {
  constexpr ByteOrder kModel = ByteOrder::Machine;
  switch (type_) {
    case OI_TYPE_UINT8: elements_to_fields<T, std::uint8_t, kModel>(p, n, out); return true;
    case OI_TYPE_INT16: elements_to_fields<T, std::int16_t, kModel>(p, n, out); return true;
    case OI_TYPE_INT32: elements_to_fields<T, std::int32_t, kModel>(p, n, out); return true;
    case OI_TYPE_INT64: elements_to_fields<T, std::int64_t, kModel>(p, n, out); return true;
    case OI_TYPE_FLOAT:
    case OI_TYPE_COMPLEX: elements_to_fields<T, float, kModel>(p, n, out); return true;
    case OI_TYPE_DOUBLE:
    case OI_TYPE_DBLCOMPLEX: elements_to_fields<T, double, kModel>(p, n, out); return true;
    default: return false;  // bits and logicals, which the model keeps as numbers
  }
}

template <class T>
void Values::convert(const unsigned char *p, std::int64_t i, T *out) const {
  if constexpr (std::is_same<T, BOOL>::value) {
    if (type_ == OI_TYPE_LOGICAL) {
      const unsigned char byte = logical_byte(p, i);
      logicals_to_flags(&byte, 1, out);
      return;
    }
  }
  if (scaled_ || !convert_unscaled(p + static_cast<std::size_t>(i) * bytes_, 1, out))
    number_to_field(scaled(p, i), out);
}

template <class T>
void Values::read_run(std::int64_t r, std::int64_t count, bool flat, T *out) {
  std::int64_t available = 0, first = 0;
  const unsigned char *p = c_ && !is_string() ? span(r, flat, &available, &first) : nullptr;
  const std::int64_t n = p ? std::min(count, std::max<std::int64_t>(available, 0)) : 0;
  const std::size_t m = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
  bool done = m == 0 ||
              (!scaled_ && convert_unscaled(p + static_cast<std::size_t>(first) * bytes_, m, out));
  if constexpr (std::is_same<T, BOOL>::value) {
    // FLAG, with no byte that was neither 'T' nor 'F' to look up.
    if (!done && type_ == OI_TYPE_LOGICAL && (varlen_ || c_->oddLogicals.empty())) {
      const BOOL yes = kLogical.value['T'], no = kLogical.value['F'];
      for (std::size_t k = 0; k < m; ++k) out[k] = p[static_cast<std::size_t>(first) + k] ? yes : no;
      done = true;
    }
  }
  if (!done)
    for (std::int64_t k = 0; k < n; ++k) convert(p, first + k, &out[k]);
  for (std::int64_t k = n; k < count; ++k) out[k] = T();
}

namespace {

// count elements stored as S from each of nrows rows of from bytes at p
// into the fields at out, stride bytes apart.
template <class T, class S>
void rows_to_fields(const unsigned char *p, std::size_t from, std::int64_t nrows,
                    std::size_t count, char *out, std::size_t stride) {
  // Most such columns hold one value a row (TIME, MJD, UCOORD): a copy of
  // one value, not a call.
  if (count == 1) {
    for (std::int64_t r = 0; r < nrows; ++r, p += from, out += stride)
      *reinterpret_cast<T *>(out) = element_to_field<T>(load_element<S, ByteOrder::Machine>(p));
    return;
  }
  for (std::int64_t r = 0; r < nrows; ++r, p += from, out += stride)
    elements_to_fields<T, S, ByteOrder::Machine>(p, count, reinterpret_cast<T *>(out));
}

}  // namespace

template <class T>
void Values::read_rows(std::int64_t first, std::int64_t nrows, std::int64_t count, char *out,
                       std::size_t stride) {
  if (c_ && data_ && !varlen_ && !scaled_ && perRow_ >= count && count > 0) {
    const std::size_t from = static_cast<std::size_t>(perRow_) * bytes_;
    const unsigned char *p = data_ + static_cast<std::size_t>(first) * from;
    const std::size_t n = static_cast<std::size_t>(count);
    switch (type_) {
      case OI_TYPE_UINT8: return rows_to_fields<T, std::uint8_t>(p, from, nrows, n, out, stride);
      case OI_TYPE_INT16: return rows_to_fields<T, std::int16_t>(p, from, nrows, n, out, stride);
      case OI_TYPE_INT32: return rows_to_fields<T, std::int32_t>(p, from, nrows, n, out, stride);
      case OI_TYPE_INT64: return rows_to_fields<T, std::int64_t>(p, from, nrows, n, out, stride);
      case OI_TYPE_FLOAT:
      case OI_TYPE_COMPLEX: return rows_to_fields<T, float>(p, from, nrows, n, out, stride);
      case OI_TYPE_DOUBLE:
      case OI_TYPE_DBLCOMPLEX: return rows_to_fields<T, double>(p, from, nrows, n, out, stride);
      default: break;
    }
  }
  for (std::int64_t r = 0; r < nrows; ++r)
    read(first + r, count, reinterpret_cast<T *>(out + static_cast<std::size_t>(r) * stride));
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

// The record types a column is read into.
template void Values::read_run<int>(std::int64_t, std::int64_t, bool, int *);
template void Values::read_run<float>(std::int64_t, std::int64_t, bool, float *);
template void Values::read_run<double>(std::int64_t, std::int64_t, bool, double *);
template void Values::read_run<BOOL>(std::int64_t, std::int64_t, bool, BOOL *);
template void Values::read_rows<int>(std::int64_t, std::int64_t, std::int64_t, char *,
                                     std::size_t);
template void Values::read_rows<float>(std::int64_t, std::int64_t, std::int64_t, char *,
                                       std::size_t);
template void Values::read_rows<double>(std::int64_t, std::int64_t, std::int64_t, char *,
                                        std::size_t);
template void Values::read_rows<BOOL>(std::int64_t, std::int64_t, std::int64_t, char *,
                                      std::size_t);

}  // namespace oi
