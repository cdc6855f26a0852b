// points.cpp -- oi_points_new: the measurements of a file as one table,
// one row per measured channel of each row of OI_VIS, OI_VIS2, OI_T3 and
// OI_FLUX (oiscience.h).
//
// Building the frame joins each data table to what it names, decides
// which points the criteria keep, and copies what the points hold into a
// segment per data table: the values of its kind for each point kept, and
// what its rows and channels hold (MJD, coordinates, derived baselines,
// the codes of target and stations; EFF_WAVE, EFF_BAND).  A column of the
// table is made from the segments only when it is first asked for: the
// columns of rows and channels repeat per point, and made whole they
// would take some 300 bytes a point.  A segment that keeps every cell of
// its table in order holds no point list: point p is row p / NWAVE,
// channel p % NWAVE.
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

#include "oitransform.h"
#include "science/science_internal.h"

namespace oi::science {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Degrees in a radian, for the position angle that std::atan2 gives in radians.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// The specs must stand in the order of oi_points_column, as make() and units_ go by its
// enumerators. A null unit is not the same as an empty one: null has run() take the unit from the
// file's own columns, while "" says that the column has none.
const ColumnSpec kColumns[] = {
    {"hdu_number", OI_FRAME_INT64, "", "the data table's HDU number, the primary HDU being 1"},
    {"kind", OI_FRAME_STRING, "", "the data table's kind: OI_VIS, OI_VIS2, OI_T3 or OI_FLUX"},
    {"row_number", OI_FRAME_INT64, "", "the row in its data table, from 1"},
    {"channel_number", OI_FRAME_INT64, "", "the channel in its OI_WAVELENGTH, from 1"},
    {"target_id", OI_FRAME_INT64, "", "TARGET_ID as stored; -1 for a table without the column"},
    {"target", OI_FRAME_STRING, "", "TARGET of the OI_TARGET row of that TARGET_ID; '' for none"},
    {"insname", OI_FRAME_STRING, "", "the data table's INSNAME"},
    {"arrname", OI_FRAME_STRING, "", "the data table's ARRNAME; '' for none"},
    {"corrname", OI_FRAME_STRING, "", "the data table's CORRNAME; '' for none"},
    {"stations", OI_FRAME_STRING, "",
     "STA_NAME of each STA_INDEX in OI_ARRAY joined by '-' (A0-G1, A0-G1-J2); the number "
     "where OI_ARRAY has none"},
    {"mjd", OI_FRAME_DOUBLE, "d", "MJD of the row"},
    {"int_time", OI_FRAME_DOUBLE, "s", "INT_TIME of the row"},
    {"eff_wave", OI_FRAME_DOUBLE, "m", "EFF_WAVE of the channel"},
    {"eff_band", OI_FRAME_DOUBLE, "m", "EFF_BAND of the channel"},
    {"ucoord", OI_FRAME_DOUBLE, "m", "UCOORD (OI_VIS, OI_VIS2)"},
    {"vcoord", OI_FRAME_DOUBLE, "m", "VCOORD (OI_VIS, OI_VIS2)"},
    {"u1coord", OI_FRAME_DOUBLE, "m", "U1COORD (OI_T3)"},
    {"v1coord", OI_FRAME_DOUBLE, "m", "V1COORD (OI_T3)"},
    {"u2coord", OI_FRAME_DOUBLE, "m", "U2COORD (OI_T3)"},
    {"v2coord", OI_FRAME_DOUBLE, "m", "V2COORD (OI_T3)"},
    {"u3coord", OI_FRAME_DOUBLE, "m", "U1COORD + U2COORD, the third baseline (OI_T3)"},
    {"v3coord", OI_FRAME_DOUBLE, "m", "V1COORD + V2COORD, the third baseline (OI_T3)"},
    {"baseline", OI_FRAME_DOUBLE, "m",
     "projected baseline hypot(u, v); of OI_T3 the longest of its three; 0 for OI_FLUX"},
    {"position_angle", OI_FRAME_DOUBLE, "deg",
     "of that baseline, east of north: atan2(u, v); NaN for a baseline of length 0"},
    {"spatial_frequency", OI_FRAME_DOUBLE, "rad^-1",
     "baseline / eff_wave, in cycles per radian"},
    {"visamp", OI_FRAME_DOUBLE, nullptr, "VISAMP (OI_VIS)"},
    {"visamperr", OI_FRAME_DOUBLE, nullptr, "VISAMPERR (OI_VIS)"},
    {"visphi", OI_FRAME_DOUBLE, "deg", "VISPHI (OI_VIS)"},
    {"visphierr", OI_FRAME_DOUBLE, "deg", "VISPHIERR (OI_VIS)"},
    {"vis2data", OI_FRAME_DOUBLE, "", "VIS2DATA (OI_VIS2)"},
    {"vis2err", OI_FRAME_DOUBLE, "", "VIS2ERR (OI_VIS2)"},
    {"t3amp", OI_FRAME_DOUBLE, "", "T3AMP (OI_T3)"},
    {"t3amperr", OI_FRAME_DOUBLE, "", "T3AMPERR (OI_T3)"},
    {"t3phi", OI_FRAME_DOUBLE, "deg", "T3PHI (OI_T3)"},
    {"t3phierr", OI_FRAME_DOUBLE, "deg", "T3PHIERR (OI_T3)"},
    {"fluxdata", OI_FRAME_DOUBLE, nullptr, "FLUXDATA (OI_FLUX)"},
    {"fluxerr", OI_FRAME_DOUBLE, nullptr, "FLUXERR (OI_FLUX)"},
    {"flag", OI_FRAME_BOOL, "", "FLAG of the point"},
};
// Checks the number only; the order has to be kept by hand.
static_assert(sizeof kColumns / sizeof kColumns[0] == OI_POINTS_NCOLS,
              "a spec for every column of oi_points_column");

// What the tables of each kind hold: the columns of their values, their
// stations, and their coordinates (u, v or u1, v1, u2, v2).
struct Kind {
  // The counts say how many entries of the arrays are in use: nvalues of values, ncoords of
  // coords. nstations is also the number of integers STA_INDEX must hold in a row.
  oi_kind kind;
  const char *name;
  int nvalues;
  struct {
    int column;
    const char *ttype;
  } values[4];
  int nstations;
  int ncoords;
  const char *coords[4];
};

// A further kind needs more than an entry here: make(), derive() and note_baselines() test for
// particular kinds when they deal with coordinates.
const Kind kKinds[] = {
    {OI_KIND_VIS, "OI_VIS", 4,
     {{OI_POINTS_VISAMP, "VISAMP"}, {OI_POINTS_VISAMPERR, "VISAMPERR"},
      {OI_POINTS_VISPHI, "VISPHI"}, {OI_POINTS_VISPHIERR, "VISPHIERR"}},
     2, 2, {"UCOORD", "VCOORD"}},
    {OI_KIND_VIS2, "OI_VIS2", 2,
     {{OI_POINTS_VIS2DATA, "VIS2DATA"}, {OI_POINTS_VIS2ERR, "VIS2ERR"}}, 2, 2,
     {"UCOORD", "VCOORD"}},
    {OI_KIND_T3, "OI_T3", 4,
     {{OI_POINTS_T3AMP, "T3AMP"}, {OI_POINTS_T3AMPERR, "T3AMPERR"},
      {OI_POINTS_T3PHI, "T3PHI"}, {OI_POINTS_T3PHIERR, "T3PHIERR"}},
     3, 4, {"U1COORD", "V1COORD", "U2COORD", "V2COORD"}},
    {OI_KIND_FLUX, "OI_FLUX", 2,
     {{OI_POINTS_FLUXDATA, "FLUXDATA"}, {OI_POINTS_FLUXERR, "FLUXERR"}}, 1, 0, {}},
};

// Null for an HDU that holds no measurements, which run() passes over.
const Kind *kind_of(oi_kind k) {
  for (const Kind &kind : kKinds)
    if (kind.kind == k) return &kind;
  return nullptr;
}

// The points of one data table.
struct Segment {
  // Points into kKinds, which is static, so it stays valid as long as the frame does.
  const Kind *kind = nullptr;
  int hdu = 0;
  std::int32_t kindCode = 0, insCode = 0, arrCode = 0, corrCode = 0;
  std::int64_t first = 0;  // the frame's row of its first point
  std::int64_t count = 0;
  std::int64_t nrows = 0, nwave = 0;
  // When set, row and channel stay empty and must not be indexed; by_row(), by_channel() and
  // each_point() deal with both forms and are the way to go through the points.
  bool full = false;  // every cell in order: no point list
  std::vector<std::int64_t> row;      // of each point, from 0
  std::vector<std::int32_t> channel;  // of each point, from 0
  // Of each row of the table (codes: -1 for a row without points).
  std::vector<std::int64_t> targetId;
  // Codes into the string lists of the frame's target and stations columns, filled by name_rows().
  std::vector<std::int32_t> targetCode, stationCode;
  std::vector<double> mjd, intTime, coords[4], baseline, angle;
  // Of each channel.
  std::vector<double> wave, band;
  // Of each point: the kind's values (empty for a column the table lacks)
  // and FLAG (empty: none).
  std::vector<double> values[4];
  // Either empty or exactly count entries long, since make() copies it whole into the column.
  std::vector<unsigned char> flag;
};

class PointsFrame : public oi_frame {
 public:
  // The segments follow the order of the data tables in the file, and their ranges [first, first +
  // count) join without gaps. make() needs nothing but these, not the file.
  std::vector<Segment> segments;
  void make(int col) override;
};

// out[p] = perRow[the row of point p], for each point of s.
template <class T>
void by_row(const Segment &s, const std::vector<T> &perRow, T *out) {
  // A full segment lays the channels of a row side by side, so each row's value is written nwave
  // times: 2 rows of 3 channels holding a and b give a a a b b b.
  if (s.full) {
    for (std::int64_t r = 0; r < s.nrows; ++r)
      std::fill_n(out + r * s.nwave, s.nwave, perRow[static_cast<std::size_t>(r)]);
    return;
  }
  for (std::int64_t p = 0; p < s.count; ++p)
    out[p] = perRow[static_cast<std::size_t>(s.row[static_cast<std::size_t>(p)])];
}

template <class T>
void by_channel(const Segment &s, const std::vector<T> &perChannel, T *out) {
  // In a full segment the whole list of channels is repeated for each row, so perChannel must hold
  // exactly nwave entries, or the rows would overlap or leave gaps.
  if (s.full) {
    for (std::int64_t r = 0; r < s.nrows; ++r)
      std::copy(perChannel.begin(), perChannel.end(), out + r * s.nwave);
    return;
  }
  for (std::int64_t p = 0; p < s.count; ++p)
    out[p] = perChannel[static_cast<std::size_t>(s.channel[static_cast<std::size_t>(p)])];
}

// Calls f(p, row, channel), all from 0, p counting within the segment. The order is the same in
// both forms: by row, then by channel.
template <class F>
void each_point(const Segment &s, F &&f) {
  if (s.full) {
    std::int64_t p = 0;
    for (std::int64_t r = 0; r < s.nrows; ++r)
      for (std::int64_t k = 0; k < s.nwave; ++k) f(p++, r, k);
    return;
  }
  for (std::int64_t p = 0; p < s.count; ++p)
    f(p, s.row[static_cast<std::size_t>(p)], s.channel[static_cast<std::size_t>(p)]);
}

// The spatial frequency, unless it cannot be a finite number.
double frequency(double baseline, double wave) {
  // A baseline of 100 m at 2.0e-6 m gives 5.0e7 cycles per radian. A long baseline over a tiny
  // wavelength can overflow to infinity, which is given as NaN; note_baselines() tells of it.
  const double q = baseline / wave;
  return std::isfinite(q) ? q : kNaN;
}

void PointsFrame::make(int col) {
  Column &c = columns[static_cast<std::size_t>(col)];
  const auto n = static_cast<std::size_t>(nrows);
  // These are the values left where a segment has nothing to write: NaN for a number that its kind
  // or table lacks, and 0, not flagged, for FLAG. The integer and string columns are written by
  // every segment.
  switch (c.spec->type) {
    case OI_FRAME_DOUBLE: c.doubles.assign(n, kNaN); break;
    case OI_FRAME_INT64: c.ints.assign(n, 0); break;
    case OI_FRAME_BOOL: c.bools.assign(n, 0); break;
    case OI_FRAME_STRING: c.codes.assign(n, 0); break;
  }
  for (const Segment &s : segments) {
    // Only the vector that matches the column's type was filled above, so just one kind of pointer
    // is set, and each case has to use the one of its column's type. The pointers start at the
    // segment's first point.
    double *d = c.doubles.empty() ? nullptr : c.doubles.data() + s.first;
    std::int64_t *i = c.ints.empty() ? nullptr : c.ints.data() + s.first;
    std::int32_t *code = c.codes.empty() ? nullptr : c.codes.data() + s.first;
    const oi_kind kind = s.kind->kind;
    const bool pair = kind == OI_KIND_VIS || kind == OI_KIND_VIS2;
    switch (col) {
      case OI_POINTS_HDU_NUMBER: std::fill_n(i, s.count, s.hdu); break;
      case OI_POINTS_KIND: std::fill_n(code, s.count, s.kindCode); break;
      case OI_POINTS_INSNAME: std::fill_n(code, s.count, s.insCode); break;
      case OI_POINTS_ARRNAME: std::fill_n(code, s.count, s.arrCode); break;
      case OI_POINTS_CORRNAME: std::fill_n(code, s.count, s.corrCode); break;
      case OI_POINTS_ROW_NUMBER:
        // Rows and channels are counted from 0 inside and from 1 in the table.
        each_point(s, [&](std::int64_t p, std::int64_t r, std::int64_t) { i[p] = r + 1; });
        break;
      case OI_POINTS_CHANNEL_NUMBER:
        each_point(s, [&](std::int64_t p, std::int64_t, std::int64_t k) { i[p] = k + 1; });
        break;
      case OI_POINTS_TARGET_ID: by_row(s, s.targetId, i); break;
      case OI_POINTS_TARGET: by_row(s, s.targetCode, code); break;
      case OI_POINTS_STATIONS: by_row(s, s.stationCode, code); break;
      case OI_POINTS_MJD: by_row(s, s.mjd, d); break;
      case OI_POINTS_INT_TIME: by_row(s, s.intTime, d); break;
      case OI_POINTS_EFF_WAVE: by_channel(s, s.wave, d); break;
      case OI_POINTS_EFF_BAND: by_channel(s, s.band, d); break;
      case OI_POINTS_UCOORD: case OI_POINTS_VCOORD:
        // The subtraction gives 0 for u and 1 for v, the order of Kind::coords, and so needs the
        // two enumerators to be neighbours. OI_T3 and OI_FLUX keep their NaN.
        if (pair) by_row(s, s.coords[col - OI_POINTS_UCOORD], d);
        break;
      case OI_POINTS_U1COORD: case OI_POINTS_V1COORD: case OI_POINTS_U2COORD:
      case OI_POINTS_V2COORD:
        // Here the index runs from 0 to 3 for u1, v1, u2, v2, again resting on the order of the
        // enumerators.
        if (kind == OI_KIND_T3) by_row(s, s.coords[col - OI_POINTS_U1COORD], d);
        break;
      case OI_POINTS_U3COORD: case OI_POINTS_V3COORD:
        if (kind == OI_KIND_T3) {
          // k is 0 for U3COORD and 1 for V3COORD, and k + 2 picks the same axis of the second
          // baseline: with U1COORD 30 and U2COORD -50 the result is -20. The sum is made once for
          // each row and then repeated.
          const int k = col - OI_POINTS_U3COORD;
          std::vector<double> third(static_cast<std::size_t>(s.nrows));
          for (std::size_t r = 0; r < third.size(); ++r) {
            third[r] = s.coords[k][r] + s.coords[k + 2][r];
            if (!std::isfinite(third[r])) third[r] = kNaN;
          }
          by_row(s, third, d);
        }
        break;
      case OI_POINTS_BASELINE: by_row(s, s.baseline, d); break;
      case OI_POINTS_POSITION_ANGLE: by_row(s, s.angle, d); break;
      case OI_POINTS_SPATIAL_FREQUENCY:
        // The frequency depends on both row and channel, so it is worked out point by point here
        // and is not held in the segment.
        each_point(s, [&](std::int64_t p, std::int64_t r, std::int64_t k) {
          d[p] = frequency(s.baseline[static_cast<std::size_t>(r)],
                           s.wave[static_cast<std::size_t>(k)]);
        });
        break;
      case OI_POINTS_FLAG:
        if (!s.flag.empty()) std::copy(s.flag.begin(), s.flag.end(), c.bools.data() + s.first);
        break;
      // What remains are the measured values. The column is looked for among those of the
      // segment's kind; when it is another kind's, or the table lacks it, the NaN stays.
      default:
        for (int v = 0; v < s.kind->nvalues; ++v)
          if (s.kind->values[v].column == col && !s.values[v].empty())
            std::copy(s.values[v].begin(), s.values[v].end(), d);
    }
  }
  c.made = true;
}

// The unit of a column that takes its unit from the file's columns.
struct UnitSeen {
  // seen tells a column that no table gave from one whose unit is the empty string.
  bool seen = false;
  bool differ = false;
  std::string unit;
  std::string all;  // every unit given, for the note
};

// Turns the file's data tables into segments. table() does the work for one HDU and appends a
// segment if points are left; the names of targets, the units and the count of usable points are
// shared by all tables and settled in run().
class Builder {
 public:
  Builder(const oi_file *f, const oi_filter_criteria *c, PointsFrame &out)
      : f_(f), c_(c), out_(out) {}

  void run() {
    // The names must be known before the first table, as the target criterion goes by name.
    read_targets();
    const int n = oi_file_hdu_count(f_);
    for (int i = 1; i < n; ++i) {
      oi_hdu *h = oi_file_hdu(f_, i);
      if (const Kind *k = kind_of(oi_hdu_kind(h))) table(h, *k);
    }
    // This waits for the last table, since any of them may bring a different unit. Columns with a
    // unit in kColumns are passed over, even though unit_of() recorded them.
    for (int col = 0; col < OI_POINTS_NCOLS; ++col) {
      const UnitSeen &u = units_[col];
      if (kColumns[col].unit || !u.seen) continue;
      if (u.differ) {
        notes_.add("UNIT_DIFFERS", 0,
                   "%s: the tables give it in different units (%s): its unit is left empty",
                   kColumns[col].name, u.all.c_str());
      } else {
        out_.columns[static_cast<std::size_t>(col)].unit = u.unit;
      }
    }
    if (out_.nrows == 0) {
      // Two reasons for an empty table are told apart: no usable point in the file at all, or
      // criteria that rejected the ones there are. usable_ therefore counts points before the
      // criteria are applied.
      if (usable_ == 0)
        notes_.add("NO_DATA", 0, "no data table of the file holds a point that can be used");
      else
        notes_.add("NO_POINTS", 0, "the criteria keep none of the file's %" PRId64 " points",
                   usable_);
    }
    out_.notes = notes_.finish();
  }

 private:
  // TARGET by TARGET_ID from the file's first OI_TARGET (the first row of
  // an id, as the filter and the revision-1 look-ups take it).
  void read_targets() {
    oi_hdu *t = oi_file_find(f_, OI_KIND_TARGET, nullptr);
    oi_column *id = t ? oi_table_standard_column(t, "TARGET_ID") : nullptr;
    oi_column *name = t ? oi_table_standard_column(t, "TARGET") : nullptr;
    std::vector<std::int64_t> ids;
    // When this fails targets_ stays empty: points are still made, with '' for their target.
    if (!id || oi_column_repeat(id) != 1 || !read_integers(t, id, &ids) || !name ||
        oi_column_type(name) != OI_TYPE_STRING)
      return;
    // emplace ignores an id already there, so that the first of several rows counts.
    for (std::size_t r = 0; r < ids.size(); ++r)
      targets_.emplace(ids[r], cell_text(name, static_cast<std::int64_t>(r)));
  }

  bool keeps_target(std::int64_t id, bool known) {
    const auto it = targetKept_.find(id);
    // known is false for a table without usable ids, whose rows all carry -1. Such a row must
    // neither use nor set the kept answer, because a real TARGET_ID may be -1 too.
    if (it != targetKept_.end() && known) return it->second;
    const auto name = targets_.find(id);
    const bool keep =
        oi_filter_criteria_keeps_name(c_, OI_FILTER_TARGET,
                                      known && name != targets_.end() ? name->second.c_str()
                                                                      : nullptr) == 1;
    if (known) targetKept_.emplace(id, keep);
    return keep;
  }

  void unit_of(int col, const oi_column *c) {
    // Trailing blanks are dropped so that 'Jy' and 'Jy  ' do not count as different units.
    std::string unit = oi_column_unit(c);
    while (!unit.empty() && unit.back() == ' ') unit.pop_back();
    UnitSeen &u = units_[col];
    if (!u.seen) {
      u.seen = true;
      // The first table's unit counts even when it is empty, so an empty unit followed by 'Jy' is
      // a difference.
      u.unit = unit;
      u.all = "'" + unit + "'";
    } else if (unit != u.unit && u.all.find("'" + unit + "'") == std::string::npos) {
      // The search for the unit in u.all includes the quotes, so that 'Jy' is not found inside
      // 'mJy'; a unit listed already is not added twice.
      u.differ = true;
      u.all += ", '" + unit + "'";
    }
  }

  // A column of one value a row, or NaN for each row (noted).
  std::vector<double> per_row(oi_hdu *h, const char *ttype, std::vector<std::string> *missing,
                              std::vector<std::string> *unusable) {
    // An absent column and one that cannot be read go to separate lists, as they end in different
    // notes. Either way the result has one entry for each row of h, so callers may index it
    // freely.
    const oi_column *c = oi_table_standard_column(h, ttype);
    std::vector<double> v = row_doubles(h, c);
    if (v.empty()) {
      (c ? unusable : missing)->push_back(ttype);
      v.assign(static_cast<std::size_t>(oi_table_nrows(h)), kNaN);
    }
    return v;
  }

  // The points of a table whose channels cannot be read: none, and the
  // count of those it would have, for telling a file without data from
  // criteria that keep none of it.
  static std::int64_t would_have(oi_hdu *h) {
    // 4 usable channels and 10 rows give 40. Without channels the points could not have been used,
    // so the answer is 0.
    oi_hdu *wave = oi_hdu_link(h, OI_KIND_WAVELENGTH);
    if (!wave) return 0;
    std::int64_t n = 0;
    for (double w : row_doubles(wave, oi_table_standard_column(wave, "EFF_WAVE")))
      n += std::isfinite(w) && w > 0.0;
    return n * oi_table_nrows(h);
  }

  // Goes from the cheap tests to the costly reads: names, channels, shape of the columns, rows,
  // and only then the values. Each early return leaves the frame untouched, as the segment joins
  // it in the last lines.
  void table(oi_hdu *h, const Kind &k) {
    const int hdu = hdu_number(h);
    const std::string where = describe(h);
    const std::int64_t nrows = oi_table_nrows(h);
    bool hasIns, hasArr, hasCorr;
    const std::string ins = key_text(h, "INSNAME", &hasIns);
    const std::string arr = key_text(h, "ARRNAME", &hasArr);
    const std::string corr = key_text(h, "CORRNAME", &hasCorr);
    // These names hold for the whole table, so one that fails needs no data read. Only an answer
    // of 1 keeps it.
    if (oi_filter_criteria_keeps_name(c_, OI_FILTER_INSNAME, hasIns ? ins.c_str() : nullptr) != 1 ||
        oi_filter_criteria_keeps_name(c_, OI_FILTER_ARRNAME, hasArr ? arr.c_str() : nullptr) != 1) {
      // The points are still counted, or a file whose tables are all rejected by name would be
      // reported as holding no data.
      usable_ += would_have(h);
      return;
    }
    if (nrows == 0) return;

    // The channels: a table whose channels cannot be told is left out.
    oi_hdu *wave = oi_hdu_link(h, OI_KIND_WAVELENGTH);
    if (!wave) {
      notes_.add("WAVELENGTH_MISSING", hdu,
                 "%s: no OI_WAVELENGTH of INSNAME '%s': its %s left out, their points "
                 "having no wavelength",
                 where.c_str(), ins.c_str(), counted(nrows, "row").c_str());
      return;
    }
    Segment s;
    s.kind = &k;
    s.hdu = hdu;
    s.nrows = nrows;
    s.nwave = oi_table_nrows(wave);
    s.wave = row_doubles(wave, oi_table_standard_column(wave, "EFF_WAVE"));
    // The channel of a point is stored in 32 bits, hence the upper limit on nwave.
    if (s.wave.empty() || s.nwave > INT32_MAX) {
      notes_.add("WAVELENGTH_MISSING", hdu,
                 "%s: its OI_WAVELENGTH '%s' (%s) has no EFF_WAVE of one number a row: its %s "
                 "left out",
                 where.c_str(), ins.c_str(), describe(wave).c_str(), counted(nrows, "row").c_str());
      return;
    }
    // Each column of a value a channel must hold NWAVE values a row, or
    // the table cannot be read channel by channel.
    std::vector<std::string> missing, unusable;
    // An entry left null marks a column that is absent or not numeric; its Segment::values stays
    // empty, and make() shows NaN.
    const oi_column *values[4] = {nullptr, nullptr, nullptr, nullptr};
    const oi_column *flag = nullptr;
    // The loop takes one turn more than there are values, and that last turn handles FLAG, which
    // must have the same shape.
    for (int v = 0; v <= k.nvalues; ++v) {
      const char *ttype = v < k.nvalues ? k.values[v].ttype : "FLAG";
      const oi_column *c = oi_table_standard_column(h, ttype);
      if (!c) {
        missing.push_back(ttype);
        continue;
      }
      if (!numeric(c)) {
        unusable.push_back(ttype);
        continue;
      }
      // One column of another length rules out the whole table, not just that column: with 5
      // channels and 1 value a row, nothing says which channel the value belongs to.
      if (oi_column_repeat(c) != s.nwave) {
        notes_.add("CHANNELS_DIFFER", hdu,
                   "%s: %s holds %" PRId64 " values a row where its OI_WAVELENGTH '%s' has %" PRId64
                   " channels: its rows are left out",
                   where.c_str(), ttype, oi_column_repeat(c), ins.c_str(), s.nwave);
        return;
      }
      (v < k.nvalues ? values[v] : flag) = c;
    }
    // FLAG alone is enough to make points, whose values are then NaN.
    bool any = flag != nullptr;
    for (int v = 0; v < k.nvalues; ++v) any = any || values[v];
    if (!any) {
      notes_.add("COLUMN_MISSING", hdu,
                 "%s: no column of %s values a channel that can be read: its rows are left out",
                 where.c_str(), k.name);
      return;
    }

    // What the rows and channels hold.
    s.band = per_row(wave, "EFF_BAND", &missing, &unusable);
    s.mjd = per_row(h, "MJD", &missing, &unusable);
    s.intTime = per_row(h, "INT_TIME", &missing, &unusable);
    for (int j = 0; j < k.ncoords; ++j) s.coords[j] = per_row(h, k.coords[j], &missing, &unusable);
    // -1 is what the target_id column shows when the table gives no usable ids.
    s.targetId.assign(static_cast<std::size_t>(nrows), -1);
    bool hasTargets = false;
    if (const oi_column *id = oi_table_standard_column(h, "TARGET_ID")) {
      std::vector<std::int64_t> ids;
      hasTargets = oi_column_repeat(id) == 1 && read_integers(h, id, &ids);
      if (hasTargets)
        s.targetId = std::move(ids);
      else
        unusable.push_back("TARGET_ID");
    } else {
      missing.push_back("TARGET_ID");
    }
    std::vector<std::int64_t> stations;
    bool hasStations = false;
    if (const oi_column *sta = oi_table_standard_column(h, "STA_INDEX")) {
      // A successful read gives nrows * nstations numbers, row after row, which is how name_rows()
      // indexes them.
      hasStations = oi_column_repeat(sta) == k.nstations && read_integers(h, sta, &stations);
      if (!hasStations) unusable.push_back("STA_INDEX");
    } else if (k.kind != OI_KIND_FLUX) {
      missing.push_back("STA_INDEX");  // optional in OI_FLUX only
    }

    // Baselines: the row's own (the filter's, for the criteria) and the
    // one of the table's columns, NaN where a coordinate is not finite.
    s.baseline.assign(static_cast<std::size_t>(nrows), kNaN);
    s.angle.assign(static_cast<std::size_t>(nrows), kNaN);
    // Kept apart from s.baseline because the two differ for bad coordinates: an infinite one gives
    // the criteria infinity but the table NaN.
    std::vector<double> criterion(static_cast<std::size_t>(nrows), 0.0);
    for (std::size_t r = 0; r < criterion.size(); ++r) derive(k, s, r, &criterion[r]);

    // Which rows, channels and points the criteria keep.
    std::vector<char> keepRow(static_cast<std::size_t>(nrows));
    std::int64_t rowsKept = 0;
    for (std::size_t r = 0; r < keepRow.size(); ++r) {
      // The row must pass all three tests. An MJD that could not be read reaches the criteria as
      // NaN.
      keepRow[r] = keeps_target(s.targetId[r], hasTargets) &&
                   oi_filter_criteria_keeps_value(c_, OI_FILTER_MJD, s.mjd[r]) == 1 &&
                   oi_filter_criteria_keeps_value(c_, OI_FILTER_BASELINE, criterion[r]) == 1;
      rowsKept += keepRow[r];
    }
    std::vector<char> keepChannel(static_cast<std::size_t>(s.nwave));
    std::int64_t channelsKept = 0, unusableChannels = 0;
    for (std::size_t ch = 0; ch < keepChannel.size(); ++ch) {
      // A channel without a positive finite wavelength is dropped whatever the criteria say.
      const bool usable = std::isfinite(s.wave[ch]) && s.wave[ch] > 0.0;
      unusableChannels += !usable;
      keepChannel[ch] =
          usable && oi_filter_criteria_keeps_value(c_, OI_FILTER_WAVELENGTH, s.wave[ch]) == 1;
      channelsKept += keepChannel[ch];
    }
    // Counts the rows times the usable channels, before any criterion: 10 rows with 5 channels,
    // one of them unusable, add 40.
    usable_ += nrows * (s.nwave - unusableChannels);
    if (unusableChannels && rowsKept)
      notes_.add("WAVELENGTH_UNUSABLE", hdu,
                 "%s: %s of %" PRId64
                 " of its OI_WAVELENGTH '%s' with an EFF_WAVE that is no positive number: "
                 "their %s left out",
                 where.c_str(), counted(unusableChannels, "channel").c_str(), s.nwave,
                 ins.c_str(), counted(unusableChannels * rowsKept, "point").c_str());
    // Asking about both values shows whether the criteria select by flag at all. If they do not,
    // FLAG need not be looked at cell by cell and the segment may still be full.
    const bool flagSelects = oi_filter_criteria_keeps_value(c_, OI_FILTER_FLAGGED, 0.0) != 1 ||
                             oi_filter_criteria_keeps_value(c_, OI_FILTER_FLAGGED, 1.0) != 1;
    // Leaving here means that a table without kept rows or channels gives no note on its columns
    // and adds no names.
    if (rowsKept == 0 || channelsKept == 0) return;

    // Only when nothing was dropped can a point's place be worked out from its number: with 5
    // channels, point 13 is row 2, channel 3, both from 0.
    s.full = rowsKept == nrows && channelsKept == s.nwave && !flagSelects;
    if (s.full) {
      s.count = nrows * s.nwave;
      const auto cells = static_cast<std::size_t>(s.count);
      for (int v = 0; v < k.nvalues; ++v)
        if (values[v]) {
          // The cells are in the order of the points, so the column is read in one go, without a
          // buffer between.
          s.values[v].resize(cells);
          read_doubles(values[v], 0, cells, s.values[v].data());
        }
      if (flag) read_flags(flag, 0, cells, &s.flag);
    } else {
      select(s, k, values, flag, keepRow, keepChannel, flagSelects);
    }
    // select() can come back with nothing, when the flags rule out each point that the rows and
    // channels left.
    if (s.count == 0) return;

    // What is marked, of the points kept.
    if (!missing.empty())
      notes_.add("COLUMN_MISSING", hdu, "%s: no %s: NaN (or no name) in its place", where.c_str(),
                 list(missing).c_str());
    if (!unusable.empty())
      notes_.add("COLUMN_UNUSABLE", hdu,
                 "%s: %s not of one number a row (of numbers a channel for values, of an "
                 "integer a station for STA_INDEX): NaN (or no name) in its place",
                 where.c_str(), list(unusable).c_str());

    // Codes of what the rows with points name, in order of first
    // appearance.
    std::vector<char> hasPoints(static_cast<std::size_t>(nrows), s.full ? 1 : 0);
    // In a selection only rows that s.row names have points; a kept row may have lost all its
    // cells to the flag criterion.
    if (!s.full)
      for (std::int64_t r : s.row) hasPoints[static_cast<std::size_t>(r)] = 1;
    // Codes are asked for only once points are certain, so the string lists hold no name that no
    // point uses.
    s.kindCode = code(OI_POINTS_KIND, k.name);
    s.insCode = code(OI_POINTS_INSNAME, ins);
    s.arrCode = code(OI_POINTS_ARRNAME, hasArr ? arr : std::string());
    s.corrCode = code(OI_POINTS_CORRNAME, hasCorr ? corr : std::string());
    name_rows(h, k, s, hasPoints, hasTargets, hasStations ? &stations : nullptr, hasArr, arr);
    note_baselines(k, s, hasPoints, where);
    // Units are recorded only for tables that give points, so one that is left out cannot cause a
    // difference of units.
    for (int v = 0; v < k.nvalues; ++v)
      if (values[v]) unit_of(k.values[v].column, values[v]);

    // first takes the count before this segment is added, which keeps the ranges adjoining. s is
    // moved from below, so nothing may read it afterwards.
    s.first = out_.nrows;
    out_.nrows += s.count;
    out_.segments.push_back(std::move(s));
  }

  static std::string list(const std::vector<std::string> &items) {
    std::string text;
    // Three items read "A, B or C", two read "A or B".
    for (std::size_t i = 0; i < items.size(); ++i)
      text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
  }

  std::int32_t code(int col, const std::string &text) {
    return out_.columns[static_cast<std::size_t>(col)].values.code(text);
  }

  // The baseline of row r for the table (marked) and for the criteria.
  static void derive(const Kind &k, Segment &s, std::size_t r, double *pCriterion) {
    // OI_FLUX has no baseline; 0 is set for both uses, and the position angle stays NaN.
    if (k.kind == OI_KIND_FLUX) {
      s.baseline[r] = 0.0;
      *pCriterion = 0.0;
      return;
    }
    double u[3], v[3];
    int n = 1;
    u[0] = s.coords[0][r];
    v[0] = s.coords[1][r];
    // The third side of the triangle is the sum of the other two, as in the U3COORD and V3COORD
    // columns.
    if (k.kind == OI_KIND_T3) {
      u[1] = s.coords[2][r];
      v[1] = s.coords[3][r];
      u[2] = u[0] + u[1];
      v[2] = v[0] + v[1];
      n = 3;
    }
    double b[3];
    bool finite = true;
    int longest = 0;
    for (int j = 0; j < n; ++j) {
      // For (30, 40) and (0, -100) the third is (30, -60); the lengths are 50, 100 and 67.1, so
      // the second is the longest, and its angle is 180 degrees.
      b[j] = std::hypot(u[j], v[j]);
      finite = finite && std::isfinite(u[j]) && std::isfinite(v[j]) && std::isfinite(b[j]);
      // On equal lengths the earlier baseline stays. A NaN makes the comparison false, but then
      // finite is false too and longest is not used.
      if (b[j] > b[longest]) longest = j;
    }
    // The filter's baseline: NaN when any of the three is, else the
    // longest, infinities included.
    double raw = b[0];
    // NaN is tested for by hand because the result of std::max with a NaN depends on the order of
    // its arguments.
    for (int j = 1; j < n; ++j) raw = std::isnan(raw) || std::isnan(b[j]) ? kNaN : std::max(raw, b[j]);
    *pCriterion = raw;
    // Baseline and angle keep the NaN they were given before, for all of the row, even if only one
    // of the three baselines is bad.
    if (!finite) return;
    s.baseline[r] = b[longest];
    // u comes first, so the angle is counted from v towards u: u = 10, v = 0 gives 90 degrees. At
    // length 0 there is no direction, and std::atan2 would give a misleading 0 or 180.
    if (b[longest] > 0.0) s.angle[r] = std::atan2(u[longest], v[longest]) * kDegrees;
  }

  void note_baselines(const Kind &k, const Segment &s, const std::vector<char> &hasPoints,
                      const std::string &where) {
    // The baseline of 0 is by definition for OI_FLUX and not worth a note.
    if (k.kind == OI_KIND_FLUX) return;
    std::int64_t notFinite = 0, zero = 0;
    for (std::size_t r = 0; r < hasPoints.size(); ++r) {
      // Rows that the criteria removed are not counted, so the notes speak only of what is in the
      // table.
      if (!hasPoints[r]) continue;
      if (std::isnan(s.baseline[r]))
        ++notFinite;
      else if (s.baseline[r] == 0.0)
        ++zero;
    }
    if (notFinite)
      notes_.add("COORDINATES_UNUSABLE", s.hdu,
                 "%s: coordinates that are not finite numbers in %s: baseline, position "
                 "angle and spatial frequency NaN there",
                 where.c_str(), counted(notFinite, "row").c_str());
    if (zero)
      notes_.add("BASELINE_ZERO", s.hdu,
                 "%s: a baseline of length 0 in %s: position angle NaN and spatial "
                 "frequency 0 there",
                 where.c_str(), counted(zero, "row").c_str());
    // The greatest quotient is the longest baseline over the shortest wavelength; if that one is
    // finite, all of them are, and no point needs testing. The wavelengths are all the usable
    // ones, not only those kept.
    double longest = 0.0, shortest = INFINITY;
    for (std::size_t r = 0; r < hasPoints.size(); ++r)
      if (hasPoints[r] && std::isfinite(s.baseline[r])) longest = std::max(longest, s.baseline[r]);
    for (double w : s.wave)
      if (w > 0.0 && std::isfinite(w)) shortest = std::min(shortest, w);
    if (longest > 0.0 && !std::isfinite(longest / shortest))
      notes_.add("FREQUENCY_UNUSABLE", s.hdu,
                 "%s: baselines over wavelengths give spatial frequencies beyond a double: NaN "
                 "in their place",
                 where.c_str());
  }

  static void read_flags(const oi_column *c, std::size_t first, std::size_t n,
                         std::vector<unsigned char> *out) {
    // FLAG is read as numbers through the same call as the values, and anything other than 0
    // counts as flagged.
    std::vector<double> v(n);
    read_doubles(c, first, n, v.data());
    out->resize(n);
    for (std::size_t i = 0; i < n; ++i) (*out)[i] = v[i] != 0.0;
  }

  // The points of the rows and channels kept, and of the flags the
  // criteria keep, with their values.
  void select(Segment &s, const Kind &k, const oi_column *const *values, const oi_column *flag,
              const std::vector<char> &keepRow, const std::vector<char> &keepChannel,
              bool flagSelects) {
    // Works in two passes: the first settles which points are kept, the second reads each value
    // column for them. Rows and channels are visited in rising order, which the second pass relies
    // on.
    const auto nwave = static_cast<std::size_t>(s.nwave);
    // The flags start at 0 and stay so without a FLAG column: such points count as unflagged for
    // the criteria.
    std::vector<double> cell(nwave), flags(nwave, 0.0);
    const bool keepsUnflagged = oi_filter_criteria_keeps_value(c_, OI_FILTER_FLAGGED, 0.0) == 1;
    const bool keepsFlagged = oi_filter_criteria_keeps_value(c_, OI_FILTER_FLAGGED, 1.0) == 1;
    for (std::size_t r = 0; r < keepRow.size(); ++r) {
      if (!keepRow[r]) continue;
      if (flag) read_doubles(flag, r * nwave, nwave, flags.data());
      for (std::size_t ch = 0; ch < nwave; ++ch) {
        if (!keepChannel[ch]) continue;
        const bool flagged = flags[ch] != 0.0;
        if (flagSelects && !(flagged ? keepsFlagged : keepsUnflagged)) continue;
        s.row.push_back(static_cast<std::int64_t>(r));
        s.channel.push_back(static_cast<std::int32_t>(ch));
        // Stored only when the column exists, so s.flag is either as long as s.row or empty.
        if (flag) s.flag.push_back(flagged);
      }
    }
    s.count = static_cast<std::int64_t>(s.row.size());
    // The values of the points, a row of cells at a time.
    for (int v = 0; v < k.nvalues; ++v) {
      if (!values[v]) continue;
      s.values[v].resize(s.row.size());
      // No row is -1, so the first point always loads its row. As the points of a row stand
      // together, each row of cells is read once for each column.
      std::int64_t loaded = -1;
      for (std::size_t p = 0; p < s.row.size(); ++p) {
        const std::int64_t r = s.row[p];
        if (r != loaded) {
          read_doubles(values[v], static_cast<std::size_t>(r) * nwave, nwave, cell.data());
          loaded = r;
        }
        s.values[v][p] = cell[static_cast<std::size_t>(s.channel[p])];
      }
    }
  }

  // The codes of the target and stations of each row with points.
  void name_rows(oi_hdu *h, const Kind &k, Segment &s, const std::vector<char> &hasPoints,
                 bool hasTargets, const std::vector<std::int64_t> *stations, bool hasArr,
                 const std::string &arr) {
    const int hdu = s.hdu;
    const std::string where = describe(h);
    // Rows without points keep -1. make() never reads those entries, since a full segment has
    // points in each row and another goes by s.row.
    s.targetCode.assign(hasPoints.size(), -1);
    s.stationCode.assign(hasPoints.size(), -1);
    std::int64_t unknownTargets = 0;
    for (std::size_t r = 0; r < hasPoints.size(); ++r) {
      if (!hasPoints[r]) continue;
      // Without usable ids the -1 of the rows is not looked up, as it might match a real TARGET_ID
      // of -1.
      const auto t = hasTargets ? targets_.find(s.targetId[r]) : targets_.end();
      if (t == targets_.end()) ++unknownTargets;
      s.targetCode[r] = code(OI_POINTS_TARGET, t == targets_.end() ? std::string() : t->second);
    }
    // Where the table has no usable TARGET_ID that has been noted already, so a note here would
    // only repeat it.
    if (unknownTargets && hasTargets)
      notes_.add("TARGET_UNKNOWN", hdu,
                 "%s: a TARGET_ID that OI_TARGET lacks in %s: target '' there",
                 where.c_str(), counted(unknownTargets, "row").c_str());

    // Stays empty when there is no array table or its columns cannot be used; the loop below then
    // falls back on the numbers.
    std::unordered_map<std::int64_t, std::string> names;
    oi_hdu *array = stations ? oi_hdu_link(h, OI_KIND_ARRAY) : nullptr;
    if (stations && !array)
      notes_.add("ARRAY_MISSING", hdu, "%s: %s: its stations are given by their STA_INDEX",
                 where.c_str(),
                 hasArr ? ("no OI_ARRAY of ARRNAME '" + arr + "'").c_str() : "no ARRNAME");
    if (array) {
      const oi_column *index = oi_table_standard_column(array, "STA_INDEX");
      const oi_column *name = oi_table_standard_column(array, "STA_NAME");
      std::vector<std::int64_t> numbers;
      if (index && name && oi_column_type(name) == OI_TYPE_STRING &&
          oi_column_repeat(index) == 1 && read_integers(array, index, &numbers))
        for (std::size_t r = 0; r < numbers.size(); ++r)
          names.emplace(numbers[r], cell_text(name, static_cast<std::int64_t>(r)));
    }
    std::vector<std::int64_t> unknown;
    for (std::size_t r = 0; r < hasPoints.size(); ++r) {
      if (!hasPoints[r]) continue;
      std::string text;
      // Without stations the text stays '', which still gets a code, so that each row with points
      // has one.
      for (int j = 0; stations && j < k.nstations; ++j) {
        // The numbers lie row after row: with 3 stations, station 1 of row 4 is entry 13.
        const std::int64_t number = (*stations)[r * static_cast<std::size_t>(k.nstations) +
                                                 static_cast<std::size_t>(j)];
        const auto it = names.find(number);
        if (j) text += '-';
        if (it != names.end()) {
          text += it->second;
        } else {
          // A station without a name does not spoil the rest: A0, G1 and an unnamed 7 give
          // A0-G1-7.
          text += std::to_string(number);
          // Each number is listed once and at most eight of them, which keeps the note short; the
          // stations column is not affected. Without an array table the note above has said it
          // all.
          if (array && unknown.size() < 8 &&
              std::find(unknown.begin(), unknown.end(), number) == unknown.end())
            unknown.push_back(number);
        }
      }
      s.stationCode[r] = code(OI_POINTS_STATIONS, text);
    }
    if (!unknown.empty()) {
      std::string numbers;
      for (std::int64_t u : unknown) numbers += (numbers.empty() ? "" : ", ") + std::to_string(u);
      notes_.add("STATION_UNKNOWN", hdu,
                 "%s: STA_INDEX %s not in its OI_ARRAY '%s' (%s): given by number", where.c_str(),
                 numbers.c_str(), arr.c_str(), describe(array).c_str());
    }
  }

  const oi_file *f_;
  const oi_filter_criteria *c_;
  PointsFrame &out_;
  Notes notes_;
  std::unordered_map<std::int64_t, std::string> targets_;
  // The answer of the target criterion for each id, kept by keeps_target() over all tables.
  std::unordered_map<std::int64_t, bool> targetKept_;
  // Indexed by column; unit_of() fills the entries and run() reads them after the last table.
  UnitSeen units_[OI_POINTS_NCOLS];
  std::int64_t usable_ = 0;  // points of usable channels, before the criteria
};

}  // namespace

}  // namespace oi::science

extern "C" {

// The caller owns the frame returned. The unique_ptr frees it if an exception leaves run(), and
// the columns are set first because run() writes their string codes and units.
oi_frame *oi_points_new(const oi_file *f, const oi_filter_criteria *criteria,
                        STATUS *pStatus) noexcept {
  return oi::model_call("oi_points_new", pStatus, static_cast<oi_frame *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    auto frame = std::make_unique<oi::science::PointsFrame>();
    frame->set_columns(oi::science::kColumns, OI_POINTS_NCOLS);
    oi::science::Builder(f, criteria, *frame).run();
    // The cast gives the lambda the same result type as the null pointer passed to model_call;
    // make() is virtual, so the frame still makes its columns through the base type.
    return static_cast<oi_frame *>(frame.release());
  });
}

}  // extern "C"
