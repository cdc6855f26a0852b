// bench.cpp -- oi_bench: times the library against references a user
// could choose instead, on the synthetic shapes of oi_benchgen.
//
//   oi_bench [--data DIR] [--reps N] [--only LIST] [--shapes LIST]
//            [--oix PATH] [--python PATH] [--scripts DIR] [--package DIR]
//
// Sections (LIST is a comma-separated subset): read, write, memory, checks,
// batch (the revision-1 records), model-memory, model-read, model-write,
// model-copy (the model of whole files), validate, validate-doubling (the
// validator), python-memory (the Python 3 package, which model-read times
// too; --package names the folder holding it).  Every comparison runs its
// contenders in turn within one repetition (A, B, C, A, B, C, ...) and keeps
// the median of each (the model sections: the best, as their targets are of
// the warm steady state), so a burst of load on a shared machine hurts all of
// them alike.  The table at the end gives ratios library / reference, which
// carry across machines better than times; each ratio with a target is
// marked PASS or FAIL.
//
// Each family of sections is a file of its own (records_bench.cpp,
// memory_bench.cpp, checks_bench.cpp, validate_bench.cpp, model_bench.cpp),
// sharing bench_support.h; this file reads the options, runs the sections
// asked for and prints the table.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <oifile.h>
#include <oimodel.h>

#include "anyfile.h"
#include "bench_support.h"
#include "layout.h"
#include "synth.h"

namespace {

using namespace oibench;

// Rows and verdicts are printed in the order the sections ran. Only rows with a verdict of 0 or 1
// enter the final count; those with -1 are printed without one.
void print_report(const Report &report, const std::string &loadStart,
                  double seconds, int reps) {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("\noiexchange benchmark: medians of %d interleaved repetitions; "
              "ratios are library / reference\n", reps);
  std::printf("machine: %ld cores online, load average %s at start, %s at end; "
              "run took %.0f s\n", cores, loadStart.c_str(), load_text().c_str(),
              seconds);
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  // A load above half the cores counts as a busy machine: on 8 cores, above 4. The load at the end
  // includes what this run itself caused.
  if (cores <= 2 || load[0] > 0.5 * cores)
    std::printf("NOTE: few cores or other load on this machine: absolute times "
                "are noisy; the interleaved ratios are the figures to compare.\n");
  int pass = 0, fail = 0;
  for (const auto &sec : report.sections) {
    std::printf("\n%s\n", sec.first.c_str());
    for (const Line &line : sec.second) {
      const char *v = line.verdict < 0 ? "" : line.verdict ? "  PASS" : "  FAIL";
      if (line.verdict == 1) ++pass;
      if (line.verdict == 0) ++fail;
      std::printf("  %s%s\n", line.text.c_str(), v);
    }
  }
  if (!report.notes.empty()) {
    std::printf("\nNotes:\n");
    for (const std::string &n : report.notes) std::printf("  - %s\n", n.c_str());
  }
  std::printf("\nTargets met: %d of %d\n", pass, pass + fail);
}

int loop_file(const std::string &what, const std::string &file, int n);

// For profilers: one contender on one file (or on every file of a shape's
// folder), n times over.
int loop(const std::string &what, const std::string &path, int n) {
  // A folder stands for the files of its shape and any other path for itself; a path that does not
  // exist gives 1.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 1;
  const std::vector<std::string> files =
      S_ISDIR(st.st_mode) ? bench::shape_files(path)
                          : std::vector<std::string>{path};
  int rc = 0;
  const double start = now();
  for (const std::string &file : files)
    if ((rc = loop_file(what, file, n)) != 0) return rc;
  // A pass is one turn over all the files, so the total is divided by n only. What loop_file does
  // before its loop, such as reading the data to be written, is part of the total and fades as n
  // grows.
  std::printf("%s: %.1f ms per pass\n", what.c_str(), (now() - start) * 1e3 / n);
  return 0;
}

// Returns 0 when done, 1 when a read or write failed and 2 for a name it does not know. The
// writers get their input before the loop, except write-model, which reads its model in the first
// turn and keeps it.
int loop_file(const std::string &what, const std::string &file, int n) {
  oi_fits oi;
  FileData data;
  STATUS status = 0;
  const bool writing = what == "write-lib" || what == "write-bulk";
  // oi is filled only for these two contenders, and the release after the loop has the same
  // condition, because an oi_fits that was never read must not be freed.
  if (writing) {
    read_oi_fits(file.c_str(), &oi, &status);
    if (status || bench::bulk_read(file, &data)) return 1;
  }
  bench::AnyFile any;
  if (what == "write-any" && bench::any_read(file, &any)) return 1;
  oi_file *model = nullptr;
  const std::string out = file + ".loop.fits";
  for (int i = 0; i < n; ++i) {
    if (what == "read-lib") {
      oi_fits one;
      read_oi_fits(file.c_str(), &one, &status);
      if (status) return 1;
      free_oi_fits(&one);
    } else if (what == "read-bulk") {
      FileData one;
      if (bench::bulk_read(file, &one)) return 1;
    } else if (what == "write-lib") {
      ::unlink(out.c_str());
      write_oi_fits(out.c_str(), oi, &status);
      if (status) return 1;
    } else if (what == "write-bulk") {
      if (bench::bulk_write(out, data)) return 1;
    } else if (what == "read-any") {
      bench::AnyFile one;
      if (bench::any_read(file, &one)) return 1;
    } else if (what == "write-any") {
      if (bench::any_write(out, any, false)) return 1;
    } else if (what == "read-model") {
      oi_file *f = oi_file_read(file.c_str(), OI_READ_DEFAULT, &status);
      if (status) return 1;
      // As in model_memory_child, the volatile sum keeps the compiler from dropping the reads.
      static volatile unsigned sink = 0;
      sink = sink + reach_every_column(f);
      oi_file_free(f);
    } else if (what == "write-model") {
      if (!model) model = oi_file_read(file.c_str(), OI_READ_DEFAULT, &status);
      if (status) return 1;
      ::unlink(out.c_str());
      if (oi_file_write(model, out.c_str(), OI_WRITE_DEFAULT, &status)) return 1;
    } else {
      return 2;
    }
  }
  if (writing) free_oi_fits(&oi);
  oi_file_free(model);
  ::unlink(out.c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "Usage: oi_bench [--data DIR] [--reps N] [--only LIST] "
               "[--shapes LIST] [--oix PATH] [--python PATH] [--scripts DIR] "
               "[--package DIR] [--check-scale F]\n"
               "       oi_bench --loop read-lib|read-bulk|write-lib|write-bulk|"
               "read-any|write-any|read-model|write-model FILE N   (for profilers)\n"
               "LIST: comma-separated; sections read,write,memory,checks,batch,\n"
               "      model-memory,model-read,model-write,model-copy,validate,\n"
               "      validate-doubling,python-memory\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace oibench;
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--mem-child" && i + 1 < argc) return memory_child(argv[i + 1]);
    if (arg == "--model-mem-child" && i + 1 < argc)
      return model_memory_child(argv[i + 1]);
    if (arg == "--loop" && i + 3 < argc)
      return loop(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]));
    if (arg == "--data") opt.data = value();
    else if (arg == "--reps") opt.reps = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--only") opt.sections = split(value(), ',');
    else if (arg == "--shapes") opt.shapes = split(value(), ',');
    else if (arg == "--oix") opt.oix = value();
    else if (arg == "--python") opt.python = value();
    else if (arg == "--package") opt.package = value();
    else if (arg == "--scripts") opt.scripts = value();
    else if (arg == "--check-scale") opt.checkScale = std::atof(value().c_str());
    else return usage();
  }
  oi_hush_errors = 0;
  const std::string loadStart = load_text();
  const double start = now();

  std::vector<ShapeFiles> shapes, records;
  for (const bench::Shape &s : bench::shapes()) {
    if (!opt.shapes.empty() && !contains(opt.shapes, s.name)) continue;
    ShapeFiles sf{s.name, opt.data + "/" + s.name, {}, 0};
    sf.files = bench::shape_files(sf.dir);
    if (sf.files.empty()) {
      std::fprintf(stderr,
                   "oi_bench: no data for shape %s in %s: run oi_benchgen %s\n",
                   s.name, sf.dir.c_str(), opt.data.c_str());
      return 1;
    }
    for (const std::string &f : sf.files) {
      struct stat st;
      if (::stat(f.c_str(), &st) == 0) sf.fileBytes += st.st_size;
    }
    // The records hold the revision-1 view of a file only: measured on
    // the files that are nothing more.
    if (s.revision == 1) records.push_back(sf);
    shapes.push_back(std::move(sf));
  }

  Report report;
  // First, while this process is small: a child's ru_maxrss starts from the
  // high-water mark of the process that spawned it.
  if (contains(opt.sections, "memory")) bench_memory(records, &report);
  if (contains(opt.sections, "model-memory")) bench_model_memory(shapes, &report);
  const bool wantRead = contains(opt.sections, "read");
  std::unique_ptr<LineServer> astropy;
  if (wantRead) {
    astropy.reset(new LineServer);
    if (!astropy->start({opt.python, opt.scripts + "/astropy_read.py"})) {
      report.notes.push_back("astropy reader unavailable: " + opt.python);
      astropy.reset();
    }
    bench_read(opt, records, astropy.get(), &report);
    astropy.reset();
  }
  if (contains(opt.sections, "write")) bench_write(opt, records, &report);
  if (contains(opt.sections, "model-read")) {
    LineServer columns;
    const bool started = columns.start(
        {opt.python, opt.scripts + "/astropy_columns.py", "--serve"});
    if (!started)
      report.notes.push_back("astropy column reader unavailable: " + opt.python);
    LineServer package;
    const bool packageStarted =
        !opt.package.empty() &&
        package.start({opt.python, opt.scripts + "/oiexchange_columns.py", "--path",
                       opt.package, "--serve"});
    if (!packageStarted)
      report.notes.push_back("the Python package is unavailable ('" + opt.package +
                             "', " + opt.python + "): it is not timed");
    bench_model_read(opt, shapes, started ? &columns : nullptr,
                     packageStarted ? &package : nullptr, &report);
  }
  if (contains(opt.sections, "python-memory")) {
    if (opt.package.empty())
      report.notes.push_back("python-memory: no folder of the Python package");
    else
      bench_python_memory(opt, shapes, &report);
  }
  if (contains(opt.sections, "model-write"))
    bench_model_write(opt, shapes, &report);
  if (contains(opt.sections, "model-copy"))
    bench_model_copy(opt, shapes, &report);
  if (contains(opt.sections, "checks")) bench_checks(opt, &report);
  if (contains(opt.sections, "batch"))
    for (const ShapeFiles &s : records)
      if (s.name == "batch") bench_batch(opt, s, &report);
  if (contains(opt.sections, "validate"))
    for (const ShapeFiles &s : records)
      if (s.name == "batch") bench_validate(opt, s, &report);
  if (contains(opt.sections, "validate-doubling")) bench_validate_doubling(opt, &report);
  if (!executable(opt.oix) && contains(opt.sections, "batch"))
    report.notes.push_back("no oix at '" + opt.oix +
                           "': the batch was checked in process instead");
  print_report(report, loadStart, now() - start, opt.reps);
  return 0;
}
