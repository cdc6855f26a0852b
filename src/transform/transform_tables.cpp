// transform_tables.cpp -- helpers of the transforms over the model's
// public calls: keywords and cells as text, integer columns of any stored
// type, target names, tables compared by content, and tables joined row
// after row.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "transform/transform_internal.h"

namespace oi {

// Does nothing on a zero status, so it can follow each library call directly. Callers go on to use
// the result without a further check, so they rely on fail not returning. The arguments are
// evaluated even on success, as with describe(h).c_str() in int_values.
void must(STATUS status, const char *format, ...) {
  if (!status) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text goes through "%s", so a percent sign that came in from a column or keyword
  // name isn't read as a format again. Text beyond 511 characters is cut off.
  fail(status, "%s", text);
}

// ---- Lists in the log ----

std::string ListText::text() const {
  std::string s;
  for (const std::string &item : items_) s += (s.empty() ? "" : ", ") + item;
  // count_ may run ahead of the items kept: with three items and a count of 5 the text ends in ",
  // ... and 2 more".
  if (count_ > items_.size()) s += ", ... and " + std::to_string(count_ - items_.size()) + " more";
  return s;
}

// ---- Keywords and cells ----

std::string key_text(const oi_hdu *h, const char *key, bool *pFound) {
  // Cleared first, so that both early returns below leave it false. An empty result alone doesn't
  // tell an absent keyword from one with an empty value; pFound does.
  if (pFound) *pFound = false;
  if (oi_hdu_find_key(h, key) < 0) return std::string();
  STATUS status = 0;
  const char *v = oi_hdu_key_string(h, key, &status);
  must(status, "keyword %s of %s", key, describe(h).c_str());
  if (!v) return std::string();
  if (pFound) *pFound = true;
  std::string s = v;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool has_key(const oi_hdu *h, const char *key) { return oi_hdu_find_key(h, key) >= 0; }

// True for a binary table that has rows but whose columns all take zero bytes a row, which
// includes a table with no columns at all. A table of no rows gives false.
bool rows_without_bytes(const oi_hdu *h) {
  if (oi_hdu_get_type(h) != OI_HDU_BINTABLE || oi_table_nrows(h) == 0) return false;
  for (int i = 0; i < oi_table_ncols(h); ++i)
    if (oi_column_row_bytes(oi_table_column(h, i)) != 0) return false;
  return true;
}

// The view points into the column's own data without copying, so it must not outlive that data or
// a change to it. Columns of other types, zero widths and negative rows give an empty view; the
// upper end of the row range is the caller's to keep.
std::string_view cell_view(const oi_column *c, std::int64_t row) {
  const std::size_t width = oi_column_row_bytes(c);
  if (oi_column_type(c) != OI_TYPE_STRING || width == 0 || row < 0) return std::string_view();
  const char *cell = static_cast<const char *>(oi_column_data(c)) + static_cast<std::size_t>(row) * width;
  // A cell that fills its whole width has no terminating NUL, so the search is bounded by the
  // width. Trailing blanks are then dropped, which makes "AB" in a 2-character column equal to "AB
  // " in a 4-character one.
  std::size_t n = strnlen(cell, width);
  while (n > 0 && cell[n - 1] == ' ') --n;
  return std::string_view(cell, n);
}

std::string cell_text(const oi_column *c, std::int64_t row) {
  char small[128];
  const std::size_t n = oi_column_string(c, row, small, sizeof small);
  // The returned length is that of the whole text, not of what fitted. A text of 127 characters
  // fits with its NUL and is returned here; one of 128 doesn't, and is read again into a buffer of
  // n + 1.
  if (n < sizeof small) return std::string(small, n);
  std::string big(n + 1, '\0');
  oi_column_string(c, row, &big[0], big.size());
  big.resize(n);
  return big;
}

std::string describe(const oi_hdu *h) {
  char text[96];
  std::snprintf(text, sizeof text, "HDU %d (%s)", hdu_number(h),
                *oi_hdu_extname(h) ? oi_hdu_extname(h) : "primary");
  return text;
}

// Null both for a kind that has no standard table and for a standard table without a name keyword,
// so callers must test the result.
const char *name_key(oi_kind kind) {
  const StdTable *t = standard_table(kind);
  return t ? t->nameKey : nullptr;
}

bool is_data_kind(oi_kind kind) {
  return kind == OI_KIND_VIS || kind == OI_KIND_VIS2 || kind == OI_KIND_T3 ||
         kind == OI_KIND_FLUX;
}

namespace {

// The types whose cells can be compared or converted as plain numbers. Text, bits, complex and
// variable-length columns fall outside and need a path of their own.
bool number_type(oi_type t) {
  return t == OI_TYPE_UINT8 || t == OI_TYPE_INT16 || t == OI_TYPE_INT32 || t == OI_TYPE_INT64 ||
         t == OI_TYPE_FLOAT || t == OI_TYPE_DOUBLE;
}

// The integer offset a column's TZERO adds; fails for scaling that is no
// plain offset.
std::int64_t integer_zero(const oi_column *c) {
  double scale = 1.0, zero = 0.0;
  if (!oi_column_scaling(c, &scale, &zero)) return 0;
  // The offset must be whole and small enough for the cast below: 9.0e18 lies just under the int64
  // limit of about 9.22e18. An unsigned 64-bit column with TZERO 9223372036854775808 is therefore
  // refused here, though integer_at can read it.
  if (scale != 1.0 || zero != std::floor(zero) || std::fabs(zero) > 9.0e18)
    fail(BAD_DATATYPE, "column %s is scaled (TSCAL %g, TZERO %g); its numbers cannot be rewritten",
         oi_column_name(c), scale, zero);
  return static_cast<std::int64_t>(zero);
}

template <class T>
void store(void *data, std::int64_t element, std::int64_t raw, const oi_column *c) {
  // The check is on the raw number, after the offset has been taken off. An INT16 column with
  // TZERO 32768 thus accepts the values 0 to 65535, stored as -32768 to 32767.
  if (raw < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      raw > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    fail(NUM_OVERFLOW, "column %s cannot hold %" PRId64, oi_column_name(c), raw);
  static_cast<T *>(data)[element] = static_cast<T>(raw);
}

}  // namespace

// Returns a copy of the column's values, row after row: element e of row r is at r * repeat + e.
// Fails when the column can't be read as 64-bit integers.
std::vector<std::int64_t> int_values(const oi_hdu *h, oi_column *c) {
  STATUS status = 0;
  const std::int64_t *v = oi_column_as_int64(c, &status);
  must(status, "column %s of %s", oi_column_name(c), describe(h).c_str());
  const std::size_t n = static_cast<std::size_t>(oi_table_nrows(h) * oi_column_repeat(c));
  return std::vector<std::int64_t>(v, v + n);
}

// Writes the value v, not the raw number. element counts over the whole column, so a caller with
// several elements a row passes row * repeat + e.
void set_int(oi_column *c, std::int64_t element, std::int64_t v) {
  // Takes off the offset that reading adds: the value 40000 in a column with TZERO 32768 is stored
  // as 7232.
  const std::int64_t raw = v - integer_zero(c);
  void *data = oi_column_data_mut(c);
  switch (oi_column_type(c)) {
    case OI_TYPE_UINT8: store<std::uint8_t>(data, element, raw, c); break;
    case OI_TYPE_INT16: store<std::int16_t>(data, element, raw, c); break;
    case OI_TYPE_INT32: store<std::int32_t>(data, element, raw, c); break;
    case OI_TYPE_INT64: store<std::int64_t>(data, element, raw, c); break;
    default: fail(BAD_DATATYPE, "column %s holds no integers", oi_column_name(c));
  }
}

// ---- Targets ----

std::string exact_name(const std::string &name) {
  // Drops trailing blanks and nothing else; case, leading blanks and inner blanks still count. See
  // loose_name for the tolerant form.
  std::string s = name;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Removes whitespace everywhere, not just at the ends, and ignores case, so "HD 1234 b" and
// "hd1234B" both become "HD1234B". Different names can meet in one form, so a match is weaker than
// one by exact_name.
std::string loose_name(const std::string &name) {
  std::string s;
  // Taken as unsigned char because isspace and toupper are undefined for negative values, which a
  // plain char above 127 may be.
  for (unsigned char ch : name)
    if (!std::isspace(ch)) s += static_cast<char>(std::toupper(ch));
  return s;
}

// rows maps an id to its row, and names is indexed by that row. The pointer leads into names and
// is valid until that vector changes; null means the id is not in the table.
const std::string *TargetNames::find(std::int64_t id) const {
  const auto it = rows.find(id);
  return it == rows.end() ? nullptr : &names[it->second];
}

// Builds ids and names in parallel, one entry a row. A missing table, a missing column or a TARGET
// that isn't text gives an empty result, not a failure, so later lookups just find nothing.
TargetNames target_names(const oi_file *f) {
  TargetNames t;
  oi_hdu *h = oi_file_find(f, OI_KIND_TARGET, nullptr);
  oi_column *id = h ? oi_table_standard_column(h, "TARGET_ID") : nullptr;
  oi_column *name = h ? oi_table_standard_column(h, "TARGET") : nullptr;
  // Without a TARGET_ID a row no target has a number (and rows of no
  // bytes, "0I", would be walked for nothing).
  if (!one_a_row(id) || !name || oi_column_type(name) != OI_TYPE_STRING) return t;
  t.ids = int_values(h, id);
  for (std::int64_t r = 0; r < oi_table_nrows(h); ++r) t.names.push_back(exact_name(cell_text(name, r)));
  // emplace leaves an existing entry alone, so when an id occurs twice find gives the name of its
  // first row, while ids and names still list both rows.
  for (std::size_t r = 0; r < t.ids.size(); ++r) t.rows.emplace(t.ids[r], r);
  return t;
}

// ---- Tables ----

namespace {

// Orders the integer types by width, and doubles as a test: 0 means the type is no integer type.
int integer_rank(oi_type t) {
  switch (t) {
    case OI_TYPE_UINT8: return 1;
    case OI_TYPE_INT16: return 2;
    case OI_TYPE_INT32: return 3;
    case OI_TYPE_INT64: return 4;
    default: return 0;
  }
}

// Whether a column's values are integers: an integer type without TNULL
// (whose cells have no value), scaled by no more than a whole TZERO (an
// unsigned column has one).  integer_at computes them exactly, where
// oi_column_as_int64 refuses those beyond 64 bits and a double rounds
// those beyond 2^53.
bool exact_integers(const oi_column *c) {
  std::int64_t tnull = 0;
  if (!integer_rank(oi_column_type(c)) || oi_column_tnull(c, &tnull)) return false;
  double scale = 1, zero = 0;
  oi_column_scaling(c, &scale, &zero);
  // The limit is 2^64, the largest offset that integer_at splits safely into two int64 parts.
  return scale == 1.0 && zero == std::floor(zero) && std::fabs(zero) <= 18446744073709551616.0;
}

using Wide = __int128;

// Gives raw value plus TZERO with no rounding. Valid when exact_integers holds for the column:
// other types would fall to the default case and be read as 8-byte integers. The 128-bit sum can't
// overflow, as the raw value and the offset each stay within about 2^64.
Wide integer_at(const oi_column *c, std::size_t element) {
  const auto *p = static_cast<const unsigned char *>(oi_column_data(c)) +
                  element * oi_column_element_size(c);
  Wide raw = 0;
  switch (oi_column_type(c)) {
    case OI_TYPE_UINT8: raw = *p; break;
    // Copied with memcpy because p is a byte pointer; reading through a cast pointer could break
    // alignment and aliasing rules.
    case OI_TYPE_INT16: { std::int16_t v; std::memcpy(&v, p, sizeof v); raw = v; break; }
    case OI_TYPE_INT32: { std::int32_t v; std::memcpy(&v, p, sizeof v); raw = v; break; }
    default: { std::int64_t v; std::memcpy(&v, p, sizeof v); raw = v; break; }
  }
  double scale = 1, zero = 0;
  oi_column_scaling(c, &scale, &zero);
  // A whole TZERO of at most 2^64 is a sum of two exact halves of 63 bits.
  const double high = std::floor(zero / 4294967296.0);
  // With TZERO 2^63, high is 2^31 and the rest 0, so raw -1 gives 2^63 - 1. With TZERO -1, floor
  // makes high -1 and the rest 4294967295, which add up to -1 again. A direct cast of 2^63 to
  // int64 would be out of range.
  return raw + static_cast<Wide>(static_cast<std::int64_t>(high)) * 4294967296 +
         static_cast<std::int64_t>(zero - high * 4294967296.0);
}

bool in_int64(Wide v) { return v >= INT64_MIN && v <= INT64_MAX; }
// Whether v survives the trip to double and back. 2^53 does; 2^53 + 1 is rounded to 2^53 and
// doesn't.
bool exact_double(Wide v) {
  const double d = static_cast<double>(v);
  // The bound lies just below 2^127 (about 1.701e38), so the cast back to 128 bits is never out of
  // range.
  return std::fabs(d) < 1.7e38 && static_cast<Wide>(d) == v;
}

// Whether the stored bytes of b mean in a what they mean in b: the same
// scaling and the same TNULL.
bool same_stored_values(const oi_column *a, const oi_column *b) {
  // The defaults stand when a column has no scaling or no TNULL. A column without TSCAL and TZERO
  // thus matches one that spells out 1 and 0.
  double sa = 1, za = 0, sb = 1, zb = 0;
  std::int64_t ta = 0, tb = 0;
  const int na = oi_column_tnull(a, &ta), nb = oi_column_tnull(b, &tb);
  oi_column_scaling(a, &sa, &za);
  oi_column_scaling(b, &sb, &zb);
  return sa == sb && za == zb && na == nb && ta == tb;
}

// Bytes of one element of a type in memory (bits: see the callers).
std::size_t type_size(oi_type t) {
  switch (t) {
    case OI_TYPE_INT16: return 2;
    case OI_TYPE_INT32: return 4;
    case OI_TYPE_FLOAT: return 4;
    case OI_TYPE_INT64: return 8;
    case OI_TYPE_DOUBLE: return 8;
    case OI_TYPE_COMPLEX: return 8;
    case OI_TYPE_DBLCOMPLEX: return 16;
    default: return 1;
  }
}

// FNV-1a: each byte is xored in before the multiplication. h is the state so far, so calls can be
// chained, and the order of the calls matters.
std::uint64_t fnv(std::uint64_t h, const void *data, std::size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// Hashes the terminating NUL too, which std::string guarantees after its data. It marks where one
// text ends, so "ab" then "c" hashes differently from "a" then "bc".
std::uint64_t fnv_text(std::uint64_t h, const std::string &s) { return fnv(h, s.data(), s.size() + 1); }

std::string upper(const char *s) {
  std::string u;
  for (; *s; ++s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
  return u;
}

// The bytes of a variable-length cell (copied: the model's buffer is
// reused), and its element count.
std::string varlen_bytes(oi_column *c, std::int64_t row, std::int64_t *pCount = nullptr) {
  STATUS status = 0;
  std::int64_t count = 0;
  const void *p = oi_column_varlen_cell(c, row, &count, &status);
  must(status, "column %s, row %" PRId64, oi_column_name(c), row + 1);
  if (pCount) *pCount = count;
  const oi_type t = oi_column_varlen_type(c);
  // Bits are packed, eight to a byte with the last one rounded up: 12 bits take 2 bytes. For other
  // types the count is one of elements.
  const std::size_t n = t == OI_TYPE_BIT ? static_cast<std::size_t>((count + 7) / 8)
                                         : static_cast<std::size_t>(count) * type_size(t);
  return n && p ? std::string(static_cast<const char *>(p), n) : std::string();
}

// A standard keyword's value in a form that compares as the value does.
std::string keyword_value(const oi_hdu *h, const StdKeyword &k, bool *pFound) {
  // pFound must not be null here, as the next line reads through it. Text is compared as it
  // stands, without trailing blanks, and a number that can't be read as one falls back to its
  // text.
  const std::string text = key_text(h, k.name, pFound);
  if (!*pFound || k.type == OI_VALUE_STRING) return text;
  STATUS status = 0;
  double v = oi_hdu_key_double(h, k.name, &status);
  unless_out_of_memory(status);
  if (status) return text;
  if (v == 0.0) v = 0.0;  // -0 is 0
  char buf[40];
  // 17 significant digits tell any two doubles apart, so equal text means equal value. Keywords
  // written 1, 1.0 and 1E0 all come out as "1".
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Looks only at the keywords that the standard table of a's kind lists; others may differ
// unnoticed. A kind without a standard table compares equal here. The kinds of a and b should
// match, which same_content checks before it calls this.
bool same_keywords(const oi_hdu *a, const oi_hdu *b) {
  const StdTable *t = standard_table(oi_hdu_kind(a));
  if (!t) return true;
  for (int i = 0; i < t->nkeywords; ++i) {
    bool fa, fb;
    const std::string va = keyword_value(a, t->keywords[i], &fa);
    const std::string vb = keyword_value(b, t->keywords[i], &fb);
    // The found flags are compared as well, because an absent keyword and an empty one both give
    // an empty text.
    if (fa != fb || va != vb) return false;
  }
  return true;
}

// Whether cells of the two columns can be compared byte by byte: same type, element count, axes,
// scaling and TNULL. Two INT16 columns, one with TZERO 32768, fail here although they may hold the
// same numbers.
bool same_shape(const oi_column *a, const oi_column *b) {
  if (oi_column_type(a) != oi_column_type(b) || oi_column_repeat(a) != oi_column_repeat(b) ||
      oi_column_varlen_type(a) != oi_column_varlen_type(b))
    return false;
  std::int64_t da[8], db[8];
  const int na = oi_column_dims(a, da, 8), nb = oi_column_dims(b, db, 8);
  if (na != nb || !std::equal(da, da + std::min(na, 8), db)) return false;
  double sa = 1, za = 0, sb = 1, zb = 0;
  std::int64_t ta = 0, tb = 0;
  const int hasNa = oi_column_tnull(a, &ta), hasNb = oi_column_tnull(b, &tb);
  oi_column_scaling(a, &sa, &za);
  oi_column_scaling(b, &sb, &zb);
  return sa == sb && za == zb && hasNa == hasNb && ta == tb;
}

// Compares stored bytes, so this is stricter than comparing numbers: 0.0 and -0.0 differ, and NaNs
// are equal when their bits are. Both tables must have the same number of rows, since n comes from
// ha alone.
bool same_column(const oi_hdu *ha, oi_column *a, oi_column *b) {
  if (!same_shape(a, b) || std::strcmp(oi_column_unit(a), oi_column_unit(b)) != 0) return false;
  const std::int64_t n = oi_table_nrows(ha);
  if (oi_column_type(a) == OI_TYPE_VARLEN) {
    for (std::int64_t r = 0; r < n; ++r)
      if (varlen_bytes(a, r) != varlen_bytes(b, r)) return false;
    return true;
  }
  const std::size_t bytes = static_cast<std::size_t>(n) * oi_column_row_bytes(a);
  return bytes == 0 || std::memcmp(oi_column_data(a), oi_column_data(b), bytes) == 0;
}

}  // namespace

// Columns are matched by name, so their order doesn't matter. The equal column counts are needed
// because the loop walks a's columns only and would not notice an extra one in b.
bool same_content(oi_hdu *a, oi_hdu *b) {
  if (oi_hdu_kind(a) != oi_hdu_kind(b) || oi_table_nrows(a) != oi_table_nrows(b) ||
      oi_table_ncols(a) != oi_table_ncols(b) || !same_keywords(a, b))
    return false;
  for (int i = 0; i < oi_table_ncols(a); ++i) {
    oi_column *ca = oi_table_column(a, i);
    oi_column *cb = oi_table_find_column(b, oi_column_name(ca));
    if (!cb || !same_column(a, ca, cb)) return false;
  }
  return true;
}

// Tables equal by same_content get the same hash, but not the other way round: units, scaling and
// TNULL are left out, and an absent keyword hashes like an empty one. A match must be confirmed
// with same_content.
std::uint64_t content_hash(oi_hdu *h) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const int kind = oi_hdu_kind(h);
  const std::int64_t nrows = oi_table_nrows(h);
  hash = fnv(hash, &kind, sizeof kind);
  hash = fnv(hash, &nrows, sizeof nrows);
  if (const StdTable *t = standard_table(oi_hdu_kind(h)))
    for (int i = 0; i < t->nkeywords; ++i) {
      bool found;
      hash = fnv_text(hash, keyword_value(h, t->keywords[i], &found));
    }
  // Columns in any order: their hashes are added up.
  std::uint64_t columns = 0;
  for (int i = 0; i < oi_table_ncols(h); ++i) {
    oi_column *c = oi_table_column(h, i);
    // Each column starts from the same initial state, not from the hash so far; otherwise its
    // place in the table would change its share of the sum. The name is hashed in upper case.
    std::uint64_t ch = fnv_text(0xCBF29CE484222325ull, upper(oi_column_name(c)));
    const int type = oi_column_type(c);
    ch = fnv(ch, &type, sizeof type);
    if (type == OI_TYPE_VARLEN) {
      for (std::int64_t r = 0; r < nrows; ++r) ch = fnv_text(ch, varlen_bytes(c, r));
    } else {
      ch = fnv(ch, oi_column_data(c), static_cast<std::size_t>(nrows) * oi_column_row_bytes(c));
    }
    // Unsigned addition wraps around without error and gives the same sum in any order.
    columns += ch;
  }
  return fnv(hash, &columns, sizeof columns);
}

namespace {

// Whether row ra of a and row rb of b, numbers stored in other forms (a
// scaled RAEP0 beside an unscaled one), hold the same values.
bool same_values(oi_column *a, std::int64_t ra, oi_column *b, std::int64_t rb) {
  const std::int64_t n = oi_column_repeat(a);
  if (!number_type(oi_column_type(a)) || !number_type(oi_column_type(b)) ||
      oi_column_repeat(b) != n)
    return false;
  STATUS status = 0;
  // Compared as integers when both sides allow it: as doubles, 2^53 and 2^53 + 1 would seem equal.
  // One column that isn't exact sends both through double.
  if (exact_integers(a) && exact_integers(b)) {
    for (std::int64_t e = 0; e < n; ++e)
      if (integer_at(a, static_cast<std::size_t>(ra * n + e)) !=
          integer_at(b, static_cast<std::size_t>(rb * n + e)))
        return false;
    return true;
  }
  const double *va = oi_column_as_double(a, &status);
  const double *vb = oi_column_as_double(b, &status);
  unless_out_of_memory(status);
  if (status) return false;
  for (std::int64_t e = 0; e < n; ++e) {
    const double x = va[ra * n + e], y = vb[rb * n + e];
    // NaN is unequal to itself, so two missing values would otherwise make identical rows differ.
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
  }
  return true;
}

}  // namespace

// Chooses once for each pair how its cells are compared, so that same and hash can run over many
// rows cheaply. The pairs keep pointers to the columns, so both tables must outlive the comparer
// and keep those columns.
RowComparer::RowComparer(oi_hdu *a, oi_hdu *b) {
  for (int i = 0; i < oi_table_ncols(a); ++i) {
    oi_column *ca = oi_table_column(a, i);
    oi_column *cb = oi_table_find_column(b, oi_column_name(ca));
    // A column of a that b lacks takes no part in the comparison, and neither does one that only b
    // has. Rows can thus be the same although the tables have different columns.
    if (!cb) continue;
    Kind kind;
    // Text is tested before the shape, so that strings of different widths are compared by their
    // text and not sent to the number path.
    if (oi_column_type(ca) == OI_TYPE_STRING && oi_column_type(cb) == OI_TYPE_STRING)
      kind = Kind::Text;
    else if (!same_shape(ca, cb))
      kind = exact_integers(ca) && exact_integers(cb) ? Kind::Integers : Kind::Values;
    else if (oi_column_type(ca) == OI_TYPE_VARLEN)
      kind = Kind::Varlen;
    else
      kind = Kind::Bytes;
    pairs_.push_back(Pair{ca, cb, kind});
  }
}

bool RowComparer::equal(const Pair &p, std::int64_t ra, std::int64_t rb) const {
  switch (p.kind) {
    case Kind::Text: return cell_view(p.a, ra) == cell_view(p.b, rb);
    case Kind::Varlen: return varlen_bytes(p.a, ra) == varlen_bytes(p.b, rb);
    case Kind::Integers:
    case Kind::Values: return same_values(p.a, ra, p.b, rb);
    case Kind::Bytes: break;
  }
  // A column of no elements has no data at all (a null block).
  const std::size_t n = oi_column_row_bytes(p.a);
  // The row offset can be taken with p.a's width on both sides because this kind is given only to
  // pairs of the same shape.
  return n == 0 || std::memcmp(static_cast<const char *>(oi_column_data(p.a)) + ra * n,
                               static_cast<const char *>(oi_column_data(p.b)) + rb * n, n) == 0;
}

bool RowComparer::same(std::int64_t ra, std::int64_t rb, std::vector<std::string> *pDiffer) const {
  bool same = true;
  for (const Pair &p : pairs_) {
    if (equal(p, ra, rb)) continue;
    same = false;
    // Without a list the first difference settles the answer. With one, the loop goes on and
    // appends the name of each differing column; names already in the list stay.
    if (!pDiffer) return false;
    pDiffer->push_back(oi_column_name(p.a));
  }
  return same;
}

// second selects the table whose row is hashed. Both sides hash by the kind of the pair, not by
// their own type, so rows that same finds equal hash alike. An INT16 cell of 7232 with TZERO 32768
// and an INT32 cell of 40000 both hash the integer 40000.
std::uint64_t RowComparer::hash(bool second, std::int64_t row) const {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const Pair &p : pairs_) {
    oi_column *c = second ? p.b : p.a;
    switch (p.kind) {
      case Kind::Text: {
        const std::string_view t = cell_view(c, row);
        h = fnv(h, t.data(), t.size());
        h = fnv(h, "", 1);
        break;
      }
      case Kind::Varlen: h = fnv_text(h, varlen_bytes(c, row)); break;
      case Kind::Integers: {
        const std::int64_t n = oi_column_repeat(c);
        for (std::int64_t e = 0; e < n; ++e) {
          // The full 128-bit value is hashed whatever the column's type, so that a narrow and a
          // wide column give the same bytes for the same number.
          const Wide v = integer_at(c, static_cast<std::size_t>(row * n + e));
          h = fnv(h, &v, sizeof v);
        }
        break;
      }
      case Kind::Values: {
        // As same_values compares: 0 is -0, a NaN is any NaN.
        STATUS status = 0;
        // A column that isn't numeric, or can't be converted, adds nothing to the hash. Its rows
        // then hash alike more often, which costs a comparison but loses no match.
        const double *v = number_type(oi_column_type(c)) ? oi_column_as_double(c, &status) : nullptr;
        unless_out_of_memory(status);
        const std::int64_t n = oi_column_repeat(c);
        for (std::int64_t e = 0; v && !status && e < n; ++e) {
          double x = v[row * n + e];
          // Not a no-op: -0.0 == 0.0 is true, so this replaces -0 by +0, whose bytes differ. The
          // next line does the same for the many bit patterns of NaN.
          if (x == 0.0) x = 0.0;
          if (std::isnan(x)) x = NAN;
          h = fnv(h, &x, sizeof x);
        }
        break;
      }
      case Kind::Bytes: {
        const std::size_t n = oi_column_row_bytes(c);
        if (n) h = fnv(h, static_cast<const char *>(oi_column_data(c)) + row * n, n);
        break;
      }
    }
  }
  return h;
}

bool same_row(oi_hdu *a, std::int64_t ra, oi_hdu *b, std::int64_t rb,
              std::vector<std::string> *pDiffer) {
  // Pairs the columns afresh at each call. To compare many rows of the same two tables, build one
  // RowComparer and call same on it.
  return RowComparer(a, b).same(ra, rb, pDiffer);
}

// ---- Joining tables ----

namespace {

// How the cells of one column of the joined table are filled.
struct ColumnPlan {
  std::string name;
  oi_type type;          // of the joined column
  std::int64_t repeat;   // its elements (characters of a string)
  // When set, join_tables replaces the column copied from the first table by a new one of this
  // type and width, and refills it from the first table.
  bool retype = false;   // differs from the first table's column
  // Stops the join even when the column is optional, whereas other reasons merely drop an optional
  // column.
  bool refused = false;  // numbers apart in scaling only, that no type holds
};

// The type that holds every value of both.
oi_type wider(oi_type a, oi_type b) {
  if (a == b) return a;
  if (integer_rank(a) && integer_rank(b)) return integer_rank(a) > integer_rank(b) ? a : b;
  // A float has 24 significant bits, enough for each UINT8 and INT16. INT16 beside FLOAT therefore
  // gives FLOAT, but INT32 beside FLOAT gives DOUBLE.
  const auto small = [](oi_type t) {
    return t == OI_TYPE_FLOAT || t == OI_TYPE_UINT8 || t == OI_TYPE_INT16;
  };
  return small(a) && small(b) ? OI_TYPE_FLOAT : OI_TYPE_DOUBLE;
}

char type_letter(oi_type t) {
  switch (t) {
    case OI_TYPE_UINT8: return 'B';
    case OI_TYPE_INT16: return 'I';
    case OI_TYPE_INT32: return 'J';
    case OI_TYPE_INT64: return 'K';
    case OI_TYPE_FLOAT: return 'E';
    case OI_TYPE_DOUBLE: return 'D';
    default: return 'A';
  }
}

// Copies the rows of src (a column of another table) into rows from `at`
// of dst, converting what differs.
void fill(oi_column *dst, std::int64_t at, const oi_hdu *srcTable, oi_column *src,
          const std::vector<std::int64_t> &rows) {
  const oi_type dt = oi_column_type(dst), st = oi_column_type(src);
  const std::size_t dn = oi_column_row_bytes(dst), sn = oi_column_row_bytes(src);
  // joins accepts variable-length columns only when their shapes are the same, so src holds the
  // same element type and the bytes can be passed on as they are.
  if (dt == OI_TYPE_VARLEN) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::int64_t count = 0;
      const std::string cell = varlen_bytes(src, rows[i], &count);
      STATUS status = 0;
      oi_column_set_varlen_cell(dst, at + static_cast<std::int64_t>(i), cell.data(), count,
                                &status);
      must(status, "column %s", oi_column_name(dst));
    }
    return;
  }
  // A column of no elements has no data at all (a null block).
  if (dn == 0) return;
  auto *out = static_cast<unsigned char *>(oi_column_data_mut(dst));
  const auto *in = static_cast<const unsigned char *>(oi_column_data(src));
  // The row bytes can be copied as they stand only if they also mean the same. An equal type with
  // another TZERO must go through the conversion below, or the values would shift by the offset.
  if (dt == st && dn == sn && same_stored_values(dst, src)) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      std::memcpy(out + (static_cast<std::size_t>(at) + i) * dn,
                  in + static_cast<std::size_t>(rows[i]) * sn, dn);
    return;
  }
  if (dt == OI_TYPE_STRING) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      unsigned char *cell = out + (static_cast<std::size_t>(at) + i) * dn;
      // The joined column is as wide as the widest input, so nothing is cut there. "ABC" from a
      // 3-character column goes into a 5-character cell with two blanks after it.
      const std::size_t n = std::min(dn, sn);
      if (n) std::memcpy(cell, in + static_cast<std::size_t>(rows[i]) * sn, n);
      std::memset(cell + n, ' ', dn - n);
    }
    return;
  }
  const std::int64_t repeat = oi_column_repeat(dst);
  if (integer_rank(dt)) {
    const bool exact = exact_integers(src);
    // An integer column with a TNULL, for one, isn't exact and is read through the library's
    // 64-bit conversion instead. int_values copies the whole source column, not just the rows
    // taken.
    const std::vector<std::int64_t> v = exact ? std::vector<std::int64_t>() : int_values(srcTable, src);
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::int64_t e = 0; e < repeat; ++e) {
        const std::size_t from = static_cast<std::size_t>(rows[i] * repeat + e);
        const Wide x = exact ? integer_at(src, from) : v[from];
        if (!in_int64(x))
          fail(NUM_OVERFLOW, "column %s: a value does not fit in 64 bits", oi_column_name(src));
        // set_int takes off dst's own TZERO and checks the range of its type, so a value too large
        // for the joined column stops the join and isn't truncated.
        set_int(dst, (at + static_cast<std::int64_t>(i)) * repeat + e, static_cast<std::int64_t>(x));
      }
    return;
  }
  // Integers are read as integers: through a double, a 64-bit one with
  // TZERO (an unsigned one) would lose its low bits before the offset.
  const bool exact = exact_integers(src);
  STATUS status = 0;
  const double *v = exact ? nullptr : oi_column_as_double(src, &status);
  must(status, "column %s", oi_column_name(src));
  out = static_cast<unsigned char *>(oi_column_data_mut(dst));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::int64_t e = 0; e < repeat; ++e) {
      const std::size_t to = (static_cast<std::size_t>(at) + i) * static_cast<std::size_t>(repeat) +
                             static_cast<std::size_t>(e);
      const std::size_t from = static_cast<std::size_t>(rows[i] * repeat + e);
      // v is null just when the source is exact; must above has already stopped on a failed
      // conversion.
      const double x = v ? v[from] : static_cast<double>(integer_at(src, from));
      if (dt == OI_TYPE_FLOAT)
        reinterpret_cast<float *>(out)[to] = static_cast<float>(x);
      else
        reinterpret_cast<double *>(out)[to] = x;
    }
}

// The first of cols whose form differs from that of cols[0], for the
// reasons given.
std::string forms_text(const std::vector<oi_column *> &cols) {
  const auto form = [](const oi_column *c) {
    std::string f = oi_column_tform(c);
    double scale = 1, zero = 0;
    if (oi_column_scaling(c, &scale, &zero)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " (TSCAL %.17g, TZERO %.17g)", scale, zero);
      f += buf;
    }
    return f;
  };
  for (const oi_column *c : cols)
    if (!same_shape(cols[0], c)) return "the forms " + form(cols[0]) + " and " + form(c);
  return "the form " + form(cols[0]);
}

// Tests both ends of the range. INT64 falls to the default, which holds because physical_plan
// checks in_int64 on lo and hi before it casts them for this call.
bool fits_in(oi_type t, std::int64_t lo, std::int64_t hi) {
  switch (t) {
    case OI_TYPE_UINT8: return lo >= 0 && hi <= 255;
    case OI_TYPE_INT16: return lo >= INT16_MIN && hi <= INT16_MAX;
    case OI_TYPE_INT32: return lo >= INT32_MIN && hi <= INT32_MAX;
    default: return true;
  }
}

// The stored type of a column joined from columns of numbers that differ
// in scaling (TSCAL, TZERO): one that holds the physical value of every
// element of the rows taken exactly, stored without scaling.  Integers
// that stay integers take the narrowest integer type that holds them (no
// narrower than an unscaled column's); other values take E when every
// value is a float and no unscaled column is wider, else D.  False, with
// the reason, when no type holds them all: integers beyond 2^53 beside
// values that are no integers, or beyond 64 bits.
bool physical_plan(ColumnPlan &plan, const std::vector<JoinPart> &parts,
                   const std::vector<oi_column *> &cols, std::string *pWhy) {
  const std::int64_t repeat = oi_column_repeat(cols[0]);
  bool integers = true, floats = true;
  // The least rank the result may take. Unscaled columns raise it; scaled ones don't, because
  // their stored type says little about their values. An INT16 with TZERO 32768 holds up to 65535.
  int rank = 1;
  for (const oi_column *c : cols) {
    const oi_type t = oi_column_type(c);
    if (!number_type(t) || oi_column_repeat(c) != repeat) {
      *pWhy = "has " + forms_text(cols);
      return false;
    }
    integers = integers && exact_integers(c);
    double scale = 1, zero = 0;
    if (!oi_column_scaling(c, &scale, &zero)) {
      rank = std::max(rank, integer_rank(t));
      floats = floats && (t == OI_TYPE_FLOAT || t == OI_TYPE_UINT8 || t == OI_TYPE_INT16);
    }
  }
  Wide lo = 0, hi = 0, inexact = 0;  // the range of the integers; one no double holds
  bool any = false, doubles = true;
  for (std::size_t p = 0; p < cols.size(); ++p) {
    oi_column *c = cols[p];
    if (exact_integers(c)) {
      for (std::int64_t r : parts[p].rows)
        for (std::int64_t e = 0; e < repeat; ++e) {
          const Wide x = integer_at(c, static_cast<std::size_t>(r * repeat + e));
          // any marks whether lo and hi hold a value yet; starting from 0 as if it were one would
          // widen the range. With values 300 to 400, lo must be 300.
          lo = any ? std::min(lo, x) : x;
          hi = any ? std::max(hi, x) : x;
          any = true;
          if (!exact_double(x)) {
            doubles = false;
            inexact = x;
          }
          // A value must survive double and then float. 16777217 (2^24 + 1) becomes 16777216 as a
          // float, so it rules out FLOAT.
          floats = floats && exact_double(x) && static_cast<double>(static_cast<float>(x)) ==
                                                    static_cast<double>(x);
        }
      continue;
    }
    STATUS status = 0;
    const double *v = oi_column_as_double(c, &status);
    must(status, "column %s", oi_column_name(c));
    for (std::int64_t r : parts[p].rows)
      for (std::int64_t e = 0; e < repeat && floats; ++e) {
        const double x = v[static_cast<std::size_t>(r * repeat + e)];
        // NaN is let through, since a float can hold one; the equality alone would reject it.
        floats = std::isnan(x) || static_cast<double>(static_cast<float>(x)) == x;
      }
  }
  // Writes the digits by hand, as printf has no format for 128-bit integers. The sign is taken off
  // each digit and not off v, because the most negative value has no positive counterpart.
  const auto text = [](Wide v) {
    std::string digits;
    const bool negative = v < 0;
    do {
      const int d = static_cast<int>(v % 10);
      digits.insert(digits.begin(), static_cast<char>('0' + (d < 0 ? -d : d)));
      v /= 10;
    } while (v != 0);
    return (negative ? "-" : "") + digits;
  };
  // The result unless a branch below picks another. Integers beyond 64 bits can end here too, as
  // long as a double holds each of them exactly: 2^63 does, 2^64 - 1 doesn't.
  plan.type = OI_TYPE_DOUBLE;
  if (integers && (!any || (in_int64(lo) && in_int64(hi)))) {
    // Tried from narrow to wide, so the first fit is the narrowest. An unscaled INT16 column
    // beside one with TZERO 32768 and a largest value of 40000 has rank 2; INT16 fails on 40000,
    // so INT32 is taken. Without any rows, lo and hi are 0 and the rank alone decides.
    for (oi_type t : {OI_TYPE_UINT8, OI_TYPE_INT16, OI_TYPE_INT32, OI_TYPE_INT64})
      if (integer_rank(t) >= rank && fits_in(t, static_cast<std::int64_t>(lo),
                                             static_cast<std::int64_t>(hi))) {
        plan.type = t;
        break;
      }
  } else if (!doubles) {
    *pWhy = "has " + forms_text(cols) + ": no stored type holds " + text(inexact) +
            (integers ? " (beyond 64 bits)" : " exactly beside values that are no integers");
    // Set only here, not for columns that aren't numbers or have other element counts: those are
    // reported as an ordinary failure.
    plan.refused = true;
    return false;
  } else if (floats) {
    plan.type = OI_TYPE_FLOAT;
  }
  double scale = 1, zero = 0;
  std::int64_t tnull = 0;
  // A scaled first column is remade even when its type stays, because the result is stored without
  // scaling. A column with a TNULL is remade when its new type is no integer type.
  plan.retype = plan.type != oi_column_type(cols[0]) || oi_column_scaling(cols[0], &scale, &zero) ||
                (oi_column_tnull(cols[0], &tnull) && !integer_rank(plan.type));
  return true;
}

// Whether the columns of the parts (cols[p] of parts[p]; cols[0] the first
// table's) join, and in which type; false with the reason otherwise.
bool joins(ColumnPlan &plan, const std::vector<JoinPart> &parts,
           const std::vector<oi_column *> &cols, std::string *pWhy, int *pWhich) {
  oi_column *first = cols[0];
  const oi_type a = oi_column_type(first);
  bool scaled = false;
  // Looks at every part before the pairwise loop: one scaled column changes the rule for all of
  // them, even if it comes last.
  for (std::size_t p = 0; p < cols.size(); ++p) {
    double s = 1, z = 0;
    scaled = scaled || oi_column_scaling(cols[p], &s, &z);
  }
  for (std::size_t p = 1; p < cols.size(); ++p) {
    oi_column *other = cols[p];
    *pWhich = static_cast<int>(p);
    const oi_type b = oi_column_type(other);
    if (a == OI_TYPE_STRING || b == OI_TYPE_STRING) {
      if (a != b) {
        *pWhy = "holds text in one table only";
        return false;
      }
      // Text columns join at the largest width: 8, 16 and 12 characters give 16. The comparison is
      // with the first table's width, so the flag also stays set when a later part is narrow
      // again.
      plan.repeat = std::max(plan.repeat, oi_column_repeat(other));
      plan.retype = plan.retype || plan.repeat != oi_column_repeat(first);
      continue;
    }
    if (same_shape(first, other)) continue;
    // Scaled numbers are joined by their values: see physical_plan.
    if (scaled) return physical_plan(plan, parts, cols, pWhy);
    if (number_type(a) && number_type(b) && oi_column_repeat(first) == oi_column_repeat(other)) {
      // Widened step by step from the type so far, not from the first table's, so INT16, INT32 and
      // FLOAT in turn give INT32 and then DOUBLE.
      plan.type = wider(plan.type, b);
      plan.retype = plan.type != a;
      continue;
    }
    *pWhy = "has " + forms_text({first, other});
    return false;
  }
  return true;
}

}  // namespace

// Plans all columns before it touches the output, then copies the first table, drops and remakes
// columns, and appends the other parts' rows. parts must not be empty. fill copies just the rows
// listed, while whole counts all rows of the table, so a whole part must still list its rows where
// its cells hold bytes.
oi_hdu *join_tables(oi_file *out, const std::vector<JoinPart> &parts, int position, int revision,
                    Log &log) {
  oi_hdu *first = parts[0].table;
  const StdTable *standard = standard_table(oi_hdu_kind(first));
  // Depends on the revision asked for: a column may be mandatory in one revision and optional in
  // the other. Columns outside the standard are not mandatory.
  const auto mandatory = [&](const char *name) {
    const StdColumn *sc = standard ? standard_column(*standard, name) : nullptr;
    return sc && need_in(sc->rev1, sc->rev2, revision) == Need::Mandatory;
  };
  // Which columns join, and how.
  std::vector<ColumnPlan> plans;
  std::vector<int> dropped;  // columns of the first table left out
  for (int i = 0; i < oi_table_ncols(first); ++i) {
    oi_column *c0 = oi_table_column(first, i);
    ColumnPlan plan{oi_column_name(c0), oi_column_type(c0), oi_column_repeat(c0)};
    std::string why;
    int lacking = -1;
    std::vector<oi_column *> cols{c0};
    // The first table that lacks the column ends the search. The null just added to cols does no
    // harm, because joins runs only while why is empty.
    for (std::size_t p = 1; p < parts.size() && why.empty(); ++p) {
      oi_column *c = oi_table_find_column(parts[p].table, plan.name.c_str());
      if (!c) {
        why = "is missing from " + describe(parts[p].table);
        lacking = parts[p].input;
      }
      cols.push_back(c);
    }
    int which = 0;
    if (why.empty() && !joins(plan, parts, cols, &why, &which)) lacking = parts[which].input;
    // Values would be lost that the format requires: the merge stops.
    if (!why.empty() && (mandatory(plan.name.c_str()) || plan.refused))
      fail(BAD_DATATYPE, "%s: column %s cannot be joined: it %s", oi_hdu_extname(first),
           plan.name.c_str(), why.c_str());
    // An optional column is left out as a whole, also for the rows of tables that have it, and the
    // log names the input that caused it.
    if (!why.empty()) {
      log.add(lacking, "COLUMN_DROPPED", "%s: column %s left out of the joined table: it %s",
              oi_hdu_extname(first), plan.name.c_str(), why.c_str());
      dropped.push_back(i);
      continue;
    }
    plans.push_back(plan);
    // A different unit is reported but nothing is converted, and the column still joins.
    for (std::size_t p = 1; p < parts.size(); ++p)
      if (std::strcmp(oi_column_unit(c0), oi_column_unit(cols[p])) != 0)
        log.add(parts[p].input, "UNIT_DIFFERS",
                "%s: column %s is in '%s' here and in '%s' in the first input's; the values are "
                "joined as they are, under '%s'",
                describe(parts[p].table).c_str(), plan.name.c_str(), oi_column_unit(cols[p]),
                oi_column_unit(c0), oi_column_unit(c0));
  }
  // The loop above saw only the first table's columns. This one finds those that exist in a later
  // part alone, which have no place in a copy of the first table.
  for (std::size_t p = 1; p < parts.size(); ++p)
    for (int i = 0; i < oi_table_ncols(parts[p].table); ++i) {
      const char *name = oi_column_name(oi_table_column(parts[p].table, i));
      if (oi_table_find_column(first, name)) continue;
      if (mandatory(name))
        fail(BAD_DATATYPE, "%s: column %s cannot be joined: the first input's %s has none",
             oi_hdu_extname(first), name, oi_hdu_extname(first));
      log.add(parts[p].input, "COLUMN_DROPPED",
              "%s: column %s left out of the joined table: the first input's has none",
              describe(parts[p].table).c_str(), name);
    }

  STATUS status = 0;
  oi_hdu *h = oi_file_copy_hdu(out, first, position, &status);
  must(status, "copying %s", describe(first).c_str());
  // Removed from the last to the first, so that the indexes still to come stay right. Removing 2
  // before 5 would turn 5 into 4.
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
    oi_table_remove_column(h, *it, &status);
    must(status, "%s", oi_hdu_extname(h));
  }
  // The first table's rows, in their order.
  const std::vector<std::int64_t> &rows0 = parts[0].rows;
  const auto taken = [](const JoinPart &part) {
    return part.whole ? oi_table_nrows(part.table) : static_cast<std::int64_t>(part.rows.size());
  };
  if (!parts[0].whole && static_cast<std::int64_t>(rows0.size()) != oi_table_nrows(first)) {
    std::vector<unsigned char> keep(static_cast<std::size_t>(oi_table_nrows(first)), 0);
    // Flags carry no order: the rows kept stay as they stand in the table, whatever the order of
    // rows0.
    for (std::int64_t r : rows0) keep[static_cast<std::size_t>(r)] = 1;
    oi_table_keep_rows(h, keep.data(), &status);
    must(status, "%s", oi_hdu_extname(h));
  }
  // The rows must rise strictly. With rows0 {4, 2} the kept table would hold row 2 before row 4,
  // while fill below would write a remade column as 4 before 2, mixing cells of different rows.
  for (std::size_t k = 1; k < rows0.size(); ++k)
    if (rows0[k] <= rows0[k - 1]) fail(BAD_ROW_NUM, "the first table's rows are out of order");
  // Columns of another type or width, remade and filled from the first table.
  for (const ColumnPlan &plan : plans) {
    if (!plan.retype) continue;
    oi_column *old = oi_table_find_column(h, plan.name.c_str());
    const int at = oi_column_index(old);
    const std::string unit = oi_column_unit(old);
    const std::string tform = std::to_string(plan.repeat) + type_letter(plan.type);
    // Given a temporary name, since the old column still has the real one, and placed just behind
    // it. When the old column goes, the new one moves up into its place.
    oi_column *made = oi_table_add_column(h, "OI_JOINED_COLUMN", tform.c_str(), unit.c_str(),
                                          at + 1, &status);
    must(status, "%s: column %s as %s", oi_hdu_extname(h), plan.name.c_str(), tform.c_str());
    std::int64_t dims[8];
    const int ndims = oi_column_dims(old, dims, 8);
    // Adding a column by its TFORM gives a flat list of elements, so the axes of an array column
    // are set again. Text is left out, as its width may have changed.
    if (plan.type != OI_TYPE_STRING && ndims > 1 && ndims <= 8) {
      oi_column_set_dims(made, dims, ndims, &status);
      must(status, "%s: column %s", oi_hdu_extname(h), plan.name.c_str());
    }
    // Read from the source table and not from the old copy, because rows0 counts rows of the
    // source, before any were left out.
    fill(made, 0, first, oi_table_find_column(first, plan.name.c_str()), rows0);
    oi_table_remove_column(h, at, &status);
    oi_column_set_name(made, plan.name.c_str(), &status);
    must(status, "%s: column %s", oi_hdu_extname(h), plan.name.c_str());
  }
  std::int64_t total = taken(parts[0]);
  for (std::size_t p = 1; p < parts.size(); ++p)
    if (__builtin_add_overflow(total, taken(parts[p]), &total))
      fail(NUM_OVERFLOW, "%s: the tables joined hold more rows than a number counts",
           oi_hdu_extname(first));
  // No rows to add: the copy of the first table, with its columns remade, is already the result.
  if (total == taken(parts[0])) return h;
  // The table must have its full length before fill runs, which writes into existing rows and
  // doesn't add any.
  oi_table_set_nrows(h, total, &status);
  must(status, "%s", oi_hdu_extname(h));
  std::int64_t at = taken(parts[0]);
  for (std::size_t p = 1; p < parts.size(); ++p) {
    // Only planned columns are filled; each was found in every part, so neither lookup comes back
    // empty.
    for (const ColumnPlan &plan : plans)
      fill(oi_table_find_column(h, plan.name.c_str()), at, parts[p].table,
           oi_table_find_column(parts[p].table, plan.name.c_str()), parts[p].rows);
    // Moves on by the same count that went into total, so the parts lie one behind the other
    // without gaps.
    at += taken(parts[p]);
  }
  return h;
}

void remove_hdus(oi_file *f, std::vector<int> indexes) {
  std::sort(indexes.begin(), indexes.end());
  // unique removes only neighbours that are equal, hence the sort before it: {3, 1, 3} becomes {1,
  // 3}. A repeated index would otherwise name an HDU twice.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  remove_hdus_at(*f, indexes);
}

// ---- Dates ----

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// The fraction of the day is dropped by floor, so negative dates also go to the start of their
// day. Years are counted from 1 March, which puts a leap day at the end of its year.
std::string mjd_date(double mjd) {
  // Days since 1970-01-01 (MJD 40587), to a civil date.
  std::int64_t z = static_cast<std::int64_t>(std::floor(mjd)) - 40587 + 719468;
  // Division rounds towards zero, so negative days are shifted first to round down: z = -1 gives
  // era -1 and doe 146096. An era is 400 years, or 146097 days.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // For MJD 40587, z is 719468, era 4 and doe 135080; yoe is (135080 - 92 + 3 - 0) / 365 = 369,
  // and doy below is 306.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. A doy of 306 gives mp 10, d = 306 - 306 + 1 = 1 and m = 1, that
  // is 1 January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, hence the 1 added: 369 +
  // 1600 + 1 = 1970.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02" PRId64 "-%02" PRId64, y, m, d);
  return buf;
}

}  // namespace oi
