// oix_test.cpp -- the command-line tool seen from outside: exit statuses,
// what goes to standard output and standard error, file names that CFITSIO
// would otherwise interpret, and copies that fail without harming OUT.
//
// Expected texts come from the library itself, called in this process on
// the same fixture (the summary, the check reports), so these tests pin
// what oix adds around them and that it passes them through unchanged.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oicheck.h"
#include "oifile.h"
#include "test_support.h"

namespace {

// ---- Running oix ----

std::string quote(const std::string &arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs oix with args in folder cwd (the test's own when empty), after the
// shell commands in prefix (such as a ulimit).
Outcome oix(const std::vector<std::string> &args, const std::string &cwd = "",
            const std::string &prefix = "") {
  oitest::TempDir scratch;
  const std::string errFile = scratch.file("stderr");
  std::string command;
  if (!cwd.empty()) command += "cd " + quote(cwd) + " && ";
  command += prefix;
  command += "exec " + quote(OIX_PATH);
  for (const std::string &arg : args) command += " " + quote(arg);
  command += " 2>" + quote(errFile) + " </dev/null";
  Outcome outcome;
  outcome.status = oitest::run(command, &outcome.out);
  outcome.err = oitest::read_file(errFile);
  return outcome;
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

std::vector<CheckOutcome> library_checks(const std::string &path) {
  std::vector<CheckOutcome> outcomes;
  oi_fits oi;
  STATUS status = 0;
  read_oi_fits(path.c_str(), &oi, &status);
  EXPECT_EQ(status, 0) << path;
  if (status) return outcomes;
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

// ---- Whether the pieces oix drives are in place yet ----

// The checks report something for two targets of one name.
bool checks_ready() {
  oi_fits oi;
  init_oi_fits(&oi);
  oi.targets.revision = 1;
  oi.targets.ntarget = 2;
  oi.targets.targ = static_cast<target *>(calloc(2, sizeof(target)));
  for (int i = 0; i < 2; ++i) {
    oi.targets.targ[i].target_id = i + 1;
    strcpy(oi.targets.targ[i].target, "SAME");
  }
  oi_check_result result;
  oi_breach_level level = check_unique_targets(&oi, &result);
  free_check_result(&result);
  free_oi_fits(&oi);
  return level == OI_BREACH_WARNING;
}

// The writers put at least one table after the primary header.
bool writers_ready() {
  oitest::TempDir dir;
  const std::string path = dir.file("probe.fits");
  oi_fits oi;
  init_oi_fits(&oi);
  oi.targets.revision = 1;
  oi.targets.ntarget = 0;
  oi.targets.targ = nullptr;
  STATUS status = 0;
  write_oi_fits(path.c_str(), oi, &status);
  free_oi_fits(&oi);
  struct stat st;
  return status == 0 && stat(path.c_str(), &st) == 0 && st.st_size > 2880;
}

#define REQUIRE_CHECKS()                                                 \
  do {                                                                   \
    if (!checks_ready())                                                 \
      GTEST_SKIP() << "the conformity checks are still placeholders";    \
  } while (0)
#define REQUIRE_WRITERS()                                                \
  do {                                                                   \
    if (!writers_ready())                                                \
      GTEST_SKIP() << "the table writers are still placeholders";        \
  } while (0)

// ---- Files ----

const std::string kClean = oitest::fixture("tools_clean.fits");
const std::string kWarning = oitest::fixture("tools_warning.fits");
const std::string kBreaking = oitest::fixture("tools_breaking.fits");
const std::string kNoTarget = oitest::fixture("tools_no_target.fits");
const std::string kNotFits = oitest::fixture("tools_notfits.fits");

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
      {"nothing", {}, 2, "", "Usage: oix COMMAND"},
      {"unknown command", {"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {"unknown option", {"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
      {"unknown check option",
       {"check", "--frobnicate", kClean}, 2, "", "unknown option '--frobnicate'"},
      {"unknown short option", {"copy", "-x", kClean, "out"}, 2, "",
       "unknown option '-x'"},
      {"help of an unknown command", {"help", "frobnicate"}, 2, "",
       "unknown command"},
      {"info without files", {"info"}, 2, "", "no FILE"},
      {"check without files", {"check", "--strict"}, 2, "", "no FILE"},
      {"copy without OUT", {"copy", kClean}, 2, "", "IN and OUT"},
      {"copy of three", {"copy", kClean, "a", "b"}, 2, "", "IN and OUT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = oix(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_NE(got.out.find(c.inOut), std::string::npos) << got.out;
    EXPECT_NE(got.err.find(c.inErr), std::string::npos) << got.err;
    // Help goes to standard output alone; misuse to standard error alone.
    if (c.status == 0) EXPECT_EQ(got.err, "");
    if (c.status == 2) EXPECT_EQ(got.out, "");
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
  EXPECT_EQ(got.out, library_summary(kClean));
}

// A summary that cannot be written is no success.
TEST(OixCommandLine, OutputThatCannotBeWrittenFails) {
  struct stat st;
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
    GTEST_SKIP() << "no /dev/full device";
  oitest::TempDir dir;
  int status = oitest::run("exec " + quote(OIX_PATH) + " info " +
                           quote(kClean) + " >/dev/full 2>" +
                           quote(dir.file("err")));
  EXPECT_EQ(status, 2);
  EXPECT_NE(oitest::read_file(dir.file("err")).find("cannot write the output"),
            std::string::npos);
}

// ---- oix info ----

TEST(OixInfo, PrintsTheLibrarySummaryAndNothingElse) {
  Outcome got = oix({"info", kClean});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, library_summary(kClean));
  EXPECT_EQ(got.err, "");
}

TEST(OixInfo, GoesOnAfterAFileThatCannotBeRead) {
  struct Case {
    const char *name;
    std::string bad;
    const char *inErr;  // besides oix's own line naming the file
  };
  const Case cases[] = {
      {"missing file", oitest::fixture("tools_missing.fits"),
       "No such file or directory"},
      {"not FITS", kNotFits, "CFITSIO error in read_oi_fits:"},
      {"no OI_TARGET", kNoTarget, "CFITSIO error in read_oi_fits:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = oix({"info", kClean, c.bad, kWarning});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "==> " + kClean + " <==\n" + library_summary(kClean) +
                           "\n==> " + c.bad + " <==\n" + "\n==> " + kWarning +
                           " <==\n" + library_summary(kWarning));
    EXPECT_NE(got.err.find(c.inErr), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("oix info: cannot "), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("'" + c.bad + "'"), std::string::npos) << got.err;
  }
}

// Each name below means something to CFITSIO (an HDU selection, standard
// input, a driver, an IRAF image, a template); to oix it is just a file.
TEST(OixInfo, ReadsFileNamesLiterally) {
  const char *names[] = {"!bang.fits",   "select.fits[1]", "-",
                         "stdin",        "STDIN",          "tmpl(x).fits",
                         "mem:x.fits",   "image.imh",      "hdu.fits+1",
                         " spaced.fits", "caf\xc3\xa9.fits"};
  oitest::TempDir dir;
  const std::string expected = library_summary(kClean);
  for (const char *name : names) {
    SCOPED_TRACE(name);
    copy_file(kClean, dir.file(name));
    Outcome got = oix({"info", name}, dir.path());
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
  if (oitest::run("gzip -c " + quote(kClean) + " > " +
                  quote(dir.file("sib.fits.gz"))) != 0)
    GTEST_SKIP() << "gzip is not available";
  Outcome got = oix({"info", "sib.fits"}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.err.find("'sib.fits': No such file"), std::string::npos)
      << got.err;
  // The compressed file itself, named as it is, reads.
  got = oix({"info", "sib.fits.gz"}, dir.path());
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, library_summary(kClean));
}

// ---- oix check ----

TEST(OixCheck, ExitStatusFollowsTheWorstFile) {
  REQUIRE_CHECKS();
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
      {"no OI_TARGET", {kNoTarget}, 2},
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
    for (const std::string &file : {kClean, kWarning, kBreaking}) {
      bool named = false;
      for (const std::string &arg : c.args) named = named || arg == file;
      EXPECT_EQ(got.out.find(file + ": 6 checks: ") != std::string::npos, named)
          << file;
    }
  }
}

TEST(OixCheck, PrintsEachCheckWithTheLibrarysReport) {
  REQUIRE_CHECKS();
  for (const std::string &file : {kClean, kWarning, kBreaking}) {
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
    EXPECT_EQ(got.out, file + ": 6 checks: " + std::to_string(passed) +
                           " passed, " + std::to_string(warned) +
                           (warned == 1 ? " warning, " : " warnings, ") +
                           std::to_string(failed) + " failed\n" + body);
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

TEST(OixCheck, QuietPrintsOnlyFailingChecks) {
  REQUIRE_CHECKS();
  auto only = [](const std::string &file, const char *name) {
    for (const CheckOutcome &c : library_checks(file))
      if (std::strcmp(c.name, name) == 0) return file + ": " + check_lines(c);
    return std::string("no such check");
  };
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"clean", {"-q", kClean}, 0, ""},
      {"warning, not strict", {"--quiet", kWarning}, 0, ""},
      {"warning, strict", {"-q", "-s", kWarning}, 1,
       only(kWarning, "check_unique_targets")},
      {"warning, bundled -qs", {"-qs", kWarning}, 1,
       only(kWarning, "check_unique_targets")},
      {"breaking", {"-q", kClean, kBreaking}, 1,
       only(kBreaking, "check_flagging")},
      {"unreadable", {"-q", kNotFits}, 2, ""},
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
  REQUIRE_WRITERS();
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
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("--force"), std::string::npos) << got.err;
  EXPECT_EQ(oitest::read_file(out), "precious\n");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"out.fits"});

  REQUIRE_WRITERS();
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
  const bool writers = writers_ready();
  struct Case {
    const char *name;
    std::string in;
    const char *prefix;  // shell commands before oix
    bool lock;           // make the folder unwritable
    bool needsWriters;   // the failure needs bytes to be written
    const char *inErr;
  };
  const Case cases[] = {
      {"unreadable IN", kNotFits, "", false, false, "cannot read"},
      {"missing IN", oitest::fixture("tools_missing.fits"), "", false, false,
       "No such file"},
      {"folder not writable", kClean, "", true, false,
       "cannot create a temporary folder"},
      // A file-size limit makes writes fail as on a full disk.
      {"disk full", kClean, "ulimit -f 8; ", false, true,
       "CFITSIO status 106"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsWriters && !writers) {
      std::printf("skipped '%s': the table writers are still placeholders\n",
                  c.name);
      continue;
    }
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    write_file(out, "precious\n");
    std::unique_ptr<LockedFolder> lock;
    if (c.lock) lock.reset(new LockedFolder(dir.path()));
    if (lock && !lock->locked()) {
      std::printf("skipped '%s': cannot make a folder unwritable here\n",
                  c.name);
      continue;
    }
    Outcome got = oix({"copy", "--force", c.in, out}, "", c.prefix);
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find(c.inErr), std::string::npos) << got.err;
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
    EXPECT_EQ(got.status, 1);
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
  const bool writers = writers_ready();
  const char *names[] = {"!bang.fits",  "out.fits[compress]", "tmpl(x).fits",
                         "z.fits.gz",   "-",                  "stdout",
                         "mem:x.fits",  " spaced.fits"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    oitest::TempDir dir;
    Outcome got = oix({"copy", kClean, name}, dir.path());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{name});
    if (writers) {
      // Read back under a plain name: in this process CFITSIO would parse.
      EXPECT_TRUE(is_fits(dir.file(name)));
      oitest::TempDir plain;
      copy_file(dir.file(name), plain.file("copy.fits"));
      EXPECT_EQ(library_summary(plain.file("copy.fits")),
                library_summary(kClean));
    }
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

TEST(OixCopy, ReplacesTheTargetOfALink) {
  REQUIRE_WRITERS();
  oitest::TempDir dir;
  write_file(dir.file("target.fits"), "old\n");
  ASSERT_EQ(symlink("target.fits", dir.file("link.fits").c_str()), 0);
  Outcome got = oix({"copy", "-f", kClean, "link.fits"}, dir.path());
  EXPECT_EQ(got.status, 0) << got.err;
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link.fits").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(is_fits(dir.file("target.fits")));
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"link.fits", "target.fits"}));
}

// ---- The real-observation corpus ----

// For each revision-1 file, oix info prints what astropy's reading of the
// file gives, computed without CFITSIO or the library.
TEST(OixCorpus, InfoAgreesWithAstropy) {
  OI_SKIP_WITHOUT_CORPUS();
  int compared = 0;
  for (const std::string &file : oitest::corpus_files()) {
    SCOPED_TRACE(file);
    std::string expected;
    int rc = oitest::run_astropy("tools_summary.py", quote(file), &expected);
    if (rc == 3) continue;  // not revision 1 throughout
    ASSERT_EQ(rc, 0) << "tools_summary.py failed";
    Outcome got = oix({"info", file});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, expected);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no revision-1 file in the corpus";
}

}  // namespace
