// validate_docs_test.cpp -- docs/rules.md is the rule table as the library
// renders it, so the page cannot drift from the code.  After a change of
// the table, regenerate it:
//   oix check --list-rules --format markdown > docs/rules.md
#include "validate_support.h"

namespace {

TEST(ValidateDocs, TheCommittedPageIsTheRuleTable) {
  STATUS status = 0;
  oivt::Text page(oi_rules_format(OI_FORMAT_MARKDOWN, &status));
  ASSERT_EQ(status, 0);
  const std::string committed = oitest::read_file(OI_SOURCE_DIR "/docs/rules.md");
  ASSERT_FALSE(committed.empty()) << "docs/rules.md is missing";
  EXPECT_TRUE(committed == page.get())
      << "docs/rules.md differs from the rule table: regenerate it with\n"
         "  oix check --list-rules --format markdown > docs/rules.md";
}

// Every rule is on the page under a heading of its id, with its why, and
// in the text list with its default severity.
TEST(ValidateDocs, EveryRuleIsListedWithItsWhy) {
  STATUS status = 0;
  oivt::Text page(oi_rules_format(OI_FORMAT_MARKDOWN, &status));
  oivt::Text list(oi_rules_format(OI_FORMAT_TEXT, &status));
  ASSERT_EQ(status, 0);
  const std::string md = page.get(), text = list.get();
  for (int i = 0; i < oi_rule_count(); ++i) {
    SCOPED_TRACE(oi_rule_id(i));
    const std::string heading = std::string("\n## ") + oi_rule_id(i) + "\n";
    const std::size_t at = md.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(md.find(oi_rule_why(i), at), std::string::npos);
    const std::size_t line = text.find(std::string("\n") + oi_rule_id(i) + " ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(text.substr(line, text.find('\n', line + 1) - line)
                  .find(oi_severity_name(oi_rule_severity(i))),
              std::string::npos);
  }
  status = 0;
  oivt::Quiet quiet;
  EXPECT_EQ(oi_rules_format(OI_FORMAT_JSON, &status), nullptr);
  EXPECT_EQ(status, BAD_OPTION);
}

// The severity each rule takes in each profile, as decided from the words
// of the standard (each rule's "Rests on" on the page): not_oifits or
// not_fits where a clause says shall, must or mandatory, lists the values,
// or the file cannot hold its data otherwise; a warning for what it says
// should, for this validator's readings and for plausibility checks.  The
// committed page and the library's profiles must both say so; a rule added
// without a decision here fails.
TEST(ValidateDocs, EachRulesSeverityInEachProfile) {
  constexpr oi_severity N = OI_SEVERITY_NOTE, W = OI_SEVERITY_WARNING,
                        O = OI_SEVERITY_NOT_OIFITS, F = OI_SEVERITY_NOT_FITS;
  struct Decided {
    const char *rule;
    oi_severity byDefault, strict, lenient;
  };
  const Decided decided[] = {
      {"TARGET_NAME_UNIQUE", W, O, W},
      {"TARGET_PRESENT", O, O, O},
      {"STATION_PRESENT", O, O, O},
      {"ERROR_NEGATIVE", O, O, O},
      // No revision bounds T3AMP; noisy data exceed 1 by one sigma.
      {"T3AMP_NORMALISED", W, O, N},
      {"WAVELENGTH_ORDER", W, O, W},
      {"PRIMARY_CONTENT", O, O, W},
      {"PRIMARY_KEYWORD", O, O, W},
      {"PRIMARY_MULTI", W, O, N},
      {"TARGET_TABLE_COUNT", O, O, O},
      {"WAVELENGTH_TABLE_MISSING", O, O, O},
      {"DATA_TABLE_MISSING", O, O, O},
      {"ARRAY_TABLE_MISSING", O, O, W},
      {"TABLE_NOT_IN_REVISION", O, O, W},
      {"TABLE_REVISION", O, O, W},
      {"UNKNOWN_OI_TABLE", W, O, N},
      {"NON_OI_HDU", N, N, N},
      {"KEYWORD_MISSING", O, O, W},
      {"KEYWORD_TYPE", O, O, W},
      {"KEYWORD_VALUE", O, O, W},
      {"COLUMN_MISSING", O, O, W},
      {"COLUMN_FORMAT", O, O, W},
      {"CHANNEL_COUNT", O, O, O},
      {"COLUMN_UNIT", W, O, N},
      {"UNIT_REQUIRED", O, O, W},
      {"UNKNOWN_COLUMN", N, N, N},
      // The tables list the values: VELTYP 'UNKNOWN' breaks the standard.
      {"COLUMN_VALUE", O, O, W},
      {"ARRNAME_REFERENCE", O, O, O},
      {"INSNAME_REFERENCE", O, O, O},
      {"CORRNAME_REFERENCE", O, O, O},
      {"ARRNAME_UNIQUE", O, O, O},
      {"INSNAME_UNIQUE", O, O, O},
      {"CORRNAME_UNIQUE", O, O, O},
      {"TARGET_ID_VALID", O, O, W},
      {"TARGET_ID_UNIQUE", O, O, O},
      {"REV2_TARGET_PRESENT", O, O, O},
      {"STA_INDEX_VALID", O, O, W},
      {"STA_INDEX_UNIQUE", O, O, O},
      // No clause asks unique station names or distinct stations in a row.
      {"STA_NAME_UNIQUE", W, O, N},
      {"STA_INDEX_REPEATED", W, O, N},
      {"REV2_STATION_PRESENT", O, O, O},
      {"REV2_ERROR_NEGATIVE", O, O, O},
      {"VISIBILITY_NORMALISED", W, O, N},
      {"EFF_WAVE_RANGE", W, O, N},
      {"DATE_RANGE", W, O, N},
      {"DATE_OBS_FORMAT", O, O, W},
      {"DATE_FORMAT", F, F, W},
      {"CORRINDX_RANGE", O, O, O},
      {"CORRINDX_OVERLAP", O, O, O},
      {"CORR_INDEX", O, O, O},
      // An order: a plausibility check.
      {"INSPOL_MJD_ORDER", W, O, N},
      {"INSPOL_MJD_COVER", W, O, N},
      {"INSPOL_UNIQUE", O, O, O},
      {"KEYWORD_NAME", F, F, W},
      {"FITS_KEYWORD_TYPE", F, F, W},
      {"MANDATORY_KEYWORD", F, F, W},
      // FITS: a file is its HDUs; rows are their fields; logicals T, F or 0.
      {"TRAILING_BYTES", F, F, W},
      {"SKIPPED_BYTES", F, F, W},
      {"HEADER_NOT_ASCII", F, F, W},
      {"KEYWORD_VALUE_INVALID", F, F, W},
      {"TDIM_MISMATCH", F, F, W},
      {"ROW_PADDING", F, F, W},
      {"LOGICAL_VALUE", F, F, W},
      {"LOGICAL_UNDEFINED", W, O, N},
      {"SPECTRUM_EXTNAME", O, O, W},
      {"REVN_MISSING", O, O, W},
      {"OIFITS2_REVN1", O, O, W},
      {"FLUX_COLUMN_NAME", O, O, W},
      {"FLUX_TIME_COLUMN", W, O, N},
      {"DATE_OBS_TIME", W, O, N},
      {"DATE_OBS_EMPTY", F, F, W},
      {"STRING_NARROW", N, N, N},
      {"TFORM_CASE", F, F, W},
      {"HEADER_FILL", F, F, W},
      {"DATA_FILL", F, F, W},
      {"READER_NOTE", W, O, N},
  };
  const std::string page = oitest::read_file(OI_SOURCE_DIR "/docs/rules.md");
  ASSERT_FALSE(page.empty()) << "docs/rules.md is missing";
  STATUS status = 0;
  oivt::Profile byDefault(oi_profile_new("default", &status)),
      strict(oi_profile_new("strict", &status)), lenient(oi_profile_new("lenient", &status));
  ASSERT_EQ(status, 0);
  std::set<std::string> seen;
  for (const Decided &d : decided) {
    SCOPED_TRACE(d.rule);
    seen.insert(d.rule);
    ASSERT_GE(oi_rule_find(d.rule), 0) << "no such rule";
    // "| [`ID`](#id) | default | strict | lenient | revisions | text |"
    const std::string row = std::string("| [`") + d.rule + "`](#";
    const std::size_t at = page.find(row);
    ASSERT_NE(at, std::string::npos) << "not in the page's table";
    std::vector<std::string> cells;
    std::stringstream line(page.substr(at, page.find('\n', at) - at));
    for (std::string cell; std::getline(line, cell, '|');)
      cells.push_back(cell.size() > 2 ? cell.substr(1, cell.size() - 2) : cell);
    ASSERT_GE(cells.size(), 5u);
    EXPECT_EQ(cells[2], oi_severity_name(d.byDefault)) << "default, on the page";
    EXPECT_EQ(cells[3], oi_severity_name(d.strict)) << "strict, on the page";
    EXPECT_EQ(cells[4], oi_severity_name(d.lenient)) << "lenient, on the page";
    EXPECT_EQ(oi_profile_severity(byDefault.get(), d.rule), d.byDefault);
    EXPECT_EQ(oi_profile_severity(strict.get(), d.rule), d.strict);
    EXPECT_EQ(oi_profile_severity(lenient.get(), d.rule), d.lenient);
    // Each rule says what it rests on.
    const std::string heading = std::string("\n## ") + d.rule + "\n";
    const std::size_t section = page.find(heading);
    ASSERT_NE(section, std::string::npos);
    const std::size_t next = page.find("\n## ", section + heading.size());
    EXPECT_NE(page.substr(section, next - section).find("\nRests on: "), std::string::npos);
  }
  for (int i = 0; i < oi_rule_count(); ++i)
    EXPECT_TRUE(seen.count(oi_rule_id(i))) << oi_rule_id(i) << ": no severity decided";
}

}  // namespace
