// granules.cpp -- oi_granules_new: a file summed up as an archive of
// OIFITS files indexes it, one granule per target, instrument and night
// (oiscience.h; docs/points.md defines each column).
//
// The fields are those of the observation tables archives of the field
// publish (ObsCore: target_name, s_ra, t_min, em_res_power, ...), with the
// counts of rows of each kind beside them, so that a granule here is the
// granule such an archive makes of the same file.
#include <cinttypes>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "science/science_internal.h"

namespace oi::science {

namespace {

// NaN means a value not known, and in the running minima below also one not set yet, which is why
// they are tested with std::isnan before std::min or std::max is used.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The specs must stand in the order of oi_granule_column, since fill() reaches a column by its
// enumerator; one out of place would put values under another column's name.
const ColumnSpec kColumns[] = {
    {"target_name", OI_FRAME_STRING, "", "TARGET of the granule's OI_TARGET row"},
    {"s_ra", OI_FRAME_DOUBLE, "deg", "RAEP0 of the target"},
    {"s_dec", OI_FRAME_DOUBLE, "deg", "DECEP0 of the target"},
    {"t_min", OI_FRAME_DOUBLE, "d", "the least MJD of the granule's rows"},
    {"t_max", OI_FRAME_DOUBLE, "d", "the greatest MJD of the granule's rows"},
    {"t_exptime", OI_FRAME_DOUBLE, "s", "the least INT_TIME of the granule's rows"},
    {"em_min", OI_FRAME_DOUBLE, "m", "the least EFF_WAVE of its instrument's OI_WAVELENGTH"},
    {"em_max", OI_FRAME_DOUBLE, "m", "the greatest EFF_WAVE of its instrument's OI_WAVELENGTH"},
    {"em_res_power", OI_FRAME_DOUBLE, "",
     "the mean of EFF_WAVE / EFF_BAND over its instrument's channels"},
    {"facility_name", OI_FRAME_STRING, "", "ARRNAME of its first data table; '' for none"},
    {"instrument_name", OI_FRAME_STRING, "", "INSNAME"},
    {"nb_vis", OI_FRAME_INT64, "", "its rows of OI_VIS"},
    {"nb_vis2", OI_FRAME_INT64, "", "its rows of OI_VIS2"},
    {"nb_t3", OI_FRAME_INT64, "", "its rows of OI_T3"},
    {"nb_flux", OI_FRAME_INT64, "", "its rows of OI_FLUX"},
    {"nb_channels", OI_FRAME_INT64, "", "the channels of its instrument's OI_WAVELENGTH"},
    {"night", OI_FRAME_INT64, "d",
     "the night: the MJD rounded to the nearest whole day (floor(MJD + 0.5))"},
    {"target_id", OI_FRAME_INT64, "", "TARGET_ID of its rows"},
};
// Checks the number of specs only: two of them exchanged would still compile.
static_assert(sizeof kColumns / sizeof kColumns[0] == OI_GRANULE_NCOLS,
              "a spec for every column of oi_granule_column");

// The coordinates stay NaN where OI_TARGET has no usable RAEP0 or DECEP0; the target itself is
// still known, and its rows still make granules.
struct Target {
  std::string name;
  double ra = kNaN, dec = kNaN;
};

// One row of the result while it is being gathered. The limits start at opposite infinities so
// that the first row sets both tmin and tmax, and exptime stays NaN until a row gives an INT_TIME
// that is a number.
struct Granule {
  std::int64_t target;
  std::string insname;
  std::int64_t night;
  std::string facility;
  double tmin = INFINITY, tmax = -INFINITY, exptime = kNaN;
  std::int64_t counts[4] = {0, 0, 0, 0};  // OI_VIS, OI_VIS2, OI_T3, OI_FLUX
};

// What an instrument's OI_WAVELENGTH gives every granule of it.
struct Band {
  // These stay NaN when no channel can be used. The count of channels is kept apart from them: it
  // takes in the channels left out of the limits and of the mean.
  double min = kNaN, max = kNaN, power = kNaN;
  std::int64_t channels = 0;
};

// The slot indexes Granule::counts and is also the offset from OI_GRANULE_NB_VIS in fill(), so
// both orders must stay the same. A kind that gives -1 holds no data rows for a granule, and run()
// passes over it.
int kind_slot(oi_kind k) {
  switch (k) {
    case OI_KIND_VIS: return 0;
    case OI_KIND_VIS2: return 1;
    case OI_KIND_T3: return 2;
    case OI_KIND_FLUX: return 3;
    default: return -1;
  }
}

// A keyword's value as a number; false when the header has none.
bool key_number(const oi_hdu *h, const char *key, double *pValue) {
  const int card = oi_hdu_find_key(h, key);
  if (card < 0) return false;
  // The type is looked at before the value is read, so that a keyword holding text counts as
  // absent.
  const oi_value_type type = oi_hdu_card_type(h, card);
  if (type != OI_VALUE_INTEGER && type != OI_VALUE_FLOAT) return false;
  STATUS status = 0;
  const double v = oi_hdu_key_double(h, key, &status);
  // Exhausted memory must not pass for an absent keyword, which would quietly change the
  // longitude; other failures to read do count as absent and leave *pValue alone.
  if (status == MEMORY_ALLOCATION) fail(status, "the heap is exhausted");
  if (status) return false;
  *pValue = v;
  return true;
}

// Gathers the granules of one file in members shared by its steps: read_targets() fills targets_,
// table() adds rows to granules_ through index_, and fill() writes the frame, calling band() for
// each granule.
class Builder {
 public:
  Builder(const oi_file *f, unsigned flags, oi_frame &out) : f_(f), flags_(flags), out_(out) {}

  void run() {
    // The targets come first because table() leaves out a row whose TARGET_ID is not in targets_.
    read_targets();
    const int n = oi_file_hdu_count(f_);
    for (int i = 1; i < n; ++i) {
      oi_hdu *h = oi_file_hdu(f_, i);
      const int slot = kind_slot(oi_hdu_kind(h));
      if (slot >= 0) table(h, slot);
    }
    // This must come before notes_.finish(), since band(), called from here, still adds notes on
    // the wavelengths.
    fill();
    if (out_.nrows == 0) notes_.add("NO_DATA", 0, "no row of a data table makes a granule");
    out_.notes = notes_.finish();
  }

 private:
  void read_targets() {
    oi_hdu *t = oi_file_find(f_, OI_KIND_TARGET, nullptr);
    if (!t) return;
    const oi_column *id = oi_table_standard_column(t, "TARGET_ID");
    const oi_column *name = oi_table_standard_column(t, "TARGET");
    std::vector<std::int64_t> ids;
    // With no usable id or name targets_ stays empty, and table() then reports the rows as having
    // an unknown target.
    if (!id || oi_column_repeat(id) != 1 || !read_integers(t, id, &ids) || !name ||
        oi_column_type(name) != OI_TYPE_STRING)
      return;
    std::vector<double> ra = row_doubles(t, oi_table_standard_column(t, "RAEP0"));
    std::vector<double> dec = row_doubles(t, oi_table_standard_column(t, "DECEP0"));
    if (ra.empty() || dec.empty())
      notes_.add("COLUMN_MISSING", hdu_number(t),
                 "%s: no RAEP0 or DECEP0 of one number a row: s_ra and s_dec are NaN",
                 describe(t).c_str());
    for (std::size_t r = 0; r < ids.size(); ++r) {
      Target target;
      target.name = cell_text(name, static_cast<std::int64_t>(r));
      if (!ra.empty()) target.ra = ra[r];
      if (!dec.empty()) target.dec = dec[r];
      // emplace keeps what is there, so of several rows with the same TARGET_ID the first one
      // counts.
      targets_.emplace(ids[r], target);
    }
  }

  // The east longitude of the array of h, in degrees, for local noon.
  double longitude(oi_hdu *h) {
    // Without the flag the shift is 0, and the nights change at 12h UT, where MJD + 0.5 reaches a
    // whole number.
    if (!(flags_ & OI_GRANULES_LOCAL_NOON)) return 0.0;
    oi_hdu *array = oi_hdu_link(h, OI_KIND_ARRAY);
    double x = 0.0, y = 0.0;
    // The longitude is the direction of (ARRAYX, ARRAYY) seen from the Earth's axis, so it has no
    // meaning when both are 0; one of them being 0 is fine, as x = 0 with y > 0 gives 90 degrees.
    if (array && key_number(array, "ARRAYX", &x) && key_number(array, "ARRAYY", &y) &&
        std::isfinite(x) && std::isfinite(y) && (x != 0.0 || y != 0.0))
      return std::atan2(y, x) * (180.0 / 3.14159265358979323846);
    notes_.add("LONGITUDE_UNKNOWN", hdu_number(h),
               "%s: %s: its nights change at 12h UT", describe(h).c_str(),
               array ? (describe(array) + " gives no longitude (ARRAYX, ARRAYY)").c_str()
                     : "no OI_ARRAY of its ARRNAME");
    // A table without a longitude is not left out: its nights are told as if the flag were not
    // set, and the note says so.
    return 0.0;
  }

  void table(oi_hdu *h, int slot) {
    const std::int64_t nrows = oi_table_nrows(h);
    if (nrows == 0) return;
    const int hdu = hdu_number(h);
    const std::string where = describe(h);
    bool found;
    const std::string ins = key_text(h, "INSNAME", &found);
    const std::string arr = key_text(h, "ARRNAME", &found);
    const std::vector<double> mjd = row_doubles(h, oi_table_standard_column(h, "MJD"));
    std::vector<double> time = row_doubles(h, oi_table_standard_column(h, "INT_TIME"));
    std::vector<std::int64_t> ids;
    const oi_column *id = oi_table_standard_column(h, "TARGET_ID");
    // Without ids no row can be given to a granule, so the whole table is left out with a single
    // note; the same goes for MJD below.
    if (!id || oi_column_repeat(id) != 1 || !read_integers(h, id, &ids)) {
      notes_.add("TARGET_UNKNOWN", hdu,
                 "%s: no TARGET_ID of one integer a row: its %s left out", where.c_str(),
                 counted(nrows, "row").c_str());
      return;
    }
    if (mjd.empty()) {
      notes_.add("MJD_UNUSABLE", hdu,
                 "%s: no MJD of one number a row: its %s left out", where.c_str(),
                 counted(nrows, "row").c_str());
      return;
    }
    if (time.empty()) {
      notes_.add("COLUMN_MISSING", hdu, "%s: no INT_TIME of one number a row: not counted",
                 where.c_str());
      // INT_TIME is not needed to place a row, so its absence costs only t_exptime. The NaNs give
      // the loop below an entry to read for each row.
      time.assign(static_cast<std::size_t>(nrows), kNaN);
    }
    // Degrees of longitude become a fraction of a day: 90 degrees east is 0.25 d. It is asked for
    // only here, so that a table already left out gets no note on its longitude.
    const double shift = longitude(h) / 360.0;
    std::int64_t badTime = 0, unknown = 0;
    for (std::size_t r = 0; r < ids.size(); ++r) {
      const double local = mjd[r] + shift;
      // A night is a whole number of days that an int64 holds exactly.
      if (!std::isfinite(local) || std::fabs(local) > 9.0e15) {
        // A row counts under one reason only: with a bad MJD its TARGET_ID is not looked at. The
        // bound lies below 2^53, so floor() is exact and the cast to int64 cannot overflow.
        ++badTime;
        continue;
      }
      if (!targets_.count(ids[r])) {
        ++unknown;
        continue;
      }
      // The night runs from noon to noon: MJD 60000.4 gives 60000 and 60000.5 gives 60001. At 70.4
      // degrees west the shift is about -0.196, so MJD 60000.6 becomes 60000.404 and belongs to
      // night 60000, where by UT it would be 60001.
      const auto night = static_cast<std::int64_t>(std::floor(local + 0.5));
      // The kind of table is not in the key, so rows of OI_VIS2 and OI_T3 with the same target,
      // INSNAME and night meet in one granule.
      const auto key = std::make_tuple(ids[r], ins, night);
      auto it = index_.find(key);
      if (it == index_.end()) {
        // The index holds a position and not a pointer, because granules_ may move its elements
        // when it grows. Granules keep the order in which they first appear, and so do the rows of
        // the frame.
        it = index_.emplace(key, granules_.size()).first;
        Granule g;
        g.target = ids[r];
        g.insname = ins;
        g.night = night;
        // ARRNAME is taken from the table that starts the granule; a later table of another
        // ARRNAME joins the granule without changing it.
        g.facility = arr;
        granules_.push_back(g);
      }
      Granule &g = granules_[it->second];
      // The limits take the MJD as stored; the shift to local time serves only to choose the
      // night.
      g.tmin = std::min(g.tmin, mjd[r]);
      g.tmax = std::max(g.tmax, mjd[r]);
      // The first number replaces the NaN and later ones can only lower it: 30, NaN, 10 gives 10.
      if (!std::isnan(time[r])) g.exptime = std::isnan(g.exptime) ? time[r] : std::min(g.exptime, time[r]);
      ++g.counts[slot];
    }
    if (badTime)
      notes_.add("MJD_UNUSABLE", hdu,
                 "%s: an MJD that is no finite number of days in %s: left out",
                 where.c_str(), counted(badTime, "row").c_str());
    if (unknown)
      notes_.add("TARGET_UNKNOWN", hdu,
                 "%s: a TARGET_ID that OI_TARGET lacks in %s: left out", where.c_str(),
                 counted(unknown, "row").c_str());
  }

  const Band &band(const std::string &insname) {
    auto it = bands_.find(insname);
    // The result is kept by INSNAME, so that the table is read, and its faults noted, once for an
    // instrument and not once for each granule. The reference returned stays valid, since a
    // std::map does not move its elements.
    if (it != bands_.end()) return it->second;
    Band b;
    oi_hdu *wave = oi_file_find(f_, OI_KIND_WAVELENGTH, insname.c_str());
    const std::vector<double> w =
        wave ? row_doubles(wave, oi_table_standard_column(wave, "EFF_WAVE")) : std::vector<double>();
    const std::vector<double> e =
        wave ? row_doubles(wave, oi_table_standard_column(wave, "EFF_BAND")) : std::vector<double>();
    if (!wave || w.empty()) {
      notes_.add("WAVELENGTH_MISSING", wave ? hdu_number(wave) : 0,
                 "INSNAME '%s': %s: em_min, em_max and em_res_power are NaN", insname.c_str(),
                 wave ? "its OI_WAVELENGTH has no EFF_WAVE of one number a row"
                      : "no OI_WAVELENGTH");
    } else {
      b.channels = oi_table_nrows(wave);
      std::int64_t badWave = 0, badBand = 0, n = 0;
      double sum = 0.0;
      for (std::size_t k = 0; k < w.size(); ++k) {
        // Written as a negation so that NaN is caught along with infinities, zero and negative
        // values.
        if (!(std::isfinite(w[k]) && w[k] > 0.0)) {
          ++badWave;
          continue;
        }
        b.min = std::isnan(b.min) ? w[k] : std::min(b.min, w[k]);
        b.max = std::isnan(b.max) ? w[k] : std::max(b.max, w[k]);
        // Each channel gives its own ratio, and the mean is taken of these: 2.0e-6 / 1.0e-7 = 20
        // and 2.4e-6 / 1.0e-7 = 24 give 22.
        const double power = e.empty() ? kNaN : w[k] / e[k];
        // The ratio is tested as well, since two finite numbers can have a quotient beyond a
        // double. Such a channel still counts in em_min and em_max.
        if (e.empty() || !(std::isfinite(e[k]) && e[k] > 0.0) || !std::isfinite(power)) {
          ++badBand;
          continue;
        }
        sum += power;
        ++n;
      }
      // With no usable ratio the power stays NaN rather than becoming 0 / 0.
      if (n) b.power = sum / static_cast<double>(n);
      if (badWave)
        notes_.add("WAVELENGTH_UNUSABLE", hdu_number(wave),
                   "%s: %s of %" PRId64
                   " with an EFF_WAVE that is no positive number: not counted in em_min, "
                   "em_max and em_res_power",
                   describe(wave).c_str(), counted(badWave, "channel").c_str(), b.channels);
      if (badBand)
        notes_.add("BAND_UNUSABLE", hdu_number(wave),
                   "%s: %s of %" PRId64
                   " without an EFF_BAND that is a positive number: not counted in "
                   "em_res_power",
                   describe(wave).c_str(), counted(badBand, "channel").c_str(), b.channels);
    }
    return bands_.emplace(insname, b).first->second;
  }

  void fill() {
    // The number of granules is final here, so each column gets its full size once and is then
    // written by index. All columns are made in one go, where the points table makes each on
    // demand.
    const std::size_t n = granules_.size();
    out_.nrows = static_cast<std::int64_t>(n);
    for (oi_frame::Column &c : out_.columns) {
      switch (c.spec->type) {
        case OI_FRAME_DOUBLE: c.doubles.resize(n); break;
        case OI_FRAME_INT64: c.ints.resize(n); break;
        case OI_FRAME_BOOL: c.bools.resize(n); break;
        case OI_FRAME_STRING: c.codes.resize(n); break;
      }
      c.made = true;
    }
    auto col = [&](int i) -> oi_frame::Column & { return out_.columns[static_cast<std::size_t>(i)]; };
    for (std::size_t i = 0; i < n; ++i) {
      const Granule &g = granules_[i];
      // at() finds each id, because table() makes granules only of ids in targets_.
      const Target &t = targets_.at(g.target);
      const Band &b = band(g.insname);
      col(OI_GRANULE_TARGET_NAME).codes[i] = col(OI_GRANULE_TARGET_NAME).values.code(t.name);
      col(OI_GRANULE_S_RA).doubles[i] = t.ra;
      col(OI_GRANULE_S_DEC).doubles[i] = t.dec;
      col(OI_GRANULE_T_MIN).doubles[i] = g.tmin;
      col(OI_GRANULE_T_MAX).doubles[i] = g.tmax;
      col(OI_GRANULE_T_EXPTIME).doubles[i] = g.exptime;
      col(OI_GRANULE_EM_MIN).doubles[i] = b.min;
      col(OI_GRANULE_EM_MAX).doubles[i] = b.max;
      col(OI_GRANULE_EM_RES_POWER).doubles[i] = b.power;
      col(OI_GRANULE_FACILITY_NAME).codes[i] = col(OI_GRANULE_FACILITY_NAME).values.code(g.facility);
      col(OI_GRANULE_INSTRUMENT_NAME).codes[i] =
          col(OI_GRANULE_INSTRUMENT_NAME).values.code(g.insname);
      // Relies on the enumerators of the four counts following one another in the order of
      // kind_slot().
      for (int k = 0; k < 4; ++k) col(OI_GRANULE_NB_VIS + k).ints[i] = g.counts[k];
      col(OI_GRANULE_NB_CHANNELS).ints[i] = b.channels;
      col(OI_GRANULE_NIGHT).ints[i] = g.night;
      col(OI_GRANULE_TARGET_ID).ints[i] = g.target;
    }
  }

  const oi_file *f_;
  unsigned flags_;
  oi_frame &out_;
  Notes notes_;
  std::unordered_map<std::int64_t, Target> targets_;  // the first row of each id
  // From (TARGET_ID, INSNAME, night) to the granule's position in granules_.
  std::map<std::tuple<std::int64_t, std::string, std::int64_t>, std::size_t> index_;
  std::vector<Granule> granules_;
  std::map<std::string, Band> bands_;
};

}  // namespace

}  // namespace oi::science

extern "C" {

// The caller owns the frame returned. Until release() the unique_ptr holds it, so an exception in
// run() frees it. The columns must be set before run(), as fill() walks through them.
oi_frame *oi_granules_new(const oi_file *f, unsigned flags, STATUS *pStatus) noexcept {
  return oi::model_call("oi_granules_new", pStatus, static_cast<oi_frame *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    auto frame = std::make_unique<oi_frame>();
    frame->set_columns(oi::science::kColumns, OI_GRANULE_NCOLS);
    oi::science::Builder(f, flags, *frame).run();
    return frame.release();
  });
}

}  // extern "C"
