// written_values.h -- how the table writers write a record's fields: the
// value each header keyword takes, the text of a real, how much text a
// card and a cell hold, the 16 bits of an I cell, the bytes of a logical
// and of a text.  Shared by the writers, which hand the values to
// CFITSIO, and the bridge that builds the file model of what they write
// (bridge/from_records.cpp); both must come out byte for byte alike.
// Internal header; never installed.
#ifndef OIEXCHANGE_RECORDS_WRITTEN_VALUES_H
#define OIEXCHANGE_RECORDS_WRITTEN_VALUES_H

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/report.h"
#include "records/layouts.h"
#include "exchange.h"

namespace oi {

// ---- Keywords ----

// The table revision every writer writes, whatever the record holds.
constexpr int kWrittenRevision = 1;

// The OI_REVN a table record holds.
inline int record_revision(const TableLayout &layout, const char *table) {
  for (int k = 0; k < layout.nkeywords; ++k)
    if (layout.keywords[k].role == KeyRole::Revision) {
      int value;
      std::memcpy(&value, table + layout.keywords[k].offset, sizeof value);
      return value;
    }
  return kWrittenRevision;
}

// The writers' warning about a record of another revision, given whatever
// becomes of the table: the record itself is the issue.
inline void warn_other_revision(const TableLayout &layout, const char *table) {
  if (record_revision(layout, table) != kWrittenRevision)
    report_warning("WARNING! %s.revision != %d on entry to %s. "
                   "Writing revision %d table\n",
                   layout.recordName, kWrittenRevision, layout.writer, kWrittenRevision);
}

// What a writer writes for one keyword of a table record: OI_REVN is
// always the revision written, EXTVER the writer's argument, a data
// table's ARRNAME nothing when the record names no array.
struct WrittenKey {
  enum class Kind { None, Int, Real, Text } kind = Kind::None;
  int integer = 0;
  double real = 0;
  const char *text = nullptr;  // the record's field, terminated or not
};

inline WrittenKey written_key(const Keyword &key, const char *table, int extver) {
  WrittenKey w;
  const char *field = table + key.offset;
  switch (key.role) {
    case KeyRole::Revision:
      w.kind = WrittenKey::Kind::Int;
      w.integer = kWrittenRevision;
      return w;
    case KeyRole::ExtVer:
      w.kind = WrittenKey::Kind::Int;
      w.integer = extver;
      return w;
    case KeyRole::Optional:
      if (field[0] == '\0') return w;
      break;
    case KeyRole::Required:
    case KeyRole::Name:
      break;
  }
  if (key.datatype == TSTRING) {
    w.kind = WrittenKey::Kind::Text;
    w.text = field;
  } else if (key.datatype == TDOUBLE) {
    w.kind = WrittenKey::Kind::Real;
    std::memcpy(&w.real, field, sizeof w.real);
  } else {
    w.kind = WrittenKey::Kind::Int;
    std::memcpy(&w.integer, field, sizeof w.integer);
  }
  return w;
}

// A header card holds a string value of at most 68 characters between its
// quotes, each quote inside counting twice.  CFITSIO cuts a longer one to
// fit without a word, and two names that differ only past the cut would
// read back as one: the writers refuse such a value (NUM_OVERFLOW).
constexpr std::size_t kCardTextRoom = 68;

// The characters a text field takes between its quotes; a field that
// holds no terminator (all FLEN_VALUE bytes text) takes more than a card
// holds.
inline std::size_t text_on_card(const char *field) {
  const std::size_t len = strnlen(field, FLEN_VALUE);
  std::size_t onCard = len;
  for (std::size_t i = 0; i < len; ++i) onCard += field[i] == '\'';
  return onCard;
}

// A keyword real in the shortest text that reads back as the same double
// (at most 17 significant digits), with a decimal point and an upper-case
// exponent as FITS writes them: "0.1", "100.0", "1.0E+22", "5.0E-324".
// CFITSIO's own writer gives 15 significant digits, which changes the last
// bits of most values and puts the largest double out of range.  False for
// NaN and the infinities, which a header cannot hold (the writers fail
// with BAD_F2C).
inline bool real_text(double value, char *text, std::size_t size) {
  if (!std::isfinite(value)) return false;
  char shortest[32];
  const std::to_chars_result r = std::to_chars(shortest, shortest + sizeof shortest, value);
  if (r.ec != std::errc()) return false;
  const std::string_view digits(shortest, static_cast<std::size_t>(r.ptr - shortest));
  const std::size_t e = digits.find('e');
  const std::string_view mantissa = digits.substr(0, e);
  const bool point = mantissa.find('.') != std::string_view::npos;
  const int n = std::snprintf(
      text, size, "%.*s%s%s%.*s", static_cast<int>(mantissa.size()), mantissa.data(),
      point ? "" : ".0", e == std::string_view::npos ? "" : "E",
      e == std::string_view::npos ? 0 : static_cast<int>(digits.size() - e - 1),
      e == std::string_view::npos ? "" : digits.data() + e + 1);
  return n > 0 && static_cast<std::size_t>(n) < size;
}

// ---- Cells ----

// An I cell holds 16 bits; CFITSIO refuses to write any other int into
// one (NUM_OVERFLOW).
inline bool fits_i_cell(int v) { return v >= SHRT_MIN && v <= SHRT_MAX; }

// The byte of a logical cell.
inline unsigned char logical_cell(BOOL flag) { return flag ? 'T' : 'F'; }

// Whether a text field of capacity bytes fits an nA cell of width
// characters.  CFITSIO would cut a longer text (one without a terminator
// inside the field, for a field one byte wider than the cell) to fit; the
// writers refuse it instead (NUM_OVERFLOW).
inline bool text_fits_cell(const char *text, std::size_t capacity, std::size_t width) {
  return strnlen(text, capacity) <= width;
}

// The bytes of an nA cell, as CFITSIO writes a text: the text up to its
// terminator, blanks after it.
inline void text_cell(const char *text, std::size_t width, unsigned char *out) {
  std::size_t n = 0;
  for (; n < width && text[n] != '\0'; ++n) out[n] = static_cast<unsigned char>(text[n]);
  std::memset(out + n, ' ', width - n);
}

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_WRITTEN_VALUES_H
