// validate_model.cpp -- how the validator's checks read the file model:
// keyword values, columns as numbers or text, channel counts.
//
// The checks read columns in place where the stored type is what they
// compare (unscaled doubles, the usual case) and through the model's
// converted copies otherwise, so a rule costs one pass over its columns.
#include <cmath>

#include "validate/validate_internal.h"

namespace oi {

const std::string *key_string(const oi_hdu &h, const char *key) {
  const Card *c = find_card(h, key);
  return c && c->type == OI_VALUE_STRING ? &c->value : nullptr;
}

Where at_card(const oi_hdu &h, const Card *c) {
  Where w;
  const std::vector<Card> &cards = h.header.cards;
  if (c && !cards.empty() && c >= &cards.front() && c <= &cards.back())
    w.card = static_cast<int>(c - &cards.front()) + 1;
  return w;
}

namespace {

bool is_integer(oi_type t) {
  return t == OI_TYPE_LOGICAL || t == OI_TYPE_UINT8 || t == OI_TYPE_INT16 ||
         t == OI_TYPE_INT32 || t == OI_TYPE_INT64;
}

}  // namespace

// Only columns the model converts are asked for, so that no refusal is
// reported.
const double *column_doubles(oi_column *c) {
  if (!c) return nullptr;
  const oi_type t = c->code->type;
  if (!is_integer(t) && t != OI_TYPE_FLOAT && t != OI_TYPE_DOUBLE) return nullptr;
  if (t == OI_TYPE_DOUBLE && !c->hasScaling)
    return reinterpret_cast<const double *>(c->data.data());
  STATUS status = 0;
  const double *values = oi_column_as_double(c, &status);
  if (status == MEMORY_ALLOCATION) throw std::bad_alloc();
  return status ? nullptr : values;
}

const std::int64_t *column_ints(oi_column *c) {
  if (!c || !is_integer(c->code->type)) return nullptr;
  // A scaling that leaves no integers is refused by the model: not asked.
  if (c->hasScaling && (c->tscal != 1.0 || c->tzero != std::floor(c->tzero) ||
                        std::fabs(c->tzero) > 9.2e18))
    return nullptr;
  STATUS status = 0;
  const std::int64_t *values = oi_column_as_int64(c, &status);
  if (status == MEMORY_ALLOCATION) throw std::bad_alloc();
  return status ? nullptr : values;
}

std::string cell_string(const oi_column &c, std::int64_t row) {
  if (c.rowBytes == 0) return std::string();  // "0A": no data at all
  const char *cell = reinterpret_cast<const char *>(c.data.data()) +
                     static_cast<std::size_t>(row) * c.rowBytes;
  std::size_t n = strnlen(cell, c.rowBytes);
  while (n > 0 && cell[n - 1] == ' ') --n;
  return std::string(cell, n);
}

std::int64_t table_nwave(const oi_hdu &h) {
  const oi_hdu *wave = link(h, OI_KIND_WAVELENGTH);
  return wave ? wave->nrows : -1;
}

}  // namespace oi
