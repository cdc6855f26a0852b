// oix_test.cpp -- the command-line tool seen from outside: exit statuses,
// what goes to standard output and standard error, file names that CFITSIO
// would otherwise interpret, standard input, copies that lose nothing and
// copies that fail without harming OUT.
//
// The check reports expected come from the library itself, called in this
// process on the same file, so these tests pin what oix adds around them
// and that it passes them through unchanged; the listings of oix info are
// given whole, or computed from astropy's reading of the file.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oicheck.h"
#include "oifile.h"
#include "oibridge.h"
#include "oimodel.h"
#include "oix_support.h"
#include "test_support.h"

namespace {

// ---- Running oix ----

using oixt::oix;
using oixt::Outcome;
using oixt::quote;

// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// ---- What the library says about a file, in this process ----

std::string library_summary(const std::string &path) {
  oi_fits oi;
  STATUS status = 0;
  read_oi_fits(path.c_str(), &oi, &status);
  EXPECT_EQ(status, 0) << path;
  if (status) return "";
  std::string text = format_oi_fits_summary(&oi);
  free_oi_fits(&oi);
  return text;
}

// What oix info lists for a file given by a plain name.
std::string info_of(const std::string &path) {
  Outcome got = oix({"info", path});
  EXPECT_EQ(got.status, 0) << got.err;
  return got.out;
}

typedef oi_breach_level (*CheckFunc)(oi_fits *, oi_check_result *);
struct NamedCheck {
  const char *name;
  CheckFunc run;
};
const NamedCheck kChecks[] = {
    {"check_unique_targets", check_unique_targets},
    {"check_targets_present", check_targets_present},
    {"check_elements_present", check_elements_present},
    {"check_flagging", check_flagging},
    {"check_t3amp", check_t3amp},
    {"check_waveorder", check_waveorder},
};

struct CheckOutcome {
  const char *name;
  oi_breach_level level;
  std::string report;  // empty when the check passed
};

// The checks on the file model's revision-1 view of the file, as oix runs
// them (for a revision-1 file, that view is what read_oi_fits reads).
std::vector<CheckOutcome> library_checks(const std::string &path) {
  std::vector<CheckOutcome> outcomes;
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), 0, &status);
  EXPECT_EQ(status, 0) << path;
  oi_fits oi;
  std::memset(&oi, 0, sizeof oi);
  oi_file_to_oi_fits(f, &oi, &status);
  oi_file_free(f);
  EXPECT_EQ(status, 0) << path;
  for (const NamedCheck &check : kChecks) {
    oi_check_result result;
    oi_breach_level level = check.run(&oi, &result);
    const char *text = format_check_result(&result);
    outcomes.push_back({check.name, level, text ? text : ""});
    free_check_result(&result);
  }
  free_oi_fits(&oi);
  return outcomes;
}

// The line oix prints for one check, then the check's report.
std::string check_lines(const CheckOutcome &c) {
  if (c.level == OI_BREACH_NONE) return std::string(c.name) + ": passed\n";
  const char *verdict = c.level == OI_BREACH_WARNING ? "warning" : "failed";
  return std::string(c.name) + ": " + verdict + " (level " +
         std::to_string(c.level) + ")\n" + c.report;
}

// ---- Files ----

const std::string kClean = oitest::fixture("tools_clean.fits");
const std::string kWarning = oitest::fixture("tools_warning.fits");
const std::string kBreaking = oitest::fixture("tools_breaking.fits");
const std::string kNoTarget = oitest::fixture("tools_no_target.fits");
const std::string kNotFits = oitest::fixture("tools_notfits.fits");
const std::string kRevision2 = oitest::fixture("o2_images.fits");

void write_file(const std::string &path, const std::string &content) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

void copy_file(const std::string &from, const std::string &to) {
  write_file(to, oitest::read_file(from));
}

// Every name in a folder, hidden ones included.
std::set<std::string> listing(const std::string &dir) {
  std::set<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent *entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

bool is_fits(const std::string &path) {
  return oitest::read_file(path).compare(0, 9, "SIMPLE  =") == 0;
}

// A folder in which nothing can be created, even by root: the write bit
// for others, the immutable attribute for root (whom permissions do not
// stop).  Undone at the end of the scope.
class LockedFolder {
 public:
  explicit LockedFolder(const std::string &dir) : dir_(dir) {
    if (geteuid() != 0) {
      locked_ = chmod(dir.c_str(), 0555) == 0;
      chmodded_ = locked_;
    } else {
      locked_ = oitest::run("chattr +i " + quote(dir) + " 2>/dev/null") == 0;
    }
  }
  ~LockedFolder() {
    if (chmodded_)
      chmod(dir_.c_str(), 0755);
    else if (locked_)
      oitest::run("chattr -i " + quote(dir_) + " 2>/dev/null");
  }
  bool locked() const { return locked_; }

 private:
  std::string dir_;
  bool locked_ = false;
  bool chmodded_ = false;
};

// ---- The command line ----

TEST(OixCommandLine, ExitStatusAndStreams) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *inOut;  // expected in standard output ("" for nothing)
    const char *inErr;  // expected in standard error
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, "Usage: oix COMMAND", ""},
      {"short help", {"-h"}, 0, "Usage: oix COMMAND", ""},
      {"help on a command", {"help", "copy"}, 0, "Usage: oix copy", ""},
      {"info help", {"info", "--help"}, 0, "Usage: oix info", ""},
      {"check help", {"check", "-h"}, 0, "--strict", ""},
      {"copy help", {"copy", "--help"}, 0, "--force", ""},
      {"merge help", {"merge", "--help"}, 0, "Usage: oix merge", ""},
      {"filter help", {"help", "filter"}, 0, "--exclude-target", ""},
      {"convert help", {"convert", "-h"}, 0, "--lossy", ""},
      {"nothing", {}, 64, "", "Usage: oix COMMAND"},
      {"unknown command", {"frobnicate"}, 64, "", "unknown command 'frobnicate'"},
      {"unknown option", {"--frobnicate"}, 64, "", "unknown option '--frobnicate'"},
      {"unknown check option",
       {"check", "--frobnicate", kClean}, 64, "", "unknown option '--frobnicate'"},
      {"unknown short option", {"copy", "-x", kClean, "out"}, 64, "",
       "unknown option '-x'"},
      {"help of an unknown command", {"help", "frobnicate"}, 64, "",
       "unknown command"},
      {"info without files", {"info"}, 64, "", "no FILE"},
      {"check without files", {"check", "--strict"}, 64, "", "no FILE"},
      {"copy without OUT", {"copy", kClean}, 64, "", "IN and OUT"},
      {"copy of three", {"copy", kClean, "a", "b"}, 64, "", "IN and OUT"},
      {"unknown option, escaped", {"info", "--\x1b[2J"}, 64, "",
       "unknown option '--\\x1B[2J'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = oix(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_NE(got.out.find(c.inOut), std::string::npos) << got.out;
    EXPECT_NE(got.err.find(c.inErr), std::string::npos) << got.err;
    // Help goes to standard output alone; misuse to standard error alone.
    if (c.status == 0) EXPECT_EQ(got.err, "");
    if (c.status == 64) EXPECT_EQ(got.out, "");
  }
}

TEST(OixCommandLine, VersionIsTheProjectVersion) {
  Outcome got = oix({"--version"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "oix (oiexchange) " OI_PROJECT_VERSION "\n");
}

TEST(OixCommandLine, DoubleDashEndsTheOptions) {
  oitest::TempDir dir;
  copy_file(kClean, dir.file("-q"));
  Outcome got = oix({"info", "--", "-q"}, dir.path());
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, info_of(kClean));
}

// A summary that cannot be written is no success.
TEST(OixCommandLine, OutputThatCannotBeWrittenFails) {
  struct stat st;
  ASSERT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode))
      << "no /dev/full device";
  oitest::TempDir dir;
  int status = oitest::run("exec " + quote(OIX_PATH) + " info " +
                           quote(kClean) + " >/dev/full 2>" +
                           quote(dir.file("err")));
  EXPECT_EQ(status, 2);
  EXPECT_NE(oitest::read_file(dir.file("err")).find("cannot write the output"),
            std::string::npos);
}

// ---- oix info ----

// Every HDU of a revision-2 file, OI tables with their revision, EXTVER,
// names, rows and channels, the others with their type, shape and size;
// and the notes of what the reader tolerated.
TEST(OixInfo, ListsEveryHduAndTheNotes) {
  struct Case {
    const char *file;
    const char *text;
  };
  const Case cases[] = {
      {"o2_images.fits",
       "OIFITS revision 2, 11 HDUs\n"
       "primary header: CONTENT 'OIFITS2', TELESCOP 'ESO-VLTI-A123', INSTRUME 'SPECTRO'\n"
       "HDU 1: primary: BITPIX -32, 16 x 16, 1024 bytes\n"
       "HDU 2: OI_TARGET revision 2: 2 rows\n"
       "HDU 3: OI_ARRAY revision 2, ARRNAME 'VLTI': 3 rows\n"
       "HDU 4: OI_WAVELENGTH revision 2, INSNAME 'SPECTRO_K': 4 channels\n"
       "HDU 5: OI_CORR revision 1, CORRNAME 'CORR_K': 4 rows\n"
       "HDU 6: OI_VIS2 revision 2, ARRNAME 'VLTI', INSNAME 'SPECTRO_K': 3 rows, 4 channels\n"
       "HDU 7: OI_T3 revision 2, ARRNAME 'VLTI', INSNAME 'SPECTRO_K': 3 rows, 4 channels\n"
       "HDU 8: BINTABLE 'IMAGE-OI INPUT PARAM': 0 rows, 0 columns, 0 bytes\n"
       "HDU 9: BINTABLE 'IMAGE-OI OUTPUT PARAM': 0 rows, 0 columns, 0 bytes\n"
       "HDU 10: IMAGE 'INITIAL': BITPIX 16, 4 x 4, 32 bytes\n"
       "HDU 11: IMAGE 'CUBE': BITPIX -64, 8 x 8 x 4, 2048 bytes\n"},
      {"o2_tol_spectrum.fits",
       "OIFITS revision 2, 8 HDUs\n"
       "primary header: CONTENT 'OIFITS2', TELESCOP 'ESO-VLTI-A123', INSTRUME 'SPECTRO'\n"
       "HDU 1: primary: no data\n"
       "HDU 2: OI_TARGET revision 2: 2 rows\n"
       "HDU 3: OI_ARRAY revision 2, ARRNAME 'VLTI': 3 rows\n"
       "HDU 4: OI_WAVELENGTH revision 2, INSNAME 'SPECTRO_K': 4 channels\n"
       "HDU 5: OI_CORR revision 1, CORRNAME 'CORR_K': 4 rows\n"
       "HDU 6: OI_VIS2 revision 2, ARRNAME 'VLTI', INSNAME 'SPECTRO_K': 3 rows, 4 channels\n"
       "HDU 7: OI_SPECTRUM revision 1, INSNAME 'SPECTRO_K': 3 rows, 4 channels\n"
       "HDU 8: OI_INSPOL revision 1, ARRNAME 'VLTI': 3 rows, 4 channels\n"
       "1 note:\n"
       "  HDU 7 (OI_SPECTRUM): SPECTRUM_EXTNAME: EXTNAME 'OI_SPECTRUM' is read as the "
       "OI_FLUX table it drafted\n"},
      {"tools_no_target.fits",
       "OIFITS revision 1, 6 HDUs\n"
       "primary header: CONTENT (none), TELESCOP (none), INSTRUME (none)\n"
       "HDU 1: primary: no data\n"
       "HDU 2: OI_ARRAY revision 1, EXTVER 1, ARRNAME 'A1': 3 rows\n"
       "HDU 3: OI_WAVELENGTH revision 1, EXTVER 1, INSNAME 'I1': 3 channels\n"
       "HDU 4: OI_VIS revision 1, EXTVER 1, ARRNAME 'A1', INSNAME 'I1': 2 rows, 3 channels\n"
       "HDU 5: OI_VIS2 revision 1, EXTVER 1, ARRNAME 'A1', INSNAME 'I1': 2 rows, 3 channels\n"
       "HDU 6: OI_T3 revision 1, EXTVER 1, ARRNAME 'A1', INSNAME 'I1': 1 row, 3 channels\n"},
      {"rd_primary_only.fits",
       "no OIFITS tables, 1 HDU\n"
       "primary header: CONTENT (none), TELESCOP (none), INSTRUME (none)\n"
       "HDU 1: primary: no data\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Outcome got = oix({"info", oitest::fixture(c.file)});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, c.text);
    EXPECT_EQ(got.err, "");
  }
}

TEST(OixInfo, GoesOnAfterAFileThatCannotBeRead) {
  struct Case {
    const char *name;
    std::string bad;
    const char *why;
  };
  const Case cases[] = {
      {"missing file", oitest::fixture("tools_missing.fits"),
       "cannot open: No such file or directory"},
      {"not FITS", kNotFits, "not a FITS file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = oix({"info", kClean, c.bad, kWarning});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "==> " + kClean + " <==\n" + info_of(kClean) +
                           "\n==> " + c.bad + " <==\n" + "\n==> " + kWarning +
                           " <==\n" + info_of(kWarning));
    EXPECT_EQ(got.err, "oix info: " + c.bad + ": " + c.why + "\n");
  }
}

// "-" is standard input, for info and check: a file or a pipe, what it
// holds listed and checked as a file of that content would be.
TEST(OixInfo, InfoAndCheckReadStandardInput) {
  oitest::TempDir dir;
  for (const std::string &file : {kClean, kRevision2, kNoTarget}) {
    SCOPED_TRACE(file);
    const std::string quoted = quote(file);
    std::string out;
    EXPECT_EQ(oitest::run("exec " + quote(OIX_PATH) + " info - < " + quoted, &out), 0);
    EXPECT_EQ(out, info_of(file));
    EXPECT_EQ(oitest::run("cat " + quoted + " | " + quote(OIX_PATH) + " info -", &out), 0);
    EXPECT_EQ(out, info_of(file));
    Outcome direct = oix({"check", file});
    const int status =
        oitest::run("cat " + quoted + " | " + quote(OIX_PATH) + " check -", &out);
    EXPECT_EQ(status, direct.status);
    // The same report, naming the file "-".
    std::string named;
    for (const std::string &line : lines_of(out))
      named += (line.rfind("-: ", 0) == 0 ? file + line.substr(1) : line) + "\n";
    EXPECT_EQ(named, direct.out);
  }
  // What cannot be read is reported under the name "-", with the reader's
  // reason where the status alone would say "out of memory".
  const std::string err = dir.file("err");
  std::string out;
  EXPECT_EQ(oitest::run("exec " + quote(OIX_PATH) + " info - < " + quote(kNotFits) +
                            " 2>" + quote(err), &out),
            2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(oitest::read_file(err), "oix info: -: not a FITS file\n");
  std::string blanks = oitest::read_file(kClean).substr(0, 2880);
  blanks.resize(10 << 20, ' ');
  write_file(dir.file("bomb"), blanks);
  EXPECT_EQ(oitest::run("gzip -c " + quote(dir.file("bomb")) + " | " + quote(OIX_PATH) +
                            " info - 2>" + quote(err), &out),
            2);
  EXPECT_EQ(oitest::read_file(err).rfind("oix info: -: the compressed stream inflates beyond ", 0),
            0u)
      << oitest::read_file(err);
}

// Each name below means something to CFITSIO (an HDU selection, standard
// input, a driver, an IRAF image, a template); to oix it is just a file.
TEST(OixInfo, ReadsFileNamesLiterally) {
  // Each file, and the operand that names it ("-" alone is standard input).
  const std::pair<const char *, const char *> names[] = {
      {"!bang.fits", "!bang.fits"},     {"select.fits[1]", "select.fits[1]"},
      {"-", "./-"},                     {"stdin", "stdin"},
      {"STDIN", "STDIN"},               {"tmpl(x).fits", "tmpl(x).fits"},
      {"mem:x.fits", "mem:x.fits"},     {"image.imh", "image.imh"},
      {"hdu.fits+1", "hdu.fits+1"},     {" spaced.fits", " spaced.fits"},
      {"caf\xc3\xa9.fits", "caf\xc3\xa9.fits"}};
  oitest::TempDir dir;
  const std::string expected = info_of(kClean);
  for (const auto &name : names) {
    SCOPED_TRACE(name.first);
    copy_file(kClean, dir.file(name.first));
    Outcome got = oix({"info", name.second}, dir.path());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, expected);
  }
  // A folder of such a name, reached through a longer path.
  ASSERT_EQ(mkdir(dir.file("run[2] (b)").c_str(), 0755), 0);
  copy_file(kClean, dir.file("run[2] (b)/x.fits"));
  Outcome got = oix({"info", dir.file("run[2] (b)/x.fits")});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, expected);
}

// CFITSIO, given a name that does not exist, opens a compressed file of
// that name plus a suffix; oix reports the name it was given.
TEST(OixInfo, DoesNotSubstituteACompressedSibling) {
  oitest::TempDir dir;
  ASSERT_EQ(oitest::run("gzip -c " + quote(kClean) + " > " +
                        quote(dir.file("sib.fits.gz"))),
            0)
      << "gzip is not available";
  Outcome got = oix({"info", "sib.fits"}, dir.path());
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err,
            "oix info: sib.fits: cannot open: No such file or directory\n");
  // The compressed file itself, named as it is, reads.
  got = oix({"info", "sib.fits.gz"}, dir.path());
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, info_of(kClean));
}

// ---- oix check ----

TEST(OixCheck, ExitStatusFollowsTheWorstFile) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"clean", {kClean}, 0},
      {"clean, strict", {"--strict", kClean}, 0},
      {"warning only", {kWarning}, 0},
      {"warning only, strict", {"--strict", kWarning}, 1},
      {"warning only, -s after the file", {kWarning, "-s"}, 1},
      {"breaks the format", {kBreaking}, 1},
      {"breaks the format, strict", {"-s", kBreaking}, 1},
      {"not FITS", {kNotFits}, 2},
      // Checked like any other file: its data name targets it lacks.
      {"no OI_TARGET", {kNoTarget}, 1},
      {"revision 2", {kRevision2}, 0},
      {"missing", {oitest::fixture("tools_missing.fits")}, 2},
      {"clean and warning", {kClean, kWarning}, 0},
      {"warning and breaking", {kWarning, kBreaking}, 1},
      {"breaking, then unreadable", {kBreaking, kNotFits}, 2},
      {"unreadable, then breaking", {kNotFits, kBreaking}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome got = oix(args);
    EXPECT_EQ(got.status, c.status) << got.out << got.err;
    // Every readable file is still checked and summarised.
    for (const std::string &file : {kClean, kWarning, kBreaking, kNoTarget, kRevision2}) {
      bool named = false;
      for (const std::string &arg : c.args) named = named || arg == file;
      EXPECT_EQ(got.out.find(file + ": 6 checks: ") != std::string::npos, named)
          << file;
    }
  }
}

// The six checks come first, as they always have; then the validator's
// other rules, each line naming the file (oix_check_test.cpp tests them).
TEST(OixCheck, PrintsEachCheckWithTheLibrarysReport) {
  for (const std::string &file : {kClean, kWarning, kBreaking, kNoTarget, kRevision2}) {
    SCOPED_TRACE(file);
    std::vector<CheckOutcome> checks = library_checks(file);
    int passed = 0, warned = 0, failed = 0;
    std::string body;
    for (const CheckOutcome &c : checks) {
      body += check_lines(c);
      if (c.level == OI_BREACH_NONE)
        ++passed;
      else if (c.level == OI_BREACH_WARNING)
        ++warned;
      else
        ++failed;
    }
    Outcome got = oix({"check", file});
    const std::string six = file + ": 6 checks: " + std::to_string(passed) +
                            " passed, " + std::to_string(warned) +
                            (warned == 1 ? " warning, " : " warnings, ") +
                            std::to_string(failed) + " failed\n" + body;
    EXPECT_EQ(got.out.substr(0, six.size()), six);
    for (const std::string &line : lines_of(got.out.substr(six.size())))
      EXPECT_EQ(line.rfind(file + ": ", 0), 0u) << line;
    EXPECT_EQ(got.err, "");
  }
  // The fixtures show what they were made for.
  EXPECT_NE(oix({"check", kWarning}).out.find(
                "check_unique_targets: warning (level 1)\n*** "),
            std::string::npos);
  EXPECT_NE(oix({"check", kBreaking}).out.find(
                "check_flagging: failed (level 2)\n*** "),
            std::string::npos);
}

// --quiet: one line for each file read, its breaches counted by severity;
// a file that cannot be read is its line on standard error.  With several
// files a last line counts them.
TEST(OixCheck, QuietPrintsOneLinePerFile) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"clean", {"-q", kClean}, 0, kClean + ": passed\n"},
      {"warning, not strict", {"--quiet", kWarning}, 0, kWarning + ": passed (1 warning)\n"},
      {"warning, strict", {"-q", "-s", kWarning}, 1, kWarning + ": failed (1 not OIFITS)\n"},
      {"warning, bundled -qs", {"-qs", kWarning}, 1, kWarning + ": failed (1 not OIFITS)\n"},
      {"breaking", {"-q", kClean, kBreaking}, 1,
       kClean + ": passed\n" + kBreaking + ": failed (1 not OIFITS)\n" +
           "2 files: 1 passed, 1 failed, 0 could not be read\n"},
      {"unreadable", {"-q", kNotFits}, 2, ""},
      {"unreadable among others", {"-q", kNotFits, kClean}, 2,
       kClean + ": passed\n2 files: 1 passed, 0 failed, 1 could not be read\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome got = oix(args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
  }
}

// ---- oix copy ----

TEST(OixCopy, WritesANewFileThatReadsBackAlike) {
  oitest::TempDir dir;
  Outcome got = oix({"copy", kClean, "out.fits"}, dir.path());
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"out.fits"});
  EXPECT_EQ(library_summary(dir.file("out.fits")), library_summary(kClean));
}

TEST(OixCopy, KeepsAnExistingFileUnlessForced) {
  oitest::TempDir dir;
  const std::string out = dir.file("out.fits");
  write_file(out, "precious\n");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);

  Outcome got = oix({"copy", kClean, out});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.err, "oix copy: " + out + ": exists; use --force to replace it\n");
  EXPECT_EQ(oitest::read_file(out), "precious\n");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"out.fits"});

  got = oix({"copy", "--force", kClean, out});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(library_summary(out), library_summary(kClean));
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"out.fits"});
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
}

// Whatever goes wrong, OUT keeps its old content and the folder holds
// nothing new: the copy is renamed into place only once complete.
TEST(OixCopy, AFailedCopyLeavesOutIntact) {
  struct Case {
    const char *name;
    std::string in;
    const char *prefix;  // shell commands before oix
    bool lock;           // make the folder unwritable
    const char *inErr;
  };
  const Case cases[] = {
      {"unreadable IN", kNotFits, "", false, ": not a FITS file\n"},
      {"missing IN", oitest::fixture("tools_missing.fits"), "", false,
       ": cannot open: No such file or directory\n"},
      {"folder not writable", kClean, "", true,
       "out.fits: cannot write: cannot create a temporary folder"},
      // A file-size limit makes writes fail as on a full disk.
      {"disk full", kClean, "ulimit -f 8; ", false,
       "out.fits: cannot write: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    write_file(out, "precious\n");
    std::unique_ptr<LockedFolder> lock;
    if (c.lock) lock.reset(new LockedFolder(dir.path()));
    if (lock) ASSERT_TRUE(lock->locked()) << "cannot make a folder unwritable";
    Outcome got = oix({"copy", "--force", c.in, out}, "", c.prefix);
    EXPECT_EQ(got.status, 2);
    EXPECT_NE(got.err.find(c.inErr), std::string::npos) << got.err;
    // One line, naming the file.
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
    EXPECT_EQ(got.err.rfind("oix copy: ", 0), 0u) << got.err;
    EXPECT_EQ(oitest::read_file(out), "precious\n");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"out.fits"});
  }
}

TEST(OixCopy, NeverReplacesWhatIsNotARegularFile) {
  oitest::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  for (const char *name : {"pipe", "folder", "folder/"}) {
    SCOPED_TRACE(name);
    Outcome got = oix({"copy", "--force", kClean, name}, dir.path());
    EXPECT_EQ(got.status, 2);
    EXPECT_NE(got.err.find("oix copy: "), std::string::npos);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"folder", "pipe"}));
  }
  struct stat st;
  ASSERT_EQ(lstat(dir.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(listing(dir.file("folder")).empty());
}

// An OUT name is never handed to CFITSIO: a leading "!" does not delete,
// brackets do not compress, ".gz" does not gzip.
TEST(OixCopy, WritesFileNamesLiterally) {
  const char *names[] = {"!bang.fits",  "out.fits[compress]", "tmpl(x).fits",
                         "z.fits.gz",   "-",                  "stdout",
                         "mem:x.fits",  " spaced.fits"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    oitest::TempDir dir;
    Outcome got = oix({"copy", kClean, name}, dir.path());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{name});
    // Read back under a plain name: in this process CFITSIO would parse.
    EXPECT_TRUE(is_fits(dir.file(name)));
    oitest::TempDir plain;
    copy_file(dir.file(name), plain.file("copy.fits"));
    EXPECT_EQ(library_summary(plain.file("copy.fits")),
              library_summary(kClean));
  }
  // "!" replaces nothing: the file "bang.fits" beside it stays as it was.
  oitest::TempDir dir;
  write_file(dir.file("bang.fits"), "precious\n");
  EXPECT_EQ(oix({"copy", kClean, "!bang.fits"}, dir.path()).status, 0);
  EXPECT_EQ(oitest::read_file(dir.file("bang.fits")), "precious\n");
  // A folder whose name CFITSIO would parse.
  ASSERT_EQ(mkdir(dir.file("run[2] (b)").c_str(), 0755), 0);
  Outcome got = oix({"copy", kClean, dir.file("run[2] (b)/x.fits")});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(listing(dir.file("run[2] (b)")), std::set<std::string>{"x.fits"});
}

// An OUT that cannot be written is refused before anything is read, in
// words that say why: a link is never written through, with --force or
// without, in copy as in the transforms that share its output.
TEST(OixCopy, RefusesOutsItCannotWriteSayingWhy) {
  struct Case {
    const char *name;
    const char *out;
    const char *why;
  } cases[] = {
      {"a link to a regular file", "link.fits",
       "a symbolic link; not replacing it, nor what it points to"},
      {"a link to nothing", "dangling.fits",
       "a symbolic link; not replacing it, nor what it points to"},
      {"a folder that does not exist", "newdir/", "cannot write: the folder does not exist"},
  };
  for (const Case &c : cases) {
    for (const char *command : {"copy", "merge"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      oitest::TempDir dir;
      write_file(dir.file("target.fits"), "old\n");
      ASSERT_EQ(symlink("target.fits", dir.file("link.fits").c_str()), 0);
      ASSERT_EQ(symlink("nothing.fits", dir.file("dangling.fits").c_str()), 0);
      const std::vector<std::string> args =
          std::string(command) == "copy"
              ? std::vector<std::string>{"copy", "-f", kClean, c.out}
              : std::vector<std::string>{"merge", "-f", "-o", c.out, kClean};
      Outcome got = oix(args, dir.path());
      EXPECT_EQ(got.status, 2);
      EXPECT_EQ(got.err, "oix " + std::string(command) + ": " + c.out + ": " + c.why + "\n");
      EXPECT_TRUE(oitest::read_file(dir.file("target.fits")) == "old\n");
      EXPECT_EQ(listing(dir.path()),
                (std::set<std::string>{"dangling.fits", "link.fits", "target.fits"}));
    }
  }
}

// ---- Reports and exit statuses, the same in every command ----

// The commands that read one file, each with a place for it.
struct Command {
  const char *name;
  std::vector<std::string> args;  // "FILE" stands for the file
};
std::vector<Command> reading_commands(const std::string &out) {
  return {{"info", {"info", "FILE"}},
          {"check", {"check", "FILE"}},
          {"copy", {"copy", "FILE", out}}};
}
std::vector<std::string> with_file(const Command &command,
                                   const std::string &file,
                                   const std::vector<std::string> &options) {
  std::vector<std::string> args = {command.args[0]};
  args.insert(args.end(), options.begin(), options.end());
  for (size_t i = 1; i < command.args.size(); ++i)
    args.push_back(command.args[i] == "FILE" ? file : command.args[i]);
  return args;
}

// Every kind of file that cannot be used, in every command: exit status 2,
// nothing on standard output, and one line on standard error that names
// the file and says in words what is wrong.  --quiet changes nothing there;
// --verbose puts the library's report before that line, each line of it
// naming the file too.
TEST(OixReports, OneLinePerFileThatCannotBeUsed) {
  oitest::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  write_file(dir.file("empty.fits"), "");
  // Cut inside the OI_TARGET table, at no block boundary.
  write_file(dir.file("cut.fits"), oitest::read_file(kClean).substr(0, 5000));
  // A primary header and 10 MB of blanks inflate from a thousandth of it:
  // refused for what it would cost, which is no lack of memory.
  std::string blanks = oitest::read_file(kClean).substr(0, 2880);
  blanks.resize(10 << 20, ' ');
  write_file(dir.file("bomb"), blanks);
  ASSERT_EQ(oitest::run("gzip -c " + quote(dir.file("bomb")) + " > " +
                        quote(dir.file("bomb.fits.gz")) + " && rm " + quote(dir.file("bomb"))),
            0)
      << "gzip is not available";
  struct stat packed;
  ASSERT_EQ(stat(dir.file("bomb.fits.gz").c_str(), &packed), 0);
  struct Kind {
    const char *name;
    std::string path;
    std::string why;
  };
  const Kind kinds[] = {
      {"missing", dir.file("missing.fits"),
       "cannot open: No such file or directory"},
      {"directory", dir.file("folder"), "a directory, not a file"},
      {"FIFO", dir.file("pipe"), "not a regular file (a FIFO, device or socket)"},
      {"empty", dir.file("empty.fits"), "empty file, not a FITS file"},
      {"text", kNotFits, "not a FITS file"},
      {"cut", dir.file("cut.fits"),
       "cut short: its 5000 bytes are no whole number of 2880-byte FITS blocks"},
      {"gzip bomb", dir.file("bomb.fits.gz"),
       "the compressed file inflates beyond " + std::to_string(100 * packed.st_size) +
           " bytes (100 times its size, at most 4294967296)"},
  };
  const std::string out = dir.file("out.fits");
  for (const Command &command : reading_commands(out)) {
    for (const Kind &kind : kinds) {
      SCOPED_TRACE(std::string(command.name) + ", " + kind.name);
      const std::string line =
          "oix " + std::string(command.name) + ": " + kind.path + ": " + kind.why;
      for (const char *quiet : {"", "--quiet"}) {
        std::vector<std::string> options;
        if (*quiet) options.push_back(quiet);
        Outcome got = oix(with_file(command, kind.path, options));
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, line + "\n");
      }
      Outcome got = oix(with_file(command, kind.path, {"--verbose"}));
      EXPECT_EQ(got.status, 2);
      const std::vector<std::string> lines = lines_of(got.err);
      ASSERT_GE(lines.size(), 2u) << got.err;
      EXPECT_EQ(lines.back(), line);
      // The reader's own report, naming the file.
      EXPECT_EQ(lines[0].rfind("oix " + std::string(command.name) + ": " + kind.path +
                                   ": oi_file_read: " + kind.path + ": ",
                               0),
                0u)
          << got.err;
      for (const std::string &l : lines)
        EXPECT_EQ(l.rfind("oix " + std::string(command.name) + ": " +
                              kind.path + ": ",
                          0),
                  0u)
            << l;
      EXPECT_EQ(listing(dir.path()),
                (std::set<std::string>{"bomb.fits.gz", "cut.fits", "empty.fits", "folder",
                                       "pipe"}));
    }
  }
}

// A header card refused for a control character is named, with its
// keyword and the part that holds it, not as CFITSIO's "illegal character
// in keyword"; from standard input too.
TEST(OixReports, AControlCharacterInAValueNamesItsKeyword) {
  oitest::TempDir dir;
  std::string header = oitest::read_file(kClean);
  const std::size_t at = header.find("'I1      '");
  ASSERT_NE(at, std::string::npos);
  header[at + 2] = '\x01';
  const std::string path = dir.file("control.fits");
  write_file(path, header);
  const std::string why =
      ": not a readable FITS file: HDU 4, card 17, keyword INSNAME: its value holds the "
      "control character 0x01, which a header cannot hold\n";
  for (const Command &command : reading_commands(dir.file("out.fits"))) {
    SCOPED_TRACE(command.name);
    Outcome got = oix(with_file(command, path, {}));
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "oix " + std::string(command.name) + ": " + path + why);
  }
  const std::string err = dir.file("err");
  EXPECT_EQ(oitest::run("exec " + quote(OIX_PATH) + " info - < " + quote(path) + " 2>" +
                        quote(err)),
            2);
  EXPECT_EQ(oitest::read_file(err), "oix info: -" + why);
}

// GLib's warnings about missing tables go to standard error as lines
// naming the file, never between the lines of standard output; --quiet
// drops them.  A revision-2 file is read as what it is, with no warning,
// and a copy of it warns of nothing.  The reader's notes come with
// --verbose, as lines naming the file too.
TEST(OixReports, WarningsGoToStandardErrorNamingTheFile) {
  const std::string revision2 = oitest::fixture("rd_revn2.fits");
  const std::string missingRefs = oitest::fixture("ds_missing_refs.fits");
  // (Its synthetic tables break revision 2 in many ways, which check
  // reports on standard output and in its status.)
  for (const char *command : {"info", "check"}) {
    SCOPED_TRACE(command);
    Outcome got = oix({command, revision2});
    EXPECT_EQ(got.status, std::string(command) == "check" ? 1 : 0);
    EXPECT_EQ(got.err, "");
  }

  // Over several files each line names its own file.
  Outcome got = oix({"check", kClean, missingRefs, revision2});
  EXPECT_EQ(got.status, 1) << got.err;
  const std::vector<std::string> lines = lines_of(got.err);
  ASSERT_GE(lines.size(), 2u) << got.err;
  for (const std::string &l : lines)
    EXPECT_EQ(l.rfind("oix check: " + missingRefs + ": Missing OI_", 0), 0u) << l;
  got = oix({"check", "--quiet", kClean, missingRefs, revision2});
  EXPECT_EQ(got.err, "");

  const std::string tolerated = oitest::fixture("o2_tol_spectrum.fits");
  EXPECT_EQ(oix({"info", tolerated}).err, "");
  EXPECT_EQ(oix({"info", "-v", tolerated}).err,
            "oix info: " + tolerated +
                ": SPECTRUM_EXTNAME: HDU 7 (OI_SPECTRUM): EXTNAME 'OI_SPECTRUM' is read "
                "as the OI_FLUX table it drafted\n");

  oitest::TempDir dir;
  got = oix({"copy", revision2, dir.file("out.fits")});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
}

// No byte that could drive a terminal reaches it: names and values from
// the file, CFITSIO's messages quoting the file, and FILE operands are
// printed with such bytes as \xHH.
TEST(OixReports, BytesFromTheFileAreEscaped) {
  const std::string control = oitest::fixture("tools_control.fits");
  oitest::TempDir dir;
  const std::string named = dir.file("\x1b]0;title\x07.fits");
  copy_file(control, named);
  write_file(dir.file("text.fits"),
             "SIMPLE  =\x1b[2J\x1b]0;x\x07\x9b" + std::string(3000, 'A'));
  // A control character in a header makes the file unreadable; its
  // report must not carry it either.
  std::string header = oitest::read_file(kClean);
  const std::size_t at = header.find("'I1      '");
  ASSERT_NE(at, std::string::npos);
  header.replace(at, 10, "'I\x1b[2J   '");
  write_file(dir.file("header.fits"), header);
  auto raw_control = [](const std::string &text) {
    for (unsigned char c : text)
      if ((c < 0x20 && c != '\n') || c == 0x7f || (c >= 0x80 && c < 0xa0))
        return true;
    return false;
  };
  const std::vector<std::vector<std::string>> runs = {
      {"info", control},
      {"check", control},
      {"check", "-q", "-s", control},
      {"info", named, control},
      {"check", "-v", named},
      {"info", "-v", dir.file("text.fits")},
      {"info", "-v", dir.file("header.fits")},
      {"check", "-v", dir.file("header.fits")},
  };
  for (const auto &args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back());
    Outcome got = oix(args);
    EXPECT_FALSE(raw_control(got.out)) << got.out;
    EXPECT_FALSE(raw_control(got.err)) << got.err;
  }
  Outcome got = oix({"info", control});
  EXPECT_NE(got.out.find("INSNAME 'I\\x9B[2J'"), std::string::npos) << got.out;
  got = oix({"check", control});
  EXPECT_NE(got.out.find("TARGET='\\x1B[2J'"), std::string::npos) << got.out;
  got = oix({"info", dir.file("missing\x1b[2J.fits")});
  EXPECT_EQ(got.err, "oix info: " + dir.file("missing\\x1B[2J.fits") +
                         ": cannot open: No such file or directory\n");
  // A file name keeps its letters.
  got = oix({"info", dir.file("caf\xc3\xa9.fits")});
  EXPECT_NE(got.err.find("caf\xc3\xa9.fits: "), std::string::npos);
}

// A line feed in a table string (a target's name, its VELTYP) reaches no
// output of any command as one: each occurrence of the text after it comes
// escaped (\x0A, or \u000a in JSON), so no line oix prints is one the file
// wrote: not in
// the six checks' report, the other rules' lines, the JSON, a filter's
// log, nor a conversion's reason for failing (the library's error line,
// which quotes the OBJECT it would have written).
TEST(OixReports, ALineFeedFromAFileBeginsNoLine) {
  const std::string forged = oitest::fixture("tools_forged.fits");
  oitest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    bool quotes;  // the output shows the forged text, escaped
  };
  const Case cases[] = {
      {{"info", "-v", forged}, false},
      {{"check", forged}, true},
      {{"check", "-v", "--strict", forged}, true},
      {{"check", "--format", "json", forged}, true},
      {{"check", "--format", "jsonl", forged}, true},
      {{"check", "-q", forged}, false},
      {{"copy", "-v", forged, dir.file("copy.fits")}, false},
      // The second rows of the data go, and with them the target named by
      // them alone: the log names it.
      {{"filter", "-v", "--mjd", "60000:60000.5005", forged, dir.file("filter.fits")}, true},
      {{"merge", "-v", "-o", dir.file("merge.fits"), forged, kClean}, false},
      {{"convert", "-v", "--revision", "2", "-k", "ORIGIN=o", "-k", "OBSERVER=p", "-k",
        "INSMODE=q", forged, dir.file("convert.fits")},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Outcome got = oix(c.args);
    const std::string both = got.out + got.err;
    int escaped = 0;
    for (std::size_t at = 0; (at = both.find("FORGED", at)) != std::string::npos; ++at) {
      // As text, \x0A; in JSON, \u000a.
      const bool text = at >= 4 && both.compare(at - 4, 4, "\\x0A") == 0;
      const bool json = at >= 6 && both.compare(at - 6, 6, "\\u000a") == 0;
      EXPECT_TRUE(text || json) << both.substr(at < 60 ? 0 : at - 60, 80);
      ++escaped;
    }
    EXPECT_EQ(escaped > 0, c.quotes) << both;
    for (unsigned char ch : both) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << static_cast<int>(ch);
  }
}

// Every help text gives the exit statuses of every outcome.
TEST(OixReports, EveryHelpStatesTheExitStatuses) {
  for (const char *command : {"", "info", "check", "copy", "merge", "filter", "convert"}) {
    SCOPED_TRACE(command);
    Outcome got = *command ? oix({command, "--help"}) : oix({"--help"});
    EXPECT_EQ(got.status, 0);
    // Read as running text.
    std::string help = got.out;
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_NE(help.find("Exit status: 0 "), std::string::npos) << help;
    for (const char *status : {" 2 when", " 64 when"})
      EXPECT_NE(help.find(status), std::string::npos) << status;
    if (std::string(command) != "copy")
      EXPECT_NE(help.find(" 1 when"), std::string::npos);
    EXPECT_EQ(got.out.substr(got.out.size() - 2), ".\n");
  }
}

// ---- The real-observation corpus ----

// The listing without its notes, which astropy cannot tell.
std::string without_notes(const std::string &listing) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < listing.size(); line = listing.find('\n', line) + 1) {
    const std::size_t end = listing.find('\n', line);
    const std::string text = listing.substr(line, end - line);
    if (text.size() > 6 && text.compare(text.size() - 1, 1, ":") == 0 &&
        text.find(" note") != std::string::npos && std::isdigit(text[0]))
      return listing.substr(0, line);
    at = end + 1;
  }
  return listing.substr(0, at);
}

// For every file, oix info lists what astropy's reading of the file gives,
// computed without CFITSIO or the library.
TEST(OixCorpus, InfoAgreesWithAstropy) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &file : oitest::corpus_files()) {
    SCOPED_TRACE(file);
    std::string expected;
    ASSERT_EQ(oitest::run_astropy("tools_summary.py", quote(file), &expected), 0)
        << "tools_summary.py failed";
    Outcome got = oix({"info", file});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(without_notes(got.out), expected);
  }
}

// A copy loses nothing: the same HDUs, cards, column definitions and data
// as astropy sees them (CHECKSUM and DATASUM recomputed), and fitsverify
// finds nothing in it that it does not find in the input.
void expect_lossless_copy(const std::string &file) {
  SCOPED_TRACE(file);
  oitest::TempDir dir;
  const std::string out = dir.file("copy.fits");
  Outcome got = oix({"copy", file, out});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  std::string diff;
  EXPECT_EQ(oitest::run_astropy("fits_equal.py", "--comments --ignore-checksums " +
                                                      quote(file) + " " + quote(out),
                                &diff),
            0)
      << diff;
  EXPECT_EQ(oitest::run_astropy("fits_equal.py", "--no-worse " + quote(file) + " " + quote(out),
                                &diff),
            0)
      << diff;
}

TEST(OixCorpus, CopyLosesNothing) {
  OI_SKIP_WITHOUT_CORPUS();
  ASSERT_EQ(oitest::run("command -v fitsverify >/dev/null"), 0) << "no fitsverify";
  for (const std::string &file : oitest::corpus_files()) expect_lossless_copy(file);
}

// What the corpus may lack: image HDUs and their parameter tables, the
// revision-2 tables with every optional column, CHECKSUM / DATASUM.
TEST(OixCopy, LosesNothingOfARevision2File) {
  ASSERT_EQ(oitest::run("command -v fitsverify >/dev/null"), 0) << "no fitsverify";
  for (const char *name : {"o2_images.fits", "o2_full.fits", "o2_primary_cards.fits",
                           "tools_no_target.fits"})
    expect_lossless_copy(oitest::fixture(name));
}

// Bytes of IN that are no HDU cannot be copied, and the copy says so, once
// for each run of them; what follows a run, from the next block that
// begins a header, is copied.  (astropy reads every HDU of the file with
// the gap, reading the garbage as header cards of the next HDU.)
TEST(OixCopy, SaysWhatItCannotKeepAndKeepsWhatFollows) {
  const std::string clean = oitest::read_file(kClean);
  const std::size_t vis = clean.find("XTENSION= 'BINTABLE'", clean.find("OI_WAVELENGTH"));
  ASSERT_NE(vis, std::string::npos);
  oitest::TempDir dir;
  write_file(dir.file("trailing.fits"), clean + std::string(100, 'z'));
  struct Case {
    const char *name;
    std::string in;
    const char *quiet;
    std::string err;  // after "oix copy: IN: "
  } cases[] = {
      {"a block of garbage between two HDUs", oitest::fixture("tools_gap.fits"), "",
       "not copied: HDU 5: the 2880 bytes from byte " + std::to_string(vis) +
           " up to it are no HDU (skipped)\n"},
      {"bytes after the last HDU", dir.file("trailing.fits"), "",
       "not copied: 100 bytes after the last HDU are no HDU (left out)\n"},
      {"quietly", oitest::fixture("tools_gap.fits"), "-q", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("out.fits");
    std::vector<std::string> args = {"copy", "-f", c.in, out};
    if (*c.quiet) args.insert(args.begin() + 1, c.quiet);
    Outcome got = oix(args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, c.err.empty() ? "" : "oix copy: " + c.in + ": " + c.err);
    EXPECT_TRUE(oitest::read_file(out) == clean) << "OUT is not IN without the garbage";
  }
  // Every HDU that astropy reads, oix reads.
  std::string expected;
  ASSERT_EQ(oitest::run_astropy("tools_summary.py", quote(oitest::fixture("tools_gap.fits")),
                                &expected),
            0);
  EXPECT_EQ(without_notes(oix({"info", oitest::fixture("tools_gap.fits")}).out), expected);
}

}  // namespace
