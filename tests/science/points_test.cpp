// points_test.cpp -- the points and granules of files that hold what a
// table cannot use as it stands (tests/data/fx_science.py): each fault
// gives its points left out or marked, and a note naming its HDU; nothing
// derived is ever infinite; thousands of tables give a short list of
// notes.  The values themselves are held against astropy by
// python/tests/test_points.py, on the corpus and on these files.
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "science_support.h"

namespace {

using oist::doubles;
using oist::ints;
using oist::notes;
using oist::texts;

// The rows of the points that come from one HDU.
std::vector<size_t> rows_of(oi_frame *t, int64_t hdu) {
  // The scan runs in frame order, so the indexes come back ascending. An HDU that gave no points
  // yields an empty vector, which is what the cases with 0 points below count on.
  std::vector<size_t> out;
  const std::vector<int64_t> h = ints(t, "hdu_number");
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i] == hdu) out.push_back(i);
  return out;
}

TEST(Points, EachFaultIsLeftOutOrMarkedWithItsNote) {
  // In this fixture each HDU from 7 to 14 carries its own fault. The notes are compared as one
  // whole list, so an extra note, a lost one or a change of order fails as surely as a wrong HDU.
  oist::File f = oist::read(oitest::fixture("xs_odd.fits"));
  oist::Frame p = oist::points(f.get());
  EXPECT_EQ(notes(p.get()),
            (std::vector<std::string>{"WAVELENGTH_MISSING@7", "ARRAY_MISSING@8",
                                      "COORDINATES_UNUSABLE@9", "BASELINE_ZERO@9",
                                      "WAVELENGTH_UNUSABLE@10", "COORDINATES_UNUSABLE@11",
                                      "TARGET_UNKNOWN@12", "STATION_UNKNOWN@12",
                                      "CHANNELS_DIFFER@13", "FREQUENCY_UNUSABLE@14"}));
  // These vectors are parallel: index i is the same point in each of them. The checks below
  // capture them by reference, so they must stay in scope until the loop over the cases has ended.
  const std::vector<double> base = doubles(p.get(), "baseline");
  const std::vector<double> angle = doubles(p.get(), "position_angle");
  const std::vector<double> freq = doubles(p.get(), "spatial_frequency");
  const std::vector<double> u3 = doubles(p.get(), "u3coord");
  const std::vector<double> wave = doubles(p.get(), "eff_wave");
  const std::vector<int64_t> row = ints(p.get(), "row_number");
  const std::vector<int64_t> channel = ints(p.get(), "channel_number");
  const std::vector<std::string> stations = texts(p.get(), "stations");
  const std::vector<std::string> target = texts(p.get(), "target");
  // One expectation per HDU: how many points it gives, and what holds of each. Pair a null check
  // only with 0 points, because the loop calls check for each point found and calling an empty
  // std::function throws.
  struct Case {
    int hdu;
    size_t points;
    // What holds of point i, in row r (from 1).
    std::function<void(size_t i, int64_t r)> check;
  };
  const Case cases[] = {
      {7, 0, nullptr},
      {8, 12, [&](size_t i, int64_t r) {
         // Without a usable OI_ARRAY the stations are named by number. Rows count from 1, hence r
         // - 1: row 2 must read "1-3".
         static const char *const kPairs[] = {"1-2", "1-3", "2-3"};
         EXPECT_EQ(stations[i], kPairs[r - 1]);
       }},
      {9, 12, [&](size_t i, int64_t r) {
         // Rows 1 and 2 have unusable coordinates, so all that is derived from them is NaN. Row 3
         // has a true zero baseline: its length and frequency are real zeros, but a vector of no
         // length has no direction, so only the angle is NaN.
         if (r < 3) {
           EXPECT_TRUE(std::isnan(base[i]) && std::isnan(angle[i]) && std::isnan(freq[i]));
         } else {
           EXPECT_EQ(base[i], 0.0);
           EXPECT_TRUE(std::isnan(angle[i]));
           EXPECT_EQ(freq[i], 0.0);
         }
       }},
      {10, 3, [&](size_t i, int64_t) {
         // Unusable wavelengths take their channels out, and the one that stays keeps its own
         // number, 2, rather than being renumbered to 1.
         EXPECT_EQ(channel[i], 2);
         // The expected value goes through float first because the wavelength has single
         // precision: 2.1e-6f widened to double is not equal to the double 2.1e-6, and the
         // comparison is exact.
         EXPECT_EQ(wave[i], static_cast<double>(2.1e-6f));
         EXPECT_GT(freq[i], 0.0);
       }},
      {11, 12, [&](size_t i, int64_t r) {
         // Comparing two booleans checks both directions: row 2 must be NaN, and rows 1 and 3 must
         // not be.
         EXPECT_EQ(std::isnan(base[i]), r == 2);
         EXPECT_EQ(std::isnan(u3[i]), r == 2);
       }},
      {12, 12, [&](size_t i, int64_t r) {
         // Station 9 has no name to show, so its number stands in for it, while its partner keeps
         // the name B2.
         if (r == 1) EXPECT_EQ(stations[i], "9-B2");
         // Row 3 names an unknown target. Its points stay in the frame with an empty target text,
         // which is why this HDU still counts 12 points.
         EXPECT_EQ(target[i], r == 3 ? "" : r == 1 ? "HD 100546" : "HD 101531");
       }},
      {13, 0, nullptr},
      {14, 1, [&](size_t i, int64_t) {
         // The baseline is huge but still a double. Dividing it by a wavelength can pass the
         // largest double, about 1.8e308: 1e303 m over 2e-6 m would be 5e308. The frequency is
         // then NaN, not infinity.
         EXPECT_TRUE(std::isfinite(base[i]) && base[i] > 1e300);
         EXPECT_TRUE(std::isnan(freq[i]));
       }},
      {15, 12, [&](size_t i, int64_t) {
         // These points have no station pair, so a zero baseline is their normal state: no
         // BASELINE_ZERO note is expected for HDU 15, unlike HDU 9.
         EXPECT_EQ(stations[i], "");
         EXPECT_EQ(base[i], 0.0);
         EXPECT_TRUE(std::isnan(angle[i]));
         EXPECT_EQ(freq[i], 0.0);
       }},
  };
  // The sum, 64 here, is held against the frame's row count after the loop. Without it, points
  // credited to an HDU that is not in the list would go unnoticed.
  size_t total = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE("HDU " + std::to_string(c.hdu));
    const std::vector<size_t> mine = rows_of(p.get(), c.hdu);
    EXPECT_EQ(mine.size(), c.points);
    total += mine.size();
    for (size_t i : mine) c.check(i, row[i]);
  }
  EXPECT_EQ(static_cast<size_t>(oi_frame_nrows(p.get())), total);
}

// Infinities a column holds come from the file: what the library derives
// (the third baseline, the baseline, its angle, the frequency) never is.
TEST(Points, NothingDerivedIsInfinite) {
  std::vector<std::string> paths = oitest::corpus_files();
  for (const char *name : {"xs_odd.fits", "xs_noarray.fits", "xs_many.fits"})
    paths.push_back(oitest::fixture(name));
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    oist::File f = oist::read(path);
    oist::Frame p = oist::points(f.get());
    // An empty frame would pass the loops below without testing anything.
    ASSERT_GT(oi_frame_nrows(p.get()), 0);
    for (const char *name :
         {"u3coord", "v3coord", "baseline", "position_angle", "spatial_frequency"}) {
      // One count per column gives a single failure message instead of one per point. isinf is
      // true for both signs and false for NaN, so the NaN that marks an underivable value is
      // allowed.
      int infinite = 0;
      for (double x : doubles(p.get(), name)) infinite += std::isinf(x);
      EXPECT_EQ(infinite, 0) << name;
    }
  }
}

TEST(Points, WithoutOiArrayStationsAreNumbers) {
  oist::File f = oist::read(oitest::fixture("xs_noarray.fits"));
  oist::Frame p = oist::points(f.get());
  EXPECT_EQ(notes(p.get()), (std::vector<std::string>{"ARRAY_MISSING@4", "ARRAY_MISSING@5"}));
  const std::vector<std::string> stations = texts(p.get(), "stations");
  const std::vector<std::string> kind = texts(p.get(), "kind");
  // Stops the test before the fixed indexes 0 and 23 could run past the end.
  ASSERT_EQ(stations.size(), 24u);
  EXPECT_EQ(stations[0], "1-2");
  EXPECT_EQ(stations[23], "1-2-3");
  EXPECT_EQ(kind[23], "OI_T3");
  // Nights counted from local noon need a longitude, which this file does not supply. The granules
  // are still made, and the notes tell which data tables were affected.
  oist::Frame g = oist::granules(f.get(), OI_GRANULES_LOCAL_NOON);
  EXPECT_EQ(notes(g.get()),
            (std::vector<std::string>{"LONGITUDE_UNKNOWN@4", "LONGITUDE_UNKNOWN@5"}));
  EXPECT_EQ(texts(g.get(), "facility_name"), (std::vector<std::string>{"VLTI", "VLTI"}));
}

TEST(Points, ThousandsOfTablesGiveAShortListOfNotes) {
  oist::File f = oist::read(oitest::fixture("xs_many.fits"));
  oist::Frame p = oist::points(f.get());
  EXPECT_EQ(oi_frame_nrows(p.get()), 2000 * 4);
  // 2000 tables share the fault, but only the first 20 get a note of their own; the 21st sums up
  // the rest.
  ASSERT_EQ(oi_frame_note_count(p.get()), 21);
  for (int i = 0; i < 21; ++i) EXPECT_STREQ(oi_frame_note_id(p.get(), i), "ARRAY_MISSING");
  // The data tables start at HDU 5, so note 19, the twentieth, names HDU 5 + 19 = 24. The summary
  // belongs to no single table and carries HDU 0; it speaks of 2000 - 20 = 1980 more.
  EXPECT_EQ(oi_frame_note_hdu(p.get(), 19), 24);
  EXPECT_EQ(oi_frame_note_hdu(p.get(), 20), 0);
  EXPECT_NE(std::string(oi_frame_note_text(p.get(), 20)).find("1980 more"), std::string::npos);
  const std::vector<int64_t> hdu = ints(p.get(), "hdu_number");
  EXPECT_EQ(hdu.front(), 5);
  EXPECT_EQ(hdu.back(), 2004);
  // Rows a minute apart from MJD 60010.1: the night changes at 60010.5.
  oist::Frame g = oist::granules(f.get());
  EXPECT_EQ(ints(g.get(), "night"), (std::vector<int64_t>{60010, 60011}));
  // From 60010.1 to 60010.5 is 0.4 day, or 576 minutes, so 576 rows fall in the first night and
  // 2000 - 576 = 1424 in the next. Rows are counted here, not points.
  EXPECT_EQ(ints(g.get(), "nb_vis2"), (std::vector<int64_t>{576, 1424}));
}

TEST(Granules, FaultsLeaveRowsOutAndWavelengthsUnknown) {
  oist::File f = oist::read(oitest::fixture("xs_odd.fits"));
  oist::Frame g = oist::granules(f.get());
  // The notes about rows come before those about wavelengths. A missing wavelength table has no
  // HDU to name, hence @0, where the points name the data table that asked for it.
  EXPECT_EQ(notes(g.get()),
            (std::vector<std::string>{"TARGET_UNKNOWN@12", "MJD_UNUSABLE@15",
                                      "WAVELENGTH_MISSING@0", "WAVELENGTH_UNUSABLE@5",
                                      "BAND_UNUSABLE@5", "BAND_UNUSABLE@6"}));
  const std::vector<std::string> ins = texts(g.get(), "instrument_name");
  const std::vector<int64_t> target = ints(g.get(), "target_id");
  // NO_SUCH has granules although its table gave no points. The order fixed here gives the later
  // indexes their meaning: 0 is NO_SUCH, 2 is target 1 on SPECTRO_K, 4 is target 1 on ODD_K.
  ASSERT_EQ(ins, (std::vector<std::string>{"NO_SUCH", "NO_SUCH", "SPECTRO_K", "SPECTRO_K",
                                           "ODD_K", "ODD_K", "TINY_K"}));
  EXPECT_EQ(target, (std::vector<int64_t>{1, 2, 1, 2, 1, 2, 1}));
  const std::vector<double> emMin = doubles(g.get(), "em_min");
  const std::vector<double> emMax = doubles(g.get(), "em_max");
  const std::vector<double> power = doubles(g.get(), "em_res_power");
  const std::vector<int64_t> channels = ints(g.get(), "nb_channels");
  EXPECT_TRUE(std::isnan(emMin[0]) && std::isnan(power[0]));
  EXPECT_EQ(channels[0], 0);
  // SPECTRO_K: 2.0 ... 2.3 um, each 0.1 um wide.
  EXPECT_EQ(emMin[2], static_cast<double>(2.0e-6f));
  EXPECT_EQ(emMax[2], static_cast<double>(2.3e-6f));
  // The channels have powers 20, 21, 22 and 23, whose mean is 21.5; the tolerance takes up the
  // rounding of single-precision wavelengths and bands.
  EXPECT_NEAR(power[2], 21.5, 1e-5);
  EXPECT_EQ(channels[2], 4);
  // ODD_K: one usable wavelength, no usable band.
  EXPECT_EQ(emMin[4], static_cast<double>(2.1e-6f));
  EXPECT_EQ(emMin[4], emMax[4]);
  EXPECT_TRUE(std::isnan(power[4]));
  // Target 1 on SPECTRO_K: OI_VIS2 rows of HDUs 8, 9, 12 (row 3 names no
  // target) and 13; OI_T3 rows 1 and 3; OI_FLUX rows 1 and 3 (row 2 has no
  // MJD).
  EXPECT_EQ(ints(g.get(), "nb_vis2")[2], 2 + 2 + 1 + 2);
  EXPECT_EQ(ints(g.get(), "nb_t3")[2], 2);
  EXPECT_EQ(ints(g.get(), "nb_flux")[2], 2);
  EXPECT_EQ(ints(g.get(), "nb_vis")[2], 0);
}

TEST(Points, AFileWithoutDataGivesAnEmptyFrameNoted) {
  STATUS status = 0;
  oist::File f(oi_file_new(&status));
  oist::Frame p = oist::points(f.get());
  oist::Frame g = oist::granules(f.get());
  EXPECT_EQ(oi_frame_nrows(p.get()), 0);
  EXPECT_EQ(notes(p.get()), (std::vector<std::string>{"NO_DATA@0"}));
  EXPECT_EQ(notes(g.get()), (std::vector<std::string>{"NO_DATA@0"}));
  // Every column of no rows can be asked for.
  for (int c = 0; c < oi_frame_ncols(p.get()); ++c) {
    // Each type has its own accessor. The returned pointers are ignored, since only the status
    // matters, and it is carried through the loop to the one check at the end.
    switch (oi_frame_column_type(p.get(), c)) {
      case OI_FRAME_DOUBLE: oi_frame_double(p.get(), c, &status); break;
      case OI_FRAME_INT64: oi_frame_int64(p.get(), c, &status); break;
      case OI_FRAME_BOOL: oi_frame_bool(p.get(), c, &status); break;
      case OI_FRAME_STRING: oi_frame_codes(p.get(), c, &status); break;
    }
  }
  EXPECT_EQ(status, 0);
}

// oi_filter_criteria_keeps_name and _value decide as the filter does.
TEST(Criteria, KeepsDecidesEachCriterionAndItsNegation) {
  STATUS status = 0;
  oist::Criteria c(oi_filter_criteria_new());
  oi_filter_criteria_add_name(c.get(), OI_FILTER_TARGET, "hd 100546", &status);
  oi_filter_criteria_add_name(c.get(), OI_FILTER_INSNAME, "SPECTRO_K  ", &status);
  // The lower bound belongs to the range. Once negated, the criterion therefore drops 2.0e-6
  // itself and keeps 1.0e-6.
  oi_filter_criteria_set_range(c.get(), OI_FILTER_WAVELENGTH, 2.0e-6, INFINITY, &status);
  oi_filter_criteria_negate(c.get(), OI_FILTER_WAVELENGTH, 1, &status);
  oi_filter_criteria_set_flagged(c.get(), 1);
  ASSERT_EQ(status, 0);
  // byName picks the function to call, and so which of name and value is used. keeps is 1 for
  // kept, 0 for dropped and -1 when the criterion does not take that kind of argument.
  struct Case {
    oi_filter_criterion which;
    bool byName;
    const char *name;
    double value;
    int keeps;
  } cases[] = {
      {OI_FILTER_TARGET, true, "HD100546", 0, 1},    // case and blanks aside
      {OI_FILTER_TARGET, true, "HD 100546 ", 0, 1},
      {OI_FILTER_TARGET, true, "HD 10054", 0, 0},
      {OI_FILTER_TARGET, true, nullptr, 0, 0},       // an unknown target
      {OI_FILTER_INSNAME, true, "SPECTRO_K", 0, 1},  // trailing blanks aside
      {OI_FILTER_INSNAME, true, "spectro_k", 0, 0},  // but exactly
      {OI_FILTER_INSNAME, true, nullptr, 0, 0},      // a table without INSNAME
      {OI_FILTER_ARRNAME, true, nullptr, 0, 1},      // not set
      {OI_FILTER_MJD, true, "x", 0, -1},             // takes no name
      {OI_FILTER_WAVELENGTH, false, nullptr, 1.0e-6, 1},  // negated
      {OI_FILTER_WAVELENGTH, false, nullptr, 2.0e-6, 0},
      {OI_FILTER_WAVELENGTH, false, nullptr, NAN, 1},  // in no range: the negation keeps it
      {OI_FILTER_MJD, false, nullptr, NAN, 1},         // not set
      {OI_FILTER_FLAGGED, false, nullptr, 0.0, 1},
      {OI_FILTER_FLAGGED, false, nullptr, 1.0, 0},
      {OI_FILTER_TARGET, false, nullptr, 1.0, -1},     // takes no number
  };
  for (const Case &k : cases) {
    // A null name is spelled out because a std::string cannot be built from a null pointer.
    SCOPED_TRACE(std::to_string(k.which) + " " + (k.name ? k.name : "NULL") + " " +
                 std::to_string(k.value));
    EXPECT_EQ(k.byName ? oi_filter_criteria_keeps_name(c.get(), k.which, k.name)
                       : oi_filter_criteria_keeps_value(c.get(), k.which, k.value),
              k.keeps);
  }
  // Negation swaps the two answers the table gave for this criterion: unflagged data is now
  // dropped and flagged data kept.
  oi_filter_criteria_negate(c.get(), OI_FILTER_FLAGGED, 1, &status);
  EXPECT_EQ(oi_filter_criteria_keeps_value(c.get(), OI_FILTER_FLAGGED, 0.0), 0);
  EXPECT_EQ(oi_filter_criteria_keeps_value(c.get(), OI_FILTER_FLAGGED, 1.0), 1);
  // Null criteria keep everything, even the null name that the target criterion above drops.
  EXPECT_EQ(oi_filter_criteria_keeps_name(nullptr, OI_FILTER_TARGET, nullptr), 1);
  EXPECT_EQ(oi_filter_criteria_keeps_value(nullptr, OI_FILTER_MJD, NAN), 1);
}

}  // namespace
