// frame.cpp -- the table of oiscience.h (oi_frame): its columns, made
// once and kept, the distinct values of its text columns, its notes; and
// what the points and the granules share in reading the model.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <type_traits>

#include "science/science_internal.h"

namespace oi::science {

// Codes are dense and follow first appearance: the new code is the length of list_ before the
// push, so list_[code] is the text and index_ is the way back. Adding "A", "B", "A" gives 0, 1, 0.
std::int32_t Values::code(const std::string &text) {
  const auto it = index_.find(text);
  if (it != index_.end()) return it->second;
  // Stopping here keeps the largest code at INT32_MAX - 1, so the number of distinct texts still
  // fits an int32 too.
  if (list_.size() >= static_cast<std::size_t>(INT32_MAX))
    fail(NUM_OVERFLOW, "more distinct texts in one column than an int32 counts");
  const auto code = static_cast<std::int32_t>(list_.size());
  list_.push_back(text);
  index_.emplace(text, code);
  return code;
}

// Looks up without adding. Codes start at 0, so -1 cannot be mistaken for one.
std::int32_t Values::find(const std::string &text) const {
  const auto it = index_.find(text);
  return it == index_.end() ? -1 : it->second;
}

// Formats into a fixed buffer, so a text past 1023 bytes is cut, then leaves the limit per id to
// add_text.
void Notes::add(const char *id, int hdu, const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  add_text(id, hdu, text);
}

// Keeps the first kMaxNotesPerId notes of an id in full and merely counts the later ones in more_,
// which finish turns into one closing note per id. The count of kept notes is taken afresh from
// notes_ on each call.
void Notes::add_text(const std::string &id, int hdu, std::string text) {
  std::int64_t kept = 0;
  for (const Note &n : notes_) kept += n.id == id;
  if (kept >= kMaxNotesPerId) {
    for (auto &m : more_)
      if (m.first == id) {
        ++m.second;
        return;
      }
    // The count starts at 1 because the note being dropped now is the first one past the limit.
    more_.emplace_back(id, 1);
    return;
  }
  notes_.push_back(Note{id, std::move(text), hdu});
}

std::string format(const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

// Appends straight to notes_, not through add_text, which would count the closing note as one more
// over the limit and drop it. The list is moved out, so this belongs after the last add.
std::vector<Note> Notes::finish() {
  for (const auto &m : more_) {
    char text[160];
    std::snprintf(text, sizeof text, "%" PRId64 " more notes of this kind, like the %d above",
                  m.second, kMaxNotesPerId);
    // HDU 0 because the dropped notes may come from several HDUs.
    notes_.push_back(Note{m.first, text, 0});
  }
  more_.clear();
  return std::move(notes_);
}

// The plural is a bare "s": 1 gives "1 row", 0 gives "0 rows". A noun with another plural does not
// suit it.
std::string counted(std::int64_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The name is cut at 80 bytes, so the text takes at most 98 characters even with an 11-character
// number, and fits the buffer.
std::string describe(const oi_hdu *h) {
  char text[112];
  std::snprintf(text, sizeof text, "HDU %d (%.80s)", hdu_number(h),
                *oi_hdu_extname(h) ? oi_hdu_extname(h) : "primary");
  return text;
}

// *pFound tells a keyword that holds an empty or blank string (true, empty text) from one that is
// absent or has no value (false, empty text). Trailing blanks are dropped, as they carry no
// meaning in a FITS string.
std::string key_text(const oi_hdu *h, const char *key, bool *pFound) {
  *pFound = false;
  const int card = oi_hdu_find_key(h, key);
  if (card < 0) return std::string();
  const oi_value_type type = oi_hdu_card_type(h, card);
  // A card without a value names nothing: the look-up would fail on it.
  if (type == OI_VALUE_NONE || type == OI_VALUE_UNDEFINED) return std::string();
  STATUS status = 0;
  const char *v = oi_hdu_key_string(h, key, &status);
  // Running out of memory says nothing about the card, so it is raised; other failures below count
  // as not found.
  if (status == MEMORY_ALLOCATION) fail(status, "the heap is exhausted");
  if (status || !v) return std::string();
  *pFound = true;
  std::string s = v;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The first call, with no buffer, asks for the length; the second fills the string. The size n + 1
// counts the terminator's place, which std::string keeps after its n characters.
std::string cell_text(const oi_column *c, std::int64_t row) {
  const std::size_t n = oi_column_string(c, row, nullptr, 0);
  std::string s(n, '\0');
  if (n) oi_column_string(c, row, &s[0], n + 1);
  return s;
}

bool integer_column(const oi_column *c) {
  if (!c) return false;
  switch (oi_column_type(c)) {
    case OI_TYPE_LOGICAL: case OI_TYPE_UINT8: case OI_TYPE_INT16: case OI_TYPE_INT32:
    case OI_TYPE_INT64:
      return true;
    default:
      return false;
  }
}

bool numeric(const oi_column *c) {
  if (!c) return false;
  const oi_type t = oi_column_type(c);
  return integer_column(c) || t == OI_TYPE_FLOAT || t == OI_TYPE_DOUBLE;
}

namespace {

// Cells are copied out with memcpy, so data needs no alignment for T. TNULL is compared with the
// stored integer, not the converted double: above 2^53 neighbouring int64 values round to the same
// double, and a valid cell could pass for null.
template <class T>
void convert(const unsigned char *data, std::size_t first, std::size_t n, bool nulls,
             std::int64_t tnull, double *out) {
  const unsigned char *p = data + first * sizeof(T);
  if constexpr (std::is_same_v<T, double>) {
    std::memcpy(out, p, n * sizeof(T));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      T v;
      std::memcpy(&v, p + i * sizeof(T), sizeof v);
      out[i] = static_cast<double>(v);
      if constexpr (std::is_integral_v<T>)
        if (nulls && static_cast<std::int64_t>(v) == tnull)
          out[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

}  // namespace

// first and n count elements, not rows. Nulls become NaN before scaling and stay NaN through it:
// with TNULL -1, scale 0.5 and zero 5, a stored 200 gives 105 and a stored -1 gives NaN.
void read_doubles(const oi_column *c, std::size_t first, std::size_t n, double *out) {
  if (n == 0) return;
  const auto *data = static_cast<const unsigned char *>(oi_column_data(c));
  std::int64_t tnull = 0;
  // A logical cell is 1 or 0 whatever TNULL says.
  const bool nulls = oi_column_tnull(c, &tnull) && oi_column_type(c) != OI_TYPE_LOGICAL;
  switch (oi_column_type(c)) {
    case OI_TYPE_LOGICAL:
    case OI_TYPE_UINT8: convert<std::uint8_t>(data, first, n, nulls, tnull, out); break;
    case OI_TYPE_INT16: convert<std::int16_t>(data, first, n, nulls, tnull, out); break;
    case OI_TYPE_INT32: convert<std::int32_t>(data, first, n, nulls, tnull, out); break;
    case OI_TYPE_INT64: convert<std::int64_t>(data, first, n, nulls, tnull, out); break;
    case OI_TYPE_FLOAT: convert<float>(data, first, n, false, 0, out); break;
    case OI_TYPE_DOUBLE: convert<double>(data, first, n, false, 0, out); break;
    // A type with no numeric reading yields NaN throughout and skips the scaling.
    default:
      for (std::size_t i = 0; i < n; ++i) out[i] = std::numeric_limits<double>::quiet_NaN();
      return;
  }
  double scale = 1.0, zero = 0.0;
  if (oi_column_type(c) != OI_TYPE_LOGICAL && oi_column_scaling(c, &scale, &zero))
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i] * scale + zero;
}

// Element i is row i. The result is empty for a null, non-numeric or multi-element column, but
// also for a table without rows, so emptiness alone does not tell these apart.
std::vector<double> row_doubles(const oi_hdu *h, const oi_column *c) {
  std::vector<double> out;
  // numeric also rejects a null column, so it has to come before the repeat is asked for.
  if (!numeric(c) || oi_column_repeat(c) != 1) return out;
  out.resize(static_cast<std::size_t>(oi_table_nrows(h)));
  read_doubles(c, 0, out.size(), out.data());
  return out;
}

// Gives all elements, row after row, or false with *out empty when exact integers are not
// possible. TNULL is not consulted: a null cell comes out as its stored number plus the offset.
bool read_integers(const oi_hdu *h, const oi_column *c, std::vector<std::int64_t> *out) {
  out->clear();
  if (!integer_column(c)) return false;
  double scale = 1.0, zero = 0.0;
  // A whole-number shift is exact, as with int16 and zero 32768, where a stored -32768 becomes 0.
  // The bound lies below 2^63, about 9.22e18, so the cast to int64 further down is defined; a NaN
  // zero fails the floor comparison.
  if (oi_column_scaling(c, &scale, &zero) &&
      (scale != 1.0 || zero != std::floor(zero) || std::fabs(zero) > 9.2e18))
    return false;
  const std::size_t n = static_cast<std::size_t>(oi_table_nrows(h)) *
                        static_cast<std::size_t>(oi_column_repeat(c));
  const auto *p = static_cast<const unsigned char *>(oi_column_data(c));
  const std::size_t size = oi_column_element_size(c);
  const auto offset = static_cast<std::int64_t>(zero);
  out->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t v = 0;
    switch (oi_column_type(c)) {
      case OI_TYPE_INT16: { std::int16_t x; std::memcpy(&x, p + i * size, 2); v = x; break; }
      case OI_TYPE_INT32: { std::int32_t x; std::memcpy(&x, p + i * size, 4); v = x; break; }
      case OI_TYPE_INT64: std::memcpy(&v, p + i * size, 8); break;
      // What integer_column lets through besides the cases above is logical and uint8, one
      // unsigned byte each.
      default: v = p[i * size];
    }
    // One sum outside int64 rejects the whole column, so a caller never gets a partly filled list.
    if (__builtin_add_overflow(v, offset, &(*out)[i])) {
      out->clear();
      return false;
    }
  }
  return true;
}

}  // namespace oi::science

// Columns keep pointers into specs, so that array must outlive the frame. The unit is copied, with
// null turned into an empty string.
void oi_frame::set_columns(const oi::science::ColumnSpec *specs, int n) {
  columns.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    columns[static_cast<std::size_t>(i)].spec = &specs[i];
    columns[static_cast<std::size_t>(i)].unit = specs[i].unit ? specs[i].unit : "";
  }
}

// Fills no array: a column made here reads as null without an error.
void oi_frame::make(int col) { columns[static_cast<std::size_t>(col)].made = true; }

namespace {

using oi::fail;
using oi::model_call;

// The shared bounds check: a null frame or an index out of range gives null, which the accessors
// turn into their own fallback.
const oi_frame::Column *column_of(const oi_frame *t, int col) {
  if (!t || col < 0 || static_cast<std::size_t>(col) >= t->columns.size()) return nullptr;
  return &t->columns[static_cast<std::size_t>(col)];
}

// The column's array, made on the first call, after the checks every
// accessor makes.
template <class T>
const T *array_of(const char *function, oi_frame *t, int col, oi_frame_type type,
                  std::vector<T> oi_frame::Column::*member, STATUS *pStatus) {
  // The checks run inside model_call, whose fallback value is null. The member pointer picks the
  // vector that goes with type, so the two arguments must agree.
  return model_call(function, pStatus, static_cast<const T *>(nullptr), [&]() -> const T * {
    if (!t) fail(NULL_INPUT_PTR, "no frame given");
    if (!column_of(t, col)) fail(BAD_COL_NUM, "no column %d in a frame of %zu", col, t->columns.size());
    oi_frame::Column &c = t->columns[static_cast<std::size_t>(col)];
    if (c.spec->type != type) fail(BAD_DATATYPE, "column %s holds another type", c.spec->name);
    // c refers into t->columns, so make must not resize that vector.
    if (!c.made) t->make(col);
    // An empty array gives null without a failure, as in a frame of no rows; the status tells this
    // from an error.
    return (c.*member).empty() ? nullptr : (c.*member).data();
  });
}

const oi::science::Note *note_of(const oi_frame *t, int index) {
  if (!t || index < 0 || static_cast<std::size_t>(index) >= t->notes.size()) return nullptr;
  return &t->notes[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

void oi_frame_free(oi_frame *t) noexcept { delete t; }

int64_t oi_frame_nrows(const oi_frame *t) noexcept { return t ? t->nrows : 0; }

int oi_frame_ncols(const oi_frame *t) noexcept {
  return t ? static_cast<int>(t->columns.size()) : 0;
}

const char *oi_frame_column_name(const oi_frame *t, int col) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  return c ? c->spec->name : nullptr;
}

// OI_FRAME_INT64 is also the answer for a bad index, so check the index against oi_frame_ncols
// first.
oi_frame_type oi_frame_column_type(const oi_frame *t, int col) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  return c ? c->spec->type : OI_FRAME_INT64;
}

const char *oi_frame_column_unit(const oi_frame *t, int col) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  return c ? c->unit.c_str() : nullptr;
}

const char *oi_frame_column_meaning(const oi_frame *t, int col) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  return c ? c->spec->meaning : nullptr;
}

// The match is exact, case included, and the first column of that name wins.
int oi_frame_find_column(const oi_frame *t, const char *name) noexcept {
  if (!t || !name) return -1;
  for (std::size_t i = 0; i < t->columns.size(); ++i)
    if (std::strcmp(t->columns[i].spec->name, name) == 0) return static_cast<int>(i);
  return -1;
}

const double *oi_frame_double(oi_frame *t, int col, STATUS *pStatus) noexcept {
  return array_of("oi_frame_double", t, col, OI_FRAME_DOUBLE, &oi_frame::Column::doubles,
                  pStatus);
}

const int64_t *oi_frame_int64(oi_frame *t, int col, STATUS *pStatus) noexcept {
  return array_of("oi_frame_int64", t, col, OI_FRAME_INT64, &oi_frame::Column::ints, pStatus);
}

const unsigned char *oi_frame_bool(oi_frame *t, int col, STATUS *pStatus) noexcept {
  return array_of("oi_frame_bool", t, col, OI_FRAME_BOOL, &oi_frame::Column::bools, pStatus);
}

const int32_t *oi_frame_codes(oi_frame *t, int col, STATUS *pStatus) noexcept {
  return array_of("oi_frame_codes", t, col, OI_FRAME_STRING, &oi_frame::Column::codes,
                  pStatus);
}

// Does not make the column, unlike oi_frame_codes: it counts the values held at the time of the
// call, and gives 0 for a column that is not text.
int32_t oi_frame_value_count(const oi_frame *t, int col) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  return c && c->spec->type == OI_FRAME_STRING ? c->values.size() : 0;
}

const char *oi_frame_value(const oi_frame *t, int col, int32_t code) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  if (!c || c->spec->type != OI_FRAME_STRING || code < 0 || code >= c->values.size())
    return nullptr;
  return c->values.at(code).c_str();
}

int32_t oi_frame_value_code(const oi_frame *t, int col, const char *value) noexcept {
  const oi_frame::Column *c = column_of(t, col);
  if (!c || !value || c->spec->type != OI_FRAME_STRING) return -1;
  // Building the std::string can throw, which must not leave a noexcept function; -1 is the
  // fallback then, the same as for a value not present.
  return oi::boundary_value("oi_frame_value_code", -1,
                            [&] { return c->values.find(std::string(value)); });
}

int oi_frame_note_count(const oi_frame *t) noexcept {
  return t ? static_cast<int>(t->notes.size()) : 0;
}

const char *oi_frame_note_id(const oi_frame *t, int index) noexcept {
  const oi::science::Note *n = note_of(t, index);
  return n ? n->id.c_str() : nullptr;
}

const char *oi_frame_note_text(const oi_frame *t, int index) noexcept {
  const oi::science::Note *n = note_of(t, index);
  return n ? n->text.c_str() : nullptr;
}

// 0 stands for a bad index and also for the closing notes that finish adds.
int oi_frame_note_hdu(const oi_frame *t, int index) noexcept {
  const oi::science::Note *n = note_of(t, index);
  return n ? n->hdu : 0;
}

}  // extern "C"
