// oix_transform_test.cpp -- oix merge, filter and convert seen from outside:
// each flag handed to the library as it says (the file written and the
// lines printed are those of the library's own call, in this process, on
// the same files), the refusals with their reasons and status 1, OUT
// refused or kept as oix copy keeps it, and the usage errors.  How the
// transforms themselves work is the business of tests/transform.
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oitransform.h"
#include "oix_support.h"
#include "test_support.h"

namespace {

using oixt::oix;
using oixt::Outcome;

std::string fixture(const char *name) { return oitest::fixture(name); }

// A fixed DATE keeps the merged and converted files the same from one
// second to the next.
const char kDate[] = "2024-06-01T12:00:00";

// Owns the library's result and its log for the length of one expected() call. The destructor
// frees both, so an early return there leaks nothing. Don't copy a Made: the implicit copy would
// hold the same two pointers and free them a second time.
struct Made {
  oi_file *file = nullptr;
  oi_transform_log *log = nullptr;
  ~Made() {
    oi_file_free(file);
    oi_transform_log_free(log);
  }
};

// The caller owns the returned file and must free it. EXPECT is used because a gtest ASSERT cannot
// stand in a function that returns a value; a failed read is therefore recorded and the pointer
// still handed back.
oi_file *read(const std::string &path) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), 0, &status);
  EXPECT_EQ(status, 0) << path;
  return f;
}

// The library's own call on the files at paths, with a log attached.
using Call = std::function<oi_file *(const std::vector<oi_file *> &, oi_transform_log *, STATUS *)>;

// What oix is expected to write and print for that call: the file's bytes,
// and the log as lines "FILE: ID: text" (FILE the input an entry concerns,
// else whole).
struct Expected {
  std::string bytes, out;
};

// Runs the library in this process to get the reference a test compares oix with. The files are
// read in the order of paths, and that order must match the command line's, since the log refers
// to inputs by their index.
Expected expected(const std::vector<std::string> &paths, const std::string &whole, const Call &call) {
  std::vector<oi_file *> files;
  for (const std::string &p : paths) files.push_back(read(p));
  Made m;
  m.log = oi_transform_log_new();
  STATUS status = 0;
  m.file = call(files, m.log, &status);
  // The inputs are released as soon as the call is done, before the result is written, so the
  // result has to stand without them.
  for (oi_file *f : files) oi_file_free(f);
  EXPECT_EQ(status, 0);
  Expected e;
  // With no result there is nothing to write, and both strings stay empty. The failed check on
  // status has already marked the test.
  if (!m.file) return e;
  oitest::TempDir dir;
  oi_file_write(m.file, dir.file("x.fits").c_str(), 0, &status);
  // The result goes through a file and back, so that it can be compared byte for byte with what
  // oix wrote to disk. The name x.fits doesn't matter: the expected lines take their names from
  // paths and whole.
  e.bytes = oitest::read_file(dir.file("x.fits"));
  for (int i = 0; i < oi_transform_log_count(m.log); ++i) {
    // The index counts from 0 and is negative when an entry concerns no single input. For paths
    // {a, b}, index 1 gives a line beginning with the path of b, and a negative index gives one
    // beginning with whole.
    const int input = oi_transform_log_input(m.log, i);
    e.out += (input >= 0 ? paths[static_cast<std::size_t>(input)] : whole) + ": " +
             oi_transform_log_id(m.log, i) + ": " + oi_transform_log_text(m.log, i) + "\n";
  }
  return e;
}

// ---- Each flag is the library's option ----

oi_file *filter_with(const std::vector<oi_file *> &f, oi_transform_log *log, STATUS *pStatus,
                     const std::function<void(oi_filter_criteria *, STATUS *)> &set) {
  // One status runs through set and oi_filter and ends in expected(), which checks it once for
  // both. The criteria live only for this call, while the log belongs to the caller and is left
  // alone.
  oi_filter_criteria *c = oi_filter_criteria_new();
  set(c, pStatus);
  oi_filter_criteria_set_log(c, log);
  // A filter takes a single file, so only the first input is used.
  oi_file *out = oi_filter(f[0], c, pStatus);
  oi_filter_criteria_free(c);
  return out;
}

// One filter described twice: args holds the flags alone, with the command name, IN and OUT added
// by the test, and set makes the library calls those flags should amount to. A new case must keep
// the two in step.
struct FilterCase {
  const char *name;
  std::string in;
  std::vector<std::string> args;
  std::function<void(oi_filter_criteria *, STATUS *)> set;
};

TEST(OixFilter, EachCriterionIsTheLibrarys) {
  const std::string rows = fixture("xf_rows.fits"), full = fixture("o2_full.fits");
  const std::string two = fixture("o2_visrefmap.fits");  // two instruments
  // Stands for the end of a range left open on the command line: +inf for a missing MAX, -inf for
  // a missing MIN.
  const double inf = INFINITY;
  const FilterCase cases[] = {
      {"no criteria: a copy", rows, {}, [](oi_filter_criteria *, STATUS *) {}},
      {"targets, any of them", rows, {"--target", "hd100546", "--target", "HD 999"},
       [](oi_filter_criteria *c, STATUS *s) {
         // The flag is given twice, and the second name must join the first rather than replace
         // it, hence two additions to the same criterion.
         oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "hd100546", s);
         oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "HD 999", s);
       }},
      {"a target excluded", rows, {"--exclude-target", "HD 101531"},
       [](oi_filter_criteria *c, STATUS *s) {
         oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "HD 101531", s);
         // Exclusion has no setter of its own: the criterion is filled as usual and then negated.
         // Each --exclude- flag below is mirrored in this way.
         oi_filter_criteria_negate(c, OI_FILTER_TARGET, 1, s);
       }},
      {"an instrument excluded", two, {"--exclude-insname=SPECTRO_K2"},
       [](oi_filter_criteria *c, STATUS *s) {
         // This case also covers a value joined to its flag by '='. It needs the file with two
         // instruments, so that data remain once one is excluded; a filter that keeps nothing ends
         // with status 1.
         oi_filter_criteria_add_name(c, OI_FILTER_INSNAME, "SPECTRO_K2", s);
         oi_filter_criteria_negate(c, OI_FILTER_INSNAME, 1, s);
       }},
      {"an array", fixture("xm_b.fits"), {"--arrname", "VLTI_2"},
       [](oi_filter_criteria *c, STATUS *s) { oi_filter_criteria_add_name(c, OI_FILTER_ARRNAME, "VLTI_2", s); }},
      {"an array excluded", rows, {"--exclude-arrname", "VLTI"},
       [](oi_filter_criteria *c, STATUS *s) {
         oi_filter_criteria_add_name(c, OI_FILTER_ARRNAME, "VLTI", s);
         oi_filter_criteria_negate(c, OI_FILTER_ARRNAME, 1, s);
       }},
      {"an MJD range", rows, {"--mjd", "60000.15:60000.45"},
       [](oi_filter_criteria *c, STATUS *s) { oi_filter_criteria_set_range(c, OI_FILTER_MJD, 60000.15, 60000.45, s); }},
      {"an MJD range open above, excluded", rows, {"--exclude-mjd", "60000.25:"},
       [inf](oi_filter_criteria *c, STATUS *s) {
         // "60000.25:" has no MAX, so the range runs from 60000.25 to infinity, and negating it
         // keeps what lies outside.
         oi_filter_criteria_set_range(c, OI_FILTER_MJD, 60000.25, inf, s);
         oi_filter_criteria_negate(c, OI_FILTER_MJD, 1, s);
       }},
      // Micrometres on the command line, metres in the library.
      {"a band", full, {"--wavelength", "2.05:2.25"},
       [](oi_filter_criteria *c, STATUS *s) { oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, 2.05e-6, 2.25e-6, s); }},
      {"a band excluded", full, {"--exclude-wavelength", ":2.15"},
       [inf](oi_filter_criteria *c, STATUS *s) {
         // ":2.15" has no MIN, so the range starts at -inf, and its upper end of 2.15 micrometres
         // becomes 2.15e-6.
         oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, -inf, 2.15e-6, s);
         oi_filter_criteria_negate(c, OI_FILTER_WAVELENGTH, 1, s);
       }},
      {"baselines", rows, {"--baseline", "15:45"},
       [](oi_filter_criteria *c, STATUS *s) { oi_filter_criteria_set_range(c, OI_FILTER_BASELINE, 15, 45, s); }},
      {"baselines excluded", rows, {"--exclude-baseline", "15:45"},
       [](oi_filter_criteria *c, STATUS *s) {
         // Baselines go to the library with the numbers as typed, 15 and 45, without the factor of
         // a million that wavelengths need.
         oi_filter_criteria_set_range(c, OI_FILTER_BASELINE, 15, 45, s);
         oi_filter_criteria_negate(c, OI_FILTER_BASELINE, 1, s);
       }},
      {"flagged rows dropped", rows, {"--drop-flagged"},
       [](oi_filter_criteria *c, STATUS *) { oi_filter_criteria_set_flagged(c, 1); }},
      {"flagged rows only", rows, {"--only-flagged"},
       [](oi_filter_criteria *c, STATUS *s) {
         oi_filter_criteria_set_flagged(c, 1);
         // Negating the flag criterion turns dropping flagged rows into keeping only those, so
         // --only-flagged is --drop-flagged with one more call.
         oi_filter_criteria_negate(c, OI_FILTER_FLAGGED, 1, s);
       }},
      {"criteria together", rows, {"--target", "HD 100546", "--drop-flagged", "--baseline", "0:35"},
       [](oi_filter_criteria *c, STATUS *s) {
         // All three criteria are set on the same object and applied in one oi_filter call, not in
         // three filters one after another, so the log is that of a single run.
         oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "HD 100546", s);
         oi_filter_criteria_set_flagged(c, 1);
         oi_filter_criteria_set_range(c, OI_FILTER_BASELINE, 0, 35, s);
       }},
  };
  for (const FilterCase &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    // The line is built as command, flags, IN, OUT, for example: filter --mjd 60000.15:60000.45 IN
    // OUT.
    std::vector<std::string> args = {"filter"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {c.in, dir.file("out.fits")});
    Outcome got = oix(args);
    // An ASSERT, since without a written file the comparisons below mean nothing. It leaves the
    // whole test, so later cases don't run.
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    // The input's path serves as whole too: a filter's log lines carry that name whether or not an
    // entry points to an input.
    const Expected e = expected({c.in}, c.in, [&](const std::vector<oi_file *> &f, oi_transform_log *log, STATUS *s) {
      return filter_with(f, log, s, c.set);
    });
    EXPECT_EQ(got.out, e.out);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole binary files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(oitest::read_file(dir.file("out.fits")) == e.bytes);
    if (!c.args.empty()) EXPECT_NE(got.out, "");  // each filter here drops something
    // --quiet prints nothing, and writes the same.
    args.insert(args.begin() + 1, {"--quiet", "--force"});
    // OUT still exists from the first run, so --force is needed here for the second to be
    // accepted. Both flags go right after the command name.
    got = oix(args);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out + got.err, "");
    EXPECT_TRUE(oitest::read_file(dir.file("out.fits")) == e.bytes);
  }
}

// One run of merge or convert and the library call it should equal. OUT is a placeholder because
// each case gets its own temporary directory, whose path isn't known when the table is built.
struct Case {
  const char *name;
  std::vector<std::string> args;  // "OUT" stands for the file written
  std::vector<std::string> inputs;
  // For merge this is OUT, as such entries speak of the merged file; for convert it is the input's
  // path.
  std::string whole;              // the file the log's entries of no input name
  Call call;
};

using Keys = std::vector<std::pair<const char *, const char *>>;

// Conversion options of these keyword values, and of FOV when fovtype is
// given.
oi_convert_options *values(const Keys &keys, double fov, const char *fovtype, STATUS *s) {
  // The caller frees the returned options. Any error is left in the status, which the caller
  // passes on to the transform and expected() checks.
  oi_convert_options *o = oi_convert_options_new();
  for (const auto &k : keys) oi_convert_options_set_key(o, k.first, k.second, s);
  // A null fovtype means that no field of view was given, so the default fov of 0 never reaches
  // the library as a value.
  if (fovtype) oi_convert_options_set_fov(o, fov, fovtype, s);
  return o;
}

// oi_merge with a tolerance (below 0: the default) and conversion values.
Call merging(double tolerance, const Keys &keys, double fov = 0.0, const char *fovtype = nullptr) {
  // Captured by copy, because the call runs long after the temporaries given to merging() are
  // gone. The copy of keys still holds bare char pointers, as does fovtype, so these must point to
  // literals or to kDate.
  return [=](const std::vector<oi_file *> &f, oi_transform_log *log, STATUS *s) {
    oi_merge_options *o = oi_merge_options_new();
    // A tolerance of 0 is a real value and is passed on; -1 skips the call and leaves the
    // library's default in force.
    if (tolerance >= 0.0) oi_merge_options_set_tolerance(o, tolerance, s);
    oi_convert_options *c = values(keys, fov, fovtype, s);
    oi_merge_options_set_convert(o, c, s);
    // The conversion options are freed before oi_merge runs; from here on only the merge options
    // are used.
    oi_convert_options_free(c);
    oi_merge_options_set_log(o, log);
    // oi_merge takes an array of pointers to const, which the vector of plain pointers doesn't
    // convert to. The order is kept, so log indexes still match paths.
    std::vector<const oi_file *> in(f.begin(), f.end());
    oi_file *out = oi_merge(in.data(), static_cast<int>(in.size()), o, s);
    oi_merge_options_free(o);
    return out;
  };
}

// oi_convert to a revision, with conversion values.
Call converting(int revision, bool lossy, const Keys &keys, double fov = 0.0,
                const char *fovtype = nullptr) {
  // Captures by copy for the same reason as merging(), with the same rule for the char pointers.
  // Only the first input is converted.
  return [=](const std::vector<oi_file *> &f, oi_transform_log *log, STATUS *s) {
    oi_convert_options *o = values(keys, fov, fovtype, s);
    oi_convert_options_set_lossy(o, lossy);
    oi_convert_options_set_log(o, log);
    oi_file *out = oi_convert(f[0], revision, o, s);
    oi_convert_options_free(o);
    return out;
  };
}

TEST(OixMergeConvert, EachOptionIsTheLibrarys) {
  const std::string a = fixture("xm_a.fits"), b = fixture("xm_b.fits"), far = fixture("xm_far.fits");
  const std::string rev1 = fixture("xc_rev1.fits"), full = fixture("o2_full.fits");
  const std::string mrev1 = fixture("xm_rev1.fits");
  const std::string date = std::string("DATE=") + kDate;
  // The cases vary the spelling as well as the options: -o OUT and --output=OUT, -k with a joined
  // or separate value, -r1 and --revision 2. The tolerance of 12.5 is what lets the far file in:
  // its target lies 10 arcsec away, beyond the default of 1. In the merge of a file with itself
  // both indexes lead to the same path.
  const Case cases[] = {
      {"merge", {"merge", "-o", "OUT", "-k", date, a, b}, {a, b}, "OUT", merging(-1, {{"DATE", kDate}})},
      {"merge with a tolerance", {"merge", "--tolerance", "12.5", "--key", date, "--output=OUT", a, far},
       {a, far}, "OUT", merging(12.5, {{"DATE", kDate}})},
      {"merge converting a revision-1 file",
       {"merge", "-o", "OUT", "-k", "ORIGIN=Here", "-k", "OBSERVER=Me", "-kINSMODE=LOW", "-k", date,
        "--fov", "0.5", "--fovtype", "RADIUS", a, mrev1},
       {a, mrev1}, "OUT",
       merging(-1, {{"ORIGIN", "Here"}, {"OBSERVER", "Me"}, {"INSMODE", "LOW"}, {"DATE", kDate}}, 0.5,
               "RADIUS")},
      {"a file merged with itself", {"merge", "-o", "OUT", "-k", date, a, a}, {a, a}, "OUT",
       merging(-1, {{"DATE", kDate}})},
      {"to revision 2",
       {"convert", "--revision", "2", "-k", "ORIGIN=Here", "-k", "INSMODE=LOW", "-k", date, "--fov", "1",
        "--fovtype", "FWHM", rev1, "OUT"},
       {rev1}, rev1, converting(2, false, {{"ORIGIN", "Here"}, {"INSMODE", "LOW"}, {"DATE", kDate}}, 1.0, "FWHM")},
      {"to revision 1, lossy", {"convert", "-r1", "--lossy", full, "OUT"}, {full}, full,
       converting(1, true, {})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    std::vector<std::string> args;
    // OUT is replaced only as a whole argument or as the whole value of --output=, so no other
    // argument is touched.
    for (const std::string &arg : c.args)
      args.push_back(arg == "OUT" ? out : arg == "--output=OUT" ? "--output=" + out : arg);
    Outcome got = oix(args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    // The library's file is written elsewhere under another name, so oix's own OUT path is passed
    // in for the lines that name the merged file.
    const Expected e = expected(c.inputs, c.whole == "OUT" ? out : c.whole, c.call);
    EXPECT_EQ(got.out, e.out);
    // Each case is chosen to log something; otherwise two empty outputs would match and prove
    // nothing about the log.
    EXPECT_NE(got.out, "");
    EXPECT_TRUE(oitest::read_file(out) == e.bytes);
  }
}

// ---- What the files hold stops the command: status 1 ----

// Every line on standard error names the command and a file, nothing goes
// to standard output, and nothing is written.
TEST(OixTransforms, RefusalsNameTheirReasons) {
  const std::string a = fixture("xm_a.fits"), rows = fixture("xf_rows.fits");
  const std::string rev1 = fixture("xc_rev1.fits"), full = fixture("o2_full.fits");
  // The reasons are the starts of lines that must appear, not the full list, so a case may give
  // only a few of them.
  struct Refusal {
    const char *name;
    std::vector<std::string> args;  // "OUT": the file not written
    std::string file;               // what the lines name ("OUT" for OUT)
    std::vector<std::string> reasons;
  };
  // A merge refusal is reported against OUT and tells the inputs apart by number, counted from 1.
  // In the last merge case -k ORIGIN=x supplies one of the values, so only OBSERVER and INSMODE
  // are left to ask for.
  const Refusal cases[] = {
      {"values revision 2 needs", {"convert", "--revision", "2", rev1, "OUT"}, rev1,
       {"revision 2 needs what the file cannot give: ORIGIN, INSMODE"}},
      {"what revision 1 cannot hold", {"convert", "--revision", "1", full, "OUT"}, full,
       {"revision 1 cannot hold HDU 5 (OI_CORR)",
        "revision 1 cannot hold keyword AMPTYP = 'correlated flux' of HDU 6 (OI_VIS)",
        "revision 1 cannot hold the 25 things listed; only a lossy conversion drops them"}},
      {"one name far apart", {"merge", "-o", "OUT", a, fixture("xm_far.fits")}, "OUT",
       {"target 'HD100546' of input 2 lies 10 arcsec from the target 'HD 100546' of input 1, "
        "farther than the tolerance of 1 arcsec"}},
      {"a revision-1 input lacking values", {"merge", "-o", "OUT", "-k", "ORIGIN=x", a, fixture("xm_rev1.fits")},
       "OUT", {"input 2 (revision 1): revision 2 needs what the file cannot give: OBSERVER, INSMODE"}},
      {"no data kept", {"filter", "--target", "no such star", rows, "OUT"}, rows,
       {"the criteria keep no data; nothing written"}},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    std::vector<std::string> args;
    for (const std::string &arg : c.args) args.push_back(arg == "OUT" ? out : arg);
    Outcome got = oix(args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    // For a merge this gives "oix merge: ", the path of OUT and ": "; for convert and filter the
    // path is that of the input.
    const std::string prefix = "oix " + c.args[0] + ": " + (c.file == "OUT" ? out : c.file) + ": ";
    std::size_t lines = 0;
    // Steps from one line start to the next and counts them. For "a\nb\n" the position takes the
    // values 0 and 2, then reaches the size, 4, and the loop ends with two lines.
    for (std::size_t at = 0; at < got.err.size(); at = got.err.find('\n', at) + 1, ++lines)
      EXPECT_EQ(got.err.compare(at, prefix.size(), prefix), 0) << got.err.substr(at);
    // At least, not exactly: the conversion to revision 1 lists 25 things, of which the table
    // names two, plus the closing line. The check also fails when standard error is empty.
    EXPECT_GE(lines, c.reasons.size());
    // Searching for prefix and reason together makes sure that the reason comes directly after the
    // file's name.
    for (const std::string &r : c.reasons) EXPECT_NE(got.err.find(prefix + r), std::string::npos) << got.err;
    // The library's function names mean nothing here.
    EXPECT_EQ(got.err.find("oi_"), std::string::npos) << got.err;
    struct stat st;
    // stat fails when the path doesn't exist, which shows that the refusal left no file, not even
    // an empty one.
    EXPECT_NE(stat(out.c_str(), &st), 0);
  }
}

// ---- Files that cannot be used: status 2, as oix copy ----

TEST(OixTransforms, OutAndInputsAsCopyTreatsThem) {
  const std::string a = fixture("xm_a.fits"), rows = fixture("xf_rows.fits");
  const std::string notFits = fixture("tools_notfits.fits"), missing = fixture("tools_missing.fits");
  // "IN" stands for the input, "OUT" for the output.
  struct Command {
    std::vector<std::string> args;
    std::string in;
  };
  const Command commands[] = {
      {{"merge", "-o", "OUT", a, "IN"}, a},
      {{"filter", "--exclude-target", "HD 999", "IN", "OUT"}, rows},
      {{"convert", "--revision", "1", "--lossy", "IN", "OUT"}, rows},
  };
  for (const Command &c : commands) {
    const std::vector<std::string> &command = c.args;
    SCOPED_TRACE(command[0]);
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    // Puts extra right after the command name and fills in the placeholders. With {"--force"}, the
    // convert command becomes: convert --force --revision 1 --lossy IN OUT, with the real paths.
    const auto with = [&](const std::vector<std::string> &extra, const std::string &in) {
      std::vector<std::string> args = {command[0]};
      args.insert(args.end(), extra.begin(), extra.end());
      for (std::size_t i = 1; i < command.size(); ++i)
        args.push_back(command[i] == "OUT" ? out : command[i] == "IN" ? in : command[i]);
      return args;
    };
    // OUT is filled with text that no FITS file could begin with, so both an unwanted overwrite
    // and a proper replacement show up in its content.
    std::FILE *f = std::fopen(out.c_str(), "w");
    std::fputs("precious\n", f);
    std::fclose(f);
    Outcome got = oix(with({}, c.in));
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "oix " + command[0] + ": " + out + ": exists; use --force to replace it\n");
    EXPECT_EQ(got.out, "");
    // The old content must survive in full: a command that opened OUT for writing before refusing
    // would have emptied it.
    EXPECT_EQ(oitest::read_file(out), "precious\n");

    got = oix(with({"--force"}, c.in));
    EXPECT_EQ(got.status, 0) << got.err;
    // A FITS file starts with the keyword SIMPLE padded to eight characters and then '=', nine
    // characters in all, so this shows that the text was replaced.
    EXPECT_EQ(oitest::read_file(out).compare(0, 9, "SIMPLE  ="), 0);
    // OUT must be gone before the next run. Otherwise that run would meet an existing file, and
    // the last check couldn't tell whether something had been written.
    unlink(out.c_str());

    // Inputs that cannot be read: each one named (merge reads them all);
    // nothing written.
    std::vector<std::string> args = with({}, notFits);
    std::string err = "oix " + command[0] + ": " + notFits + ": not a FITS file\n";
    // Merge takes its output through -o, so a further input can simply be added at the end; for
    // the other two commands it would be one argument too many. The expected messages follow the
    // order of the inputs.
    if (command[0] == "merge") {
      args.push_back(missing);
      err += "oix merge: " + missing + ": cannot open: No such file or directory\n";
    }
    got = oix(args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, err);
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0);
  }
}

// ---- The command line ----

TEST(OixTransforms, BadCommandLinesAreUsageErrors) {
  const std::string in = fixture("xf_rows.fits");
  struct Misuse {
    const char *name;
    std::vector<std::string> args;
    const char *message;
  };
  const Misuse cases[] = {
      {"merge without OUT", {"merge", in}, "-o OUT is needed"},
      {"merge without IN", {"merge", "-o", "out.fits"}, "no IN given"},
      {"merge, two OUTs", {"merge", "-o", "a.fits", "-o", "b.fits", in}, "a second OUT"},
      {"merge, a tolerance below 0", {"merge", "--tolerance", "-1", "-o", "a.fits", in}, "no tolerance"},
      {"merge, a tolerance not a number", {"merge", "--tolerance", "1x", "-o", "a.fits", in}, "no tolerance"},
      {"merge, an unknown keyword", {"merge", "-k", "SIMPLE=F", "-o", "a.fits", in},
       "--key: SIMPLE is no keyword of a revision-2 primary header"},
      {"convert without a revision", {"convert", in, "out.fits"}, "--revision N is needed"},
      {"convert to revision 3", {"convert", "-r", "3", in, "out.fits"}, "no revision (1 or 2)"},
      {"convert without OUT", {"convert", "-r", "1", in}, "IN and OUT are needed"},
      {"convert, a key without a value", {"convert", "-r", "2", "-k", "ORIGIN", in, "out.fits"}, "no KEY=VALUE"},
      {"convert, an empty value that must be given", {"convert", "-r", "2", "-k", "ORIGIN=", in, "out.fits"},
       "--key: ORIGIN is given no value: a revision-2 file must have one"},
      {"merge, a blank value that must be given", {"merge", "-k", "INSMODE=  ", "-o", "a.fits", in},
       "--key: INSMODE is given no value"},
      {"convert, FOV alone", {"convert", "-r", "2", "--fov", "1", in, "out.fits"},
       "--fov and --fovtype go together"},
      {"convert, FOV below 0", {"convert", "-r", "2", "--fov", "-1", "--fovtype", "FWHM", in, "out.fits"},
       "--fov: FOV -1: a field of view is a positive number"},
      {"convert, an unknown FOVTYPE", {"convert", "-r", "2", "--fov", "1", "--fovtype", "AREA", in, "out.fits"},
       "--fov: FOVTYPE 'AREA' is neither"},
      {"filter of three", {"filter", in, "a.fits", "b.fits"}, "only IN and OUT are expected"},
      {"a criterion and its negation", {"filter", "--mjd", "1:2", "--exclude-mjd", "3:4", in, "o.fits"},
       "--mjd and --exclude-mjd cannot be given together"},
      {"names and their negation", {"filter", "--exclude-arrname", "A", "--arrname", "B", in, "o.fits"},
       "--arrname and --exclude-arrname cannot be given together"},
      {"flags and their negation", {"filter", "--only-flagged", "--drop-flagged", in, "o.fits"},
       "--drop-flagged and --only-flagged"},
      {"a range twice", {"filter", "--baseline", "1:2", "--baseline", "3:4", in, "o.fits"},
       "--baseline given twice"},
      {"a range backwards", {"filter", "--wavelength", "2.4:2.0", in, "o.fits"}, "no range"},
      {"a range without a colon", {"filter", "--mjd", "60000", in, "o.fits"}, "no range (MIN:MAX)"},
      {"a range of NaN", {"filter", "--mjd", "nan:1", in, "o.fits"}, "no range"},
      {"a criterion without its value", {"filter", in, "o.fits", "--target"}, "needs a value"},
      {"a flag with a value", {"filter", "--drop-flagged=yes", in, "o.fits"}, "unknown option"},
  };
  for (const Misuse &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    Outcome got = oix(c.args, dir.path());
    EXPECT_EQ(got.status, 64);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("oix " + c.args[0] + ": "), std::string::npos) << got.err;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("Try 'oix " + c.args[0] + " --help'."), std::string::npos) << got.err;
  }
}

}  // namespace
