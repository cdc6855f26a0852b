// corpus_test.cpp -- every check on every real OIFITS file, read in place:
// each result is consistent, at its own severity, and lists exactly the
// breaches that check_oracle.py finds in the same file with
// astropy alone.  Skipped when the corpus is absent.
#include <string>

#include <gtest/gtest.h>

#include "check_builders.h"
#include "test_support.h"

namespace {

// One row per check: the function, and the level and description it must report once it finds a
// breach. The name has a second use: it heads the check's lines in the text compared with the
// script's output, so both must spell it alike.
struct CheckInfo {
  const char *name;
  oi_breach_level (*check)(oi_fits *, oi_check_result *);
  oi_breach_level level;
  const char *description;
};

// The order counts. Results are joined in this order and compared as one string, so a moved or
// added row needs the same change in check_oracle.py.
const CheckInfo kChecks[] = {
    {"check_unique_targets", check_unique_targets, OI_BREACH_WARNING,
     "Duplicate value of TARGET keyword in OI_TARGET"},
    {"check_targets_present", check_targets_present, OI_BREACH_NOT_OIFITS,
     "Reference to missing target record"},
    {"check_elements_present", check_elements_present, OI_BREACH_NOT_OIFITS,
     "Reference to missing array element"},
    {"check_flagging", check_flagging, OI_BREACH_NOT_OIFITS,
     "Data table contains negative error bar"},
    {"check_t3amp", check_t3amp, OI_BREACH_NOT_OIFITS,
     "OI_T3 table may contain unnormalised triple product amplitude"},
    {"check_waveorder", check_waveorder, OI_BREACH_WARNING,
     "OI_WAVELENGTH has wavelengths not in ascending order"},
};

TEST(CorpusChecks, EveryCheckOnEveryFile) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files()) {
    SCOPED_TRACE(path);
    oi_fits oi{};
    STATUS status = 0;
    {
      oitest::Capture out(1);  // revision warnings of newer files
      read_oi_fits(path.c_str(), &oi, &status);
    }
    // ASSERT leaves the whole test, so the first file that cannot be read also ends the run for
    // the files after it.
    ASSERT_EQ(status, 0);
    std::string expected;
    ASSERT_EQ(oitest::run(OI_ASTROPY_PYTHON " " OI_SOURCE_DIR
                          "/tests/check/check_oracle.py '" + path + "'",
                          &expected),
              0);
    std::string got;
    // One record serves all six checks, which is why each pass of the loop ends by releasing it.
    checktest::Result res;
    for (const CheckInfo &info : kChecks) {
      SCOPED_TRACE(info.name);
      const oi_breach_level level = info.check(&oi, &res.r);
      checktest::expect_consistent(res.r);
      EXPECT_EQ(level, res.r.level);
      const char *text = format_check_result(&res.r);
      if (res.r.numBreach == 0) {
        EXPECT_EQ(level, OI_BREACH_NONE);
        EXPECT_EQ(text, nullptr);
      } else {
        EXPECT_EQ(level, info.level);
        EXPECT_STREQ(res.r.description, info.description);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text).find(std::to_string(res.r.numBreach) +
                                         " occurrences:-\n"),
                  std::string::npos);
      }
      // A check that passes still adds its line, such as "check_t3amp 0". The count is the full
      // one, even where fewer locations are kept.
      got += std::string(info.name) + " " + std::to_string(res.r.numBreach) +
             "\n";
      // The locations must be copied into got before the release below, because the record's pool
      // owns them.
      for (const std::string &location : checktest::kept(res.r))
        got += "  " + location + "\n";
      free_check_result(&res.r);
    }
    EXPECT_EQ(got, expected);
    free_oi_fits(&oi);
  }
}

}  // namespace
