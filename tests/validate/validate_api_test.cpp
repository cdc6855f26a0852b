// validate_api_test.cpp -- the validator's C API around the rules:
// profiles and per-rule overrides, the limit on kept breaches, counts and
// the worst severity, reports that outlive their file, the text and JSON
// formats (shape, escaping, abbreviation), and the calls' failures.
// Files are the fixtures of fx_validate.py, some edited in memory.
#include <cstring>

#include "validate_support.h"

namespace {

using oivt::File;
using oivt::Located;
using oivt::Profile;
using oivt::Report;

Profile profile(const char *name) {
  STATUS status = 0;
  Profile p(oi_profile_new(name, &status));
  EXPECT_EQ(status, 0) << name;
  return p;
}

File fixture(const char *name) { return oivt::read(oitest::fixture(name)); }

// The rules of one severity in a report, in report order.
std::vector<std::string> rules_of(const oi_report *r) {
  std::vector<std::string> out;
  for (int64_t i = 0; i < oi_report_breach_count(r); ++i)
    out.push_back(oi_breach_rule(oi_report_breach(r, i)));
  return out;
}

TEST(ValidateProfiles, SeverityOfEachProfile) {
  struct Case {
    const char *rule;
    oi_severity byDefault, strict, lenient;
  };
  const Case cases[] = {
      // A warning is a breach of the standard for strict.
      {"WAVELENGTH_ORDER", OI_SEVERITY_WARNING, OI_SEVERITY_NOT_OIFITS, OI_SEVERITY_WARNING},
      {"COLUMN_UNIT", OI_SEVERITY_WARNING, OI_SEVERITY_NOT_OIFITS, OI_SEVERITY_NOTE},
      // Notes stay notes: extra columns are allowed by the standard.
      {"UNKNOWN_COLUMN", OI_SEVERITY_NOTE, OI_SEVERITY_NOTE, OI_SEVERITY_NOTE},
      // What real files do is let pass by lenient.
      {"DATE_OBS_EMPTY", OI_SEVERITY_NOT_FITS, OI_SEVERITY_NOT_FITS, OI_SEVERITY_WARNING},
      {"OIFITS2_REVN1", OI_SEVERITY_NOT_OIFITS, OI_SEVERITY_NOT_OIFITS, OI_SEVERITY_WARNING},
      {"TARGET_PRESENT", OI_SEVERITY_NOT_OIFITS, OI_SEVERITY_NOT_OIFITS,
       OI_SEVERITY_NOT_OIFITS},
  };
  Profile byDefault = profile(nullptr), strict = profile("strict"),
          lenient = profile("lenient");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(oi_profile_severity(byDefault.get(), c.rule), c.byDefault);
    EXPECT_EQ(oi_rule_severity(oi_rule_find(c.rule)), c.byDefault);
    EXPECT_EQ(oi_profile_severity(strict.get(), c.rule), c.strict);
    EXPECT_EQ(oi_profile_severity(lenient.get(), c.rule), c.lenient);
    EXPECT_EQ(oi_rule_lenient_severity(oi_rule_find(c.rule)), c.lenient);
  }
}

TEST(ValidateProfiles, UnknownNamesAreRefused) {
  oitest::Capture err(2);
  oivt::Quiet quiet;
  STATUS status = 0;
  EXPECT_EQ(oi_profile_new("paranoid", &status), nullptr);
  EXPECT_EQ(status, BAD_OPTION);
  Profile p = profile("default");
  status = 0;
  EXPECT_EQ(oi_profile_set_severity(p.get(), "NO_SUCH_RULE", OI_SEVERITY_OFF, &status),
            BAD_OPTION);
  status = 0;
  oi_profile_set_severity(p.get(), "COLUMN_UNIT", static_cast<oi_severity>(4), &status);
  EXPECT_EQ(status, BAD_OPTION);
  EXPECT_EQ(oi_profile_severity(p.get(), "COLUMN_UNIT"), OI_SEVERITY_WARNING);
  EXPECT_EQ(oi_profile_severity(p.get(), "NO_SUCH_RULE"), OI_SEVERITY_OFF);
  // A status already set: nothing is done.
  status = READ_ERROR;
  EXPECT_EQ(oi_profile_set_severity(p.get(), "COLUMN_UNIT", OI_SEVERITY_OFF, &status),
            READ_ERROR);
  EXPECT_EQ(oi_profile_severity(p.get(), "COLUMN_UNIT"), OI_SEVERITY_WARNING);
}

// Descending wavelengths: a warning by default, a breach for strict, gone
// when ignored, an error when raised; the six checks' text says the same.
TEST(ValidateProfiles, ProfilesAndOverridesOnAFile) {
  File f = fixture("vd_waves_descending.fits");
  struct Case {
    const char *name;
    const char *profile;
    oi_severity override;  // OFF: none
    bool set;
    oi_severity expected;  // OFF: no breach at all
    const char *line;
  };
  const Case cases[] = {
      {"default", "default", OI_SEVERITY_OFF, false, OI_SEVERITY_WARNING,
       "check_waveorder: warning (level 1)\n"},
      {"strict", "strict", OI_SEVERITY_OFF, false, OI_SEVERITY_NOT_OIFITS,
       "check_waveorder: failed (level 2)\n"},
      {"lenient", "lenient", OI_SEVERITY_OFF, false, OI_SEVERITY_WARNING,
       "check_waveorder: warning (level 1)\n"},
      {"ignored", "default", OI_SEVERITY_OFF, true, OI_SEVERITY_OFF,
       "check_waveorder: not run\n"},
      {"raised", "default", OI_SEVERITY_NOT_OIFITS, true, OI_SEVERITY_NOT_OIFITS,
       "check_waveorder: failed (level 2)\n"},
      {"lowered in strict", "strict", OI_SEVERITY_NOTE, true, OI_SEVERITY_NOTE,
       "check_waveorder: note (level 0)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Profile p = profile(c.profile);
    STATUS status = 0;
    if (c.set) oi_profile_set_severity(p.get(), "WAVELENGTH_ORDER", c.override, &status);
    ASSERT_EQ(status, 0);
    Report r = oivt::validate(f.get(), p.get());
    EXPECT_EQ(oi_report_worst(r.get()), c.expected);
    if (c.expected == OI_SEVERITY_OFF) {
      EXPECT_EQ(oi_report_breach_count(r.get()), 0);
    } else {
      ASSERT_EQ(oi_report_breach_count(r.get()), 1);
      EXPECT_EQ(oi_breach_severity(oi_report_breach(r.get(), 0)), c.expected);
      EXPECT_EQ(oi_report_count(r.get(), c.expected), 1);
    }
    const std::string text = oivt::format(r.get(), OI_FORMAT_TEXT, "w.fits");
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

// A profile may be shared by threads that only read it; changing it after
// a report changes nothing in that report.
TEST(ValidateProfiles, AReportKeepsTheSeveritiesItWasMadeWith) {
  File f = fixture("vd_units_other.fits");
  Profile p = profile("default");
  Report r = oivt::validate(f.get(), p.get());
  STATUS status = 0;
  oi_profile_set_severity(p.get(), "COLUMN_UNIT", OI_SEVERITY_NOT_FITS, &status);
  ASSERT_EQ(oi_report_breach_count(r.get()), 2);
  EXPECT_EQ(oi_breach_severity(oi_report_breach(r.get(), 0)), OI_SEVERITY_WARNING);
  EXPECT_EQ(oi_report_worst(r.get()), OI_SEVERITY_WARNING);
}

TEST(ValidateReport, LimitKeepsTheFirstAndCountsAll) {
  File f = fixture("vd_r2_inspol_channels.fits");  // 12 breaches of one rule
  for (int64_t limit : {0, 1, 5, 12, 13}) {
    SCOPED_TRACE(limit);
    Profile p = profile("default");
    oi_profile_set_limit(p.get(), limit);
    Report r = oivt::validate(f.get(), p.get());
    const int64_t kept = limit == 0 || limit > 12 ? 12 : limit;
    EXPECT_EQ(oi_report_breach_count(r.get()), kept);
    EXPECT_EQ(oi_report_count(r.get(), OI_SEVERITY_NOT_OIFITS), 12);
    EXPECT_EQ(oi_report_breach(r.get(), kept), nullptr);
    // The JSON lists the kept ones and counts them all.
    const std::string json = oivt::format(r.get(), OI_FORMAT_JSON, nullptr);
    EXPECT_NE(json.find("\"not_oifits\":12"), std::string::npos) << json;
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = json.find("{\"rule\":", at)) != std::string::npos; ++at)
      ++listed;
    EXPECT_EQ(listed, static_cast<std::size_t>(kept));
  }
}

TEST(ValidateReport, CountsByEverySeverityAndTheWorst) {
  struct Case {
    const char *file;
    int64_t counts[4];  // note, warning, not_oifits, not_fits
    oi_severity worst;
  };
  const Case cases[] = {
      {"vd_r1_valid.fits", {0, 0, 0, 0}, OI_SEVERITY_OFF},
      {"vd_extra_columns.fits", {2, 0, 0, 0}, OI_SEVERITY_NOTE},
      {"vd_mjd_zero.fits", {0, 2, 0, 0}, OI_SEVERITY_WARNING},
      {"vd_no_target.fits", {0, 0, 4, 0}, OI_SEVERITY_NOT_OIFITS},
      {"o2_tol_dateobs_empty.fits", {0, 0, 0, 5}, OI_SEVERITY_NOT_FITS},
  };
  oivt::Quiet quiet;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    File f = fixture(c.file);
    Report r = oivt::validate(f.get());
    for (int s = 0; s < 4; ++s)
      EXPECT_EQ(oi_report_count(r.get(), static_cast<oi_severity>(s)), c.counts[s]) << s;
    EXPECT_EQ(oi_report_worst(r.get()), c.worst);
  }
}

// Rules come in the order of the table; within a rule, in file order.
TEST(ValidateReport, BreachesInRuleOrderThenFileOrder) {
  File f = fixture("vd_no_target.fits");
  Report r = oivt::validate(f.get());
  ASSERT_EQ(oi_report_breach_count(r.get()), 4);
  // TARGET_PRESENT is one of the six checks, which come first.
  EXPECT_EQ(rules_of(r.get()), (std::vector<std::string>{"TARGET_PRESENT", "TARGET_PRESENT",
                                                         "TARGET_PRESENT",
                                                         "TARGET_TABLE_COUNT"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(oi_breach_hdu(oi_report_breach(r.get(), i)), 3 + i);
}

TEST(ValidateReport, ABreachCarriesItsLocationAndValues) {
  File f = fixture("vd_units_other.fits");
  Report r = oivt::validate(f.get());
  f.reset();  // the report shares nothing with its file
  ASSERT_EQ(oi_report_breach_count(r.get()), 2);
  const oi_breach *b = oi_report_breach(r.get(), 0);
  EXPECT_STREQ(oi_breach_rule(b), "COLUMN_UNIT");
  EXPECT_EQ(oi_breach_hdu(b), 4);
  EXPECT_STREQ(oi_breach_extname(b), "OI_VIS");
  EXPECT_EQ(oi_breach_extver(b), 0);
  EXPECT_STREQ(oi_breach_column(b), "TIME");
  EXPECT_EQ(oi_breach_row(b), 0);
  EXPECT_EQ(oi_breach_channel(b), 0);
  EXPECT_STREQ(oi_breach_found(b), "'sec'");
  EXPECT_STREQ(oi_breach_expected(b), "'s'");
  EXPECT_STREQ(oi_breach_message(b), "TIME has TUNIT 'sec', where the standard gives 's'");
  // A missing unit has no value found.
  b = oi_report_breach(r.get(), 1);
  EXPECT_STREQ(oi_breach_column(b), "VISPHI");
  EXPECT_EQ(oi_breach_found(b), nullptr);
  EXPECT_STREQ(oi_breach_expected(b), "'deg'");
}

TEST(ValidateReport, NullsAndStatusesAtTheBoundary) {
  oitest::Capture err(2);
  oivt::Quiet quiet;
  STATUS status = 0;
  EXPECT_EQ(oi_validate(nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
  status = READ_ERROR;
  File f = fixture("vd_r1_valid.fits");
  EXPECT_EQ(oi_validate(f.get(), nullptr, &status), nullptr);
  EXPECT_EQ(status, READ_ERROR);
  Report r = oivt::validate(f.get());
  status = 0;
  EXPECT_EQ(oi_report_format(r.get(), 7, "x", &status), nullptr);
  EXPECT_EQ(status, BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_report_format(nullptr, OI_FORMAT_TEXT, "x", &status), nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
  EXPECT_EQ(oi_report_breach_count(nullptr), 0);
  EXPECT_EQ(oi_report_breach(r.get(), -1), nullptr);
  EXPECT_EQ(oi_report_worst(nullptr), OI_SEVERITY_OFF);
  EXPECT_EQ(oi_breach_rule(nullptr), nullptr);
  EXPECT_EQ(oi_breach_hdu(nullptr), -1);
  EXPECT_EQ(oi_rule_id(oi_rule_count()), nullptr);
  EXPECT_EQ(oi_rule_find("no such rule"), -1);
  oi_report_free(nullptr);
  oi_profile_free(nullptr);
}

// ---- Formats ----

// The one breach of a TARGET_ID stored as J, as JSON: every field, nulls
// where a field does not apply.
TEST(ValidateFormat, JsonOfOneBreach) {
  File f = fixture("vd_target_id_j.fits");
  Report r = oivt::validate(f.get());
  EXPECT_EQ(oivt::format(r.get(), OI_FORMAT_JSON, "t.fits"),
            "{\"file\":\"t.fits\",\"revision\":1,\"breaches\":["
            "{\"rule\":\"COLUMN_FORMAT\",\"severity\":\"not_oifits\",\"hdu_number\":2,"
            "\"extname\":\"OI_TARGET\",\"extver\":null,\"card_number\":null,"
            "\"column\":\"TARGET_ID\",\"row_number\":null,\"channel_number\":null,"
            "\"found\":\"J\",\"expected\":\"I\",\"message\":"
            "\"TARGET_ID has TFORM 'J', where the standard gives 'I'\"}],\"counts\":{\"note\":0,"
            "\"warning\":0,\"not_oifits\":1,\"not_fits\":0},\"worst\":\"not_oifits\"}");
  // As JSON lines: the breach with its file, then the summary.
  EXPECT_EQ(oivt::format(r.get(), OI_FORMAT_JSONL, "t.fits"),
            "{\"file\":\"t.fits\",\"rule\":\"COLUMN_FORMAT\",\"severity\":\"not_oifits\","
            "\"hdu_number\":2,\"extname\":\"OI_TARGET\",\"extver\":null,\"card_number\":null,"
            "\"column\":\"TARGET_ID\",\"row_number\":null,\"channel_number\":null,"
            "\"found\":\"J\",\"expected\":\"I\",\"message\":"
            "\"TARGET_ID has TFORM 'J', where the standard gives 'I'\"}\n"
            "{\"file\":\"t.fits\",\"revision\":1,\"counts\":{\"note\":0,\"warning\":0,"
            "\"not_oifits\":1,\"not_fits\":0},\"worst\":\"not_oifits\",\"unlisted\":{}}\n");
  File valid = fixture("vd_r2_valid.fits");
  Report none = oivt::validate(valid.get());
  EXPECT_EQ(oivt::format(none.get(), OI_FORMAT_JSON, nullptr),
            "{\"file\":null,\"revision\":2,\"breaches\":[],\"counts\":{\"note\":0,"
            "\"warning\":0,\"not_oifits\":0,\"not_fits\":0},\"worst\":null}");
}

// Names of a target with a control character, a quote, a backslash and a
// byte above ASCII: JSON escapes each, the text shows them as \xHH.  The
// file name keeps its UTF-8 letters and loses its control characters.
TEST(ValidateFormat, TextFromTheFileIsEscaped) {
  File f = fixture("vd_target_name_twice.fits");
  oi_hdu *target = oi_file_find(f.get(), OI_KIND_TARGET, nullptr);
  oi_column *name = oi_table_find_column(target, "TARGET");
  STATUS status = 0;
  for (int64_t row = 0; row < 2; ++row)
    oi_column_set_string(name, row, "A\"\\\x07\xe9", &status);
  ASSERT_EQ(status, 0);
  Report r = oivt::validate(f.get());
  ASSERT_EQ(oi_report_breach_count(r.get()), 1);
  const std::string json = oivt::format(r.get(), OI_FORMAT_JSON, "n\xc3\xbcit\x1b.fits");
  EXPECT_NE(json.find("\"file\":\"n\xc3\xbcit\\u001b.fits\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"found\":\"A\\\"\\\\\\u0007\\u00e9\""), std::string::npos) << json;
  const std::string text = oivt::format(r.get(), OI_FORMAT_TEXT, "n\xc3\xbcit\x1b.fits");
  EXPECT_NE(text.find("n\xc3\xbcit\\x1B.fits: 6 checks:"), std::string::npos) << text;
  EXPECT_NE(text.find("TARGET='A\"\\\\x07\\xE9'"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

// A line break in a name reaches the text escaped: the six checks' report
// quotes the duplicate target's name in its location, the rules' lines in
// their messages, and no line of the text is one the file wrote.  (The
// check's own report, format_check_result, keeps the name as it is.)
TEST(ValidateFormat, ALineBreakOfTheFileBeginsNoLine) {
  for (const char *name : {"\nFORGED: passed", "\r\nFORGED: x", "A\nFORGED"}) {
    SCOPED_TRACE(name);
    File f = fixture("vd_target_name_twice.fits");
    oi_column *target =
        oi_table_find_column(oi_file_find(f.get(), OI_KIND_TARGET, nullptr), "TARGET");
    STATUS status = 0;
    for (int64_t row = 0; row < 2; ++row) oi_column_set_string(target, row, name, &status);
    ASSERT_EQ(status, 0);
    Report r = oivt::validate(f.get());
    const std::string text = oivt::format(r.get(), OI_FORMAT_TEXT, "f.fits");
    EXPECT_NE(text.find("TARGET_ID=2  TARGET='"), std::string::npos) << text;
    EXPECT_NE(text.find("\\x0AFORGED"), std::string::npos) << text;
    for (std::size_t at = 0; (at = text.find("FORGED", at)) != std::string::npos; ++at)
      EXPECT_NE(text[at - 1], '\n') << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
}

// The text: the six checks as the exported functions report them, then
// the other rules, at most 20 lines each.
TEST(ValidateFormat, TextOfTheSixAndTheRest) {
  File f = fixture("vd_t3amp_high.fits");
  // 25 targets of an unknown velocity type.
  oi_hdu *target = oi_file_find(f.get(), OI_KIND_TARGET, nullptr);
  STATUS status = 0;
  oi_table_set_nrows(target, 25, &status);
  oi_column *id = oi_table_find_column(target, "TARGET_ID");
  oi_column *veltyp = oi_table_find_column(target, "VELTYP");
  oi_column *veldef = oi_table_find_column(target, "VELDEF");
  oi_column *names = oi_table_find_column(target, "TARGET");
  auto *ids = static_cast<int16_t *>(oi_column_data_mut(id));
  for (int row = 0; row < 25; ++row) {
    ids[row] = static_cast<int16_t>(row + 1);
    oi_column_set_string(veltyp, row, "NONE", &status);
    oi_column_set_string(veldef, row, "OPTICAL", &status);
    oi_column_set_string(names, row, ("STAR " + std::to_string(row)).c_str(), &status);
  }
  ASSERT_EQ(status, 0);
  Report r = oivt::validate(f.get());
  const std::string text = oivt::format(r.get(), OI_FORMAT_TEXT, "f.fits");
  // The check is reported at its rule's severity in the profile: a
  // warning by default, a failure in strict (the exported check_t3amp
  // keeps its own level).
  EXPECT_EQ(text.substr(0, text.find("check_elements_present")),
            "f.fits: 6 checks: 5 passed, 1 warning, 0 failed\n"
            "check_unique_targets: passed\n"
            "check_targets_present: passed\n");
  EXPECT_NE(text.find("check_t3amp: warning (level 1)\n"
                      "*** Valid OIFITS, but may cause problems for some reading software:\n"
                      "OI_T3 table may contain unnormalised triple product amplitude, "
                      "1 occurrences:-\n"
                      "    OI_T3 #1 record 1 channel 1\n"
                      "check_waveorder: passed\n"),
            std::string::npos)
      << text;
  Profile strict = profile("strict");
  Report strictReport = oivt::validate(f.get(), strict.get());
  const std::string strictText = oivt::format(strictReport.get(), OI_FORMAT_TEXT, "f.fits");
  EXPECT_NE(strictText.find("f.fits: 6 checks: 5 passed, 0 warnings, 1 failed\n"),
            std::string::npos);
  EXPECT_NE(strictText.find("check_t3amp: failed (level 2)\n"
                            "*** Does not conform to the OIFITS standard:\n"
                            "OI_T3 table may contain unnormalised triple product amplitude, "
                            "1 occurrences:-\n"),
            std::string::npos)
      << strictText;
  // Every rule of revision 1 but the six ran; one failed.
  int others = -6;
  for (int i = 0; i < oi_rule_count(); ++i) others += oi_rule_revisions(i) & OI_RULE_REVISION1 ? 1 : 0;
  EXPECT_NE(text.find("f.fits: " + std::to_string(others) + " more rules: " +
                      std::to_string(others - 1) + " passed, 0 warnings, 1 failed\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("f.fits: not OIFITS COLUMN_VALUE: HDU 2 OI_TARGET column VELTYP "
                      "row 20: VELTYP 'NONE' is not an accepted value\n"
                      "f.fits: not OIFITS COLUMN_VALUE: 5 more like these\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("row 21:"), std::string::npos);
}

// Every rule on every fixture of both formats, with a name and without:
// formatting never fails (the sanitizer builds check the bytes).
TEST(ValidateFormat, EveryCaseFormats) {
  oivt::Quiet quiet;
  for (const auto &c : oivt::expectations()) {
    SCOPED_TRACE(c.first);
    File f = fixture(c.first.c_str());
    Report r = oivt::validate(f.get());
    for (int format : {OI_FORMAT_TEXT, OI_FORMAT_JSON})
      for (const char *name : {static_cast<const char *>(nullptr), "x.fits"}) {
        const std::string out = oivt::format(r.get(), format, name);
        EXPECT_FALSE(out.empty());
        if (format == OI_FORMAT_JSON) EXPECT_EQ(out.find('\n'), std::string::npos);
      }
  }
}

}  // namespace
