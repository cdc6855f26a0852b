// transform_fix.cpp -- oi_fix: a copy of a file with the deviations of real
// pipelines repaired, where the right form follows from the standard and
// the file itself.
//
// What a file says in a form the standard spells otherwise is written in
// the standard's form: a table name or column name of a draft (OI_SPECTRUM,
// FLUX), a unit spelled another way (sec, year), an accepted word in
// another case or with stray blanks (FRAME 'Geocentric', VELDEF ' OPTICAL'),
// a TFORM letter in lower case, a string column narrower than the standard
// width.  What a revision-2 file lacks that the file implies is derived as
// a conversion derives it (the revision-2 primary header, OI_REVN = 2 in
// the classic tables, ARRNAME), and an empty table DATE-OBS is the date of
// the table's earliest MJD.  Numbers of stations and targets below 1 are
// shifted so that they begin at 1, and every reference to them with them:
// a reference that named nothing still names nothing.
//
// Nothing is guessed.  A value that is none the standard accepts and no
// spelling of one (VELTYP 'UNKNOWN', a unit such as 'rad' whose values
// would need converting), or a value that neither the file nor the options
// give (ORIGIN, CALSTAT), is left as it is and named in the log (ids
// LEFT_*), one entry each, for a person to decide.  No measured value,
// error, flag, coordinate or time changes: only the bytes of renumbered
// ids and widened strings do.
//
// The result is read back from its own bytes, so that what the reader
// tolerated in it (the model's notes) is what it tolerates in the fixed
// file, not in the input; a file with nothing to repair comes back as a
// plain copy, which writes the same bytes.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "transform/transform_internal.h"

struct oi_fix_options {
  oi_convert_options convert;        // the values revision 2 needs
  oi_transform_log *log = nullptr;   // borrowed
};

namespace oi {

namespace {

std::string text_of(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string text_of(const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

std::string joined(const std::vector<std::string> &items, const char *sep = ", ") {
  std::string s;
  for (const std::string &item : items) s += (s.empty() ? "" : sep) + item;
  return s;
}

// 'A', 'B' from "A|B".
std::string word_list(const char *list) {
  std::string s = "'";
  for (const char *p = list; *p; ++p) s += *p == '|' ? std::string("', '") : std::string(1, *p);
  return s + "'";
}

std::string trimmed(const std::string &s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool same_letters(const std::string &a, const char *b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The word of a '|'-separated list that value spells in another case or
// with blanks around it, or "".
std::string spelled_word(const char *list, const std::string &value) {
  const std::string v = trimmed(value);
  for (const char *p = list;;) {
    const char *bar = std::strchr(p, '|');
    const std::string word(p, bar ? static_cast<std::size_t>(bar - p) : std::strlen(p));
    if (same_letters(v, word.c_str())) return word;
    if (!bar) return std::string();
    p = bar + 1;
  }
}

// ---- Units ----

// How real files spell the units the standard fixes.  `kept`: the names
// FITS gives the same unit, which the standard's readers take as they are
// (d for day, a for yr); `respelled`: other spellings of it, compared in
// any case, as the case variants of the standard's own.  A unit of another
// size (mas, rad, km/s) is none of them: its values would change.
struct UnitSpellings {
  const char *unit;
  const char *kept;
  const char *respelled;
};
const UnitSpellings kUnits[] = {
    {"deg", "", "degree|degrees|degs"},
    {"m", "", "meter|meters|metre|metres"},
    {"s", "", "sec|secs|second|seconds"},
    {"day", "d", "days"},
    {"yr", "a", "year|years|yrs"},
    {"m/s", "", "m/sec|m s-1|m.s-1|m s**-1|m.s**-1|m s^-1|meter/second|metre/second"},
    {"deg/yr", "deg/a", "deg/year|deg/years|deg/yrs|deg yr-1|deg.yr-1|degree/year"},
    {"arcsec", "", "arcsecond|arcseconds|arcsecs"},
};

enum class UnitIs { Standard, Respelling, Other };

UnitIs judge_unit(const std::string &found, const char *unit) {
  if (found == unit) return UnitIs::Standard;
  for (const UnitSpellings &u : kUnits) {
    if (std::strcmp(u.unit, unit) != 0) continue;
    if (*u.kept && in_word_list(u.kept, found.c_str())) return UnitIs::Standard;
    if (same_letters(trimmed(found), unit) || !spelled_word(u.respelled, found).empty())
      return UnitIs::Respelling;
  }
  return UnitIs::Other;
}

// ---- Dates ----

bool digits(const char *s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int number(const char *s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// YYYY-MM-DD, a day that exists.
bool is_date(const std::string &s) {
  const char *p = s.c_str();
  if (s.size() != 10 || !digits(p, 4) || p[4] != '-' || !digits(p + 5, 2) || p[7] != '-' ||
      !digits(p + 8, 2))
    return false;
  const int y = number(p, 4), m = number(p + 5, 2), d = number(p + 8, 2);
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  return !(m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)));
}

// hh:mm:ss[.s...].
bool is_time(const std::string &s) {
  const char *p = s.c_str();
  if (s.size() < 8 || !digits(p, 2) || p[2] != ':' || !digits(p + 3, 2) || p[5] != ':' ||
      !digits(p + 6, 2))
    return false;
  if (number(p, 2) > 23 || number(p + 3, 2) > 59 || number(p + 6, 2) > 60) return false;
  return s.size() == 8 ||
         (p[8] == '.' && s.size() > 9 && digits(p + 9, static_cast<int>(s.size()) - 9));
}

// The date that FITS reads the old form DD/MM/YY as (19YY-MM-DD), or "".
std::string old_date(const std::string &s) {
  const char *p = s.c_str();
  if (s.size() != 8 || !digits(p, 2) || p[2] != '/' || !digits(p + 3, 2) || p[5] != '/' ||
      !digits(p + 6, 2))
    return std::string();
  const std::string iso = "19" + s.substr(6, 2) + "-" + s.substr(3, 2) + "-" + s.substr(0, 2);
  return is_date(iso) ? iso : std::string();
}

// A FITS date, YYYY-MM-DD[Thh:mm:ss[.s]] (the time optional).
bool is_datetime(const std::string &s) {
  const std::size_t t = s.find('T');
  return is_date(s.substr(0, t)) && (t == std::string::npos || is_time(s.substr(t + 1)));
}

// The earliest MJD of a table (that a date can be written of), NaN for
// none.
double earliest_mjd(oi_hdu *h) {
  const char *name = oi_hdu_kind(h) == OI_KIND_INSPOL ? "MJD_OBS" : "MJD";
  double best = NAN;
  if (!one_a_row(oi_table_standard_column(h, name))) return best;
  STATUS status = 0;
  const double *m = oi_table_column_double(h, name, &status);
  unless_out_of_memory(status);
  for (std::int64_t r = 0; !status && r < oi_table_nrows(h); ++r)
    if (mjd_has_date(m[r]) && !(m[r] >= best)) best = m[r];
  return best;
}

// ---- Integer columns ----

bool integer_type(oi_type t) {
  return t == OI_TYPE_UINT8 || t == OI_TYPE_INT16 || t == OI_TYPE_INT32 || t == OI_TYPE_INT64;
}

// The values a stored integer can take, after TZERO.
bool value_range(const oi_column *c, std::int64_t *pLow, std::int64_t *pHigh) {
  double scale = 1.0, zero = 0.0;
  if (oi_column_scaling(c, &scale, &zero) &&
      (scale != 1.0 || zero != std::floor(zero) || std::fabs(zero) > 4.0e18))
    return false;
  const std::int64_t z = static_cast<std::int64_t>(zero);
  std::int64_t lo, hi;
  switch (oi_column_type(c)) {
    case OI_TYPE_UINT8: lo = 0, hi = 255; break;
    case OI_TYPE_INT16: lo = INT16_MIN, hi = INT16_MAX; break;
    case OI_TYPE_INT32: lo = INT32_MIN, hi = INT32_MAX; break;
    case OI_TYPE_INT64:
      lo = std::numeric_limits<std::int64_t>::min() / 2;
      hi = std::numeric_limits<std::int64_t>::max() / 2;
      break;
    default: return false;
  }
  *pLow = lo + z;
  *pHigh = hi + z;
  return true;
}

// ---- The repair of one file ----

// What each kind of repair is called in the HISTORY card it leaves.
struct RepairKind {
  const char *id;
  const char *history;
};
const RepairKind kRepairs[] = {
    {"TABLE_RENAMED", "OI_SPECTRUM renamed OI_FLUX"},
    {"COLUMN_RENAMED", "columns of a draft's names given the standard's"},
    {"REVN_SET", "OI_REVN given to OI tables without one"},
    {"STRING_WIDENED", "string columns widened to the standard widths"},
    {"TFORM_UPPER", "TFORM letters put in upper case"},
    {"UNIT_SET", "missing units set to the standard's"},
    {"UNIT_RESPELLED", "units respelled as the standard spells them"},
    {"VALUE_RESPELLED", "accepted values put in the standard's form"},
    {"DATE_OBS_SET", "DATE-OBS set from the data or its old form"},
    {"TARGETS_RENUMBERED", "targets renumbered from 1"},
    {"STATIONS_RENUMBERED", "stations renumbered from 1"},
    {"KEYWORD_SET", "primary header completed for revision 2"},
    {"ARRNAME_SET", "ARRNAME given to data tables without one"},
    {"REVN_CHANGED", "OI_REVN set to the revision-2 values"},
    {"COLUMN_ADDED", "FOV and FOVTYPE added to OI_ARRAY"},
};

const char *history_of(const std::string &id) {
  for (const RepairKind &k : kRepairs)
    if (id == k.id) return k.history;
  return nullptr;
}

std::vector<oi_hdu *> tables_of(const oi_file *f, oi_kind kind) {
  std::vector<oi_hdu *> out;
  for (int i = 0; i < oi_file_kind_count(f, kind); ++i) out.push_back(oi_file_kind_hdu(f, kind, i));
  return out;
}

class Fixer {
 public:
  Fixer(oi_file *g, const oi_convert_options &o, Log &log) : g_(g), o_(o), log_(log) {
    revision2_ = held_revision2(g);
  }

  // Everything but the revision-2 completion, which works on a copy.
  void repair_tables() {
    for (int i = 1; i < oi_file_hdu_count(g_); ++i) {
      oi_hdu *h = oi_file_hdu(g_, i);
      if (oi_hdu_get_type(h) == OI_HDU_BINTABLE) columns_of(h);
      if (const StdTable *t = standard_table(oi_hdu_kind(h))) oi_table(h, *t);
    }
    for (int i = 0; i < oi_file_hdu_count(g_); ++i) {
      oi_hdu *h = oi_file_hdu(g_, i);
      date_written(h);
      if (!standard_table(oi_hdu_kind(h))) date_obs_other(h);
    }
    renumber_targets();
    renumber_stations();
    kept();
  }

  bool revision2() const { return revision2_; }
  bool repaired() const { return !kinds_.empty(); }
  const std::vector<std::string> &kinds() const { return kinds_; }
  void note_kind(const std::string &id) {
    if (history_of(id) && std::find(kinds_.begin(), kinds_.end(), id) == kinds_.end())
      kinds_.push_back(id);
  }

 private:
  // Revision 2: the primary header says CONTENT = 'OIFITS2', or a table of
  // the classic six is at OI_REVN 2 or more (MIRC-X writes revision-2
  // tables under a revision-1 primary header).
  static bool held_revision2(const oi_file *f) {
    if (key_text(oi_file_hdu(f, 0), "CONTENT") == "OIFITS2") return true;
    for (int i = 1; i < oi_file_hdu_count(f); ++i) {
      oi_hdu *h = oi_file_hdu(f, i);
      const StdTable *t = standard_table(oi_hdu_kind(h));
      if (t && t->revn1 == 1 && oi_hdu_revision(h) >= 2) return true;
    }
    return false;
  }

  // What the standard asks of a keyword or column of t in this file: a
  // table that revision 1 lacks is held to revision 2 wherever it is.
  Need need(const StdTable &t, Need rev1, Need rev2) const {
    return revision2_ || t.revn1 == 0 ? rev2 : rev1;
  }

  void repair(const char *id, const std::string &text) {
    log_.add(-1, id, "%s", text.c_str());
    note_kind(id);
  }
  void left(const char *id, const std::string &text) { log_.add(-1, id, "%s", text.c_str()); }

  // -- The columns of any binary table: TFORM letters; of an OI table,
  //    string widths --

  void columns_of(oi_hdu *h) {
    const StdTable *t = standard_table(oi_hdu_kind(h));
    std::vector<std::string> widened, upper;
    for (int i = 0; i < oi_table_ncols(h); ++i) {
      oi_column *c = oi_table_column(h, i);
      const std::string name = oi_column_name(c);
      const std::string tform = oi_column_tform(c);
      const StdColumn *sc = t ? standard_column(*t, name.c_str()) : nullptr;
      const bool narrow = sc && need(*t, sc->rev1, sc->rev2) != Need::Absent &&
                          sc->letter == 'A' && sc->rule == RepeatRule::Fixed &&
                          oi_column_type(c) == OI_TYPE_STRING && oi_column_repeat(c) < sc->repeat &&
                          one_string(c);
      std::string made = narrow ? std::to_string(sc->repeat) + "A" : tform;
      for (char &ch : made) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (made == tform) continue;
      // The model sets a TDIM aside that does not describe the column; a
      // column made anew would lose it, and with it a shape the file
      // meant, whatever it was.
      if (oi_column_has_tdim(c) && !tdim_agrees(c)) {
        left("LEFT_UNKNOWN",
             text_of("%s column %s: TFORM '%s' left as it is: its TDIM '%s' does not describe "
                     "the column, and the shape it means is not known",
                     describe(h).c_str(), name.c_str(), tform.c_str(),
                     oi_column_keyword(c, "TDIM")));
        continue;
      }
      // Rows that hold no bytes describe nothing, and may be counted by
      // the billion: widened, they would hold terabytes of blanks.
      if (narrow && rows_without_bytes(h)) {
        left("LEFT_VALUE",
             text_of("%s column %s: TFORM '%s' left as it is: the table's %lld rows hold no "
                     "bytes, and widened they would hold %lld each of nothing",
                     describe(h).c_str(), name.c_str(), tform.c_str(),
                     static_cast<long long>(oi_table_nrows(h)),
                     static_cast<long long>(sc->repeat)));
        continue;
      }
      remake(h, i, made);
      (narrow ? widened : upper)
          .push_back(text_of(narrow ? "%s %s to %s" : "%s '%s' to '%s'", name.c_str(),
                             tform.c_str(), made.c_str()));
    }
    if (!widened.empty())
      repair("STRING_WIDENED", describe(h) + ": " + joined(widened) +
                                   ", the standard's width (the text of each cell kept)");
    if (!upper.empty()) repair("TFORM_UPPER", describe(h) + ": TFORM " + joined(upper));
  }

  // Whether a string column holds one string a row (not an array of
  // shorter strings that a TDIM describes).
  static bool one_string(const oi_column *c) {
    std::int64_t dims[8];
    const int n = oi_column_dims(c, dims, 8);
    for (int k = 1; k < n && k < 8; ++k)
      if (dims[k] != 1) return false;
    return true;
  }

  // Whether the TDIM card of c describes its repeat count: the model
  // sets one that does not aside, and its shape is unknown.
  static bool tdim_agrees(const oi_column *c) {
    const char *tdim = oi_column_keyword(c, "TDIM");
    if (!tdim) return true;
    std::int64_t product = 1;
    bool any = false;
    for (const char *p = tdim; *p;) {
      if (!std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
        continue;
      }
      char *end = nullptr;
      const long long v = std::strtoll(p, &end, 10);
      if (v < 1 || __builtin_mul_overflow(product, static_cast<std::int64_t>(v), &product))
        return false;
      any = true;
      p = end;
    }
    return any && product == oi_column_repeat(c);
  }

  // The column keywords of c besides those the model derives (TTYPE,
  // TFORM, TUNIT, TDIM): TNULL, TSCAL, TZERO, TDISP, TCOMM, ..., as raw
  // cards with any CONTINUE cards after them.  What counts as a column's
  // keyword is the model's own reading (column_keyword), so that the
  // cards carried are exactly those it renumbers with the column.
  static std::vector<std::string> own_cards(const oi_hdu *h, const oi_column *c) {
    const int n = oi_column_index(c) + 1;
    std::vector<std::string> out;
    const int count = oi_hdu_card_count(h);
    for (int i = 0; i < count; ++i) {
      const char *card = oi_hdu_card(h, i);
      std::string base;
      int number = 0;
      if (std::strncmp(card, "HIERARCH", 8) == 0 ||
          !column_keyword(oi_hdu_card_keyword(h, i), &base, &number) || number != n ||
          base == "TTYPE" || base == "TFORM" || base == "TUNIT" || base == "TDIM")
        continue;
      out.push_back(card);
      while (i + 1 < count && std::strcmp(oi_hdu_card_keyword(h, i + 1), "CONTINUE") == 0)
        out.push_back(oi_hdu_card(h, ++i));
    }
    return out;
  }

  // Makes column index of h anew with tform: its cells copied (a string
  // made wider padded as it was padded), its unit, shape and every other
  // keyword kept, at its place and under its name.
  void remake(oi_hdu *h, int index, const std::string &tform) {
    oi_column *old = oi_table_column(h, index);
    const std::string name = oi_column_name(old);
    const std::string unit = oi_column_unit(old);
    const std::vector<std::string> cards = own_cards(h, old);
    STATUS status = 0;
    oi_column *made =
        oi_table_add_column(h, "OI_FIX_COLUMN", tform.c_str(), unit.c_str(), index + 1, &status);
    must(status, "%s: column %s as %s", describe(h).c_str(), name.c_str(), tform.c_str());
    old = oi_table_column(h, index);
    // A string made wider has no shape to keep (one string a row).
    const bool text = oi_column_type(old) == OI_TYPE_STRING;
    if (!text && oi_column_has_tdim(old)) {
      std::int64_t dims[999];
      const int n = oi_column_dims(old, dims, 999);
      if (n >= 1 && n <= 999) oi_column_set_dims(made, dims, n, &status);
      must(status, "%s: the shape of column %s", describe(h).c_str(), name.c_str());
    }
    const std::int64_t nrows = oi_table_nrows(h);
    if (oi_column_type(old) == OI_TYPE_VARLEN) {
      for (std::int64_t r = 0; r < nrows; ++r) {
        std::int64_t count = 0;
        const void *cell = oi_column_varlen_cell(old, r, &count, &status);
        must(status, "%s: column %s row %lld", describe(h).c_str(), name.c_str(),
             static_cast<long long>(r + 1));
        // The cell's buffer is the column's until its next call.
        const std::string bytes(static_cast<const char *>(cell),
                                cell ? static_cast<std::size_t>(count) *
                                           oi_column_element_size(old)
                                     : 0);
        oi_column_set_varlen_cell(made, r, bytes.data(), count, &status);
        must(status, "%s: column %s row %lld", describe(h).c_str(), name.c_str(),
             static_cast<long long>(r + 1));
      }
    } else {
      const std::size_t from = oi_column_row_bytes(old), to = oi_column_row_bytes(made);
      if (from > to) fail(BAD_TFORM, "column %s cannot be narrowed", name.c_str());
      if (to > 0) {
        auto *out = static_cast<unsigned char *>(oi_column_data_mut(made));
        const auto *in = static_cast<const unsigned char *>(oi_column_data(old));
        for (std::int64_t r = 0; r < nrows; ++r) {
          unsigned char *cell = out + static_cast<std::size_t>(r) * to;
          const unsigned char *was = in + static_cast<std::size_t>(r) * from;
          if (from) std::memcpy(cell, was, from);
          // A string ended by a NUL goes on ending there; one padded with
          // blanks is padded with more.
          const bool ended = from && std::memchr(was, '\0', from) != nullptr;
          std::memset(cell + from, ended ? '\0' : ' ', to - from);
        }
      }
    }
    for (const std::string &card : cards) {
      std::string key = card.substr(0, 8);
      key.erase(key.find_last_not_of(' ') + 1);
      std::size_t d = key.size();
      while (d > 0 && std::isdigit(static_cast<unsigned char>(key[d - 1]))) --d;
      std::string renamed = card;
      if (key != "CONTINUE") {
        std::string now = key.substr(0, d) + std::to_string(index + 2);
        if (now.size() > 8) fail(NUM_OVERFLOW, "keyword %s has no room", now.c_str());
        now.resize(8, ' ');
        renamed.replace(0, 8, now);
      }
      oi_hdu_append_card(h, renamed.c_str(), &status);
      must(status, "%s: keyword %s of column %s", describe(h).c_str(), key.c_str(), name.c_str());
    }
    oi_table_remove_column(h, index, &status);
    oi_column_set_name(made, name.c_str(), &status);
    must(status, "%s: column %s", describe(h).c_str(), name.c_str());
  }

  // -- An OI table: names, OI_REVN, units, accepted values, DATE-OBS, what
  //    is missing --

  void oi_table(oi_hdu *h, const StdTable &t) {
    const std::string was = describe(h);
    if (t.aliases && in_word_list(t.aliases, oi_hdu_extname(h))) {
      const std::string from = oi_hdu_extname(h);
      STATUS status = 0;
      oi_hdu_set_key_string(h, "EXTNAME", t.extname, nullptr, &status);
      must(status, "EXTNAME of %s", was.c_str());
      repair("TABLE_RENAMED", text_of("%s renamed %s (%s is the name a draft gave it)",
                                      was.c_str(), t.extname, from.c_str()));
    }
    if (!revision2_ && t.revn1 == 0)
      left("LEFT_REVISION",
           text_of("%s is a table of revision 2 in a file of revision 1: to keep it the file "
                   "must become one of revision 2 (a conversion), with values only a person "
                   "gives",
                   was.c_str()));
    column_names(h, t);
    revn(h, t);
    units(h, t);
    keyword_values(h, t);
    column_values(h, t);
    date_obs(h, t);
    missing(h, t);
  }

  // A standard column under the name of a draft (FLUX for FLUXDATA) is
  // given its standard name, unless the table has both.
  void column_names(oi_hdu *h, const StdTable &t) {
    for (int i = 0; i < t.ncolumns; ++i) {
      const StdColumn &sc = t.columns[i];
      if (!sc.aliases || oi_table_find_column(h, sc.ttype)) continue;
      oi_column *c = oi_table_standard_column(h, sc.ttype);
      if (!c) continue;
      const std::string from = oi_column_name(c);
      STATUS status = 0;
      oi_column_set_name(c, sc.ttype, &status);
      must(status, "column %s of %s", from.c_str(), describe(h).c_str());
      repair("COLUMN_RENAMED", text_of("%s: column %s renamed %s", describe(h).c_str(),
                                       from.c_str(), sc.ttype));
    }
  }

  // OI_REVN: missing, or no integer, it is given the value of the file's
  // revision (a table that no revision-1 file holds, OI_FLUX, OI_CORR or
  // OI_INSPOL, its own, 1).  In a revision-1 file every table is at 1;
  // the revision-2 completion sets the values of a revision-2 file.
  void revn(oi_hdu *h, const StdTable &t) {
    const int k = oi_hdu_find_key(h, "OI_REVN");
    const bool integer = k >= 0 && oi_hdu_card_type(h, k) == OI_VALUE_INTEGER;
    const int value = revision2_ || t.revn1 == 0 ? t.revn2 : t.revn1;
    if (integer && (revision2_ || oi_hdu_revision(h) == value)) return;
    const std::string had = k < 0     ? std::string("no OI_REVN")
                            : integer ? text_of("OI_REVN = %s", oi_hdu_card_value(h, k))
                                      : text_of("OI_REVN = %s, no number", oi_hdu_card_value(h, k));
    STATUS status = 0;
    oi_hdu_set_key_int(h, "OI_REVN", value,
                       k >= 0 ? nullptr : standard_keyword(t, "OI_REVN")->comment, &status);
    must(status, "OI_REVN of %s", describe(h).c_str());
    repair("REVN_SET", text_of("%s: OI_REVN = %d (it had %s)", describe(h).c_str(), value,
                               had.c_str()));
  }

  void units(oi_hdu *h, const StdTable &t) {
    // One line for each unit of a table: its columns listed.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> respelled, set;
    for (int i = 0; i < t.ncolumns; ++i) {
      const StdColumn &sc = t.columns[i];
      if (need(t, sc.rev1, sc.rev2) == Need::Absent) continue;
      oi_column *c = oi_table_standard_column(h, sc.ttype);
      if (!c) continue;
      const std::string unit = oi_column_unit(c);
      const std::string name = oi_column_name(c);
      if (sc.unitRule == UnitRule::Required || (sc.unitRule == UnitRule::None &&
                                                std::strcmp(sc.ttype, "VISAMP") == 0 &&
                                                correlated_flux(h))) {
        if (trimmed(unit).empty() && (revision2_ || t.revn1 == 0))
          left("LEFT_VALUE", text_of("%s column %s has no TUNIT: in which unit its values are "
                                     "(Jy, photons, ...) only the file's maker knows",
                                     describe(h).c_str(), name.c_str()));
        continue;
      }
      if (sc.unitRule != UnitRule::Exact) continue;
      if (unit.empty()) {
        set[{"", sc.unit}].push_back(name);
        continue;
      }
      switch (judge_unit(unit, sc.unit)) {
        case UnitIs::Standard: break;
        case UnitIs::Respelling: respelled[{unit, sc.unit}].push_back(name); break;
        case UnitIs::Other:
          left("LEFT_UNKNOWN",
               text_of("%s column %s: TUNIT '%s' is no spelling of the standard's '%s': the "
                       "values would have to be converted, which only a person can judge",
                       describe(h).c_str(), name.c_str(), unit.c_str(), sc.unit));
          break;
      }
    }
    for (const auto &kv : set) {
      set_units(h, kv.second, kv.first.second);
      repair("UNIT_SET", text_of("%s: TUNIT '%s', the unit the standard defines them in, given "
                                 "to %s, which had none",
                                 describe(h).c_str(), kv.first.second.c_str(),
                                 joined(kv.second).c_str()));
    }
    for (const auto &kv : respelled) {
      set_units(h, kv.second, kv.first.second);
      repair("UNIT_RESPELLED", text_of("%s: TUNIT '%s' respelled '%s' in %s", describe(h).c_str(),
                                       kv.first.first.c_str(), kv.first.second.c_str(),
                                       joined(kv.second).c_str()));
    }
  }

  static bool correlated_flux(const oi_hdu *h) {
    return has_key(h, "AMPTYP") &&
           same_letters(trimmed(key_text(h, "AMPTYP")), "correlated flux");
  }

  static void set_units(oi_hdu *h, const std::vector<std::string> &columns,
                        const std::string &unit) {
    for (const std::string &name : columns) {
      STATUS status = 0;
      oi_column_set_unit(oi_table_find_column(h, name.c_str()), unit.c_str(), &status);
      must(status, "TUNIT of column %s of %s", name.c_str(), describe(h).c_str());
    }
  }

  // Keywords with accepted values (FRAME, CALSTAT, AMPTYP, ...), and the
  // names other tables refer to this one by.
  void keyword_values(oi_hdu *h, const StdTable &t) {
    for (int i = 0; i < t.nkeywords; ++i) {
      const StdKeyword &k = t.keywords[i];
      const int at = oi_hdu_find_key(h, k.name);
      if (at < 0 || need(t, k.rev1, k.rev2) == Need::Absent) continue;
      const oi_value_type type = oi_hdu_card_type(h, at);
      const bool fits = k.type == OI_VALUE_FLOAT
                            ? type == OI_VALUE_FLOAT || type == OI_VALUE_INTEGER
                            : type == k.type;
      // OI_REVN that is no integer has been set above.
      if (!fits && std::strcmp(k.name, "OI_REVN") != 0) {
        left("LEFT_UNKNOWN",
             text_of("%s: %s = %s is not %s, as the standard has it", describe(h).c_str(), k.name,
                     oi_hdu_card_value(h, at),
                     k.type == OI_VALUE_STRING    ? "a string"
                     : k.type == OI_VALUE_INTEGER ? "an integer"
                                                  : "a number"));
        continue;
      }
      if (k.type != OI_VALUE_STRING) continue;
      const std::string value = key_text(h, k.name);
      if (t.nameKey && std::strcmp(t.nameKey, k.name) == 0 && trimmed(value).empty()) {
        left("LEFT_VALUE", text_of("%s: %s is empty, and the name other tables would give it "
                                   "only a person can choose",
                                   describe(h).c_str(), k.name));
        continue;
      }
      // FRAME 'SKY' is of revision 2: a revision-1 array is geocentric.
      const bool sky = !revision2_ && std::strcmp(k.name, "FRAME") == 0 &&
                       same_letters(trimmed(value), "SKY");
      if (sky) {
        left("LEFT_UNKNOWN", text_of("%s: FRAME = '%s' is a frame of revision 2, which a "
                                     "revision-1 file cannot say: the coordinates would have "
                                     "to be converted, or the file made one of revision 2",
                                     describe(h).c_str(), value.c_str()));
        continue;
      }
      if (!k.values || in_word_list(k.values, value.c_str())) continue;
      const std::string word = spelled_word(k.values, value);
      if (word.empty()) {
        left("LEFT_UNKNOWN", text_of("%s: %s = '%s' is none of %s, and which it means only a "
                                     "person can say",
                                     describe(h).c_str(), k.name, value.c_str(),
                                     word_list(k.values).c_str()));
        continue;
      }
      STATUS status = 0;
      oi_hdu_set_key_string(h, k.name, word.c_str(), nullptr, &status);
      must(status, "%s of %s", k.name, describe(h).c_str());
      repair("VALUE_RESPELLED", text_of("%s: %s = '%s' written '%s'", describe(h).c_str(), k.name,
                                        value.c_str(), word.c_str()));
    }
  }

  // String cells with accepted values (VELTYP, VELDEF, CATEGORY, FOVTYPE).
  void column_values(oi_hdu *h, const StdTable &t) {
    for (int i = 0; i < t.ncolumns; ++i) {
      const StdColumn &sc = t.columns[i];
      if (!sc.values || need(t, sc.rev1, sc.rev2) == Need::Absent) continue;
      oi_column *c = oi_table_standard_column(h, sc.ttype);
      if (!c || oi_column_type(c) != OI_TYPE_STRING) continue;
      // Rows by the value they hold: one line a value.  Rows that hold no
      // bytes all hold the same empty value: the first stands for them.
      const bool rowless = rows_without_bytes(h);
      std::map<std::string, std::vector<std::int64_t>> respelled, unknown;
      for (std::int64_t r = 0; r < (rowless ? 1 : oi_table_nrows(h)); ++r) {
        const std::string cell = cell_text(c, r);
        if (in_word_list(sc.values, cell.c_str())) continue;
        (spelled_word(sc.values, cell).empty() ? unknown : respelled)[cell].push_back(r);
      }
      for (const auto &kv : respelled) {
        const std::string word = spelled_word(sc.values, kv.first);
        for (std::int64_t r : kv.second) {
          STATUS status = 0;
          oi_column_set_string(c, r, word.c_str(), &status);
          must(status, "column %s of %s", sc.ttype, describe(h).c_str());
        }
        repair("VALUE_RESPELLED", text_of("%s column %s: '%s' written '%s' (%s)",
                                          describe(h).c_str(), oi_column_name(c), kv.first.c_str(),
                                          word.c_str(), rows_text(kv.second).c_str()));
      }
      for (const auto &kv : unknown)
        left("LEFT_UNKNOWN",
             text_of("%s column %s: '%s' (%s) is none of %s, and which it means only a person "
                     "can say",
                     describe(h).c_str(), oi_column_name(c), kv.first.c_str(),
                     rowless ? text_of("all %lld rows", static_cast<long long>(oi_table_nrows(h)))
                                   .c_str()
                             : rows_text(kv.second).c_str(),
                     word_list(sc.values).c_str()));
    }
  }

  static std::string rows_text(const std::vector<std::int64_t> &rows) {
    if (rows.size() == 1) return text_of("row %lld", static_cast<long long>(rows[0] + 1));
    const bool run = rows.back() - rows.front() + 1 == static_cast<std::int64_t>(rows.size());
    if (run)
      return text_of("rows %lld to %lld", static_cast<long long>(rows.front() + 1),
                     static_cast<long long>(rows.back() + 1));
    return text_of("%zu rows, from row %lld", rows.size(),
                   static_cast<long long>(rows.front() + 1));
  }

  // A table's DATE-OBS: empty or missing, the date of the table's
  // earliest MJD (else of the file's); the old FITS form DD/MM/YY, the
  // date FITS reads it as; a time of day is kept (FITS allows one).
  void date_obs(oi_hdu *h, const StdTable &t) {
    const StdKeyword *k = standard_keyword(t, "DATE-OBS");
    if (!k || need(t, k->rev1, k->rev2) == Need::Absent) return;
    const int at = oi_hdu_find_key(h, "DATE-OBS");
    if (at >= 0 && oi_hdu_card_type(h, at) != OI_VALUE_STRING) return;  // LEFT_UNKNOWN above
    const std::string value = at >= 0 ? key_text(h, "DATE-OBS") : std::string();
    std::string date, how;
    if (!trimmed(value).empty()) {
      const std::size_t tee = value.find('T');
      if (is_date(value.substr(0, tee))) {
        if (tee != std::string::npos) timed_.push_back(hdu_number(h));
        return;
      }
      // FITS reads the old form DD/MM/YY as of 19YY; taken where the
      // table's own first MJD says the same.
      date = old_date(value);
      const double mjd = earliest_mjd(h);
      if (date.empty() || std::isnan(mjd) || mjd_date(mjd) != date) {
        const std::string hint =
            date.empty() ? std::string()
                         : "FITS reads it as " + date +
                               (std::isnan(mjd) ? std::string(", and the table has no MJD")
                                                : ", the table's first MJD is of " +
                                                      mjd_date(mjd));
        left("LEFT_UNKNOWN", text_of("%s: DATE-OBS = '%s' is no date YYYY-MM-DD%s%s; which "
                                     "date it means only a person can say",
                                     describe(h).c_str(), value.c_str(), hint.empty() ? "" : " (",
                                     hint.empty() ? "" : (hint + ")").c_str()));
        return;
      }
      how = "the date FITS reads '" + value + "' as, that of the table's first MJD";
    } else {
      double mjd = earliest_mjd(h);
      how = "the date of the table's earliest MJD";
      if (std::isnan(mjd)) {
        for (int i = 1; i < oi_file_hdu_count(g_); ++i) {
          oi_hdu *d = oi_file_hdu(g_, i);
          if (!is_data_kind(oi_hdu_kind(d)) && oi_hdu_kind(d) != OI_KIND_INSPOL) continue;
          const double m = earliest_mjd(d);
          if (!(m >= mjd)) mjd = m;
        }
        how = "the date of the file's earliest MJD (the table has none)";
      }
      if (std::isnan(mjd)) {
        left("LEFT_VALUE", text_of("%s: DATE-OBS is %s, and the file holds no MJD to date it "
                                   "by",
                                   describe(h).c_str(), at >= 0 ? "empty" : "missing"));
        return;
      }
      date = mjd_date(mjd);
    }
    STATUS status = 0;
    oi_hdu_set_key_string(h, "DATE-OBS", date.c_str(), at >= 0 ? nullptr : k->comment, &status);
    must(status, "DATE-OBS of %s", describe(h).c_str());
    const std::string was = at < 0                   ? std::string("missing")
                            : trimmed(value).empty() ? std::string("empty")
                                                     : "'" + value + "'";
    repair("DATE_OBS_SET", text_of("%s: DATE-OBS = '%s' (%s; it was %s)", describe(h).c_str(),
                                   date.c_str(), how.c_str(), was.c_str()));
  }

  // What the standard requires of the table and the file cannot give.
  void missing(oi_hdu *h, const StdTable &t) {
    for (int i = 0; i < t.nkeywords; ++i) {
      const StdKeyword &k = t.keywords[i];
      if (need(t, k.rev1, k.rev2) != Need::Mandatory || has_key(h, k.name)) continue;
      // OI_REVN and DATE-OBS are set above; a revision-2 data table's
      // ARRNAME comes with the revision.
      if (std::strcmp(k.name, "OI_REVN") == 0 || std::strcmp(k.name, "DATE-OBS") == 0) continue;
      if (std::strcmp(k.name, "ARRNAME") == 0 && is_data_kind(t.kind)) continue;
      if (std::strcmp(k.name, "CALSTAT") == 0)
        left("LEFT_VALUE", text_of("%s has no CALSTAT: whether its fluxes are calibrated ('C') "
                                   "or not ('U') only a person can say",
                                   describe(h).c_str()));
      else
        left("LEFT_VALUE", text_of("%s has no %s, which the standard requires and nothing in "
                                   "the file gives",
                                   describe(h).c_str(), k.name));
    }
    for (int i = 0; i < t.ncolumns; ++i) {
      const StdColumn &sc = t.columns[i];
      if (need(t, sc.rev1, sc.rev2) != Need::Mandatory || oi_table_standard_column(h, sc.ttype))
        continue;
      left("LEFT_VALUE", text_of("%s has no column %s, which the standard requires: its values "
                                 "cannot be made up",
                                 describe(h).c_str(), sc.ttype));
    }
  }

  // -- Dates of every header --

  // DATE says when the HDU was written; a form that is no FITS date (the
  // C library's ctime, 'Wed Apr 10 11:06:06 2024') gives no time zone.
  void date_written(oi_hdu *h) {
    const int at = oi_hdu_find_key(h, "DATE");
    if (at < 0 || oi_hdu_card_type(h, at) == OI_VALUE_NONE) return;
    const bool text = oi_hdu_card_type(h, at) == OI_VALUE_STRING;
    const std::string value = oi_hdu_card_value(h, at);
    if (text && (is_datetime(value) || !old_date(value).empty())) return;
    // In a revision-2 primary header the conversion's DATE replaces
    // what holds no text.
    if (!text && oi_hdu_index(h) == 0 && revision2_) return;
    left("LEFT_UNKNOWN", text_of("%s: DATE = %s%s%s is no FITS date YYYY-MM-DD[Thh:mm:ss]; when "
                                 "the HDU was written, and in which time zone, only a person "
                                 "can say",
                                 describe(h).c_str(), text ? "'" : "", value.c_str(),
                                 text ? "'" : ""));
  }

  // The earliest MJD of the file's data (and OI_INSPOL), NaN for none.
  double file_earliest_mjd() {
    double mjd = std::numeric_limits<double>::quiet_NaN();
    for (int i = 1; i < oi_file_hdu_count(g_); ++i) {
      oi_hdu *d = oi_file_hdu(g_, i);
      if (!is_data_kind(oi_hdu_kind(d)) && oi_hdu_kind(d) != OI_KIND_INSPOL) continue;
      const double m = earliest_mjd(d);
      if (!(m >= mjd)) mjd = m;
    }
    return mjd;
  }

  // The DATE-OBS of a header that is no OI table (the primary header,
  // images, tables of no standard), in a form that is no FITS date: the
  // old form DD/MM/YY becomes the date FITS reads it as; an empty one of
  // the primary header the date of the file's earliest MJD (a revision-2
  // file is given one with the revision); any other is named.
  void date_obs_other(oi_hdu *h) {
    const int at = oi_hdu_find_key(h, "DATE-OBS");
    if (at < 0 || oi_hdu_card_type(h, at) == OI_VALUE_NONE) return;
    const bool primary = oi_hdu_index(h) == 0;
    if (oi_hdu_card_type(h, at) != OI_VALUE_STRING) {
      if (primary && revision2_) return;
      left("LEFT_UNKNOWN", text_of("%s: DATE-OBS = %s is no FITS date YYYY-MM-DD, and which "
                                   "date it means only a person can say",
                                   describe(h).c_str(), oi_hdu_card_value(h, at)));
      return;
    }
    const std::string value = key_text(h, "DATE-OBS");
    if (is_datetime(value)) return;
    std::string date, how;
    if (trimmed(value).empty()) {
      if (!primary) {
        left("LEFT_UNKNOWN", text_of("%s: DATE-OBS is empty, and which date it should hold "
                                     "only a person can say",
                                     describe(h).c_str()));
        return;
      }
      if (revision2_) return;
      const double mjd = file_earliest_mjd();
      if (std::isnan(mjd)) {
        left("LEFT_VALUE", text_of("%s: DATE-OBS is empty, and the file holds no MJD to date "
                                   "it by",
                                   describe(h).c_str()));
        return;
      }
      date = mjd_date(mjd);
      how = "the date of the file's earliest MJD; it was empty";
    } else {
      date = old_date(value);
      if (date.empty()) {
        left("LEFT_UNKNOWN", text_of("%s: DATE-OBS = '%s' is no FITS date, and which date it "
                                     "means only a person can say",
                                     describe(h).c_str(), value.c_str()));
        return;
      }
      how = "the date FITS reads '" + value + "' as";
    }
    STATUS status = 0;
    oi_hdu_set_key_string(h, "DATE-OBS", date.c_str(), nullptr, &status);
    must(status, "DATE-OBS of %s", describe(h).c_str());
    repair("DATE_OBS_SET", text_of("%s: DATE-OBS = '%s' (%s)", describe(h).c_str(),
                                   date.c_str(), how.c_str()));
  }

  // -- Numbers below 1 --

  struct Ids {
    oi_hdu *h;
    oi_column *c;
  };

  // Adds shift to every value of the columns (a cell at the column's TNULL
  // stays undefined), or says why that cannot be done.
  static bool shift_ids(const std::vector<Ids> &columns, std::int64_t shift, std::string *pWhy) {
    for (const Ids &x : columns) {
      std::int64_t lo, hi;
      if (!integer_type(oi_column_type(x.c)) || !value_range(x.c, &lo, &hi)) {
        *pWhy = describe(x.h) + " column " + oi_column_name(x.c) + " holds no plain integers";
        return false;
      }
      std::int64_t tnull = 0;
      const bool hasNull = oi_column_tnull(x.c, &tnull);
      double scale = 1.0, zero = 0.0;
      oi_column_scaling(x.c, &scale, &zero);
      for (std::int64_t v : int_values(x.h, x.c)) {
        if (hasNull && v - static_cast<std::int64_t>(zero) == tnull) continue;
        if (v > hi - shift) {
          *pWhy = describe(x.h) + " column " + oi_column_name(x.c) + " (TFORM '" +
                  oi_column_tform(x.c) + "') cannot hold " + std::to_string(v + shift);
          return false;
        }
      }
    }
    for (const Ids &x : columns) {
      std::int64_t tnull = 0;
      const bool hasNull = oi_column_tnull(x.c, &tnull);
      double scale = 1.0, zero = 0.0;
      oi_column_scaling(x.c, &scale, &zero);
      const std::vector<std::int64_t> v = int_values(x.h, x.c);
      for (std::size_t e = 0; e < v.size(); ++e)
        if (!hasNull || v[e] - static_cast<std::int64_t>(zero) != tnull)
          set_int(x.c, static_cast<std::int64_t>(e), v[e] + shift);
    }
    return true;
  }

  // The smallest number of an id column (its TNULL aside), or false for a
  // column of none or of other than integers.
  static bool smallest(oi_hdu *h, oi_column *c, std::int64_t *pMin, std::int64_t *pMax) {
    if (!c || !integer_type(oi_column_type(c))) return false;
    std::int64_t lo, hi;
    if (!value_range(c, &lo, &hi)) return false;
    std::int64_t tnull = 0;
    const bool hasNull = oi_column_tnull(c, &tnull);
    double scale = 1.0, zero = 0.0;
    oi_column_scaling(c, &scale, &zero);
    bool any = false;
    for (std::int64_t v : int_values(h, c)) {
      if (hasNull && v - static_cast<std::int64_t>(zero) == tnull) continue;
      if (!any || v < *pMin) *pMin = v;
      if (!any || v > *pMax) *pMax = v;
      any = true;
    }
    return any;
  }

  // "0" or "0..5", and what they become.
  static std::string span(std::int64_t min, std::int64_t max, std::int64_t shift) {
    if (min == max)
      return text_of("%lld renumbered %lld", static_cast<long long>(min),
                     static_cast<long long>(min + shift));
    return text_of("%lld..%lld renumbered %lld..%lld", static_cast<long long>(min),
                   static_cast<long long>(max), static_cast<long long>(min + shift),
                   static_cast<long long>(max + shift));
  }

  // The HDUs of the references, the first few in full.
  static std::string hdu_list(const std::vector<Ids> &ids, std::size_t from) {
    ListText numbers;
    for (std::size_t i = from; i < ids.size(); ++i)
      if (i == from || ids[i].h != ids[i - 1].h) numbers.add(std::to_string(hdu_number(ids[i].h)));
    return numbers.text();
  }

  void renumber_targets() {
    const std::vector<oi_hdu *> targets = tables_of(g_, OI_KIND_TARGET);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      oi_hdu *t = targets[i];
      oi_column *c = oi_table_standard_column(t, "TARGET_ID");
      std::int64_t min = 0, max = 0;
      if (!smallest(t, c, &min, &max) || min >= 1) continue;
      if (targets.size() != 1) {
        left("LEFT_NUMBERS", text_of("%s: TARGET_ID from %lld, but the file holds %zu OI_TARGET "
                                     "tables, and which one the data mean is not known",
                                     describe(t).c_str(), static_cast<long long>(min),
                                     targets.size()));
        continue;
      }
      std::vector<Ids> ids{{t, c}};
      for (int k = 1; k < oi_file_hdu_count(g_); ++k) {
        oi_hdu *h = oi_file_hdu(g_, k);
        const oi_kind kind = oi_hdu_kind(h);
        if (!is_data_kind(kind) && kind != OI_KIND_INSPOL) continue;
        if (oi_column *r = oi_table_standard_column(h, "TARGET_ID")) ids.push_back({h, r});
      }
      const std::int64_t shift = 1 - min;
      std::string why;
      if (!shift_ids(ids, shift, &why)) {
        left("LEFT_NUMBERS", text_of("%s: TARGET_ID from %lld left as they are: %s",
                                     describe(t).c_str(), static_cast<long long>(min), why.c_str()));
        continue;
      }
      repair("TARGETS_RENUMBERED",
             text_of("%s: TARGET_ID %s, and every TARGET_ID that refers to them%s%s",
                     describe(t).c_str(), span(min, max, shift).c_str(),
                     ids.size() > 1 ? " in HDU " : "", hdu_list(ids, 1).c_str()));
    }
  }

  void renumber_stations() {
    const std::vector<oi_hdu *> arrays = tables_of(g_, OI_KIND_ARRAY);
    const std::string *given = o_.key("ARRNAME");
    for (oi_hdu *a : arrays) {
      oi_column *c = oi_table_standard_column(a, "STA_INDEX");
      std::int64_t min = 0, max = 0;
      if (!smallest(a, c, &min, &max) || min >= 1) continue;
      const std::string name = key_text(a, "ARRNAME");
      std::string why;
      for (oi_hdu *b : arrays)
        if (b != a && key_text(b, "ARRNAME") == name)
          why = "another OI_ARRAY has the ARRNAME '" + name + "', and which one the data mean "
                "is not known";
      std::vector<Ids> ids{{a, c}};
      for (int k = 1; k < oi_file_hdu_count(g_) && why.empty(); ++k) {
        oi_hdu *h = oi_file_hdu(g_, k);
        const oi_kind kind = oi_hdu_kind(h);
        if (!is_data_kind(kind) && kind != OI_KIND_INSPOL) continue;
        oi_column *r = oi_table_standard_column(h, "STA_INDEX");
        if (!r) continue;
        bool named;
        std::string arrname = key_text(h, "ARRNAME", &named);
        // A table that names no array is on the array the options give,
        // else on the one array of the file.
        if (arrname.empty() && given) arrname = *given;
        else if (arrname.empty() && arrays.size() == 1) arrname = name;
        if (arrname.empty())
          why = describe(h) + " names no array, and the file holds " +
                std::to_string(arrays.size()) + ": whose stations it means is not known";
        else if (arrname == name)
          ids.push_back({h, r});
      }
      if (why.empty()) {
        const std::int64_t shift = 1 - min;
        if (shift_ids(ids, shift, &why)) {
          repair("STATIONS_RENUMBERED",
                 text_of("%s: STA_INDEX %s, and every STA_INDEX that refers to them%s%s",
                         describe(a).c_str(), span(min, max, shift).c_str(),
                         ids.size() > 1 ? " in HDU " : "", hdu_list(ids, 1).c_str()));
          continue;
        }
      }
      left("LEFT_NUMBERS", text_of("%s: STA_INDEX from %lld left as they are: %s",
                                   describe(a).c_str(), static_cast<long long>(min), why.c_str()));
    }
  }

  // -- What is kept on purpose --

  // One entry for each kind, naming every table; a long list takes
  // several entries, each a line of its own.
  void kept() {
    std::vector<int> flux;
    for (oi_hdu *h : tables_of(g_, OI_KIND_FLUX))
      if (oi_table_find_column(h, "TIME")) flux.push_back(hdu_number(h));
    keep(timed_, "DATE-OBS with a time of day kept in HDU %s: FITS allows a time, and the date "
                 "is the same");
    keep(flux, "column TIME of OI_FLUX kept in HDU %s: no standard defines it there, but "
               "dropping it would lose its values");
  }

  void keep(const std::vector<int> &hdus, const char *format) {
    constexpr std::size_t kAnEntry = 40;
    for (std::size_t at = 0; at < hdus.size(); at += kAnEntry) {
      std::vector<std::string> numbers;
      for (std::size_t i = at; i < hdus.size() && i < at + kAnEntry; ++i)
        numbers.push_back(std::to_string(hdus[i]));
      log_.add(-1, "KEPT", format, joined(numbers).c_str());
    }
  }

  oi_file *g_;
  const oi_convert_options &o_;
  Log &log_;
  bool revision2_ = false;
  std::vector<std::string> kinds_;
  std::vector<int> timed_;  // HDU numbers of tables whose DATE-OBS has a time
};

// While alive, the calling thread's report handler gets every report but
// the notes.
class NotesWithheld {
 public:
  NotesWithheld() { next_ = oi_set_report_handler(&NotesWithheld::pass, this, &context_); }
  ~NotesWithheld() { oi_set_report_handler(next_, context_, nullptr); }
  NotesWithheld(const NotesWithheld &) = delete;
  NotesWithheld &operator=(const NotesWithheld &) = delete;

 private:
  static void pass(oi_report_kind kind, const char *text, void *self) {
    const NotesWithheld *w = static_cast<const NotesWithheld *>(self);
    if (kind != OI_REPORT_NOTE) w->next_(kind, text, w->context_);
  }
  oi_report_handler next_;
  void *context_ = nullptr;
};

// The revision-2 completion, each missing value named.
FilePtr complete_revision2(const oi_file *f, const oi_convert_options &o, Log &log,
                           Fixer &fixer) {
  std::vector<MissingValue> missing;
  Log entries(nullptr);
  FilePtr out = revision2_of(f, o, entries, -1, &missing);
  for (const LogEntry &e : entries.entries()) fixer.note_kind(e.id);
  log.take(entries, -1);
  for (const MissingValue &m : missing) {
    if (m.key.empty())
      log.add(-1, "LEFT_VALUE", "%s: revision 2 requires it, and nothing in the file gives it",
              m.what.c_str());
    else if (!m.table.empty())
      log.add(-1, "LEFT_KEY", "%s: %s names no array, and the file holds several: which one "
                              "its stations are of only a person can say",
              m.key.c_str(), m.table.c_str());
    else
      log.add(-1, "LEFT_KEY", "%s: revision 2 requires it in the primary header, and nothing in "
                              "the file gives it",
              m.key.c_str());
  }
  return out;
}

FilePtr fix_file(const oi_file *f, const oi_convert_options &o, Log &log) {
  STATUS status = 0;
  FilePtr out(oi_file_copy(f, &status));
  must(status, "copying the file");
  Fixer fixer(out.get(), o, log);
  fixer.repair_tables();
  if (fixer.revision2()) out = complete_revision2(out.get(), o, log, fixer);
  if (!fixer.repaired()) {
    // Nothing repaired: the file as it came, its notes included.
    FilePtr copy(oi_file_copy(f, &status));
    must(status, "copying the file");
    return copy;
  }
  oi_hdu *primary = oi_file_hdu(out.get(), 0);
  for (const std::string &id : fixer.kinds()) {
    const std::string card = std::string("HISTORY oiexchange fix: ") + history_of(id);
    oi_hdu_append_card(primary, card.c_str(), &status);
    must(status, "a HISTORY card");
  }
  // Read back, so that the notes are those of the fixed file; the reader
  // reports them as notes, which are the caller's to ask for (the file's
  // notes), not news of this call.
  void *bytes = nullptr;
  std::size_t size = 0;
  oi_file_write_memory(out.get(), &bytes, &size, &status);
  must(status, "writing the fixed file");
  // The bytes hold it all: at most the input, they and what is read back
  // are alive at once.
  out.reset();
  FilePtr fixed;
  {
    NotesWithheld quiet;
    fixed.reset(oi_file_read_memory(bytes, size, OI_READ_DEFAULT, &status));
  }
  std::free(bytes);
  must(status, "reading the fixed file back");
  return fixed;
}

template <class T>
T *make() noexcept {
  try {
    return new T();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

}  // namespace oi

extern "C" {

oi_fix_options *oi_fix_options_new(void) noexcept { return oi::make<oi_fix_options>(); }

void oi_fix_options_free(oi_fix_options *o) noexcept { delete o; }

STATUS oi_fix_options_set_convert(oi_fix_options *o, const oi_convert_options *c,
                                  STATUS *pStatus) noexcept {
  return oi::model_call_status("oi_fix_options_set_convert", pStatus, [&] {
    if (!o) oi::fail(NULL_INPUT_PTR, "no options given");
    oi_convert_options copy = c ? *c : oi_convert_options();
    copy.log = nullptr;
    o->convert = std::move(copy);
  });
}

void oi_fix_options_set_log(oi_fix_options *o, oi_transform_log *log) noexcept {
  if (o) o->log = log;
}

oi_file *oi_fix(const oi_file *f, const oi_fix_options *options, STATUS *pStatus) noexcept {
  return oi::model_call("oi_fix", pStatus, static_cast<oi_file *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    const oi_fix_options defaults;
    const oi_fix_options &o = options ? *options : defaults;
    oi::Log log(o.log);
    oi::FilePtr out = oi::fix_file(f, o.convert, log);
    log.commit();
    return out.release();
  });
}

}  // extern "C"
