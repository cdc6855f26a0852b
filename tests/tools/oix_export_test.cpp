// oix_export_test.cpp -- oix export and oix info --granules seen from
// outside: what they write, read back as a pandas or JSON user reads it
// (tests/data/export_check.py), is the table astropy and numpy build from
// the same files (tests/data/points_reference.py), for each format and
// criterion; the notes are lines on standard error; criteria that keep
// nothing and files that cannot be read write nothing; OUT is refused or
// replaced as oix copy does; and the usage errors.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oix_support.h"
#include "test_support.h"

namespace {

using oixt::oix;
using oixt::Outcome;

std::string fixture(const char *name) { return oitest::fixture(name); }

// What export_check.py finds wrong in out, made of files; "" when nothing.
std::string check(const std::string &out, const std::vector<std::string> &files,
                  const std::string &options = "") {
  // The options go to the shell as given, so one string can carry several words such as
  // "--granules --local-noon"; a caller whose option holds spaces or quotes must quote that part
  // itself. OUT and the files are quoted here, and the files keep the order of the oix command
  // line.
  std::string args = options + " " + oitest::shell_quote(out);
  for (const std::string &f : files) args += " " + oitest::shell_quote(f);
  std::string said;
  // With 2>&1 the script's errors, a Python traceback among them, land in said and so in the
  // failure message. Only the exit status decides: whatever a run of status 0 prints is dropped.
  const int rc = oitest::run_astropy("export_check.py", args + " 2>&1", &said);
  return rc == 0 ? std::string() : "status " + std::to_string(rc) + ": " + said;
}

// Each case states one selection twice, as oix options and as the reference's JSON, and the two
// must be changed together.
struct ExportCase {
  const char *name;
  std::vector<std::string> args;  // criteria
  // A range is [low, high, negated] and a name criterion [[names], negated], negated being true
  // for the --exclude- options. Wavelengths are micrometres on the command line but metres here,
  // so 2.05:2.25 becomes 2.05e-6 and 2.25e-6. An open end is written as a huge bound: ":2.15"
  // gives [-1e300, 2.15e-6, true] and "15:" gives [15, 1e300, false].
  const char *criteria;           // the reference's, as JSON
  const char *format;             // csv or jsonl
  std::string in;                 // the file exported
};

TEST(OixExport, EachCriterionAndFormatIsWhatAstropyReads) {
  const std::string rows = fixture("xf_rows.fits");
  const std::string two = fixture("o2_visrefmap.fits");  // two instruments
  const ExportCase cases[] = {
      {"every point, CSV", {}, "{}", "csv", rows},
      {"every point, JSON lines", {}, "{}", "jsonl", rows},
      {"targets, any of them", {"--target", "hd100546", "--target", "HD 999"},
       R"({"target": [["hd100546", "HD 999"], false]})", "csv", rows},
      {"a target excluded", {"--exclude-target", "HD 101531"},
       R"({"target": [["HD 101531"], true]})", "csv", rows},
      {"an instrument", {"--insname", "SPECTRO_K5"}, R"({"insname": [["SPECTRO_K5"], false]})",
       "csv", two},
      {"an instrument excluded", {"--exclude-insname", "SPECTRO_K5"},
       R"({"insname": [["SPECTRO_K5"], true]})", "jsonl", two},
      {"MJD", {"--mjd", "60000.15:60000.45"}, R"({"mjd": [60000.15, 60000.45, false]})", "csv",
       rows},
      {"wavelengths, in micrometres", {"--wavelength", "2.05:2.25"},
       R"({"wavelength": [2.05e-6, 2.25e-6, false]})", "jsonl", rows},
      {"wavelengths excluded, an open end", {"--exclude-wavelength", ":2.15"},
       R"({"wavelength": [-1e300, 2.15e-6, true]})", "csv", rows},
      {"baselines", {"--baseline", "25:50"}, R"({"baseline": [25, 50, false]})", "csv", rows},
      {"flagged points left out", {"--drop-flagged"}, R"({"flagged": "drop"})", "csv", rows},
      {"only flagged points", {"--only-flagged"}, R"({"flagged": "only"})", "jsonl", rows},
      {"together", {"--exclude-target", "HD 999", "--baseline", "15:", "--drop-flagged"},
       R"({"target": [["HD 999"], true], "baseline": [15, 1e300, false], "flagged": "drop"})",
       "csv", rows},
  };
  for (const ExportCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, because export refuses an OUT that exists unless --force is
    // given.
    oitest::TempDir dir;
    const std::string out = dir.file(std::string("out.") + c.format);
    std::vector<std::string> args = {"export", "-o", out, "--format", c.format};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.in);
    const Outcome got = oix(args);
    EXPECT_EQ(got.status, 0) << got.err;
    // With -o the table goes to the file alone. Standard error is not held to be empty, since a
    // run without -q may print notes.
    EXPECT_EQ(got.out, "");
    // The JSON has quotes, braces and spaces, so it is quoted here before check() pastes it into
    // the command.
    EXPECT_EQ(check(out, {c.in}, std::string("--criteria ") + oitest::shell_quote(c.criteria)),
              "");
  }
}

TEST(OixExport, EveryCorpusFileAsOneTable) {
  // The macro has to stand in the test's own body, ahead of the work that needs the corpus.
  OI_SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> files = oitest::corpus_files();
  for (const char *format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    // No -o is given, so this also covers a table of many files written to standard output; -q
    // silences the notes, which lets standard error be compared with the empty string below.
    std::vector<std::string> args = {"export", "-q", "--format", format};
    args.insert(args.end(), files.begin(), files.end());
    const Outcome got = oix(args);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    oitest::TempDir dir;
    const std::string out = dir.file(std::string("out.") + format);
    // The checker reads a path, not a pipe, so the captured output is first saved as it came. The
    // file must be closed before check() runs, or buffered text could be missing from it.
    std::FILE *f = std::fopen(out.c_str(), "w");
    std::fwrite(got.out.data(), 1, got.out.size(), f);
    std::fclose(f);
    EXPECT_EQ(check(out, files), "");
  }
}

TEST(OixInfo, GranulesAreWhatAstropyReads) {
  // The two fixtures give the test something to compare even if corpus_files() returns nothing, so
  // it needs no skip.
  std::vector<std::string> files = {fixture("xs_odd.fits"), fixture("xf_rows.fits")};
  for (const std::string &f : oitest::corpus_files()) files.push_back(f);
  struct Case {
    const char *format;
    // Set, this adds --local-noon to both the oix command and the checker's options; given to one
    // side only, the two could group by different nights.
    bool localNoon;
  } cases[] = {{"csv", false}, {"json", false}, {"csv", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.localNoon ? ", local noon" : ""));
    std::vector<std::string> args = {"info", "-q", "--granules", "--format", c.format};
    if (c.localNoon) args.push_back("--local-noon");
    args.insert(args.end(), files.begin(), files.end());
    const Outcome got = oix(args);
    EXPECT_EQ(got.status, 0) << got.err;
    oitest::TempDir dir;
    const std::string out = dir.file(std::string("granules.") + c.format);
    std::FILE *f = std::fopen(out.c_str(), "w");
    std::fwrite(got.out.data(), 1, got.out.size(), f);
    std::fclose(f);
    EXPECT_EQ(check(out, files, c.localNoon ? "--granules --local-noon" : "--granules"), "");
  }
}

// What the table left out or marked: one line each on standard error,
// naming the file, none with --quiet.
TEST(OixExport, NotesAreWarningLines) {
  const std::string odd = fixture("xs_odd.fits");
  Outcome got = oix({"export", odd});
  // Notes do not make the export fail: the status stays 0 although points were left out.
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.err.find("oix export: " + odd + ": WAVELENGTH_MISSING: HDU 7 (OI_VIS2): no "
                         "OI_WAVELENGTH of INSNAME 'NO_SUCH'"),
            std::string::npos)
      << got.err;
  EXPECT_NE(got.err.find("oix export: " + odd + ": FREQUENCY_UNUSABLE: HDU 14 (OI_VIS)"),
            std::string::npos);
  // Ten is the count for this fixture, one newline a note, so a note that wrapped or a change to
  // xs_odd.fits would alter it.
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 10);
  got = oix({"export", "-q", odd});
  EXPECT_EQ(got.err, "");
  // The same kind of line from the other command, where the prefix is "oix info: ".
  got = oix({"info", "--granules", odd});
  EXPECT_NE(got.err.find("oix info: " + odd + ": MJD_UNUSABLE: HDU 15 (OI_FLUX)"),
            std::string::npos)
      << got.err;
}

TEST(OixExport, WhatCannotBeExportedWritesNothing) {
  const std::string rows = fixture("xf_rows.fits");
  const std::string notFits = fixture("tools_notfits.fits");
  oitest::TempDir dir;
  const std::string out = dir.file("out.csv");
  struct stat st;
  // Status 1 means the criteria kept nothing, 2 that a file could not be read. In the second case
  // -q drops the NO_POINTS notes but not the final error, and the same file given twice counts as
  // 2 files. In the third the readable file comes first, yet none of its rows may appear on
  // standard output.
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"criteria that keep no point", {"export", "--target", "nobody", rows}, 1,
       "oix export: " + rows + ": NO_POINTS: the criteria keep none of the file's 48 points\n"
       "oix export: " + rows + ": the criteria keep no point of it; nothing written\n"},
      {"of several files", {"export", "-q", "--mjd", "1:2", rows, rows}, 1,
       "oix export: the criteria keep no point of the 2 files; nothing written\n"},
      {"a file that cannot be read", {"export", rows, notFits}, 2,
       "oix export: " + notFits + ": not a FITS file\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = oix(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.err);
    // The same command again with -o put right after the subcommand's name.
    std::vector<std::string> toFile = c.args;
    toFile.insert(toFile.begin() + 1, {"-o", out});
    got = oix(toFile);
    EXPECT_EQ(got.status, c.status);
    // A nonzero stat means OUT does not exist. The directory is shared by all the cases, so a file
    // left by one would fail the later ones too.
    EXPECT_NE(stat(out.c_str(), &st), 0) << "an OUT was written";
    // Nothing is left beside OUT either.
    std::string left;
    // The -A lists dot files as well, so a hidden temporary file would show up.
    oitest::run("ls -A " + oitest::shell_quote(dir.path()), &left);
    EXPECT_EQ(left, "");
  }
}

TEST(OixExport, OutIsRefusedOrReplacedAsCopyDoes) {
  const std::string rows = fixture("xf_rows.fits");
  oitest::TempDir dir;
  const std::string out = dir.file("out.csv");
  std::FILE *f = std::fopen(out.c_str(), "w");
  std::fputs("precious\n", f);
  std::fclose(f);
  Outcome got = oix({"export", "-o", out, rows});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.err, "oix export: " + out + ": exists; use --force to replace it\n");
  EXPECT_EQ(oitest::read_file(out), "precious\n");
  got = oix({"export", "--force", "-o", out, rows});
  EXPECT_EQ(got.status, 0) << got.err;
  // What --force writes to OUT is byte for byte what the same export sends to standard output.
  EXPECT_EQ(oitest::read_file(out), oix({"export", rows}).out);
  EXPECT_EQ(check(out, {rows}), "");
}

TEST(OixExport, BadCommandLinesAreUsageErrors) {
  const std::string in = fixture("xf_rows.fits");
  // The message is only searched for within standard error, so other text may surround it. Note
  // that "json" is refused by export but accepted by info --granules, while "jsonl" is the
  // reverse.
  struct Misuse {
    const char *name;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"no IN", {"export"}, "no IN given"},
      {"an unknown format", {"export", "--format", "xml", in}, "no format (csv or jsonl)"},
      {"json is for granules", {"export", "--format", "json", in}, "no format (csv or jsonl)"},
      {"two OUTs", {"export", "-o", "a.csv", "-o", "b.csv", in}, "a second OUT"},
      {"--force without OUT", {"export", "--force", in}, "--force without -o OUT"},
      {"a criterion and its negation", {"export", "--mjd", "1:2", "--exclude-mjd", "3:4", in},
       "--mjd and --exclude-mjd cannot be given together"},
      {"flags and their negation", {"export", "--drop-flagged", "--only-flagged", in},
       "--drop-flagged and --only-flagged cannot be given together"},
      {"a range that is none", {"export", "--wavelength", "2.2:2.0", in}, "no range"},
      {"--format without --granules", {"info", "--format", "csv", in},
       "--format lists granules: give --granules"},
      {"a format info has not", {"info", "--granules", "--format", "jsonl", in},
       "no format (csv or json)"},
  };
  for (const Misuse &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = oix(c.args);
    // 64 sets a misused command line apart from the 1 and 2 of exports that were attempted.
    EXPECT_EQ(got.status, 64);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
}

}  // namespace
