// convert_test.cpp -- oi_convert both ways: revision 1 to 2 with the values
// it derives and those it must be given (each missing one named when it
// fails), revision 2 to 1 dropping what revision 1 cannot hold only when
// lossy, a round trip that keeps the data, and a file already in the
// revision asked for coming back unchanged.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/model_support.h"
#include "transform_support.h"

namespace {

using oixt::ConvertOptions;
using oixt::File;

// Holds all that one oi_convert call gave, so a test can look at it after the call. The log and
// the file are owned here; file is empty when the conversion failed, which the tests check beside
// status.
struct Converted {
  File file;
  oixt::LogPtr log;
  STATUS status = 0;
  std::string reports;
};

// Each call puts a new log into o, so the same options can serve several conversions without
// mixing their entries. The log belongs to the returned Converted, so it must outlive any further
// use of o that would write to it; calling convert again replaces it first.
Converted convert(const oi_file *f, int revision, oi_convert_options *o) {
  Converted c;
  c.log.reset(oi_transform_log_new());
  oi_convert_options_set_log(o, c.log.get());
  // Made before oi_convert so that it catches what the call reports, and read before it goes out
  // of scope.
  oixt::Reports reports;
  c.file.reset(oi_convert(f, revision, o, &c.status));
  c.reports = reports.text();
  return c;
}

// Returns void because ASSERT_EQ needs that. A refused value ends only this helper: the test is
// marked failed, but its body goes on with the value unset.
void key(oi_convert_options *o, const char *k, const char *v) {
  STATUS status = 0;
  ASSERT_EQ(oi_convert_options_set_key(o, k, v, &status), 0) << k;
}

// Gives only what the file cannot tell, and expects the rest (DATE-OBS, TELESCOP, INSTRUME,
// OBJECT, the ARRNAME of OI_VIS2) to be worked out from its tables.
TEST(Convert, ToRevisionTwoDerivesAndTakesValues) {
  File f = oixt::fixture("xc_rev1.fits");
  ConvertOptions o(oi_convert_options_new());
  key(o.get(), "ORIGIN", "An Institute");
  key(o.get(), "INSMODE", "LOW");
  key(o.get(), "DATE", "2024-05-06T07:08:09");
  key(o.get(), "PROG_ID", "123.A-4567");
  STATUS status = 0;
  // One value and type for the whole file: the conversion repeats it on every row of OI_ARRAY, so
  // the three stations of this fixture each read 0.5 and RADIUS below.
  ASSERT_EQ(oi_convert_options_set_fov(o.get(), 0.5, "RADIUS", &status), 0);
  Converted c = convert(f.get(), 2, o.get());
  ASSERT_EQ(c.status, 0) << c.reports;
  EXPECT_EQ(oi_file_revision(c.file.get()), 2);
  oitest::TempDir dir;
  const std::string out = oixt::write(c.file.get(), dir, "rev2.fits");
  // The file is written out and read by astropy, so the check does not rest on the library's own
  // reader. In the expressions h is the new file and src[0] the input; an empty string means that
  // all of them held.
  EXPECT_EQ(oixt::check(out, {oitest::fixture("xc_rev1.fits")}, {
      "h[0].header['CONTENT'] == 'OIFITS2'",
      "h[0].header['ORIGIN'] == 'An Institute'",
      "h[0].header['INSMODE'] == 'LOW'",
      "h[0].header['DATE'] == '2024-05-06T07:08:09'",
      "h[0].header['PROG_ID'] == '123.A-4567'",
      // Kept as the file has it.
      "h[0].header['OBSERVER'] == 'Someone'",
      // Derived from the tables.
      "h[0].header['DATE-OBS'] == '2024-01-02'",
      "h[0].header['TELESCOP'] == 'VLTI'",
      "h[0].header['INSTRUME'] == 'SPECTRO_K'",
      "h[0].header['OBJECT'] == 'HD 100546'",
      "h['OI_VIS2'].header['ARRNAME'] == 'VLTI'",
      "all(x.header['OI_REVN'] == 2 for x in h[1:])",
      "list(h['OI_ARRAY'].data['FOV']) == [0.5] * 3",
      "h['OI_ARRAY'].columns['FOV'].unit == 'arcsec'",
      "list(h['OI_ARRAY'].data['FOVTYPE']) == ['RADIUS'] * 3",
      // The data are as they were.
      "np.array_equal(h['OI_VIS2'].data['VIS2DATA'], src[0]['OI_VIS2'].data['VIS2DATA'])",
  }), "");
  EXPECT_EQ(oimt::new_findings(oitest::fixture("xc_rev1.fits"), out), "");
  for (const char *id : {"KEYWORD_SET", "ARRNAME_SET", "REVN_CHANGED", "COLUMN_ADDED"})
    EXPECT_TRUE(oixt::has_id(c.log.get(), id)) << id;
  // Matches only the start of the explanation: the log must say that the value was derived, and
  // from what.
  EXPECT_NE(oixt::texts(c.log.get(), "KEYWORD_SET").find("TELESCOP = 'VLTI' (derived: the ARRNAME"),
            std::string::npos);
  // OBSERVER was already in the input, so keeping it is no change and must leave no entry.
  EXPECT_EQ(oixt::texts(c.log.get(), "KEYWORD_SET").find("OBSERVER"), std::string::npos);
}

// Whatever revision 2 needs and the file cannot give is named, all at
// once, and nothing is returned.
// Without DATE-OBS in the data tables, DATE-OBS comes from the earliest
// MJD that has a date: one of no value ("0D", read past its end before)
// or beyond the years a date can write (converted to an integer that
// overflowed before) gives none.
// ch_rev1.fits (tests/data/fx_chains.py): OBSERVER and LSTR go on over
// CONTINUE cards, which astropy joins to the card before them.
TEST(Convert, AValueGivenReplacesAKeywordThatGoesOn) {
  // 77 characters, more than the 68 a string value can have on one 80-column card, hence the
  // CONTINUE cards in the fixture.
  const std::string observer =
      "A long observer name that does not fit on one card, continued on the next one";
  // A null observer gives the conversion no value, and a null expected stands for the fixture's
  // own long text.
  struct Case {
    const char *name, *observer, *expected;
  };
  // Replacing the value must also take away its old CONTINUE cards: astropy would join any left
  // behind to the new value. The '&' case is the sharpest, since a final '&' is itself the mark of
  // a value that goes on.
  const Case cases[] = {
      {"given", "someone", "someone"},
      {"given, ending in '&'", "someone&", "someone&"},
      {"kept from the file", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    File f = oixt::fixture("ch_rev1.fits");
    ConvertOptions o(oi_convert_options_new());
    key(o.get(), "ORIGIN", "An Institute");
    key(o.get(), "INSMODE", "LOW");
    if (c.observer) key(o.get(), "OBSERVER", c.observer);
    Converted out = convert(f.get(), 2, o.get());
    ASSERT_EQ(out.status, 0) << out.reports;
    oitest::TempDir dir;
    const std::string path = oixt::write(out.file.get(), dir, "rev2.fits");
    // LSTR goes on over CONTINUE cards of its own and AFTER is an ordinary keyword, so these show
    // that replacing OBSERVER does not remove or join cards belonging to others.
    EXPECT_EQ(oixt::check(path, {}, {
        "h[0].header['OBSERVER'] == '" + std::string(c.expected ? c.expected : observer) + "'",
        "h[0].header['LSTR'] == 'abcdefghi'", "h[0].header['AFTER'] == 'after'",
        "h[0].header['ORIGIN'] == 'An Institute'"}), "");
  }
}

// Each case rebuilds MJD in both data tables and removes their DATE-OBS, so that the MJD is the
// only source left for the date. For example 60000.5 is noon of 2023-02-25, and the time of day is
// dropped.
TEST(Convert, DateObsFromTheEarliestMjdThatHasADate) {
  oimt::Hushed quiet;
  const struct {
    const char *tform;
    double value;
    const char *dateObs;  // nullptr: none to derive
  } cases[] = {
      {"D", 60000.5, "2023-02-25"},
      {"0D", 0, nullptr},
      {"D", 1e306, nullptr},
      {"D", -1e306, nullptr},
      {"D", NAN, nullptr},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.tform) + " " + std::to_string(k.value));
    File f = oixt::fixture("xc_rev1.fits");
    STATUS status = 0;
    for (oi_kind kind : {OI_KIND_VIS2, OI_KIND_T3}) {
      oi_hdu *h = oi_file_find(f.get(), kind, nullptr);
      oi_hdu_remove_key(h, "DATE-OBS", &status);
      // The old column goes first, so that the new one of the same name can have another format.
      oi_table_remove_column(h, oi_column_index(oi_table_find_column(h, "MJD")), &status);
      oi_column *mjd = oi_table_add_column(h, "MJD", k.tform, nullptr, -1, &status);
      // Counts cells, not rows: with "0D" the repeat is 0, the bound is 0 and nothing is written
      // to a column that has no storage for values.
      for (int64_t r = 0; r < oi_table_nrows(h) * oi_column_repeat(mjd); ++r)
        static_cast<double *>(oi_column_data_mut(mjd))[r] = k.value;
    }
    ASSERT_EQ(status, 0);
    ConvertOptions o(oi_convert_options_new());
    key(o.get(), "ORIGIN", "An Institute");
    key(o.get(), "INSMODE", "LOW");
    Converted c = convert(f.get(), 2, o.get());
    if (k.dateObs) {
      ASSERT_EQ(c.status, 0) << c.reports;
      STATUS s = 0;
      EXPECT_STREQ(oi_hdu_key_string(oi_file_hdu(c.file.get(), 0), "DATE-OBS", &s), k.dateObs);
    } else {
      // ORIGIN and INSMODE are given, so DATE-OBS is the only required value still lacking, and
      // the report must name it.
      EXPECT_EQ(c.status, KEY_NO_EXIST);
      EXPECT_NE(c.reports.find("DATE-OBS"), std::string::npos) << c.reports;
    }
  }
}

// No values are given, so the report must list everything a person has to supply in one go, and
// must not ask for what the file holds or can derive.
TEST(Convert, ToRevisionTwoNamesEveryMissingValue) {
  // Names are looked for as substrings, so "DATE" in notNamed rules out DATE-OBS as well. With two
  // arrays the ARRNAME of a table is ambiguous and is asked for by HDU; with no array the table
  // itself is asked for, and TELESCOP too, having no ARRNAME to come from.
  const struct {
    const char *fixture;
    std::vector<std::string> named, notNamed;
  } cases[] = {
      {"xc_rev1.fits", {"ORIGIN", "INSMODE"}, {"OBSERVER", "TELESCOP", "OBJECT", "DATE"}},
      {"xc_arrays.fits", {"ORIGIN", "INSMODE", "ARRNAME of HDU 6 (OI_VIS2) (the file holds 2 arrays)"},
       {"OI_ARRAY table"}},
      {"xc_noarray.fits", {"an OI_ARRAY table", "TELESCOP", "ORIGIN"}, {"ARRNAME of"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fixture);
    File f = oixt::fixture(c.fixture);
    ConvertOptions o(oi_convert_options_new());
    Converted out = convert(f.get(), 2, o.get());
    EXPECT_EQ(out.status, KEY_NO_EXIST);
    EXPECT_FALSE(out.file);
    // A failed conversion leaves the log empty, even though some values could have been derived
    // before the failure.
    EXPECT_EQ(oi_transform_log_count(out.log.get()), 0);
    for (const std::string &n : c.named) EXPECT_NE(out.reports.find(n), std::string::npos) << n << ": " << out.reports;
    for (const std::string &n : c.notNamed) EXPECT_EQ(out.reports.find(n), std::string::npos) << n << ": " << out.reports;
  }
}

TEST(Convert, ArrnameForTablesOfAFileOfSeveralArrays) {
  File f = oixt::fixture("xc_arrays.fits");
  ConvertOptions o(oi_convert_options_new());
  key(o.get(), "ORIGIN", "An Institute");
  key(o.get(), "INSMODE", "LOW");
  // Accepted here because the options know nothing of the file; only oi_convert can see that no
  // array has this name, and it then fails with BAD_OPTION.
  key(o.get(), "ARRNAME", "NOWHERE");
  Converted bad = convert(f.get(), 2, o.get());
  EXPECT_EQ(bad.status, BAD_OPTION);
  EXPECT_NE(bad.reports.find("'NOWHERE'"), std::string::npos) << bad.reports;
  // Setting a key again replaces its earlier value, so the same options now succeed.
  key(o.get(), "ARRNAME", "CHARA");
  Converted c = convert(f.get(), 2, o.get());
  ASSERT_EQ(c.status, 0) << c.reports;
  oi_hdu *vis2 = oi_file_find(c.file.get(), OI_KIND_VIS2, nullptr);
  STATUS status = 0;
  EXPECT_STREQ(oi_hdu_key_string(vis2, "ARRNAME", &status), "CHARA");
  // A file of several arrays has no single ARRNAME to take TELESCOP from, so it becomes MULTI.
  EXPECT_STREQ(oi_hdu_key_string(oi_file_hdu(c.file.get(), 0), "TELESCOP", &status), "MULTI");
}

TEST(Convert, ToRevisionOneDropsOnlyWhenLossy) {
  File f = oixt::fixture("o2_full.fits");
  ConvertOptions o(oi_convert_options_new());
  Converted refused = convert(f.get(), 1, o.get());
  EXPECT_EQ(refused.status, BAD_OPTION);
  EXPECT_FALSE(refused.file);
  // The refusal names each table, column and keyword that would be lost, and the word "lossy",
  // which tells the caller how to go ahead.
  for (const char *what : {"(OI_FLUX)", "(OI_CORR)", "(OI_INSPOL)", "column CATEGORY",
                           "column VISREFMAP", "column CORRINDX_VIS2DATA", "column FOV",
                           "keyword CORRNAME", "keyword AMPTYP = 'correlated flux'", "lossy"})
    EXPECT_NE(refused.reports.find(what), std::string::npos) << what;
  oi_convert_options_set_lossy(o.get(), 1);
  Converted c = convert(f.get(), 1, o.get());
  ASSERT_EQ(c.status, 0) << c.reports;
  EXPECT_EQ(oi_file_revision(c.file.get()), 1);
  oitest::TempDir dir;
  const std::string out = oixt::write(c.file.get(), dir, "rev1.fits");
  // The VIS2DATA are compared as 64-bit integers, so the test is of exact bits: a NaN, which never
  // equals itself as a float, still matches its copy.
  EXPECT_EQ(oixt::check(out, {oitest::fixture("o2_full.fits")}, {
      "[x.name for x in h[1:]] == ['OI_TARGET', 'OI_ARRAY', 'OI_WAVELENGTH', 'OI_VIS', "
      "'OI_VIS2', 'OI_T3']",
      "all(x.header['OI_REVN'] == 1 for x in h[1:])",
      "'CONTENT' not in h[0].header",
      "h['OI_VIS'].columns.names == src[0]['OI_VIS'].columns.names[:4] + ['VISAMP', "
      "'VISAMPERR', 'VISPHI', 'VISPHIERR', 'UCOORD', 'VCOORD', 'STA_INDEX', 'FLAG']",
      "'CATEGORY' not in h['OI_TARGET'].columns.names",
      "'FOV' not in h['OI_ARRAY'].columns.names",
      "'CORRNAME' not in h['OI_VIS2'].header and 'AMPTYP' not in h['OI_VIS'].header",
      "np.array_equal(h['OI_VIS2'].data['VIS2DATA'].view('u8'), "
      "src[0]['OI_VIS2'].data['VIS2DATA'].view('u8'))",
  }), "");
  const std::string dropped = oixt::texts(c.log.get(), "TABLE_DROPPED") +
                              oixt::texts(c.log.get(), "COLUMN_DROPPED") +
                              oixt::texts(c.log.get(), "KEYWORD_DROPPED");
  for (const char *what : {"(OI_FLUX) dropped", "column VISREFMAP dropped", "keyword PHITYP = 'differential' dropped"})
    EXPECT_NE(dropped.find(what), std::string::npos) << what;
  // KEYWORD_REMOVED is kept apart from KEYWORD_DROPPED: it also appears in a conversion without
  // loss, as the next test shows.
  EXPECT_TRUE(oixt::has_id(c.log.get(), "KEYWORD_REMOVED"));
}

// A revision-2 file of the classic tables only, without the columns that
// revision 2 added, goes to revision 1 without loss.
TEST(Convert, ToRevisionOneWithoutLoss) {
  File f = oixt::fixture("o2_vis2_bare.fits");
  // Lossy is not set, so success itself shows that nothing had to be dropped. The temporary
  // options last until the call returns, and the log outlives them in c.
  Converted c = convert(f.get(), 1, oixt::ConvertOptions(oi_convert_options_new()).get());
  ASSERT_EQ(c.status, 0) << c.reports;
  // An exact comparison, so any entry of a dropped table, column or keyword would fail it.
  EXPECT_EQ(oixt::ids(c.log.get()), (std::vector<std::string>{"KEYWORD_REMOVED", "REVN_CHANGED"}));
}

// No FOV is set: an FOV column is one of the things revision 1 cannot hold, and the way back would
// be refused without lossy.
TEST(Convert, RoundTripKeepsTheData) {
  File f = oixt::fixture("xc_rev1.fits");
  ConvertOptions o(oi_convert_options_new());
  key(o.get(), "ORIGIN", "An Institute");
  key(o.get(), "INSMODE", "LOW");
  Converted two = convert(f.get(), 2, o.get());
  ASSERT_EQ(two.status, 0);
  Converted one = convert(two.file.get(), 1, o.get());
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(oi_file_revision(one.file.get()), 1);
  oitest::TempDir dir;
  const std::string back = oixt::write(one.file.get(), dir, "back.fits");
  EXPECT_EQ(oixt::points({oitest::fixture("xc_rev1.fits"), "=", back}), "");
  // Already in the revision asked for: a copy, byte for byte.
  STATUS status = 0;
  // The options still carry ORIGIN and INSMODE, yet neither is written to a file already in
  // revision 1.
  Converted same = convert(f.get(), 1, o.get());
  ASSERT_EQ(same.status, 0);
  EXPECT_EQ(oimt::serialise(same.file.get(), &status), oimt::serialise(f.get(), &status));
  EXPECT_EQ(oi_transform_log_count(same.log.get()), 0);
}

// A keyword a revision-2 file must have is not given an empty value: it
// would be written as given, and the file would lack it all the same.
TEST(Convert, AnEmptyValueOfAKeywordThatMustBeGivenIsRefused) {
  struct Case {
    const char *key, *value;
    STATUS expected;
  };
  // Blanks alone count as no value, but a leading blank before text does not: "   " is refused and
  // " x" taken.
  const Case cases[] = {
      {"ORIGIN", "", BAD_OPTION},  {"DATE-OBS", "   ", BAD_OPTION}, {"ARRNAME", "", BAD_OPTION},
      {"OBSERVER", " x", 0},       {"PROG_ID", "", 0},  // optional: may be empty
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    ConvertOptions o(oi_convert_options_new());
    oixt::Reports reports;
    STATUS status = 0;
    EXPECT_EQ(oi_convert_options_set_key(o.get(), c.key, c.value, &status), c.expected);
    if (c.expected)
      EXPECT_NE(reports.text().find(std::string("oi_convert_options_set_key: ") + c.key +
                                    " is given no value"),
                std::string::npos)
          << reports.text();
    else
      EXPECT_EQ(reports.text(), "");
  }
}

TEST(Convert, OptionsAndArgumentsRefused) {
  oimt::Hushed quiet;
  ConvertOptions o(oi_convert_options_new());
  STATUS status = 0;
  EXPECT_EQ(oi_convert_options_set_key(o.get(), "SIMPLE", "T", &status), BAD_OPTION);
  // Reset before each call, so that every result is that call's own and not an earlier failure
  // carried on.
  status = 0;
  EXPECT_EQ(oi_convert_options_set_key(o.get(), "CONTENT", "OIFITS2", &status), BAD_OPTION);
  status = 0;
  // An e with an acute accent in UTF-8: two bytes outside the printable ASCII that FITS allows in
  // a header.
  EXPECT_EQ(oi_convert_options_set_key(o.get(), "OBSERVER", "caf\xc3\xa9", &status), BAD_KEYCHAR);
  status = 0;
  // Too long for one card, which has room for 68 characters of text. A value given is refused with
  // an error, not continued on further cards.
  EXPECT_EQ(oi_convert_options_set_key(o.get(), "OBSERVER", std::string(80, 'x').c_str(), &status),
            NUM_OVERFLOW);
  status = 0;
  // The type is a valid one here and the size is valid in the next call, so each refusal has a
  // single cause.
  EXPECT_EQ(oi_convert_options_set_fov(o.get(), -1.0, "FWHM", &status), BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_convert_options_set_fov(o.get(), 1.0, "SQUARE", &status), BAD_OPTION);
  File f = oixt::fixture("xc_rev1.fits");
  status = 0;
  EXPECT_EQ(oi_convert(f.get(), 3, o.get(), &status), nullptr);
  EXPECT_EQ(status, BAD_OPTION);
  status = 0;
  // A missing input gives NULL_INPUT_PTR, distinct from the BAD_OPTION of an unknown revision.
  EXPECT_EQ(oi_convert(nullptr, 2, o.get(), &status), nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
}

}  // namespace
