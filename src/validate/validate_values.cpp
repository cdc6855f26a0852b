// validate_values.cpp -- the rules on values: error bars (through the walk
// of check_flagging, check_walks.h) and visibilities of the columns the
// six checks do not cover, wavelengths, dates.
//
// Each rule is one pass over the columns it reads, row by row and channel
// by channel, with the FLAG of the same cell where the rule spares flagged
// data.  Comparisons are ordered ones, so NaN never breaches.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "records/check_walks.h"
#include "validate/validate_internal.h"

namespace oi {

namespace {

// A per-channel column with the table's FLAG beside it: cell (r, j) and
// whether it is flagged.  A FLAG of another count than the column's
// (CHANNEL_COUNT) flags the channels it has.
class Channels {
 public:
  Channels(oi_hdu &h, const char *ttype) {
    column_ = standard_column_of(h, ttype);
    values_ = column_doubles(column_);
    flag_ = standard_column_of(h, "FLAG");
    if (flag_ && flag_->code->type != OI_TYPE_LOGICAL) flag_ = nullptr;
  }
  bool ok() const { return values_ != nullptr; }
  std::int64_t count() const { return column_->repeat; }
  const char *name() const { return column_->ttype.c_str(); }
  double at(std::int64_t r, std::int64_t j) const { return values_[r * column_->repeat + j]; }
  bool flagged(std::int64_t r, std::int64_t j) const {
    if (!flag_ || j >= flag_->repeat) return false;
    return flag_->data.data()[static_cast<std::size_t>(r * flag_->repeat + j)] != 0;
  }
  // Row r's flags and values, as the walks of the checks read them.
  void row(std::int64_t r, ErrorRow *pRow) const {
    pRow->flag = flag_ ? flag_->data.data() + static_cast<std::size_t>(r * flag_->repeat) : nullptr;
    pRow->nflag = flag_ ? flag_->repeat : 0;
    pRow->error[0] = values_ + r * column_->repeat;
    pRow->ncolumns = 1;
  }

 private:
  oi_column *column_ = nullptr;
  oi_column *flag_ = nullptr;
  const double *values_ = nullptr;
};

// check_flagging, for the error columns revision 2 added.
void negative_errors(Validation &v, oi_hdu &h, const char *ttype) {
  Channels err(h, ttype);
  if (!err.ok()) return;
  walk_negative_errors(
      walked_rows(h), err.count(),
      [&err](std::int64_t r, ErrorRow *pRow) {
        err.row(r, pRow);
        return true;
      },
      [&](std::int64_t r, std::int64_t j, int, double e) {
        v.add(Rule::REV2_ERROR_NEGATIVE, &h, Where{err.name(), r + 1, static_cast<int>(j + 1)})
            .found("%.10g", e)
            .expected(">= 0")
            .message("%s %.10g is negative and not flagged", err.name(), e);
      });
}

// Values above 1 by more than their error, unflagged.  A negative error
// (ERROR_NEGATIVE) widens nothing: the value must still exceed 1.
void above_one(Validation &v, oi_hdu &h, const char *ttype, const char *errType) {
  Channels val(h, ttype), err(h, errType);
  if (!val.ok() || !err.ok()) return;
  const std::int64_t n = std::min(val.count(), err.count());
  for (std::int64_t r = 0; r < walked_rows(h); ++r)
    for (std::int64_t j = 0; j < n; ++j) {
      const double x = val.at(r, j), e = err.at(r, j);
      if (!(x - 1.0 > std::max(e, 0.0)) || val.flagged(r, j)) continue;
      v.add(Rule::VISIBILITY_NORMALISED, &h, Where{val.name(), r + 1, static_cast<int>(j + 1)})
          .found("%.10g", x)
          .expected("<= %.10g (1 + %s)", 1.0 + e, err.name())
          .message("%s %.10g exceeds 1 by more than its error %.10g", val.name(), x, e);
    }
}

}  // namespace

void check_values(Validation &v) {
  const oi_file &f = v.file;
  if (v.on(Rule::REV2_ERROR_NEGATIVE)) {
    for (oi_hdu *h : tables(f, OI_KIND_FLUX)) negative_errors(v, *h, "FLUXERR");
    for (oi_hdu *h : tables(f, OI_KIND_VIS)) {
      negative_errors(v, *h, "RVISERR");
      negative_errors(v, *h, "IVISERR");
    }
  }
  if (v.on(Rule::VISIBILITY_NORMALISED)) {
    for (oi_hdu *h : tables(f, OI_KIND_VIS2)) above_one(v, *h, "VIS2DATA", "VIS2ERR");
    for (oi_hdu *h : tables(f, OI_KIND_VIS)) {
      // Differential amplitudes and correlated fluxes are not bounded by 1.
      const std::string *amptyp = key_string(*h, "AMPTYP");
      if (!amptyp || *amptyp == "absolute") above_one(v, *h, "VISAMP", "VISAMPERR");
    }
  }
  if (v.on(Rule::EFF_WAVE_RANGE))
    for (oi_hdu *h : tables(f, OI_KIND_WAVELENGTH)) {
      const double *wave = column_doubles(standard_column_of(*h, "EFF_WAVE"));
      if (!wave) continue;
      for (std::int64_t r = 0; r < walked_rows(*h); ++r) {
        if (!(wave[r] < 1e-7 || wave[r] > 2e-5)) continue;
        v.add(Rule::EFF_WAVE_RANGE, h, Where{"EFF_WAVE", r + 1, static_cast<int>(r + 1)})
            .found("%.9g", wave[r])
            .expected("1e-07..2e-05")
            .message("EFF_WAVE %.9g m is outside 0.1 to 20 micrometres", wave[r]);
      }
    }
}

// ---- Dates ----

namespace {

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// MJD 0 is 1858-11-17.
double mjd_of(std::int64_t y, int m, int d) {
  return static_cast<double>(days_from_civil(y, m, d) - days_from_civil(1858, 11, 17));
}

const double kFirstMjd = mjd_of(1933, 1, 1);  // 27073
const double kEndMjd = mjd_of(2151, 1, 1);    // the day after the last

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

// A date YYYY-MM-DD that exists: its year in *pYear.
bool parse_date(const std::string &s, int *pYear) {
  const char *p = s.c_str();
  if (s.size() != 10 || !digits(p, 4) || p[4] != '-' || !digits(p + 5, 2) || p[7] != '-' ||
      !digits(p + 8, 2))
    return false;
  const int y = number(p, 4), m = number(p + 5, 2), d = number(p + 8, 2);
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  if (m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return false;
  *pYear = y;
  return true;
}

// A time of day hh:mm:ss[.s...].
bool parse_time(const std::string &s) {
  const char *p = s.c_str();
  if (s.size() < 8 || !digits(p, 2) || p[2] != ':' || !digits(p + 3, 2) || p[5] != ':' ||
      !digits(p + 6, 2))
    return false;
  if (number(p, 2) > 23 || number(p + 3, 2) > 59 || number(p + 6, 2) > 60) return false;
  if (s.size() == 8) return true;
  return p[8] == '.' && s.size() > 9 && digits(p + 9, static_cast<int>(s.size()) - 9);
}

// The old FITS date DD/MM/YY (of 19YY), a day that exists.
bool old_fits_date(const std::string &s) {
  const char *p = s.c_str();
  if (s.size() != 8 || !digits(p, 2) || p[2] != '/' || !digits(p + 3, 2) || p[5] != '/' ||
      !digits(p + 6, 2))
    return false;
  int year = 0;
  const std::string iso = "19" + s.substr(6, 2) + "-" + s.substr(3, 2) + "-" + s.substr(0, 2);
  return parse_date(iso, &year);
}

// A FITS date: YYYY-MM-DD[Thh:mm:ss[.s...]] or the old DD/MM/YY.
bool fits_date(const std::string &value) {
  const std::size_t t = value.find('T');
  int year = 0;
  if (parse_date(value.substr(0, t), &year) &&
      (t == std::string::npos || parse_time(value.substr(t + 1))))
    return true;
  return old_fits_date(value);
}

// The DATE-OBS of the primary header or an OI table: the form the
// standard gives, and a year in range.  A value that is no FITS date at
// all is DATE_FORMAT's; an empty one DATE_OBS_EMPTY's (or DATE_FORMAT's);
// a table's time of day DATE_OBS_TIME's.
void date_obs(Validation &v, const oi_hdu &h) {
  const Card *c = find_card(h, "DATE-OBS");
  if (!c || c->type != OI_VALUE_STRING || c->value.empty()) return;
  const std::string &value = c->value;
  const std::size_t t = value.find('T');
  const bool primary = h.index == 0;
  int year = 0;
  bool ok = parse_date(value.substr(0, t), &year);
  if (ok && primary && t != std::string::npos) ok = parse_time(value.substr(t + 1));
  if (!ok) {
    if (old_fits_date(value))
      v.add(Rule::DATE_OBS_FORMAT, &h, at_card(h, c))
          .found("%s", quoted(value).c_str())
          .expected(primary ? "YYYY-MM-DD[Thh:mm:ss[.s]]" : "YYYY-MM-DD")
          .message("DATE-OBS = %s is in the old FITS form DD/MM/YY, not YYYY-MM-DD",
                   quoted(value).c_str());
    return;
  }
  if (year < 1933 || year > 2150)
    v.add(Rule::DATE_RANGE, &h, at_card(h, c))
        .found("%s", quoted(value).c_str())
        .expected("1933-01-01..2150-12-31")
        .message("DATE-OBS = %s is outside 1933 to 2150", quoted(value).c_str());
}

// DATE (when the HDU was written) and DATE-OBS (when its data were taken)
// of any header, as FITS defines them.
void fits_dates(Validation &v, const oi_hdu &h) {
  for (const char *key : {"DATE", "DATE-OBS"}) {
    const Card *c = find_card(h, key);
    if (!c || c->type == OI_VALUE_NONE) continue;  // none, or a card of commentary
    if (c->type == OI_VALUE_INVALID) continue;     // KEYWORD_VALUE_INVALID
    if (c->type == OI_VALUE_STRING) {
      if (fits_date(c->value)) continue;
      // The reader notes the empty DATE-OBS of an OI table.
      if (c->value.empty() && key[4] && v.noted(h, "DATE_OBS_EMPTY")) continue;
    }
    const std::string shown = c->type == OI_VALUE_STRING      ? quoted(c->value)
                              : c->type == OI_VALUE_UNDEFINED ? std::string("(no value)")
                                                              : c->value;
    v.add(Rule::DATE_FORMAT, &h, at_card(h, c))
        .found("%s", shown.c_str())
        .expected("YYYY-MM-DD[Thh:mm:ss[.s]]")
        .message("%s = %s is not a FITS date YYYY-MM-DD[Thh:mm:ss[.s]]", key, shown.c_str());
  }
}

void mjd_range(Validation &v, oi_hdu &h, const char *ttype) {
  oi_column *c = standard_column_of(h, ttype);
  const double *mjd = column_doubles(c);
  if (!mjd) return;
  const std::int64_t n = h.nrows * c->repeat;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!(mjd[i] < kFirstMjd || mjd[i] >= kEndMjd)) continue;
    v.add(Rule::DATE_RANGE, &h, Where{c->ttype.c_str(), i / c->repeat + 1})
        .found("%.10g", mjd[i])
        .expected("%.0f..%.0f", kFirstMjd, kEndMjd - 1)
        .message("%s %.10g is outside 1933 to 2150", c->ttype.c_str(), mjd[i]);
  }
}

}  // namespace

void check_dates(Validation &v) {
  for (const auto &hp : v.file.hdus) {
    oi_hdu &h = *hp;
    if (h.index == 0 || std_table(h)) date_obs(v, h);
    if (v.on(Rule::DATE_FORMAT)) fits_dates(v, h);
    if (!v.on(Rule::DATE_RANGE)) continue;
    if (is_data_kind(h.kind)) mjd_range(v, h, "MJD");
    if (h.kind == OI_KIND_INSPOL) {
      mjd_range(v, h, "MJD_OBS");
      mjd_range(v, h, "MJD_END");
    }
  }
}

}  // namespace oi
