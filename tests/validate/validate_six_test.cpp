// validate_six_test.cpp -- the six checks through the validator find what
// the exported functions of oicheck.h find: on every real file of the
// corpus and on every fixture that read_oi_fits reads, the functions run
// on read_oi_fits's dataset (not the model's view of it), and for each
// check the validator's rule has as many breaches, its first nine located
// where the function's nine locations say, and the text report holds the
// function's report.
#include <dirent.h>

#include <cstdio>

#include "oicheck.h"
#include "validate_support.h"

namespace {

struct Six {
  const char *function;
  oi_breach_level (*check)(oi_fits *, oi_check_result *);
  const char *rule;
};
const Six kSix[] = {
    {"check_unique_targets", check_unique_targets, "TARGET_NAME_UNIQUE"},
    {"check_targets_present", check_targets_present, "TARGET_PRESENT"},
    {"check_elements_present", check_elements_present, "STATION_PRESENT"},
    {"check_flagging", check_flagging, "ERROR_NEGATIVE"},
    {"check_t3amp", check_t3amp, "T3AMP_NORMALISED"},
    {"check_waveorder", check_waveorder, "WAVELENGTH_ORDER"},
};

// The location text the exported check gives a breach, from where the
// validator says it lies: "OI_VIS #2 record 5 channel 3", the target's
// number and name, or the instrument and channel.
std::string legacy_location(const oi_file *f, const oi_breach *b) {
  const oi_hdu *h = oi_file_hdu(f, oi_breach_hdu(b));
  char text[71];
  if (oi_hdu_kind(h) == OI_KIND_TARGET) {
    STATUS status = 0;
    const double *id = oi_table_column_double(const_cast<oi_hdu *>(h), "TARGET_ID", &status);
    std::snprintf(text, sizeof text, "TARGET_ID=%d  TARGET='%s'",
                  static_cast<int>(id[oi_breach_row(b) - 1]), oi_breach_found(b));
  } else if (oi_hdu_kind(h) == OI_KIND_WAVELENGTH) {
    STATUS status = 0;
    std::snprintf(text, sizeof text, "OI_WAVELENGTH INSNAME=%s channel %d",
                  oi_hdu_key_string(h, "INSNAME", &status), oi_breach_channel(b));
  } else {
    int ordinal = 0;
    while (oi_file_kind_hdu(f, oi_hdu_kind(h), ordinal) != h) ++ordinal;
    if (oi_breach_channel(b))
      std::snprintf(text, sizeof text, "%s #%d record %lld channel %d", oi_hdu_extname(h),
                    ordinal + 1, static_cast<long long>(oi_breach_row(b)), oi_breach_channel(b));
    else
      std::snprintf(text, sizeof text, "%s #%d record %lld", oi_hdu_extname(h), ordinal + 1,
                    static_cast<long long>(oi_breach_row(b)));
  }
  return text;
}

// The text report shows bytes from the file that could drive a terminal
// (control characters, bytes above ASCII) as \xHH; a newline stays where
// the report's own lines end.
std::string escaped(const std::string &text, bool newlines = true) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 0x20 && c < 0x7f) || (c == '\n' && newlines)) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The report of a check as the text shows it: each location is one line,
// whatever line feeds the names it quotes hold.
std::string shown(const char *report, const oi_check_result &result) {
  std::string text = report;
  for (int i = 0; i < 10 && i < result.numBreach; ++i) {
    if (!result.location[i]) continue;
    const std::string raw = std::string("    ") + result.location[i] + "\n";
    const std::size_t at = text.find(raw);
    if (at != std::string::npos)
      text.replace(at, raw.size(), "    " + escaped(result.location[i], false) + "\n");
  }
  return escaped(text);
}

void same_as_the_functions(const std::string &path) {
  SCOPED_TRACE(path);
  oi_fits oi{};
  STATUS status = 0;
  read_oi_fits(path.c_str(), &oi, &status);
  if (status) {
    // The functions cannot look at it.  A file that opened left a dataset
    // to release (its index exists); one that did not, nothing.
    if (oi.arrayHash) free_oi_fits(&oi);
    return;
  }
  oivt::File f = oivt::read(path);
  ASSERT_TRUE(f);
  oivt::Report r = oivt::validate(f.get());
  ASSERT_TRUE(r);
  const std::string text = oivt::format(r.get(), OI_FORMAT_TEXT, nullptr);
  for (const Six &six : kSix) {
    SCOPED_TRACE(six.function);
    oi_check_result result;
    const oi_breach_level level = six.check(&oi, &result);
    std::vector<const oi_breach *> mine;
    for (int64_t i = 0; i < oi_report_breach_count(r.get()); ++i)
      if (std::string(oi_breach_rule(oi_report_breach(r.get(), i))) == six.rule)
        mine.push_back(oi_report_breach(r.get(), i));
    ASSERT_EQ(static_cast<int>(mine.size()), result.numBreach);
    // The exported function keeps its own level (check_t3amp: not
    // OIFITS); the validator reports at the rule's severity (T3AMP_NORMALISED:
    // a warning), its text as the function's report at that level.
    const oi_severity severity = oi_rule_severity(oi_rule_find(six.rule));
    if (result.numBreach && six.check == check_t3amp) EXPECT_EQ(level, OI_BREACH_NOT_OIFITS);
    for (std::size_t i = 0; i < mine.size() && i < 9; ++i) {
      EXPECT_EQ(oi_breach_severity(mine[i]), severity);
      EXPECT_EQ(legacy_location(f.get(), mine[i]), result.location[i]) << i;
    }
    if (result.numBreach) result.level = static_cast<oi_breach_level>(severity);
    if (const char *report = format_check_result(&result)) {
      const std::string line = std::string(six.function) +
                               (severity == OI_SEVERITY_WARNING
                                    ? ": warning (level 1)\n"
                                    : ": failed (level " + std::to_string(severity) + ")\n");
      EXPECT_NE(text.find(line + shown(report, result)), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(std::string(six.function) + ": passed\n"), std::string::npos);
    }
    free_check_result(&result);
  }
  free_oi_fits(&oi);
}

TEST(ValidateSix, SameBreachesAsTheFunctionsOnTheCorpus) {
  OI_SKIP_WITHOUT_CORPUS();
  oivt::Quiet quiet;
  for (const std::string &path : oitest::corpus_files()) same_as_the_functions(path);
}

TEST(ValidateSix, SameBreachesAsTheFunctionsOnTheFixtures) {
  oivt::Quiet quiet;
  DIR *dir = opendir(OI_FIXTURE_DIR);
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string &name : names) {
    STATUS status = 0;
    oivt::File f(oi_file_read(oitest::fixture(name).c_str(), 0, &status));
    if (status) continue;  // the fixtures of files no reader accepts
    same_as_the_functions(oitest::fixture(name));
  }
}

}  // namespace
