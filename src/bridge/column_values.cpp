// column_values.cpp -- a model column read as fits_read_col reads it
// (column_values.h).
#include "bridge/column_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "records/record_cells.h"

namespace oi {

namespace {

// fits_read_col's bounds for a value read into an int (fitsio2.h).
constexpr double kIntMin = -2147483648.49;
constexpr double kIntMax = 2147483647.49;

}  // namespace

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

template <class T>
bool Values::stored_as() const {
  return (std::is_same<T, double>::value && type_ == OI_TYPE_DOUBLE) ||
         (std::is_same<T, float>::value && type_ == OI_TYPE_FLOAT) ||
         (std::is_same<T, int>::value && type_ == OI_TYPE_INT32);
}

const unsigned char *Values::span(std::int64_t r, bool flat, std::int64_t *pAvailable,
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

double Values::number(const unsigned char *p, std::int64_t i) const {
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

unsigned char Values::logical_byte(const unsigned char *p, std::int64_t i) const {
  if (p[i]) return 'T';
  if (varlen_) return 'F';
  const std::vector<OddLogical> &odd = c_->oddLogicals;
  const auto it = std::lower_bound(
      odd.begin(), odd.end(), i,
      [](const OddLogical &o, std::int64_t e) { return o.element < e; });
  return it != odd.end() && it->element == i ? it->raw : 'F';
}

void Values::convert(const unsigned char *p, std::int64_t i, double *out) const {
  if (!scaled_ && (type_ == OI_TYPE_DOUBLE || type_ == OI_TYPE_DBLCOMPLEX))
    std::memcpy(out, p + static_cast<std::size_t>(i) * 8, 8);  // -0.0, NaN bits
  else
    *out = scaled(p, i);
}

void Values::convert(const unsigned char *p, std::int64_t i, float *out) const {
  if (!scaled_ && (type_ == OI_TYPE_FLOAT || type_ == OI_TYPE_COMPLEX))
    std::memcpy(out, p + static_cast<std::size_t>(i) * 4, 4);
  else
    *out = static_cast<float>(scaled(p, i));
}

void Values::convert(const unsigned char *p, std::int64_t i, int *out) const {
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

void Values::convert(const unsigned char *p, std::int64_t i, BOOL *out) const {
  *out = type_ == OI_TYPE_LOGICAL ? kLogical.value[logical_byte(p, i)]
                                  : static_cast<BOOL>(scaled(p, i) != 0);
}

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
