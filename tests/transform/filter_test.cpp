// filter_test.cpp -- oi_filter on the fixtures: rows chosen by target, MJD,
// baseline (the longest of an OI_T3's three) and flags, each criterion
// negated too; channels cut through every per-channel column (standard,
// non-standard, VISREFMAP, OI_INSPOL) with CORRINDX and OI_CORR kept
// consistent; tables and targets no longer referenced dropped; what keeps
// everything changes nothing; and the failures.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/model_support.h"
#include "transform_support.h"

namespace {

using oixt::Criteria;
using oixt::File;

// Each test sets criteria, runs oi_filter on a fixture and checks what is left, what was logged
// and whether the input was spared. The helpers range, name and negate fill the criteria, and
// filter then attaches a new log and returns file, log and status together. Outputs are written to
// a temporary directory and compared with their inputs by Python expressions, with h the output
// and src the inputs. Most of the expected rows are given as row numbers of the input, counted
// from 0. Edited fixtures then serve to try shapes and numbers that the fixtures do not have.
struct Filtered {
  File file;
  oixt::LogPtr log;
  STATUS status = 0;
};

// The criteria get a bare pointer to a log that the result owns, so each call gives them a new
// one. Error reports are not gathered here: a test that needs their text makes its own Reports
// before the call. A null c is passed by one test, to stand for no criteria.
Filtered filter(const oi_file *f, oi_filter_criteria *c) {
  Filtered out;
  out.log.reset(oi_transform_log_new());
  oi_filter_criteria_set_log(c, out.log.get());
  out.file.reset(oi_filter(f, c, &out.status));
  return out;
}

// As in the other two helpers, a failed ASSERT_EQ leaves the helper and not the test, which then
// runs on with the criterion unset.
void range(oi_filter_criteria *c, oi_filter_criterion which, double min, double max) {
  STATUS status = 0;
  ASSERT_EQ(oi_filter_criteria_set_range(c, which, min, max, &status), 0);
}

// Names add up: two calls for the same criterion accept either name.
void name(oi_filter_criteria *c, oi_filter_criterion which, const char *n) {
  STATUS status = 0;
  ASSERT_EQ(oi_filter_criteria_add_name(c, which, n, &status), 0);
}

// Negation turns round a criterion that is set by range, name or the flagged switch; it gives no
// bounds or names of its own.
void negate(oi_filter_criteria *c, oi_filter_criterion which) {
  STATUS status = 0;
  ASSERT_EQ(oi_filter_criteria_negate(c, which, 1, &status), 0);
}

// "[2, 3]" for the rows 2 and 3.
std::string rows(const std::vector<int> &r) {
  // The text is Python source, put into the expressions below as a list.
  std::string s = "[";
  // The parentheses make the choice of separator come first; to_string then turns the sum into a
  // std::string. No separator stands before the first number.
  for (std::size_t i = 0; i < r.size(); ++i) s += (i ? ", " : "") + std::to_string(r[i]);
  return s + "]";
}

// The rows of a table of the output are those rows of the input's, in
// every column; an empty list: the table is gone.
std::string same_rows(const char *extname, const std::vector<int> &r, const char *columns) {
  // A table that is gone cannot be looked up as h['OI_FLUX'] without an error, so its absence is
  // tested by counting the tables of that name.
  if (r.empty()) return std::string("len(t(h, '") + extname + "')) == 0";
  // The list lands inside the index brackets, as in data[c][[2, 3]], which picks those rows in
  // that order. Row order is thus checked along with the values.
  return std::string("all(np.array_equal(h['") + extname + "'].data[c], src[0]['" + extname +
         "'].data[c][" + rows(r) + "]) for c in " + columns + ")";
}

TEST(Filter, RowsByEachCriterionAndItsNegation) {
  // The cases come in pairs of a criterion and its negation, where the two row lists share no row
  // and together make up the whole table. Baseline, for example, keeps OI_VIS2 rows 2 and 3, and
  // its negation rows 0, 1, 4 and 5.
  const struct {
    const char *name;
    std::function<void(oi_filter_criteria *)> set;
    // The first three are row numbers from 0, but targets holds TARGET_ID values: those still used
    // by a row that was kept. OI_VIS2 row 2 alone, for instance, leaves target 3.
    std::vector<int> vis2, t3, flux, targets;
  } cases[] = {
      {"baseline 25-45 m, the longest of an OI_T3's three",
       [](oi_filter_criteria *c) { range(c, OI_FILTER_BASELINE, 25, 45); },
       {2, 3}, {0, 3}, {}, {1, 3}},
      {"baseline outside 25-45 m; OI_FLUX has none",
       [](oi_filter_criteria *c) {
         // OI_FLUX has no baseline and so cannot meet the range: its rows go with the plain
         // criterion and stay with the negated one.
         range(c, OI_FILTER_BASELINE, 25, 45);
         negate(c, OI_FILTER_BASELINE);
       },
       {0, 1, 4, 5}, {1, 2}, {0, 1}, {1, 2, 3}},
      {"MJD 60000.15-60000.35",
       [](oi_filter_criteria *c) { range(c, OI_FILTER_MJD, 60000.15, 60000.35); },
       {2, 3}, {2, 3}, {}, {1, 2, 3}},
      {"rows with an unflagged channel",
       [](oi_filter_criteria *c) { oi_filter_criteria_set_flagged(c, 1); },
       {0, 1, 3, 4, 5}, {0, 1, 2, 3}, {0, 1}, {1, 2, 3}},
      {"rows flagged throughout",
       [](oi_filter_criteria *c) {
         // The plain criterion keeps a row as soon as one channel is unflagged. Its negation
         // therefore keeps a row with every channel flagged, not one with just some.
         oi_filter_criteria_set_flagged(c, 1);
         negate(c, OI_FILTER_FLAGGED);
       },
       {2}, {}, {}, {3}},
      {"a target under another spelling",
       [](oi_filter_criteria *c) { name(c, OI_FILTER_TARGET, "hd100546"); },
       {0, 3}, {0, 1}, {0}, {1}},
      {"every target but one",
       [](oi_filter_criteria *c) {
         name(c, OI_FILTER_TARGET, "HD 100546");
         negate(c, OI_FILTER_TARGET);
       },
       {1, 2, 4, 5}, {2, 3}, {1}, {2, 3}},
  };
  File f = oixt::fixture("xf_rows.fits");
  // Outside the loop, because the files of all the cases are read once more after it.
  oitest::TempDir dir;
  // Arguments for one comparison run after the loop, four strings for each case: the option, the
  // input, the output and a separator.
  std::vector<std::string> subsets;
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Criteria criteria(oi_filter_criteria_new());
    c.set(criteria.get());
    Filtered out = filter(f.get(), criteria.get());
    ASSERT_EQ(out.status, 0);
    // The counter gives each case a file of its own; one shared name would leave just the last
    // output for the comparison at the end.
    const std::string path = oixt::write(out.file.get(), dir, "out" + std::to_string(n++) + ".fits");
    EXPECT_EQ(oixt::check(path, {oitest::fixture("xf_rows.fits")}, {
        same_rows("OI_VIS2", c.vis2, "['TARGET_ID', 'MJD', 'VIS2DATA', 'FLAG', 'VIS2_RAW', 'AIRMASS']"),
        same_rows("OI_T3", c.t3, "['TARGET_ID', 'U1COORD', 'T3PHI']"),
        same_rows("OI_FLUX", c.flux, "['TARGET_ID', 'FLUXDATA']"),
        "list(h['OI_TARGET'].data['TARGET_ID']) == " + rows(c.targets),
        "h['OI_ARRAY'].header['ARRNAME'] == 'VLTI'",
        "len(h['OI_WAVELENGTH'].data) == 4",
    }), "");
    // An empty row list means that the table itself went, and that must be logged besides the
    // rows.
    if (c.flux.empty()) EXPECT_NE(oixt::texts(out.log.get(), "TABLE_DROPPED").find("OI_FLUX"), std::string::npos);
    EXPECT_TRUE(oixt::has_id(out.log.get(), "ROWS_DROPPED"));
    subsets.insert(subsets.end(), {"--subset", oitest::fixture("xf_rows.fits"), path, ";"});
  }
  // This asks for more than the expressions above: the data points of each output must be a subset
  // of the input's.
  EXPECT_EQ(oixt::points(subsets), "");
}

TEST(Filter, FlagsAreJudgedOnTheChannelsKept) {
  File f = oixt::fixture("xf_rows.fits");
  Criteria c(oi_filter_criteria_new());
  // EFF_WAVE is float: 2.0 um is stored a little below.
  range(c.get(), OI_FILTER_WAVELENGTH, 1.95e-6, 2.15e-6);
  // The order of the two criteria matters inside the filter: channels are cut first, then flags
  // are judged. Row 4, counted from 0, has an unflagged channel among the two that are cut, so it
  // stays in the test above and goes here.
  oi_filter_criteria_set_flagged(c.get(), 1);
  Filtered out = filter(f.get(), c.get());
  ASSERT_EQ(out.status, 0);
  oitest::TempDir dir;
  const std::string path = oixt::write(out.file.get(), dir, "out.fits");
  // Columns with a value for each channel lose rows and channels, hence the second index [:, :2].
  // AIRMASS has one value a row and is checked by rows alone.
  EXPECT_EQ(oixt::check(path, {oitest::fixture("xf_rows.fits")}, {
      "np.array_equal(h['OI_WAVELENGTH'].data['EFF_WAVE'], src[0]['OI_WAVELENGTH'].data['EFF_WAVE'][:2])",
      // Row 5 is flagged in the two channels kept: it goes with row 3.
      "list(h['OI_VIS2'].data['MJD']) == list(src[0]['OI_VIS2'].data['MJD'][[0, 1, 3, 5]])",
      "all(np.array_equal(h['OI_VIS2'].data[c], src[0]['OI_VIS2'].data[c][[0, 1, 3, 5]][:, :2]) "
      "for c in ['VIS2DATA', 'VIS2ERR', 'FLAG', 'VIS2_RAW'])",
      "np.array_equal(h['OI_VIS2'].data['AIRMASS'], src[0]['OI_VIS2'].data['AIRMASS'][[0, 1, 3, 5]])",
      "h['OI_T3'].data['T3PHI'].shape == (4, 2)",
      "h['OI_FLUX'].data['FLUXDATA'].shape == (2, 2)",
  }), "");
  EXPECT_NE(oixt::texts(out.log.get(), "CHANNELS_DROPPED").find("2 of 4 channels kept"),
            std::string::npos);
}

TEST(Filter, WavelengthCutReachesEveryPerChannelColumn) {
  oitest::TempDir dir;
  // The range keeps the middle two of four channels, 1:3 in Python, so a cut at the wrong end
  // would show. TDIM lists axes in the reverse of numpy's order: (4,3) is a shape of rows, 3, 4,
  // and the channels are cut on the last axis. VISREFMAP has channels on both of its axes and is
  // cut on each.
  const struct {
    const char *fixture;
    std::vector<std::string> exprs;
  } cases[] = {
      {"o2_extras.fits",
       {"np.array_equal(h['OI_VIS'].data['VISDATA'], src[0]['OI_VIS'].data['VISDATA'][:, 1:3])",
        "np.array_equal(h['OI_VIS'].data['VISERR'], src[0]['OI_VIS'].data['VISERR'][:, 1:3])",
        // TDIM (4,3): the first axis holds the channels.
        "h['OI_T3'].columns['SPEC_COUNTS'].dim == '(2,3)'",
        "np.array_equal(h['OI_T3'].data['SPEC_COUNTS'], src[0]['OI_T3'].data['SPEC_COUNTS'][:, :, 1:3])",
        // Columns of other counts, and heap arrays, are not channels.
        "np.array_equal(h['OI_VIS'].data['OPD_DISP'], src[0]['OI_VIS'].data['OPD_DISP'])",
        "np.array_equal(h['OI_VIS2'].data['E_U'], src[0]['OI_VIS2'].data['E_U'])",
        "all(np.array_equal(a, b) for a, b in zip(h['OI_FLUX'].data['PHOT_RAW'], "
        "src[0]['OI_FLUX'].data['PHOT_RAW']))",
        "list(h['OI_WAVELENGTH'].data['POLAR']) == ['N', 'N']",
        "np.array_equal(h['OI_FLUX'].data['FLUXDATA'], src[0]['OI_FLUX'].data['FLUXDATA'][:, 1:3])"}},
      {"o2_full.fits",
       {"np.array_equal(h['OI_INSPOL'].data['JXX'], src[0]['OI_INSPOL'].data['JXX'][:, 1:3])",
        "np.array_equal(h['OI_INSPOL'].data['JYX'], src[0]['OI_INSPOL'].data['JYX'][:, 1:3])",
        "np.array_equal(h['OI_VIS'].data['RVIS'], src[0]['OI_VIS'].data['RVIS'][:, 1:3])",
        "np.array_equal(h['OI_VIS'].data['VISREFMAP'], src[0]['OI_VIS'].data['VISREFMAP'][:, 1:3, 1:3])",
        // The NaN with its payload in row 3 channel 4 goes with its channel.
        "np.array_equal(h['OI_VIS2'].data['VIS2DATA'], src[0]['OI_VIS2'].data['VIS2DATA'][:, 1:3])"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fixture);
    File f = oixt::fixture(c.fixture);
    Criteria criteria(oi_filter_criteria_new());
    range(criteria.get(), OI_FILTER_WAVELENGTH, 2.05e-6, 2.25e-6);
    Filtered out = filter(f.get(), criteria.get());
    ASSERT_EQ(out.status, 0);
    // The output bears the fixture's name but lies in the temporary directory, so the fixture is
    // not overwritten.
    const std::string path = oixt::write(out.file.get(), dir, c.fixture);
    EXPECT_EQ(oixt::check(path, {oitest::fixture(c.fixture)}, c.exprs), "");
    // The cut must not bring in a finding that the input did not have, such as a column whose
    // width no longer fits its OI_WAVELENGTH.
    EXPECT_EQ(oimt::new_findings(oitest::fixture(c.fixture), path), "");
  }
}

TEST(Filter, VisrefmapKeepsItsSubmatrix) {
  File f = oixt::fixture("o2_visrefmap.fits");
  Criteria c(oi_filter_criteria_new());
  // One range acts on two OI_WAVELENGTH tables, each with its own channels: SPECTRO_K5 keeps
  // channels 1 to 3 and SPECTRO_K2 a single one. Each OI_VIS must be cut by the table its INSNAME
  // names. With one channel the matrix stays a matrix, 1 by 1 in each of the three rows.
  range(c.get(), OI_FILTER_WAVELENGTH, 2.05e-6, 2.35e-6);
  Filtered out = filter(f.get(), c.get());
  ASSERT_EQ(out.status, 0);
  oitest::TempDir dir;
  const std::string path = oixt::write(out.file.get(), dir, "out.fits");
  EXPECT_EQ(oixt::check(path, {oitest::fixture("o2_visrefmap.fits")}, {
      "t(h, 'OI_VIS', INSNAME='SPECTRO_K5')[0].columns['VISREFMAP'].dim == '(3,3)'",
      "np.array_equal(t(h, 'OI_VIS', INSNAME='SPECTRO_K5')[0].data['VISREFMAP'], "
      "t(src[0], 'OI_VIS', INSNAME='SPECTRO_K5')[0].data['VISREFMAP'][:, 1:4, 1:4])",
      "t(h, 'OI_VIS', INSNAME='SPECTRO_K2')[0].data['VISREFMAP'].shape == (3, 1, 1)",
      "t(h, 'OI_VIS', INSNAME='SPECTRO_K2')[0].columns['VISAMP'].format == '1D'",
  }), "");
  EXPECT_EQ(oixt::points({"--subset", oitest::fixture("o2_visrefmap.fits"), path}), "");
}

TEST(Filter, CorrelationsFollowTheirDataPoints) {
  File f = oixt::fixture("o2_corrindx.fits");
  Criteria c(oi_filter_criteria_new());
  // Points are numbered anew without gaps, from 1. The first VISAMP row keeps its channels 2 and
  // 3, points 2 and 3 before and 1 and 2 now; the second row then begins at 3 and the third at 5.
  // A pair in OI_CORR stays if both its points do, so (2, 3) becomes (1, 2).
  range(c.get(), OI_FILTER_WAVELENGTH, 2.05e-6, 2.25e-6);
  Filtered out = filter(f.get(), c.get());
  ASSERT_EQ(out.status, 0);
  oitest::TempDir dir;
  const std::string path = oixt::write(out.file.get(), dir, "channels.fits");
  EXPECT_EQ(oixt::check(path, {}, {
      // Two of four channels of every range remain: NDATA halves.
      "t(h, 'OI_CORR', CORRNAME='CORR_A')[0].header['NDATA'] == 30",
      "t(h, 'OI_CORR', CORRNAME='CORR_B')[0].header['NDATA'] == 14",
      "list(h['OI_VIS'].data['CORRINDX_VISAMP']) == [1, 3, 5]",
      "list(h['OI_VIS'].data['CORRINDX_VISPHI']) == [7, 9, 11]",
      "list(h['OI_FLUX'].data['CORRINDX_FLUXDATA']) == [25, 27, 29]",
      // Of CORR_A's pairs only (2, 3), both kept, remains, as (1, 2).
      "list(t(h, 'OI_CORR', CORRNAME='CORR_A')[0].data['IINDX']) == [1]",
      "list(t(h, 'OI_CORR', CORRNAME='CORR_A')[0].data['JINDX']) == [2]",
  }), "");
  EXPECT_NE(oixt::texts(out.log.get(), "CORR_ROWS_DROPPED").find("NDATA 60 -> 30"), std::string::npos);

  // Rows that go take their data points with them.
  Criteria late(oi_filter_criteria_new());
  // The cut is by rows this time: all the points of a rejected row leave the matrix together,
  // instead of some channels of each row.
  range(late.get(), OI_FILTER_MJD, 60010.1005, 60010.2);
  Filtered rows = filter(f.get(), late.get());
  ASSERT_EQ(rows.status, 0);
  const std::string rowsPath = oixt::write(rows.file.get(), dir, "rows.fits");
  // Naming only SPECTRO_K2 removes SPECTRO_K5, its OI_VIS and its points.
  File map = oixt::fixture("o2_visrefmap.fits");
  Criteria k2(oi_filter_criteria_new());
  // OI_VIS tables are rejected through the INSNAME they carry, and their points leave the OI_CORR
  // that both instruments share.
  name(k2.get(), OI_FILTER_INSNAME, "SPECTRO_K2");
  Filtered one = filter(map.get(), k2.get());
  ASSERT_EQ(one.status, 0);
  const std::string onePath = oixt::write(one.file.get(), dir, "k2.fits");
  EXPECT_EQ(oixt::check(onePath, {}, {
      "[x.header['INSNAME'] for x in t(h, 'OI_WAVELENGTH')] == ['SPECTRO_K2']",
      "[x.header['INSNAME'] for x in t(h, 'OI_VIS')] == ['SPECTRO_K2']",
      "h['OI_CORR'].header['NDATA'] == 4 * 3 * 2",
  }), "");
  EXPECT_NE(oixt::texts(one.log.get(), "TABLE_DROPPED").find("rejected by INSNAME"),
            std::string::npos);
  // Three comparisons in one call, parted by ";": the channel cut, the row cut and the choice of
  // instrument, each against its own input.
  EXPECT_EQ(oixt::points({"--subset", oitest::fixture("o2_corrindx.fits"), path, ";", "--subset",
                          oitest::fixture("o2_corrindx.fits"), rowsPath, ";", "--subset",
                          oitest::fixture("o2_visrefmap.fits"), onePath}),
            "");
}

TEST(Filter, WhatIsNoLongerReferencedGoes) {
  File f = oixt::fixture("o2_full.fits");
  Criteria c(oi_filter_criteria_new());
  // With the negation, this rejects every table that carries the name VLTI. The rest follows from
  // it: a wavelength or correlation table that no data table names any more goes too, and last the
  // targets that no row uses.
  name(c.get(), OI_FILTER_ARRNAME, "VLTI");
  negate(c.get(), OI_FILTER_ARRNAME);
  Filtered out = filter(f.get(), c.get());
  ASSERT_EQ(out.status, 0);
  // Every table named VLTI, or named only by those: nothing but the
  // primary HDU is left, and every table dropped is in the log.
  EXPECT_EQ(oi_file_hdu_count(out.file.get()), 1);
  // The text is taken from the log now, as out is given a new log further down. The reasons differ
  // on purpose: rejected by the criterion itself, or left without a reference.
  const std::string dropped = oixt::texts(out.log.get(), "TABLE_DROPPED");
  for (const char *what : {"(OI_ARRAY) dropped: rejected by ARRNAME", "(OI_VIS2) dropped: rejected by ARRNAME",
                           "(OI_INSPOL) dropped: rejected by ARRNAME",
                           "(OI_WAVELENGTH) dropped: no longer referenced",
                           "(OI_CORR) dropped: no longer referenced", "(OI_TARGET) dropped: no target left"})
    EXPECT_NE(dropped.find(what), std::string::npos) << what << "\n" << dropped;

  // An OI_FLUX without ARRNAME stays, and with it the one OI_ARRAY, which
  // a revision-2 file needs though nothing names it now.
  File rows = oixt::fixture("xf_rows.fits");
  // The same criteria run on another file. Filter points them at the new log before this
  // assignment frees the old one.
  out = filter(rows.get(), c.get());
  ASSERT_EQ(out.status, 0);
  std::vector<oi_kind> kinds;
  // Counting starts at 1 because HDU 0 is the primary one, which has no table.
  for (int i = 1; i < oi_file_hdu_count(out.file.get()); ++i)
    kinds.push_back(oi_hdu_kind(oi_file_hdu(out.file.get(), i)));
  EXPECT_EQ(kinds, (std::vector<oi_kind>{OI_KIND_TARGET, OI_KIND_ARRAY, OI_KIND_WAVELENGTH,
                                         OI_KIND_FLUX}));
  EXPECT_NE(oixt::texts(out.log.get(), "TABLE_KEPT").find("(OI_ARRAY) kept though rejected by ARRNAME"),
            std::string::npos);
}

// Criteria that keep everything change nothing, byte for byte.
TEST(Filter, KeepingEverythingChangesNothing) {
  File f = oixt::fixture("o2_full.fits");
  STATUS status = 0;
  const std::string before = oimt::serialise(f.get(), &status);
  Criteria c(oi_filter_criteria_new());
  // Each criterion below is set, but so that it rejects nothing. That takes the filter through its
  // tests, unlike the call without criteria at the end.
  name(c.get(), OI_FILTER_TARGET, "HD 100546");
  name(c.get(), OI_FILTER_TARGET, "HD 101531");
  name(c.get(), OI_FILTER_INSNAME, "SPECTRO_K");
  // No table bears this name, so its negation lets every table pass.
  name(c.get(), OI_FILTER_ARRNAME, "nowhere");
  negate(c.get(), OI_FILTER_ARRNAME);
  // Infinite bounds are valid and leave the range open on both sides; a NaN is refused, as the
  // next test shows.
  range(c.get(), OI_FILTER_MJD, -INFINITY, INFINITY);
  range(c.get(), OI_FILTER_WAVELENGTH, 0, 1);
  // A length is never negative, so no baseline lies between -2 and -1, and the negation keeps
  // every row, rows without a baseline included.
  range(c.get(), OI_FILTER_BASELINE, -2, -1);
  negate(c.get(), OI_FILTER_BASELINE);
  Filtered out = filter(f.get(), c.get());
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(oimt::serialise(out.file.get(), &status), before);
  EXPECT_EQ(oi_transform_log_count(out.log.get()), 0);
  // Null criteria must give the same bytes as criteria that reject nothing.
  Filtered none = filter(f.get(), nullptr);
  EXPECT_EQ(oimt::serialise(none.file.get(), &status), before);
}

TEST(Filter, Failures) {
  oimt::Hushed quiet;
  Criteria c(oi_filter_criteria_new());
  STATUS status = 0;
  // A range must have its bounds in order and be free of NaN, since comparisons with NaN are false
  // whatever the row holds.
  EXPECT_EQ(oi_filter_criteria_set_range(c.get(), OI_FILTER_MJD, 2, 1, &status), BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_filter_criteria_set_range(c.get(), OI_FILTER_MJD, NAN, 1, &status), BAD_OPTION);
  status = 0;
  // Ranges are for criteria measured by a number and names for those that name something; here and
  // in the next check each is given to the wrong kind.
  EXPECT_EQ(oi_filter_criteria_set_range(c.get(), OI_FILTER_TARGET, 0, 1, &status), BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_filter_criteria_add_name(c.get(), OI_FILTER_MJD, "x", &status), BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_filter_criteria_negate(c.get(), static_cast<oi_filter_criterion>(9), 1, &status),
            BAD_OPTION);

  // A CORRINDX so large that its range passes every number addresses no
  // point there is: it is left as it is.
  {
    File corr = oixt::fixture("xm_corr_a.fits");
    oi_hdu *v = oi_file_find(corr.get(), OI_KIND_VIS2, nullptr);
    status = 0;
    oi_table_remove_column(v, oi_column_index(oi_table_find_column(v, "CORRINDX_VIS2DATA")), &status);
    oi_column *big = oi_table_add_column(v, "CORRINDX_VIS2DATA", "K", nullptr, -1, &status);
    ASSERT_EQ(status, 0);
    // From this start the second point is INT64_MAX and the third has no number in 64 bits. A sum
    // of start and channel count would overflow, so the range has to be tested without forming it.
    static_cast<int64_t *>(oi_column_data_mut(big))[0] = INT64_MAX - 1;
    Criteria band(oi_filter_criteria_new());
    // The upper bound of 1 m leaves the long end open, so just the short channels are cut.
    range(band.get(), OI_FILTER_WAVELENGTH, 2.05e-6, 1);
    Filtered out = filter(corr.get(), band.get());
    ASSERT_EQ(out.status, 0);
    const int64_t *kept = static_cast<const int64_t *>(oi_column_data(oi_table_find_column(
        oi_file_find(out.file.get(), OI_KIND_VIS2, nullptr), "CORRINDX_VIS2DATA")));
    // A number that points nowhere has no new number to be given, and the filter must still
    // succeed.
    EXPECT_EQ(kept[0], INT64_MAX - 1);
  }

  // A per-channel column without NWAVE elements cannot be cut: no file
  // comes back, and the input is as it was.
  File f = oixt::fixture("o2_vis2_bare.fits");
  oi_hdu *vis2 = oi_file_find(f.get(), OI_KIND_VIS2, nullptr);
  status = 0;
  oi_table_remove_column(vis2, oi_column_index(oi_table_find_column(vis2, "VIS2ERR")), &status);
  // Three elements do not match the channels, so there is no telling which of them belong to the
  // channels kept.
  oi_table_add_column(vis2, "VIS2ERR", "3D", nullptr, -1, &status);
  ASSERT_EQ(status, 0);
  // Taken after the column was exchanged, so that it is the very input of the filter, faulty
  // column included.
  const std::string before = oimt::serialise(f.get(), &status);
  Criteria cut(oi_filter_criteria_new());
  range(cut.get(), OI_FILTER_WAVELENGTH, 2.05e-6, 1);
  oixt::Reports reports;
  Filtered out = filter(f.get(), cut.get());
  EXPECT_EQ(out.status, BAD_DIMEN);
  EXPECT_FALSE(out.file);
  EXPECT_NE(reports.text().find("VIS2ERR"), std::string::npos) << reports.text();
  // The cut may have begun when the fault is met, but nothing of it may show: neither in the log
  // nor, below, in the input.
  EXPECT_EQ(oi_transform_log_count(out.log.get()), 0);
  EXPECT_EQ(oimt::serialise(f.get(), &status), before);
}

// A column the criterion reads one value a row from, of another shape:
// "0E" has no value at all (reading one crashed before).
TEST(Filter, ColumnsOfOneValueARowOfAnotherShapeAreRefused) {
  oimt::Hushed quiet;
  struct Case {
    oi_kind kind;
    const char *column, *tform;
    oi_filter_criterion criterion;
    double min, max;
  };
  // The shapes err on both sides: no value a row, or two where one is read. The MJD and baseline
  // bounds are wide, so that the refusal rests on the shape of the column and not on its values.
  const Case cases[] = {
      {OI_KIND_WAVELENGTH, "EFF_WAVE", "0E", OI_FILTER_WAVELENGTH, 2.05e-6, 1},
      {OI_KIND_WAVELENGTH, "EFF_WAVE", "2E", OI_FILTER_WAVELENGTH, 2.05e-6, 1},
      {OI_KIND_VIS2, "MJD", "0D", OI_FILTER_MJD, 0, 1e6},
      {OI_KIND_VIS2, "UCOORD", "2D", OI_FILTER_BASELINE, 0, 1e3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.column) + " " + k.tform);
    File f = oixt::fixture("o2_vis2_bare.fits");
    oi_hdu *h = oi_file_find(f.get(), k.kind, nullptr);
    STATUS status = 0;
    // Removing and adding keeps the name and changes the shape, so the filter finds the column by
    // name and has to check its width before reading.
    oi_table_remove_column(h, oi_column_index(oi_table_find_column(h, k.column)), &status);
    oi_table_add_column(h, k.column, k.tform, nullptr, -1, &status);
    ASSERT_EQ(status, 0);
    Criteria c(oi_filter_criteria_new());
    range(c.get(), k.criterion, k.min, k.max);
    oixt::Reports reports;
    Filtered out = filter(f.get(), c.get());
    // The same code as for a per-channel column of the wrong width, and the report must name the
    // column at fault.
    EXPECT_EQ(out.status, BAD_DIMEN);
    EXPECT_FALSE(out.file);
    EXPECT_NE(reports.text().find(k.column), std::string::npos) << reports.text();
  }
}

}  // namespace
