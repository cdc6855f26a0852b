// validate_corpus_test.cpp -- the validator's report on each real file of
// the corpus, reviewed by hand and kept as expected output
// (tests/validate/corpus/<file>.tsv: one line per breach, every field).
// The table below says, for each file, which rules it breaks, how often
// and why; the test holds the report to both.  Skipped when the corpus is
// absent.
//
// After a deliberate change, OI_WRITE_EXPECTED=1 rewrites the expected
// files (and fails, so that the new output is reviewed before it is
// committed).
#include <cstdlib>
#include <fstream>

#include "validate_support.h"

namespace {

// One line of a file's tally. Only the rule and the count are compared with the report; the reason
// is for whoever reads the table and reaches no assertion.
struct Finding {
  // Must match the text of oi_breach_rule exactly, since both serve as map keys in the comparison.
  const char *rule;
  // An exact count, never a minimum. A rule that gives no breach is left out rather than listed
  // with 0, because the tally of the report has no entry for it and the two maps would differ.
  int count;
  const char *why;
};

// A corpus file with its complete tally: any rule that fires on the file and is not listed here
// makes the test fail.
struct Expected {
  // A name relative to the corpus directory. The same name plus ".tsv" is the expected report, so
  // renaming a corpus file means renaming both and changing this entry.
  const char *file;
  // The order is free, but a rule may stand here only once: the test assigns counts by rule, so a
  // second entry for the same rule would replace the first instead of adding to it.
  std::vector<Finding> findings;
};

// What each real file breaks.  Each count is the number of breaches of the
// rule in the default profile.
const Expected kCorpus[] = {
    {"2004-FKV1137.fits",
     {{"COLUMN_UNIT", 4,
       "NPOI writes VISPHI, VISPHIERR, T3PHI and T3PHIERR without TUNIT; the standard "
       "gives deg"},
      {"TARGET_ID_VALID", 1, "the one target is numbered 0, the standard numbers from 1"},
      {"STA_INDEX_VALID", 1,
       "station E02 is numbered 0 (the data name it, so no station is missing)"}}},
    {"2012-03-24_ALL_oiDataCalib.fits",
     {{"COLUMN_UNIT", 9,
       "PIONIER spells the units 'year', 'deg/year' (EQUINOX, PMRA, PMDEC and their "
       "errors) and 'sec' (TIME, INT_TIME of OI_VIS2 and OI_T3), for yr and s"},
      {"COLUMN_VALUE", 18, "every target has VELTYP 'UNKNOWN', which is no velocity type"},
      {"VISIBILITY_NORMALISED", 8,
       "eight unflagged VIS2DATA of calibrators exceed 1 by more than their error (up to "
       "1.0998 +- 0.093)"},
      {"STRING_NARROW", 6,
       "TARGET 9A, VELTYP and VELDEF 7A, SPECTYP 1A, TEL_NAME 3A, STA_NAME 2A: narrower than "
       "the standard, legal"}}},
    {"AMBER_070409.fits",
     {{"COLUMN_UNIT", 17,
       "AMBER spells 'year', 'deg/year' in OI_TARGET and 'sec' for TIME and INT_TIME in "
       "each of its six data tables"},
      {"UNKNOWN_COLUMN", 4, "VISDATA and VISERR (20M, complex visibilities) in both OI_VIS"},
      {"COLUMN_VALUE", 1, "VELTYP 'UNKNOWN'"},
      {"VISIBILITY_NORMALISED", 57,
       "unflagged VISAMP above 1 by more than its error in both OI_VIS (up to 2.54): "
       "amplitudes that are not normalised, in a file of revision 1, which has no AMPTYP "
       "to say so"},
      {"STRING_NARROW", 6, "TARGET 6A, VELTYP, VELDEF and SPECTYP 7A, TEL_NAME 3A, STA_NAME 2A"}}},
    {"GRAVI.2016-06-23T03:10:17.458_singlesciviscalibrated.fits",
     {{"UNKNOWN_COLUMN", 19,
       "MNTSTA in OI_ARRAY; VISDATA and VISERR (complex) in both OI_VIS, with "
       "GDELAY_ASTROMETRY, PHASE_ASTROMETRY, OPD_DISP, PHASE_REF_COEFF and the E_* vectors in "
       "the science one; the metrology columns of the science OI_FLUX"},
      {"COLUMN_VALUE", 1, "VELTYP 'UNKNOWN'"},
      {"REVN_MISSING", 2, "both OI_FLUX have no OI_REVN"},
      {"OIFITS2_REVN1", 10,
       "CONTENT = 'OIFITS2' over the ten classic tables, every one at OI_REVN = 1"},
      {"FLUX_COLUMN_NAME", 2, "both OI_FLUX write FLUX for FLUXDATA"},
      {"FLUX_TIME_COLUMN", 2, "both OI_FLUX have a TIME column"},
      {"DATE_OBS_TIME", 8, "every data table's DATE-OBS is '2016-06-23T03:10:23'"},
      {"STRING_NARROW", 6,
       "TEL_NAME 3A, STA_NAME 2A, TARGET 14A, VELTYP and VELDEF 7A, SPECTYP 7A: legal"}}},
    {"GRAVI.2020-01-27_HD58647.fits",
     {{"NON_OI_HDU", 1, "TELLURICS, the telluric correction a reduction package added"},
      {"DATE_FORMAT", 1,
       "TELLURICS has DATE = 'Wed Apr 10 11:06:06 2024', which fitsverify rejects too"},
      {"UNKNOWN_COLUMN", 25,
       "MNTSTA in OI_ARRAY; VISDATA, VISERR, GDELAY, PHASE, OPD_MET_FC, PHASE_REF_COEFF and "
       "the E_* vectors in OI_VIS; NDIT and NVALID in each data table; the metrology "
       "columns of OI_FLUX"},
      {"COLUMN_VALUE", 1, "VELTYP 'UNKNOWN'"},
      {"FLUX_TIME_COLUMN", 1, "OI_FLUX has a TIME column"},
      {"DATE_OBS_TIME", 4, "every data table's DATE-OBS is '2020-01-27T03:39:33'"},
      {"STRING_NARROW", 6,
       "TEL_NAME 3A, STA_NAME 2A, TARGET 8A, VELTYP and VELDEF 7A, SPECTYP 7A: legal"}}},
    {"MATISSE_2018-09-25T091604_V892Tau_IR-LM_LOW_cal.fits",
     {{"WAVELENGTH_ORDER", 109,
       "the L band's 110 channels from 4.99 down to 2.69 um (a warning: a spectrograph's "
       "order)"},
      {"PRIMARY_KEYWORD", 1, "the primary header has no INSMODE"},
      {"COLUMN_VALUE", 1, "VELDEF ' OPTICAL', with a leading blank, which FITS keeps"},
      {"FLUX_TIME_COLUMN", 1, "OI_FLUX has a TIME column"},
      {"DATE_OBS_TIME", 4, "every data table's DATE-OBS has a time of day"},
      {"STRING_NARROW", 4, "TARGET 8A, SPECTYP 7A, TEL_NAME 3A, STA_NAME 2A: legal"}}},
    {"MIRCX_L2.2023Oct14_bet_Ari_AVG10m.fits",
     {{"WAVELENGTH_ORDER", 14, "15 channels from 1.72 down to 1.50 um"},
      {"PRIMARY_CONTENT", 1,
       "OI_REVN = 2 tables under a primary header of SIMPLE, BITPIX, NAXIS and EXTEND alone"},
      {"PRIMARY_KEYWORD", 8,
       "ORIGIN, DATE, DATE-OBS, TELESCOP, INSTRUME, OBSERVER, OBJECT and INSMODE missing"},
      {"COLUMN_UNIT", 2, "VISPHI and VISPHIERR without TUNIT"},
      {"TARGET_ID_VALID", 1,
       "the one target is numbered 0 (the data name it, so no target is missing)"}}},
    {"NGC5128_2005.oifits",
     {{"WAVELENGTH_ORDER", 165,
       "MIDI's prism writes its 171 channels from 13.7 um up to 13.8 for the first seven, "
       "then down to 5.2: channels 7 to 171 are out of ascending order (a warning: real "
       "spectrographs write descending wavelengths)"},
      {"COLUMN_UNIT", 2, "VISPHI and VISPHIERR without TUNIT"},
      {"VISIBILITY_NORMALISED", 95,
       "VISAMP up to 4.96: MIDI's correlated fluxes in Jy, in a revision-1 OI_VIS that "
       "cannot say so"},
      {"DATE_RANGE", 1, "OI_VIS has DATE-OBS '1564-02-15', a placeholder"}}},
    {"TEST_CreateOIFileV2.fits",
     {{"T3AMP_NORMALISED", 10,
       "T3AMP of 16 to 4743: a test file's made-up amplitudes, not normalised (a warning: "
       "no revision bounds T3AMP)"},
      {"PRIMARY_MULTI", 1, "OBJECT = 'MegaStar' in a file of two targets"},
      {"KEYWORD_MISSING", 1, "OI_INSPOL has no DATE-OBS"},
      {"UNKNOWN_COLUMN", 2, "VISDATA and VISERR (7C) in OI_VIS"},
      {"VISIBILITY_NORMALISED", 8,
       "VISAMP 83 to 901 with AMPTYP 'absolute', and VIS2DATA of 301 to 4950: made-up "
       "values, not normalised"}}},
};

// Writes a null string as "-", so that an absent value still fills its place between the tabs and
// no std::string is built from a null pointer. An empty string stays empty and can be told apart
// from an absent one.
std::string field(const char *s) { return s ? s : "-"; }

// One line per breach, every field, tab-separated: the rule, its
// severity, the HDU's number (1: the primary), EXTNAME, the card's number,
// the column, row and channel (0 where none applies), found, expected,
// message.
std::string report_lines(const oi_report *r) {
  // Lines keep the order of the report, which makes that order part of the expected output: a
  // change that only reorders breaches fails the text comparison while the counts still agree.
  std::string out;
  for (int64_t i = 0; i < oi_report_breach_count(r); ++i) {
    const oi_breach *b = oi_report_breach(r, i);
    // The first operand is made a std::string so that + joins text instead of working on pointers.
    // The rule, severity name and message are used without field(), so they must never be null;
    // EXTNAME, column, found and expected may be.
    out += std::string(oi_breach_rule(b)) + "\t" + oi_severity_name(oi_breach_severity(b)) +
           "\t" + std::to_string(oi_breach_hdu_number(b)) + "\t" + field(oi_breach_extname(b)) +
           "\t" + std::to_string(oi_breach_card(b)) + "\t" + field(oi_breach_column(b)) + "\t" +
           std::to_string(oi_breach_row(b)) + "\t" +
           std::to_string(oi_breach_channel(b)) + "\t" + field(oi_breach_found(b)) + "\t" +
           field(oi_breach_expected(b)) + "\t" + oi_breach_message(b) + "\n";
  }
  return out;
}

// Holds each report to two records: the whole text against the .tsv file, then the tally against
// kCorpus. The last loop checks the other direction, that no corpus file lacks an entry.
TEST(ValidateCorpus, EachFileGivesItsReviewedReport) {
  OI_SKIP_WITHOUT_CORPUS();
  // Only the presence of the variable counts, so OI_WRITE_EXPECTED=0 rewrites the files too.
  const bool write = std::getenv("OI_WRITE_EXPECTED") != nullptr;
  oivt::Quiet quiet;
  std::set<std::string> covered;
  for (const Expected &e : kCorpus) {
    SCOPED_TRACE(e.file);
    const std::string path = oitest::corpus_dir() + "/" + e.file;
    // Recorded before write mode can leave the iteration, so the coverage check at the end holds
    // in that mode as well. The path must be spelled as corpus_files() spells it, for the two are
    // compared as plain strings.
    covered.insert(path);
    oivt::File f = oivt::read(path);
    // A file that cannot be read ends the whole test here, and the entries after it are not looked
    // at.
    ASSERT_TRUE(f);
    oivt::Report r = oivt::validate(f.get());
    const std::string got = report_lines(r.get());
    // Points into the source tree, not the build directory, so a rewritten file lands where it is
    // committed from.
    const std::string expectedPath =
        std::string(OI_SOURCE_DIR) + "/tests/validate/corpus/" + e.file + ".tsv";
    if (write) {
      // The stream is a temporary: it replaces the old contents and is closed at the end of this
      // statement, before the message below tells anyone to look at the file.
      std::ofstream(expectedPath) << got;
      // A non-fatal failure, so one run rewrites the expected output of every file in the table
      // and still ends red.
      ADD_FAILURE() << "wrote " << expectedPath << ": review it";
      // Skips the tally as well as the text. After a rewrite, the counts in kCorpus are checked
      // only by a second run without the variable.
      continue;
    }
    // Not fatal, so that the tally below is still compared when the text differs; it shows at once
    // which rules changed.
    EXPECT_EQ(got, oitest::read_file(expectedPath));
    std::map<std::string, int> counts;
    for (int64_t i = 0; i < oi_report_breach_count(r.get()); ++i)
      ++counts[oi_breach_rule(oi_report_breach(r.get(), i))];
    std::map<std::string, int> expected;
    for (const Finding &finding : e.findings) expected[finding.rule] = finding.count;
    // Equal maps mean the same rules with the same counts, so both a new rule and a vanished one
    // fail. For the first file the tally is COLUMN_UNIT 4, TARGET_ID_VALID 1 and STA_INDEX_VALID
    // 1, six breaches in all.
    EXPECT_EQ(counts, expected);
  }
  for (const std::string &path : oitest::corpus_files())
    EXPECT_TRUE(covered.count(path)) << path << ": a corpus file without a reviewed report";
}

}  // namespace
