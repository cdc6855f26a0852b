// oix_fix_test.cpp -- oix fix seen from outside: OUT is the file of the
// library's own oi_fix on IN with the options given, what was repaired is
// printed on standard output and what is left on standard error (a missing
// keyword with the --key that gives it), the exit status says whether
// anything is left, and IN, OUT and the command line are treated as the
// other transforms treat them.  What a fix repairs is the business of
// tests/transform/fix_test.cpp.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "oitransform.h"
#include "oix_support.h"
#include "test_support.h"

namespace {

using oixt::oix;
using oixt::Outcome;

using Keys = std::vector<std::pair<std::string, std::string>>;

// What oix should write and print: the bytes of the library's fix, the
// lines of its log on standard output (what was done) and standard error
// (what is left), and the exit status.
struct Expected {
  std::string bytes, out, err;
  int status = 0;
};

Expected expected(const std::string &in, const Keys &keys) {
  Expected e;
  STATUS status = 0;
  oi_file *f = oi_file_read(in.c_str(), 0, &status);
  oi_convert_options *c = oi_convert_options_new();
  for (const auto &k : keys) oi_convert_options_set_key(c, k.first.c_str(), k.second.c_str(), &status);
  oi_fix_options *o = oi_fix_options_new();
  oi_transform_log *log = oi_transform_log_new();
  oi_fix_options_set_convert(o, c, &status);
  oi_fix_options_set_log(o, log);
  oi_file *fixed = oi_fix(f, o, &status);
  EXPECT_EQ(status, 0) << in;
  void *bytes = nullptr;
  size_t size = 0;
  oi_file_write_memory(fixed, &bytes, &size, &status);
  e.bytes.assign(static_cast<char *>(bytes), size);
  free(bytes);
  for (int i = 0; i < oi_transform_log_count(log); ++i) {
    const std::string id = oi_transform_log_id(log, i), text = oi_transform_log_text(log, i);
    if (id.compare(0, 5, "LEFT_") != 0) {
      e.out += in + ": " + id + ": " + text + "\n";
      continue;
    }
    e.status = 1;
    e.err += "oix fix: " + in + ": " + id + ": " + text;
    if (id == "LEFT_KEY") e.err += " (--key " + text.substr(0, text.find(':')) + "=VALUE)";
    e.err += "\n";
  }
  oi_file_free(fixed);
  oi_transform_log_free(log);
  oi_fix_options_free(o);
  oi_convert_options_free(c);
  oi_file_free(f);
  return e;
}

// A fixed DATE keeps the file the same from one second to the next.
const char kDate[] = "2024-06-01T12:00:00";

TEST(OixFix, OutAndLinesAreTheLibrarys) {
  struct Case {
    const char *fixture;
    Keys keys;
  };
  const Case cases[] = {
      {"xx_ids.fits", {}},                   // repaired, nothing left
      {"vd_veltyp_unknown.fits", {}},        // nothing repaired, a word left
      {"xx_bare_primary.fits", {{"DATE", kDate}}},  // keywords derived, three asked for
      {"xx_bare_primary.fits",
       {{"DATE", kDate}, {"ORIGIN", "An Institute"}, {"OBSERVER", "Someone"}, {"INSMODE", "LOW"}}},
      {"xx_two_arrays.fits", {{"ARRNAME", "CHARA"}}},
  };
  for (const Case &c : cases) {
    const std::string in = oitest::fixture(c.fixture);
    SCOPED_TRACE(in);
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    std::vector<std::string> args = {"fix"};
    for (const auto &k : c.keys) {
      args.push_back("--key");
      args.push_back(k.first + "=" + k.second);
    }
    args.push_back(in);
    args.push_back(out);
    const Expected e = expected(in, c.keys);
    const Outcome got = oix(args);
    EXPECT_EQ(got.status, e.status) << got.err;
    EXPECT_EQ(got.out, e.out);
    EXPECT_EQ(got.err, e.err);
    EXPECT_TRUE(oitest::read_file(out) == e.bytes) << "OUT is not the library's fix";
    // Quiet: what was done goes unsaid, what is left is said all the same.
    args.insert(args.begin() + 1, {"-q", "--force"});
    const Outcome quiet = oix(args);
    EXPECT_EQ(quiet.status, e.status);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, e.err);
  }
}

TEST(OixFix, NothingToRepairIsACopy) {
  const std::string in = oitest::fixture("o2_full.fits");
  oitest::TempDir dir;
  const Outcome got = oix({"fix", in, dir.file("out.fits")});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(oitest::read_file(dir.file("out.fits")) == oitest::read_file(in));
}

TEST(OixFix, InOutAndRefusals) {
  const std::string in = oitest::fixture("xx_ids.fits");
  const std::string before = oitest::read_file(in);
  oitest::TempDir dir;
  const std::string out = dir.file("out.fits");
  struct stat st;
  // An existing OUT is kept without --force.
  {
    std::FILE *f = std::fopen(out.c_str(), "w");
    std::fputs("precious\n", f);
    std::fclose(f);
    const Outcome got = oix({"fix", in, out});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "oix fix: " + out + ": exists; use --force to replace it\n");
    EXPECT_EQ(oitest::read_file(out), "precious\n");
    EXPECT_EQ(oix({"fix", "--force", in, out}).status, 0);
    EXPECT_EQ(oitest::read_file(out).compare(0, 9, "SIMPLE  ="), 0);
    unlink(out.c_str());
  }
  // An IN that cannot be read: status 2, nothing written.
  {
    const std::string notFits = oitest::fixture("tools_notfits.fits");
    const Outcome got = oix({"fix", notFits, out});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "oix fix: " + notFits + ": not a FITS file\n");
    EXPECT_NE(stat(out.c_str(), &st), 0);
  }
  // What the file holds stops the fix (an ARRNAME of no array of it):
  // status 1, the library's reason, nothing written.
  {
    const Outcome got = oix({"fix", "-k", "ARRNAME=NPOI", oitest::fixture("xx_two_arrays.fits"), out});
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("the ARRNAME 'NPOI' given for the data tables names no OI_ARRAY"),
              std::string::npos)
        << got.err;
    EXPECT_NE(stat(out.c_str(), &st), 0);
  }
  EXPECT_TRUE(oitest::read_file(in) == before) << "IN changed";
}

TEST(OixFix, BadCommandLinesAreUsageErrors) {
  const std::string in = oitest::fixture("xx_ids.fits");
  struct Misuse {
    std::vector<std::string> args;
    const char *message;
  };
  const Misuse cases[] = {
      {{"fix", in}, "IN and OUT are needed"},
      {{"fix", in, "a.fits", "b.fits"}, "only IN and OUT are expected"},
      {{"fix", "-k", "CALSTAT=C", in, "a.fits"},
       "--key: CALSTAT is no keyword of a revision-2 primary header"},
      {{"fix", "--fov", "1", in, "a.fits"}, "--fov and --fovtype go together"},
      {{"fix", "--lossy", in, "a.fits"}, "unknown option '--lossy'"},
  };
  for (const Misuse &m : cases) {
    SCOPED_TRACE(m.message);
    oitest::TempDir dir;
    const Outcome got = oix(m.args, dir.path());
    EXPECT_EQ(got.status, 64);
    EXPECT_NE(got.err.find(m.message), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("Try 'oix fix --help'."), std::string::npos) << got.err;
  }
  const Outcome help = oix({"fix", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.compare(0, 33, "Usage: oix fix [OPTION]... IN OUT"), 0);
  EXPECT_EQ(oix({"help", "fix"}).out, help.out);
  EXPECT_NE(oix({"--help"}).out.find("  fix IN OUT"), std::string::npos);
}

}  // namespace
