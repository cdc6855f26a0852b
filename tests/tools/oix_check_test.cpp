// oix_check_test.cpp -- oix check as the validator's front end: its JSON
// parsed (by Python's json, tests/data/json_breaches.py) and held to the
// library's own report of each file, profiles and overrides and what they
// do to the exit status, the order of the output with threads, and the
// list of rules.  What check shares with the other commands (reports on
// standard error, unreadable files, escaping) is in oix_test.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oicheck.h"
#include "oifile.h"
#include "oivalidate.h"
#include "oix_support.h"
#include "test_support.h"

namespace {

using oixt::oix;
using oixt::Outcome;

// What standard input gives a command run through the shell.
std::string piped(const std::string &input, const std::string &command) {
  oitest::TempDir scratch;
  const std::string in = scratch.file("in");
  std::FILE *f = std::fopen(in.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  std::string out;
  EXPECT_EQ(oitest::run(command + " < " + oixt::quote(in), &out), 0) << command;
  return out;
}

std::string fixture(const char *name) { return oitest::fixture(name); }

std::string field(const char *s) { return s ? s : "-"; }
std::string number(long long n, bool applies) { return applies ? std::to_string(n) : "-"; }

// A breach as json_breaches.py prints it, after the file's name.
std::string breach_fields(const oi_breach *b) {
  return std::string(oi_breach_rule(b)) + "\t" + oi_severity_name(oi_breach_severity(b)) + "\t" +
         number(oi_breach_hdu_number(b), oi_breach_hdu(b) >= 0) + "\t" +
         field(oi_breach_extname(b)) + "\t" + number(oi_breach_extver(b), oi_breach_extver(b)) +
         "\t" + number(oi_breach_card(b), oi_breach_card(b)) + "\t" +
         field(oi_breach_column(b)) + "\t" + number(oi_breach_row(b), oi_breach_row(b)) + "\t" +
         number(oi_breach_channel(b), oi_breach_channel(b)) + "\t" + field(oi_breach_found(b)) +
         "\t" + field(oi_breach_expected(b)) + "\t" + oi_breach_message(b) + "\n";
}

int collect_breach(const oi_breach *b, void *context) {
  *static_cast<std::string *>(context) += breach_fields(b);
  return 0;
}

// What json_breaches.py prints for a file, from the library in this
// process: its breaches in the order the library finds them, the first
// perRule of each rule (0: all), and for JSON lines the rules of which
// some were only counted.
std::string library_lines(const std::string &path, long long perRule = 0, bool jsonl = false) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), 0, &status);
  EXPECT_EQ(status, 0) << path;
  oi_profile *p = oi_profile_new(nullptr, &status);
  oi_profile_set_rule_limit(p, perRule);
  std::string breaches;
  oi_report *r = oi_validate_to(f, p, collect_breach, &breaches, &status);
  EXPECT_EQ(status, 0) << path;
  std::string out = path + "\tcounts";
  for (int s = OI_SEVERITY_NOTE; s <= OI_SEVERITY_NOT_FITS; ++s)
    out += "\t" + std::to_string(oi_report_count(r, static_cast<oi_severity>(s)));
  const oi_severity worst = oi_report_worst(r);
  out += "\t" + std::string(worst == OI_SEVERITY_OFF ? "-" : oi_severity_name(worst)) + "\t" +
         std::to_string(oi_report_revision(r)) + "\n";
  for (std::size_t at = 0, end; (end = breaches.find('\n', at)) != std::string::npos; at = end + 1)
    out += path + "\t" + breaches.substr(at, end - at + 1);
  for (int i = 0; jsonl && perRule && i < oi_rule_count(); ++i)
    if (oi_report_rule_count(r, i) > perRule)
      out += path + "\tunlisted\t" + oi_rule_id(i) + "\t" +
             std::to_string(oi_report_rule_count(r, i) - perRule) + "\n";
  oi_report_free(r);
  oi_profile_free(p);
  oi_file_free(f);
  return out;
}

const std::string kParse = std::string(OI_ASTROPY_PYTHON) + " " OI_TEST_DATA_DIR "/json_breaches.py";

// One JSON object a file and line, or a line a breach and one a file, every
// breach of the library in it, field for field and in the order found; a
// file that cannot be read is a line of its own.
TEST(OixCheckJson, EveryBreachOfEveryFile) {
  const std::vector<std::string> files = {fixture("vd_r1_valid.fits"),
                                          fixture("vd_no_target.fits"),
                                          fixture("o2_tol_dateobs_empty.fits"),
                                          fixture("o2_no_target.fits"),
                                          fixture("vd_r2_inspol_channels.fits")};
  for (const char *format : {"json", "jsonl"})
    for (const char *jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(format) + " -j " + jobs);
      std::vector<std::string> args = {"check", "--format", format, "-j", jobs};
      args.insert(args.end(), files.begin(), files.end());
      args.push_back(fixture("tools_notfits.fits"));
      Outcome got = oix(args);
      EXPECT_EQ(got.status, 2) << got.err;  // the worst: a file that cannot be read
      std::string expected;
      for (const std::string &f : files) expected += library_lines(f);
      expected += fixture("tools_notfits.fits") + "\terror\tnot a FITS file\n";
      EXPECT_EQ(piped(got.out, kParse), expected);
    }
  // One file is one document, on one line, with nothing else printed.
  Outcome one = oix({"check", "--format=json", fixture("vd_units_other.fits")});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out.find('\n'), one.out.size() - 1);
  EXPECT_EQ(one.out.rfind("{\"file\":", 0), 0u);
  EXPECT_EQ(one.err, "");
}

// --max-per-rule lists the first N breaches of each rule and counts the
// rest, in every format; text lists 20 by default.
TEST(OixCheckJson, MaxPerRuleListsTheFirstOfEachRule) {
  const std::string file = fixture("o2_no_target.fits");  // three of several rules
  for (const char *format : {"json", "jsonl"}) {
    SCOPED_TRACE(format);
    Outcome got = oix({"check", "--format", format, "--max-per-rule", "2", file});
    EXPECT_EQ(got.status, 1) << got.err;
    EXPECT_EQ(piped(got.out, kParse), library_lines(file, 2, std::string(format) == "jsonl"));
  }
  Outcome text = oix({"check", "--max-per-rule=2", file});
  EXPECT_NE(text.out.find(": not OIFITS INSNAME_REFERENCE: 1 more like these\n"),
            std::string::npos)
      << text.out;
  Outcome all = oix({"check", file});
  EXPECT_EQ(all.out.find("more like these"), std::string::npos) << all.out;
}

// A file of many breaches goes out a breach at a time, in every format
// and with threads (each file's output spooled until its turn).
TEST(OixCheckJson, AFileOfManyBreachesIsWrittenWhole) {
  STATUS status = 0;
  oi_file *f = oi_file_read(fixture("vd_r1_valid.fits").c_str(), 0, &status);
  oi_hdu *vis2 = oi_file_find(f, OI_KIND_VIS2, nullptr);
  const int64_t rows = 10000;
  oi_table_set_nrows(vis2, rows, &status);
  ASSERT_EQ(status, 0);
  // Every visibility far above 1: a breach of each of two channels a row.
  auto *data = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2DATA")));
  auto *error = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2ERR")));
  for (int64_t i = 0; i < 2 * rows; ++i) {
    data[i] = 5.0;
    error[i] = 0.01;
  }
  oitest::TempDir dir;
  const std::string path = dir.file("many.fits");
  oi_file_write(f, path.c_str(), 0, &status);
  ASSERT_EQ(status, 0);
  oi_report *r = oi_validate_to(f, nullptr, nullptr, nullptr, &status);
  const int normalised = oi_rule_find("VISIBILITY_NORMALISED");
  ASSERT_EQ(oi_report_rule_count(r, normalised), 2 * rows);
  long long total = 0;
  for (int s = OI_SEVERITY_NOTE; s <= OI_SEVERITY_NOT_FITS; ++s)
    total += oi_report_count(r, static_cast<oi_severity>(s));
  const int exitStatus = oi_report_worst(r) >= OI_SEVERITY_NOT_OIFITS ? 1 : 0;
  oi_report_free(r);
  oi_file_free(f);
  for (const char *jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    for (const char *format : {"json", "jsonl"}) {
      SCOPED_TRACE(format);
      Outcome got = oix({"check", "-j", jobs, "--format", format, path, path});
      EXPECT_EQ(got.status, exitStatus) << got.err;
      EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'),
                std::string(format) == "json" ? 2 : 2 * (total + 1));
      // Whole, and parsed: each file's counts, then every breach.
      const std::string parsed = piped(got.out, kParse);
      EXPECT_EQ(std::count(parsed.begin(), parsed.end(), '\n'), 2 * (total + 1));
    }
    Outcome text = oix({"check", "-j", jobs, path});
    EXPECT_NE(text.out.find("VISIBILITY_NORMALISED: " + std::to_string(2 * rows - 20) +
                            " more like these\n"),
              std::string::npos)
        << text.out.substr(0, 2000);
  }
}

// Profiles and overrides decide the severities, and with them the status.
TEST(OixCheckProfiles, ProfilesAndOverridesDecideTheStatus) {
  const std::string waves = fixture("vd_waves_descending.fits");  // a warning
  const std::string tform = fixture("vd_target_id_j.fits");       // COLUMN_FORMAT
  const std::string empty = fixture("o2_tol_dateobs_empty.fits"); // DATE_OBS_EMPTY, not_fits
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"a warning passes", {waves}, 0},
      {"strict", {"--profile", "strict", waves}, 1},
      {"-s", {"-s", waves}, 1},
      {"--error raises a warning", {"--error", "WAVELENGTH_ORDER", waves}, 1},
      {"--ignore then strict", {"--ignore", "WAVELENGTH_ORDER", "--strict", waves}, 0},
      {"a breach fails", {tform}, 1},
      {"--warn lowers it", {"--warn", "COLUMN_FORMAT", tform}, 0},
      {"--ignore drops it", {"--ignore=COLUMN_FORMAT", tform}, 0},
      {"the last override counts", {"--ignore", "COLUMN_FORMAT", "--error", "COLUMN_FORMAT", tform}, 1},
      {"not FITS fails", {empty}, 1},
      {"--error keeps not FITS", {"--error", "DATE_OBS_EMPTY", "--quiet", empty}, 1},
      {"lenient lets real habits pass", {"--profile", "lenient", empty}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome got = oix(args);
    EXPECT_EQ(got.status, c.status) << got.out << got.err;
  }
  // --error leaves a rule that is worse (not FITS) as it is.
  Outcome got = oix({"check", "--format", "json", "--error", "DATE_OBS_EMPTY", empty});
  EXPECT_NE(got.out.find("\"not_fits\":5"), std::string::npos) << got.out;
}

// A T3AMP above 1 by more than its error is a warning by default and a
// breach of the standard under strict: the check's line, the six checks'
// summary, the quiet line and the exit status all follow the profile, while
// the exported check_t3amp keeps its own level (not OIFITS).
TEST(OixCheckProfiles, TheSixChecksFollowTheProfile) {
  const std::string t3amp = fixture("vd_t3amp_high.fits");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *summary, *line, *quiet;
  };
  const Case cases[] = {
      {"default", {}, 0, ": 6 checks: 5 passed, 1 warning, 0 failed\n",
       "\ncheck_t3amp: warning (level 1)\n*** Valid OIFITS", ": passed (1 warning)\n"},
      {"strict", {"--strict"}, 1, ": 6 checks: 5 passed, 0 warnings, 1 failed\n",
       "\ncheck_t3amp: failed (level 2)\n*** Does not conform", ": failed (1 not OIFITS)\n"},
      {"lenient", {"--profile", "lenient"}, 0, ": 6 checks: 5 passed, 0 warnings, 0 failed, 1 with notes\n",
       "\ncheck_t3amp: note (level 0)\n", ": passed (1 note)\n"},
      {"raised", {"--error", "T3AMP_NORMALISED"}, 1, ": 6 checks: 5 passed, 0 warnings, 1 failed\n",
       "\ncheck_t3amp: failed (level 2)\n", ": failed (1 not OIFITS)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(t3amp);
    Outcome got = oix(args);
    EXPECT_EQ(got.status, c.status) << got.out << got.err;
    EXPECT_NE(got.out.find(t3amp + c.summary), std::string::npos) << got.out;
    EXPECT_NE(got.out.find(c.line), std::string::npos) << got.out;
    args.insert(args.begin() + 1, "--quiet");
    got = oix(args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, t3amp + c.quiet);
  }
  oi_fits data{};
  STATUS status = 0;
  ASSERT_EQ(oi_fits_read(t3amp.c_str(), &data, &status), 0);
  oi_check_result result;
  EXPECT_EQ(check_t3amp(&data, &result), OI_BREACH_NOT_OIFITS);
  free_check_result(&result);
  free_oi_fits(&data);
}

TEST(OixCheckProfiles, BadOptionsAreUsageErrors) {
  const std::string file = fixture("vd_r1_valid.fits");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {"unknown rule", {"--ignore", "NO_SUCH_RULE", file}, "no rule"},
      {"unknown profile", {"--profile", "paranoid", file}, "no profile"},
      {"strict and lenient", {"--strict", "--profile", "lenient", file}, "--strict"},
      {"no threads", {"-j", "0", file}, "no number of threads"},
      {"threads not a number", {"-j4x", file}, "no number of threads"},
      {"a value missing", {file, "--format"}, "needs a value"},
      {"an unknown format", {"--format", "xml", file}, "no format"},
      {"markdown for files", {"--format", "markdown", file}, "markdown"},
      {"rules and files", {"--list-rules", file}, "takes no FILE"},
      {"a value for a flag", {"--quiet=yes", file}, "unknown option"},
      {"no breaches a rule", {"--max-per-rule", "0", file}, "no number of breaches"},
      {"breaches not a number", {"--max-per-rule=many", file}, "no number of breaches"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome got = oix(args);
    EXPECT_EQ(got.status, 64);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
}

// With threads every file's lines come in the order of the FILEs, on both
// streams, exactly as with one.
TEST(OixCheckThreads, OutputInArgumentOrder) {
  std::vector<std::string> args = {"check"};
  for (const auto &name :
       {"vd_no_target.fits", "o2_full.fits", "tools_notfits.fits", "vd_units_other.fits",
        "ds_missing_refs.fits", "o2_extras.fits", "vd_r2_inspol_later.fits",
        "tools_missing.fits", "vd_waves_descending.fits", "o2_images.fits",
        "vd_mjd_zero.fits", "o2_corrindx.fits"})
    args.push_back(fixture(name));
  for (const std::vector<std::string> &mode :
       {std::vector<std::string>{}, {"--quiet"}, {"--format", "json"}, {"--format", "jsonl"},
        {"--verbose"}}) {
    std::vector<std::string> one = args, many = args;
    one.insert(one.begin() + 1, mode.begin(), mode.end());
    many.insert(many.begin() + 1, mode.begin(), mode.end());
    many.insert(many.begin() + 1, {"-j", "8"});
    const Outcome a = oix(one), b = oix(many);
    SCOPED_TRACE(mode.empty() ? "text" : mode[0]);
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    // Each file's report lines appear after those of the file before it.
    std::size_t at = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i].find("tools_") != std::string::npos) continue;  // stderr only
      const std::size_t next = a.out.find(args[i], at);
      EXPECT_NE(next, std::string::npos) << args[i];
      at = next;
    }
  }
}

TEST(OixCheckRules, ListRulesIsTheLibrarysTable) {
  STATUS status = 0;
  char *text = oi_rules_format(OI_FORMAT_TEXT, &status);
  Outcome got = oix({"check", "--list-rules"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, text);
  free(text);
  got = oix({"check", "--list-rules", "--format", "markdown"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, oitest::read_file(OI_SOURCE_DIR "/docs/rules.md"));
}

}  // namespace
