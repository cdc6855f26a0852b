// merge_test.cpp -- oi_merge on the fixtures of tests/data/fx_transform.py:
// targets unified by name and position and renumbered, tables kept once
// or renamed with their references, OI_CORR joined with its indices
// rebased, OI_INSPOL joined, the primary header merged, a revision-1 input
// converted; and the failures, each naming what stands in the way.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/model_support.h"
#include "oivalidate.h"
#include "transform_support.h"

namespace {

using oixt::File;

struct Merged {
  File file;
  oixt::LogPtr log;
  STATUS status = 0;
};

Merged merge(const std::vector<const oi_file *> &inputs, oi_merge_options *options = nullptr) {
  Merged m;
  m.log.reset(oi_transform_log_new());
  oixt::MergeOptions own(oi_merge_options_new());
  if (!options) options = own.get();
  oi_merge_options_set_log(options, m.log.get());
  m.file.reset(oi_merge(inputs.data(), static_cast<int>(inputs.size()), options, &m.status));
  return m;
}

TEST(Merge, TargetsTablesAndPrimaryKeywords) {
  File a = oixt::fixture("xm_a.fits"), b = oixt::fixture("xm_b.fits");
  Merged m = merge({a.get(), b.get()});
  ASSERT_EQ(m.status, 0);
  oitest::TempDir dir;
  const std::string out = oixt::write(m.file.get(), dir, "merged.fits");
  EXPECT_EQ(oixt::check(out, {oitest::fixture("xm_a.fits"), oitest::fixture("xm_b.fits")}, {
      // One OI_TARGET: a's two, then b's new one; 'hd100546' is 'HD 100546'.
      "len(t(h, 'OI_TARGET')) == 1",
      "list(h['OI_TARGET'].data['TARGET_ID']) == [1, 2, 3]",
      "list(h['OI_TARGET'].data['TARGET']) == ['HD 100546', 'HD 101531', 'HD 999']",
      "list(h['OI_TARGET'].data['RAEP0']) == [165.0806, 165.4725, 10.0]",
      "list(h['OI_TARGET'].data['SPECTYP']) == ['B9Vne', 'K0III', 'A0V']",
      // A column that not every OI_TARGET has is left out.
      "'MAG_K' not in h['OI_TARGET'].columns.names",
      // Every TARGET_ID rewritten: a's kept, b's 5, 7, 9 -> 3, 1, 2.
      "[list(x.data['TARGET_ID']) for x in t(h, 'OI_VIS2')] == [[1, 2, 1], [3, 1, 2]]",
      "[list(x.data['TARGET_ID']) for x in t(h, 'OI_T3')] == [[2, 1], [2, 1]]",
      // b's VLTI differs from a's: renamed past the VLTI_2 that b has.
      "[x.header['ARRNAME'] for x in t(h, 'OI_ARRAY')] == ['VLTI', 'VLTI_3', 'VLTI_2']",
      "list(t(h, 'OI_ARRAY', ARRNAME='VLTI_3')[0].data['STA_NAME']) == ['U1', 'U2', 'U3']",
      "list(t(h, 'OI_ARRAY', ARRNAME='VLTI_2')[0].data['STA_NAME']) == ['D0', 'H0', 'G1']",
      "[x.header['ARRNAME'] for x in t(h, 'OI_VIS2')] == ['VLTI', 'VLTI_3']",
      "[x.header['ARRNAME'] for x in t(h, 'OI_T3')] == ['VLTI', 'VLTI_2']",
      // The instrument is the same in both: kept once.
      "len(t(h, 'OI_WAVELENGTH')) == 1",
      // Data tables are copied whole, non-standard columns included.
      "np.array_equal(t(h, 'OI_VIS2')[0].data['VIS2_RAW'], src[0]['OI_VIS2'].data['VIS2_RAW'])",
      "np.array_equal(t(h, 'OI_VIS2')[1].data['VIS2DATA'], src[1]['OI_VIS2'].data['VIS2DATA'])",
      // HDUs that repeat an EXTNAME and EXTVER of an earlier input move on.
      "[x.header.get('EXTVER') for x in t(h, 'OI_ARRAY')] == [None, 2, 3]",
      "[x.header.get('EXTVER', 1) for x in t(h, 'OI_VIS2')] == [1, 2]",
      // The primary header: agreeing keywords kept, the others 'MULTI',
      // the earliest DATE-OBS, or left out.
      "h[0].header['OBSERVER'] == 'MULTI'",
      "h[0].header['TELESCOP'] == 'MULTI'",
      "h[0].header['PROG_ID'] == '0110.C-0123(A)'",
      "h[0].header['DATE-OBS'] == '2023-03-01T00:00:00'",
      "h[0].header['CONTENT'] == 'OIFITS2'",
      "'AUTHOR' not in h[0].header",
      "'ESO QC ONLY B' not in h[0].header",
  }), "");
  for (const char *id : {"TARGET_UNIFIED", "TARGET_DIFFERS", "TARGET_RENUMBERED", "TABLE_SHARED",
                         "TABLE_RENAMED", "COLUMN_DROPPED", "KEYWORD_MULTI", "KEYWORD_DROPPED",
                         "KEYWORD_SET", "EXTVER_CHANGED"})
    EXPECT_TRUE(oixt::has_id(m.log.get(), id)) << id;
  EXPECT_NE(oixt::texts(m.log.get(), "TARGET_UNIFIED").find("'hd100546' taken as 'HD 100546'"),
            std::string::npos);
  EXPECT_NE(oixt::texts(m.log.get(), "TARGET_DIFFERS").find("SPECTYP"), std::string::npos);
  EXPECT_NE(oixt::texts(m.log.get(), "TARGET_RENUMBERED").find("5 -> 3, 7 -> 1, 9 -> 2"),
            std::string::npos);
  EXPECT_NE(oixt::texts(m.log.get(), "TABLE_RENAMED").find("'VLTI_3'"), std::string::npos);
  EXPECT_NE(oixt::texts(m.log.get(), "COLUMN_DROPPED").find("MAG_K"), std::string::npos);
  EXPECT_NE(oixt::texts(m.log.get(), "KEYWORD_DROPPED").find("AUTHOR"), std::string::npos);
  EXPECT_EQ(oixt::points({out, "=", oitest::fixture("xm_a.fits"), "+", oitest::fixture("xm_b.fits")}),
            "");
}

// A name that matches is one target only where the positions agree.
TEST(Merge, TargetPositionsDecide) {
  const struct {
    const char *name;
    const char *fixture;
    double tolerance;
    STATUS status;
    const char *report;
  } cases[] = {
      {"10 arcsec apart", "xm_far.fits", 1.0, BAD_OPTION, "lies 10 arcsec from the target"},
      {"within a wider tolerance", "xm_far.fits", 15.0, 0, ""},
      {"another equinox", "xm_equinox.fits", 100.0, BAD_OPTION, "EQUINOX 1950"},
  };
  File a = oixt::fixture("xm_a.fits");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    File other = oixt::fixture(c.fixture);
    oixt::MergeOptions options(oi_merge_options_new());
    STATUS status = 0;
    ASSERT_EQ(oi_merge_options_set_tolerance(options.get(), c.tolerance, &status), 0);
    oixt::Reports reports;
    Merged m = merge({a.get(), other.get()}, options.get());
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.file == nullptr, c.status != 0);
    if (c.status) {
      EXPECT_NE(reports.text().find(c.report), std::string::npos) << reports.text();
      EXPECT_EQ(oi_transform_log_count(m.log.get()), 0) << "a failed merge logs nothing";
      continue;
    }
    ASSERT_TRUE(m.file);
    oi_hdu *t = oi_file_find(m.file.get(), OI_KIND_TARGET, nullptr);
    EXPECT_EQ(oi_table_nrows(t), 2);
    EXPECT_NE(oixt::texts(m.log.get(), "TARGET_UNIFIED").find("'HD100546' taken as 'HD 100546'"),
              std::string::npos);
  }
}

// The first input's OBSERVER goes on over a CONTINUE card
// (tests/data/fx_chains.py), which astropy joins to the card before it.
TEST(Merge, MultiReplacesAKeywordThatGoesOn) {
  File a = oixt::fixture("ch_merge.fits"), b = oixt::fixture("xm_a.fits");
  Merged m = merge({a.get(), b.get()});
  ASSERT_EQ(m.status, 0);
  oitest::TempDir dir;
  const std::string out = oixt::write(m.file.get(), dir, "merged.fits");
  EXPECT_EQ(oixt::check(out, {}, {"h[0].header['OBSERVER'] == 'MULTI'",
                                  "h[0].header['PROG_ID'] == '0110.C-0123(A)'"}),
            "");
  STATUS status = 0;
  EXPECT_STREQ(oi_hdu_key_string(oi_file_hdu(m.file.get(), 0), "OBSERVER", &status), "MULTI");
}

TEST(Merge, CorrelationsJoinedAndRebased) {
  File a = oixt::fixture("xm_corr_a.fits"), b = oixt::fixture("xm_corr_b.fits");
  Merged m = merge({a.get(), b.get()});
  ASSERT_EQ(m.status, 0);
  oitest::TempDir dir;
  const std::string out = oixt::write(m.file.get(), dir, "merged.fits");
  EXPECT_EQ(oixt::check(out, {}, {
      "len(t(h, 'OI_CORR')) == 1",
      "h['OI_CORR'].header['NDATA'] == 20",
      // b's correlations follow a's 12 data points.
      "list(h['OI_CORR'].data['IINDX']) == [1, 5, 13, 15, 14]",
      "list(h['OI_CORR'].data['JINDX']) == [2, 12, 20, 16, 19]",
      "list(h['OI_CORR'].data['CORR']) == [0.1, 0.2, -0.1, -0.2, -0.3]",
      "[list(x.data['CORRINDX_VIS2DATA']) for x in t(h, 'OI_VIS2')] == [[1, 5, 9], [13, 17]]",
      "[x.header['CORRNAME'] for x in t(h, 'OI_VIS2')] == ['CORR_K', 'CORR_K']",
      // One instrument, one OI_INSPOL: b's rows (a day later) appended.
      "len(t(h, 'OI_INSPOL')) == 1",
      "len(h['OI_INSPOL'].data) == 6",
      "list(h['OI_INSPOL'].data['MJD_OBS'][3:] - h['OI_INSPOL'].data['MJD_OBS'][:3]) == [1.0] * 3",
  }), "");
  EXPECT_TRUE(oixt::has_id(m.log.get(), "CORR_JOINED"));
  EXPECT_TRUE(oixt::has_id(m.log.get(), "INSPOL_JOINED"));
  // Every correlation still relates the same two measurements.
  EXPECT_EQ(oixt::points({out, "=", oitest::fixture("xm_corr_a.fits"), "+",
                          oitest::fixture("xm_corr_b.fits")}),
            "");
}

TEST(Merge, RevisionOneInputConvertedOrRefused) {
  File a = oixt::fixture("xm_a.fits"), old = oixt::fixture("xm_rev1.fits");
  {
    oixt::Reports reports;
    Merged m = merge({a.get(), old.get()});
    EXPECT_EQ(m.status, KEY_NO_EXIST);
    EXPECT_FALSE(m.file);
    EXPECT_NE(reports.text().find("input 2 (revision 1)"), std::string::npos) << reports.text();
    EXPECT_NE(reports.text().find("ORIGIN, OBSERVER, INSMODE"), std::string::npos)
        << reports.text();
  }
  oixt::ConvertOptions values(oi_convert_options_new());
  oixt::MergeOptions options(oi_merge_options_new());
  STATUS status = 0;
  oi_convert_options_set_key(values.get(), "ORIGIN", "Somewhere", &status);
  oi_convert_options_set_key(values.get(), "OBSERVER", "Observer A", &status);
  oi_convert_options_set_key(values.get(), "INSMODE", "LOW-K", &status);
  oi_convert_options_set_key(values.get(), "DATE", "2024-02-01T00:00:00", &status);
  oi_merge_options_set_convert(options.get(), values.get(), &status);
  ASSERT_EQ(status, 0);
  values.reset();  // copied by the merge options
  Merged m = merge({a.get(), old.get()}, options.get());
  ASSERT_EQ(m.status, 0);
  EXPECT_EQ(oi_file_revision(m.file.get()), 2);
  oitest::TempDir dir;
  const std::string out = oixt::write(m.file.get(), dir, "merged.fits");
  EXPECT_EQ(oixt::check(out, {}, {
      "all(x.header['OI_REVN'] == 2 for x in h[1:])",
      "h[0].header['CONTENT'] == 'OIFITS2'",
      "h[0].header['DATE'] == '2024-02-01T00:00:00'",
      "h[0].header['OBSERVER'] == 'Observer A'",
      "list(h['OI_TARGET'].data['TARGET']) == ['HD 100546', 'HD 101531']",
      "[x.header['ARRNAME'] for x in t(h, 'OI_VIS2')] == ['VLTI', 'VLTI_2']",
      "[list(x.data['TARGET_ID']) for x in t(h, 'OI_VIS2')] == [[1, 2, 1], [1, 1]]",
  }), "");
  EXPECT_TRUE(oixt::has_id(m.log.get(), "INPUT_CONVERTED"));
  EXPECT_EQ(oi_transform_log_input(m.log.get(), 0), 1);
}

// A TARGET_ID that its input has no target for keeps naming none.
TEST(Merge, MissingTargetsStayMissing) {
  File a = oixt::fixture("xm_a.fits"), lost = oixt::fixture("o2_no_target.fits");
  Merged m = merge({a.get(), lost.get(), lost.get()});
  ASSERT_EQ(m.status, 0);
  const std::string missing = oixt::texts(m.log.get(), "TARGET_MISSING");
  EXPECT_NE(missing.find("input 2: TARGET_ID 1 of HDU 3 (OI_INSPOL) is no target of the "
                         "input's OI_TARGET; numbered 3"),
            std::string::npos)
      << missing;
  EXPECT_NE(missing.find("input 3: TARGET_ID 1 of HDU 3 (OI_INSPOL) is no target of the "
                         "input's OI_TARGET; numbered 4"),
            std::string::npos)
      << missing;
  oi_hdu *inspol = oi_file_find(m.file.get(), OI_KIND_INSPOL, nullptr);
  STATUS status = 0;
  const int64_t *ids = oi_column_as_int64(oi_table_find_column(inspol, "TARGET_ID"), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(oi_table_nrows(oi_file_find(m.file.get(), OI_KIND_TARGET, nullptr)), 2);
}

TEST(Merge, Failures) {
  File a = oixt::fixture("xm_a.fits");
  oimt::Hushed quiet;
  STATUS status = 0;
  const oi_file *one[] = {a.get()};
  EXPECT_EQ(oi_merge(one, 0, nullptr, &status), nullptr);
  EXPECT_EQ(status, BAD_OPTION);
  status = 0;
  const oi_file *none[] = {a.get(), nullptr};
  EXPECT_EQ(oi_merge(none, 2, nullptr, &status), nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
  // A status already set: nothing is done, and it stays.
  status = READ_ERROR;
  EXPECT_EQ(oi_merge(one, 1, nullptr, &status), nullptr);
  EXPECT_EQ(status, READ_ERROR);
  status = 0;
  oixt::MergeOptions options(oi_merge_options_new());
  for (double bad : {-1.0, double(NAN), double(INFINITY)}) {
    status = 0;
    EXPECT_EQ(oi_merge_options_set_tolerance(options.get(), bad, &status), BAD_OPTION) << bad;
  }
}

// Columns the merge reads one value a row from (TARGET_ID, RAEP0, IINDX),
// of another shape: "0J" has no value at all.
TEST(Merge, ColumnsOfOneValueARowOfAnotherShape) {
  oimt::Hushed quiet;
  struct Case {
    oi_kind kind;
    const char *column, *tform;
    STATUS expected;
  };
  const Case cases[] = {
      {OI_KIND_TARGET, "TARGET_ID", "0I", BAD_DIMEN},
      {OI_KIND_TARGET, "TARGET_ID", "2I", BAD_DIMEN},
      // A position of no value cannot be compared: refused, as one too far.
      {OI_KIND_TARGET, "RAEP0", "0D", BAD_OPTION},
      // IINDX is mandatory: a merge that cannot join it stops, rather
      // than leave it out.
      {OI_KIND_CORR, "IINDX", "0J", BAD_DATATYPE},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.column) + " " + k.tform);
    File a = oixt::fixture("xm_corr_a.fits"), b = oixt::fixture("xm_corr_b.fits");
    oi_hdu *h = oi_file_find(b.get(), k.kind, nullptr);
    STATUS status = 0;
    oi_table_remove_column(h, oi_column_index(oi_table_find_column(h, k.column)), &status);
    oi_table_add_column(h, k.column, k.tform, nullptr, -1, &status);
    ASSERT_EQ(status, 0);
    Merged m = merge({a.get(), b.get()});
    EXPECT_EQ(m.status, k.expected);
    EXPECT_EQ(m.file != nullptr, k.expected == 0);
  }
}

// A column of no elements ("0D") has no data at all: targets are still
// compared and tables joined over it (both read through a null block
// before).
TEST(Merge, ColumnsOfNoElements) {
  File a = oixt::fixture("xm_a.fits"), b = oixt::fixture("xm_b.fits");
  for (oi_file *f : {a.get(), b.get()})
    for (oi_kind kind : {OI_KIND_TARGET, OI_KIND_VIS2, OI_KIND_T3}) {
      STATUS status = 0;
      oi_table_add_column(oi_file_find(f, kind, nullptr), "NOTHING", "0D", nullptr, -1, &status);
      ASSERT_EQ(status, 0) << kind;
    }
  Merged m = merge({a.get(), b.get()});
  ASSERT_EQ(m.status, 0);
  for (oi_kind kind : {OI_KIND_TARGET, OI_KIND_VIS2, OI_KIND_T3}) {
    oi_column *c = oi_table_find_column(oi_file_find(m.file.get(), kind, nullptr), "NOTHING");
    ASSERT_NE(c, nullptr) << kind;
    EXPECT_EQ(oi_column_row_bytes(c), 0u);
  }
}

// The physical values (TSCAL, TZERO applied) of column name in every
// table of kind of f, in file order, rows as the tables hold them.
std::vector<double> physical(const oi_file *f, oi_kind kind, const char *name) {
  std::vector<double> out;
  for (int i = 0; i < oi_file_kind_count(f, kind); ++i) {
    oi_column *c = oi_table_find_column(oi_file_kind_hdu(f, kind, i), name);
    if (!c) continue;
    STATUS status = 0;
    const double *v = oi_column_as_double(c, &status);
    EXPECT_EQ(status, 0);
    out.insert(out.end(), v, v + oi_table_nrows(oi_file_kind_hdu(f, kind, i)) * oi_column_repeat(c));
  }
  return out;
}

// Sets column name of the first table of kind to the raw values given, in
// a new column of form tform whose scaling cards are then set: a stored
// form no fixture needs to spell out.
void restore(oi_file *f, oi_kind kind, const char *name, const char *tform,
             const std::vector<int64_t> &raw, double tscal, double tzero) {
  oi_hdu *h = oi_file_find(f, kind, nullptr);
  oi_column *old = oi_table_find_column(h, name);
  const int at = old ? oi_column_index(old) : -1;
  STATUS status = 0;
  if (old) oi_table_remove_column(h, at, &status);
  oi_column *c = oi_table_add_column(h, name, tform, nullptr, at, &status);
  ASSERT_EQ(status, 0);
  for (std::size_t r = 0; r < raw.size(); ++r) {
    void *d = oi_column_data_mut(c);
    switch (oi_column_type(c)) {
      case OI_TYPE_INT16: static_cast<int16_t *>(d)[r] = static_cast<int16_t>(raw[r]); break;
      case OI_TYPE_INT32: static_cast<int32_t *>(d)[r] = static_cast<int32_t>(raw[r]); break;
      default: static_cast<int64_t *>(d)[r] = raw[r]; break;
    }
  }
  const std::string n = std::to_string(oi_column_index(c) + 1);
  if (tscal != 1.0) oi_hdu_set_key_double(h, ("TSCAL" + n).c_str(), tscal, nullptr, &status);
  if (tzero != 0.0) oi_hdu_set_key_double(h, ("TZERO" + n).c_str(), tzero, nullptr, &status);
  ASSERT_EQ(status, 0);
}

// Columns that differ in scaling join by their physical values, stored
// unscaled in a type that holds each exactly; every mandatory column stays.
TEST(Merge, ScaledColumnsJoinByTheirValues) {
  struct Case {
    const char *name;
    const char *first, *second;
    oi_kind kind;
    const char *column;
    oi_type type;                        // of the joined column
    std::function<void(oi_file *, oi_file *)> edit;  // of the inputs, or null
  };
  const Case cases[] = {
      {"RAEP0 scaled in the second", "xm_a.fits", "xm_scaled_target.fits", OI_KIND_TARGET,
       "RAEP0", OI_TYPE_DOUBLE, nullptr},
      {"RAEP0 scaled in the first", "xm_scaled_target.fits", "xm_a.fits", OI_KIND_TARGET, "RAEP0",
       OI_TYPE_DOUBLE, nullptr},
      {"CORR scaled in the second", "xm_corr_a.fits", "xm_scaled_corr.fits", OI_KIND_CORR, "CORR",
       OI_TYPE_DOUBLE, nullptr},
      {"CORR scaled in the first", "xm_scaled_corr.fits", "xm_corr_a.fits", OI_KIND_CORR, "CORR",
       OI_TYPE_DOUBLE, nullptr},
      // Integers stay integers: 16 bits unsigned (TZERO 32768) beside
      // signed ones take 32 bits.
      {"unsigned 16 bits beside signed ones", "xm_corr_a.fits", "xm_corr_b.fits", OI_KIND_CORR,
       "NPIX", OI_TYPE_INT32,
       [](oi_file *a, oi_file *b) {
         restore(a, OI_KIND_CORR, "NPIX", "I", {-5, 7}, 1.0, 0.0);
         restore(b, OI_KIND_CORR, "NPIX", "I", {-32768, 7232, 32767}, 1.0, 32768.0);
       }},
      // 2^63, of a 64-bit unsigned column, is a float as well: beside the
      // floats of another table it joins them.
      {"unsigned 64 bits beside floats", "xm_a.fits", "xm_b.fits", OI_KIND_TARGET, "PARALLAX",
       OI_TYPE_FLOAT,
       [](oi_file *, oi_file *b) {
         restore(b, OI_KIND_TARGET, "PARALLAX", "K", {0, 0, 0}, 1.0, 9223372036854775808.0);
       }},
      // Floats that a float holds stay floats.
      {"halves of E", "xm_corr_a.fits", "xm_corr_b.fits", OI_KIND_CORR, "GAIN", OI_TYPE_FLOAT,
       [](oi_file *a, oi_file *b) {
         restore(a, OI_KIND_CORR, "GAIN", "I", {3, 5}, 0.5, 0.0);
         restore(b, OI_KIND_CORR, "GAIN", "I", {1, 2, 3}, 0.25, 0.0);
       }},
  };
  const char *const mandatoryTarget[] = {"TARGET_ID", "TARGET",   "RAEP0",    "DECEP0",  "EQUINOX",
                                         "RA_ERR",    "DEC_ERR",  "SYSVEL",   "VELTYP",  "VELDEF",
                                         "PMRA",      "PMDEC",    "PMRA_ERR", "PMDEC_ERR",
                                         "PARALLAX",  "PARA_ERR", "SPECTYP"};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    File a = oixt::fixture(k.first), b = oixt::fixture(k.second);
    if (k.edit) k.edit(a.get(), b.get());
    Merged m = merge({a.get(), b.get()});
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(oixt::texts(m.log.get(), "COLUMN_DROPPED").find(k.column), std::string::npos)
        << oixt::texts(m.log.get(), "COLUMN_DROPPED");
    oi_hdu *joined = oi_file_find(m.file.get(), k.kind, nullptr);
    oi_column *c = oi_table_find_column(joined, k.column);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(oi_column_type(c), k.type);
    double scale, zero;
    EXPECT_EQ(oi_column_scaling(c, &scale, &zero), 0) << "stored as the values themselves";
    // The values: the first's rows, then the second's that are new (its
    // second target; every correlation).
    std::vector<double> want = physical(a.get(), k.kind, k.column);
    const std::vector<double> more = physical(b.get(), k.kind, k.column);
    if (k.kind == OI_KIND_TARGET)
      want.push_back(more[1]);
    else
      want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(physical(m.file.get(), k.kind, k.column), want);
    if (k.kind == OI_KIND_TARGET)
      for (const char *name : mandatoryTarget)
        EXPECT_NE(oi_table_find_column(joined, name), nullptr) << name;
  }
}

// Where no stored type holds the values of every table, or a mandatory
// column cannot be joined at all, the merge stops and names the column:
// a mandatory column is never left out.
TEST(Merge, ColumnsThatCannotJoinStopTheMerge) {
  struct Case {
    const char *name;
    std::function<void(oi_file *)> edit;  // of the second input
    const char *column;
  };
  const Case cases[] = {
      // 2^63 + 1 (in a 64-bit unsigned column) beside values that are no
      // integers: a double would round it.
      {"an unsigned 64-bit value beside fractions",
       [](oi_file *b) {
         restore(b, OI_KIND_TARGET, "PARALLAX", "K", {1, 0, 0}, 1.0, 9223372036854775808.0);
       },
       "PARALLAX"},
      // 2^60 + 1 needs 61 bits, more than a double holds exactly.
      {"beyond a double's integers beside fractions",
       [](oi_file *b) {
         restore(b, OI_KIND_TARGET, "PARA_ERR", "K", {(int64_t(1) << 60) + 1, 0, 0}, 1.0, 1.0);
       },
       "PARA_ERR"},
      {"mandatory column of text beside numbers",
       [](oi_file *b) { restore(b, OI_KIND_TARGET, "SYSVEL", "8A", {}, 1.0, 0.0); }, "SYSVEL"},
      {"mandatory column missing",
       [](oi_file *b) {
         oi_hdu *t = oi_file_find(b, OI_KIND_TARGET, nullptr);
         STATUS status = 0;
         oi_table_remove_column(t, oi_column_index(oi_table_find_column(t, "SPECTYP")), &status);
       },
       "SPECTYP"},
  };
  oimt::Hushed quiet;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    File a = oixt::fixture("xm_a.fits"), b = oixt::fixture("xm_b.fits");
    k.edit(b.get());
    oixt::Reports reports;
    Merged m = merge({a.get(), b.get()});
    EXPECT_EQ(m.status, BAD_DATATYPE);
    EXPECT_FALSE(m.file);
    EXPECT_NE(reports.text().find(std::string("column ") + k.column + " cannot be joined"),
              std::string::npos)
        << reports.text();
  }
}

// Data points past what a number counts are refused, not wrapped round.
TEST(Merge, CorrelationIndicesBeyondAnyNumber) {
  oimt::Hushed quiet;
  File a = oixt::fixture("xm_corr_a.fits");
  STATUS status = 0;
  oi_hdu_set_key_int(oi_file_find(a.get(), OI_KIND_CORR, nullptr), "NDATA", INT64_MAX - 1, nullptr,
                     &status);
  ASSERT_EQ(status, 0);
  Merged m = merge({a.get(), a.get(), a.get()});
  EXPECT_EQ(m.status, NUM_OVERFLOW);
  EXPECT_FALSE(m.file);
}

// The inputs are read, never changed: their bytes are the same after.
TEST(Merge, InputsUntouched) {
  File a = oixt::fixture("xm_a.fits"), b = oixt::fixture("xm_b.fits");
  STATUS status = 0;
  const std::string before = oimt::serialise(a.get(), &status) + oimt::serialise(b.get(), &status);
  Merged m = merge({a.get(), b.get(), a.get()});
  ASSERT_EQ(m.status, 0);
  EXPECT_EQ(oimt::serialise(a.get(), &status) + oimt::serialise(b.get(), &status), before);
  // A single input comes back whole.
  Merged one = merge({a.get()});
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(oimt::serialise(one.file.get(), &status), oimt::serialise(a.get(), &status));
  EXPECT_EQ(oi_transform_log_count(one.log.get()), 0);
}

}  // namespace

namespace {

// The validator's breaches of a file, counted by rule.
std::map<std::string, int64_t> tally(const oi_file *f) {
  STATUS status = 0;
  oi_report *r = oi_validate(f, nullptr, &status);
  EXPECT_EQ(status, 0);
  std::map<std::string, int64_t> t;
  for (int64_t i = 0; r && i < oi_report_breach_count(r); ++i)
    ++t[oi_breach_rule(oi_report_breach(r, i))];
  oi_report_free(r);
  return t;
}

// What the reader tolerated in an input holds of its tables in the merged
// file: each note comes along with its table (once for a table kept once),
// and the validator judges the copy as it judged the input (an OI_FLUX
// TIME column is no column of no standard, an OI_REVN = 1 table under
// CONTENT = 'OIFITS2' no table of the wrong revision).  Merged with
// itself, a file breaks no rule more than twice as often, and every rule
// it breaks still.
TEST(Merge, TablesKeepTheirNotes) {
  oimt::Hushed quiet;
  for (const char *name : {"o2_tol_flux_time.fits", "o2_tol_revn1.fits", "o2_tol_flux_column.fits",
                           "o2_tol_dateobs_time.fits", "o2_tol_narrow.fits"}) {
    SCOPED_TRACE(name);
    File f = oixt::fixture(name);
    ASSERT_GT(oi_file_note_count(f.get()), 0);
    Merged m = merge({f.get(), f.get()});
    ASSERT_EQ(m.status, 0);
    const std::map<std::string, int64_t> once = tally(f.get()), merged = tally(m.file.get());
    for (const auto &kv : merged) {
      const int64_t had = once.count(kv.first) ? once.at(kv.first) : 0;
      EXPECT_LE(kv.second, 2 * had) << kv.first;
    }
    for (const auto &kv : once) EXPECT_TRUE(merged.count(kv.first)) << kv.first;
    for (int i = 0; i < oi_file_note_count(m.file.get()); ++i)
      EXPECT_GE(oi_file_note_hdu(m.file.get(), i), 0)
          << oi_file_note_id(m.file.get(), i) << ": a note of a table the file lacks";
  }
}

// An HDU of no OI kind (an image, a table of no standard) that an earlier
// input gave as it is, EXTVER aside, is kept once: merged with itself, or
// split by a filter and merged back, a file keeps one of each, with its
// cards where they stood (a DATE that fitsverify rejects included, once).
// One that differs is kept, under the next EXTVER.
TEST(Merge, EqualHdusOfNoOiKindKeptOnce) {
  File f = oixt::fixture("o2_images.fits");
  const int n = oi_file_hdu_count(f.get());
  std::vector<std::string> others;  // EXTNAMEs of the HDUs of no OI kind
  for (int i = 1; i < n; ++i)
    if (oi_hdu_kind(oi_file_hdu(f.get(), i)) == OI_KIND_NONE)
      others.push_back(oi_hdu_extname(oi_file_hdu(f.get(), i)));
  ASSERT_EQ(others.size(), 4u);
  oi_hdu *param = oi_file_hdu(f.get(), oi_hdu_index(oi_file_hdu(f.get(), n - 4)));
  STATUS status = 0;
  oi_hdu_set_key_string(param, "DATE", "Wed Apr 10 11:06:06 2024", nullptr, &status);
  ASSERT_EQ(status, 0);
  oitest::TempDir dir;
  const std::string in = oixt::write(f.get(), dir, "in.fits");

  const auto count = [](const oi_file *g, const std::string &extname) {
    int k = 0;
    for (int i = 1; i < oi_file_hdu_count(g); ++i) k += extname == oi_hdu_extname(oi_file_hdu(g, i));
    return k;
  };
  // Split by wavelength: each part keeps every HDU of no OI kind.
  oixt::Criteria low(oi_filter_criteria_new()), high(oi_filter_criteria_new());
  oi_filter_criteria_set_range(low.get(), OI_FILTER_WAVELENGTH, 0.0, 2.15e-6, &status);
  oi_filter_criteria_set_range(high.get(), OI_FILTER_WAVELENGTH, 0.0, 2.15e-6, &status);
  oi_filter_criteria_negate(high.get(), OI_FILTER_WAVELENGTH, 1, &status);
  File a(oi_filter(f.get(), low.get(), &status)), b(oi_filter(f.get(), high.get(), &status));
  ASSERT_EQ(status, 0);
  Merged self = merge({f.get(), f.get()});
  Merged back = merge({a.get(), b.get()});
  ASSERT_EQ(self.status, 0);
  ASSERT_EQ(back.status, 0);
  for (const Merged *m : {&self, &back}) {
    SCOPED_TRACE(m == &self ? "merged with itself" : "split and merged back");
    for (const std::string &extname : others) EXPECT_EQ(count(m->file.get(), extname), 1) << extname;
    EXPECT_EQ(oixt::texts(m->log.get(), "TABLE_SHARED").find("IMAGE-OI") != std::string::npos, true);
    const std::string out = oixt::write(m->file.get(), dir, "merged.fits");
    EXPECT_EQ(oimt::new_findings(in, out), "");
  }

  // Another value of one card, or other data: both kept.
  File e = oixt::fixture("o2_images.fits"), g = oixt::fixture("o2_images.fits"),
       h = oixt::fixture("o2_images.fits");
  oi_hdu_set_key_int(oi_file_hdu(g.get(), oi_hdu_index(param)), "MAXITER", 201, nullptr, &status);
  oi_hdu *cube = oi_file_hdu(h.get(), n - 1);
  ASSERT_STREQ(oi_hdu_extname(cube), "CUBE");
  const_cast<unsigned char *>(static_cast<const unsigned char *>(oi_hdu_raw_data(cube)))[5] ^= 1;
  ASSERT_EQ(status, 0);
  Merged two = merge({e.get(), g.get(), h.get()});
  ASSERT_EQ(two.status, 0);
  EXPECT_EQ(count(two.file.get(), oi_hdu_extname(param)), 2);
  EXPECT_EQ(count(two.file.get(), "CUBE"), 2);
  EXPECT_EQ(count(two.file.get(), "INITIAL"), 1);
}

}  // namespace
