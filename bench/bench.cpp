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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <oicheck.h>
#include <oifile.h>
#include <oimodel.h>

#include "anyfile.h"
#include "layout.h"
#include "rng.h"
#include "synth.h"
#include "validate_bench.h"

// Measures the library against other ways of doing the same work and prints ratios with verdicts.
// main gathers the files of each shape and hands them to the bench_ functions, which append rows
// and notes to one shared Report that print_report prints at the end. Contenders run in this
// process, in a child started by run_process, or behind a LineServer that stays up between
// requests. A contender that cannot run yields NAN instead of a time, which shows as "n/a" and
// fails a target that depends on it. The memory sections must run before the others, while this
// process is still small.
extern char **environ;

namespace {

using bench::FileData;
using bench::Rng;

#ifndef OI_BENCH_DATA_DIR
// These macros are fallbacks: the build can define its own values, and the command line overrides
// both through Options. An empty string means that the tool is absent, which the sections check
// before using it.
#define OI_BENCH_DATA_DIR "bench-data"
#endif
#ifndef OI_BENCH_SCRIPT_DIR
#define OI_BENCH_SCRIPT_DIR "bench"
#endif
#ifndef OI_BENCH_PYTHON
#define OI_BENCH_PYTHON "/usr/bin/python3"
#endif
#ifndef OI_BENCH_OIX
#define OI_BENCH_OIX ""
#endif
#ifndef OI_BENCH_PACKAGE
#define OI_BENCH_PACKAGE ""
#endif

// Set once by main and passed on as const. sections and shapes hold names to compare with; an
// empty shapes list selects every shape.
struct Options {
  std::string data = OI_BENCH_DATA_DIR;
  std::string scripts = OI_BENCH_SCRIPT_DIR;
  std::string python = OI_BENCH_PYTHON;
  std::string oix = OI_BENCH_OIX;
  std::string package = OI_BENCH_PACKAGE;  // the folder holding oiexchange
  int reps = 5;
  std::vector<std::string> sections = {"read",              "write",
                                       "memory",            "checks",
                                       "batch",             "model-memory",
                                       "model-read",        "model-write",
                                       "model-copy",        "validate",
                                       "validate-doubling", "python-memory"};
  std::vector<std::string> shapes;
  // Multiplies the dataset sizes of bench_checks only. A small value gives a quick run, but its
  // datasets may then fit in the cache and bend the ratios.
  double checkScale = 1.0;
};

// A steady clock, so that an adjustment of the system time during a run cannot distort a
// difference. Only differences of two calls mean anything.
double now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes its argument by value because it sorts it. An even count averages the middle two: 1, 2, 4,
// 9 gives 3. An empty list gives NAN, which a row shows as "n/a".
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  // Empty items are dropped, so "read,,write," gives two names and an empty argument gives none.
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

bool contains(const std::vector<std::string> &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Tests the path as given, without a search through PATH. That matches run_process, which starts
// programs by path too.
bool executable(const std::string &path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// Goes to stderr and is flushed at once, so that the report on stdout stays clean when redirected.
// The attribute makes the compiler check the arguments against the format.
void progress(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void progress(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

// ---- Child processes ----

// Runs argv with stdout (and stderr, when quiet) sent to /dev/null or to
// outPath; returns the exit code (-1 when it could not run or was killed)
// and the wall time of the whole process.
int run_process(const std::vector<std::string> &args, const std::string &outPath,
                bool quietErr, double *pSeconds) {
  // The pointers borrow the strings of args, which outlive the spawn. The list needs its closing
  // null.
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output file is created or emptied by the child's own open, so each run starts with a fresh
  // one.
  const std::string out = outPath.empty() ? "/dev/null" : outPath;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (quietErr)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The clock runs from before the spawn to after the wait, so program start-up and exit are part
  // of the time.
  const double start = now();
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                             environ);
  posix_spawn_file_actions_destroy(&actions);
  // pSeconds is left untouched here, so callers set their variable to NAN first and a failed start
  // stays recognisable.
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pSeconds) *pSeconds = now() - start;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A long-lived helper answering one line per request line (the astropy
// reader), so that its interpreter start-up is paid once.
class LineServer {
 public:
  // Connects two pipes to the child's stdin and stdout, starts args[0] by its path and waits for
  // the greeting. The helper must first print a line that begins with "ready". If the program
  // cannot be started the child exits, its end of the pipe closes, and the wait ends with false
  // instead of hanging.
  bool start(const std::vector<std::string> &args) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      std::vector<char *> argv;
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
    std::string hello;
    return ask("", &hello) && hello.rfind("ready", 0) == 0;
  }
  // Sends a line (unless empty) and reads the answer line.
  bool ask(const std::string &line, std::string *pAnswer) {
    // Without both streams there was no successful start, so a request is turned down rather than
    // written nowhere.
    if (!in_ || !out_) return false;
    if (!line.empty()) {
      std::fprintf(in_, "%s\n", line.c_str());
      // The request would otherwise sit in the stream's buffer while both sides wait for each
      // other.
      std::fflush(in_);
    }
    // An answer has to fit in this buffer with its newline, or its remainder would be taken for
    // the answer to the next request.
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, out_)) return false;
    *pAnswer = buf;
    while (!pAnswer->empty() && (pAnswer->back() == '\n')) pAnswer->pop_back();
    return true;
  }
  // The request pipe is closed first: that is the end of input which tells the helper to finish.
  // Waiting before it would block for good.
  ~LineServer() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  FILE *in_ = nullptr;
  FILE *out_ = nullptr;
};

// ---- What a dataset holds ----

template <class T>
std::vector<T *> items(GList *list) {
  // Copies the pointers of a GLib list, not what they point to: the records still belong to the
  // dataset and must not be used after free_oi_fits.
  std::vector<T *> out;
  for (GList *l = list; l; l = l->next) out.push_back(static_cast<T *>(l->data));
  return out;
}

// Bytes of the records and the arrays they own, as laid out (no allocator
// overhead): the size the data takes for a caller.
double dataset_heap(const oi_fits &oi) {
  // Each record counts its own struct plus its per-channel arrays: four of DATA and one of BOOL
  // for oi_vis and oi_t3, two and one for oi_vis2. A wavelength table has two float arrays, so 100
  // channels add 800 bytes. A new array in a record has to be added here, or the memory limit
  // becomes too tight.
  double bytes = static_cast<double>(oi.targets.ntarget) * sizeof(target);
  for (oi_array *a : items<oi_array>(oi.arrayList))
    bytes += sizeof(oi_array) + static_cast<double>(a->nelement) * sizeof(element);
  for (oi_wavelength *w : items<oi_wavelength>(oi.wavelengthList))
    bytes += sizeof(oi_wavelength) + 2.0 * w->nwave * sizeof(float);
  for (oi_vis *t : items<oi_vis>(oi.visList))
    bytes += sizeof(oi_vis) + static_cast<double>(t->numrec) *
                                  (sizeof(oi_vis_record) +
                                   t->nwave * (4 * sizeof(DATA) + sizeof(BOOL)));
  for (oi_vis2 *t : items<oi_vis2>(oi.vis2List))
    bytes += sizeof(oi_vis2) + static_cast<double>(t->numrec) *
                                   (sizeof(oi_vis2_record) +
                                    t->nwave * (2 * sizeof(DATA) + sizeof(BOOL)));
  for (oi_t3 *t : items<oi_t3>(oi.t3List))
    bytes += sizeof(oi_t3) + static_cast<double>(t->numrec) *
                                 (sizeof(oi_t3_record) +
                                  t->nwave * (4 * sizeof(DATA) + sizeof(BOOL)));
  return bytes;
}

// A fingerprint of what was read, to tell that the library and the bulk
// reference saw the same tables and values.
struct Fingerprint {
  long long tables = 0, rows = 0, flags = 0;
  double values = 0;
  bool operator==(const Fingerprint &o) const {
    // Counts must match exactly. The sums may differ by rounding, since the two readers add the
    // values in different orders, so they are compared to one part in 10^9: at 1000 the tolerance
    // is 1e-6.
    return tables == o.tables && rows == o.rows && flags == o.flags &&
           std::fabs(values - o.values) <= 1e-9 * std::max(1.0, std::fabs(values));
  }
};

void add_values(Fingerprint *f, const double *v, long long n) {
  for (long long i = 0; i < n; ++i)
    if (std::isfinite(v[i])) f->values += v[i];
}

Fingerprint fingerprint(const oi_fits &oi) {
  Fingerprint f;
  // The 1 is the target table, which the dataset holds outside its lists.
  f.tables = 1 + oi.numArray + oi.numWavelength + oi.numVis + oi.numVis2 + oi.numT3;
  f.rows = oi.targets.ntarget;
  for (oi_array *a : items<oi_array>(oi.arrayList)) f.rows += a->nelement;
  for (oi_wavelength *w : items<oi_wavelength>(oi.wavelengthList)) f.rows += w->nwave;
  // One generic lambda serves the three record types; first picks the array to sum, which must be
  // the quantity that the other overload finds in column 4.
  auto data = [&](auto *t, auto first) {
    f.rows += t->numrec;
    for (int64_t i = 0; i < t->numrec; ++i) {
      add_values(&f, first(t->record[i]), t->nwave);
      for (int j = 0; j < t->nwave; ++j) f.flags += t->record[i].flag[j] != 0;
    }
  };
  for (oi_vis *t : items<oi_vis>(oi.visList))
    data(t, [](const oi_vis_record &r) { return r.visamp; });
  for (oi_vis2 *t : items<oi_vis2>(oi.vis2List))
    data(t, [](const oi_vis2_record &r) { return r.vis2data; });
  for (oi_t3 *t : items<oi_t3>(oi.t3List))
    data(t, [](const oi_t3_record &r) { return r.t3amp; });
  return f;
}

Fingerprint fingerprint(const FileData &file) {
  Fingerprint f;
  for (const bench::TableData &t : file.tables) {
    ++f.tables;
    f.rows += t.nrows;
    const bench::Kind k = t.def->kind;
    if (k == bench::Kind::Vis || k == bench::Kind::Vis2 || k == bench::Kind::T3) {
      // Column 4, counted from 0, and the last column must stay the counterparts of the array
      // summed for the library and of its flags. The buffer holds nrows x nwave values in one
      // block.
      add_values(&f, t.col<double>(4), t.nrows * t.nwave);
      const char *flag = t.col<char>(t.def->ncols - 1);
      for (long long i = 0; i < t.nrows * t.nwave; ++i) f.flags += flag[i] != 0;
    }
  }
  return f;
}

// ---- The report ----

struct Line {
  std::string text;     // the row of the table, without the verdict
  int verdict = -1;     // -1 no target, 0 FAIL, 1 PASS
};

// Collects the rows as finished text, since the verdicts are only counted at the end. section must
// be called before the first row, because row appends to the latest section.
struct Report {
  std::vector<std::pair<std::string, std::vector<Line>>> sections;
  std::vector<std::string> notes;
  void section(const std::string &title) { sections.push_back({title, {}}); }
  void row(const std::string &text, int verdict = -1) {
    sections.back().second.push_back({text, verdict});
  }
};

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
  // Text beyond 511 characters is cut off, so long lists are joined from several calls instead of
  // one.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string ms(double seconds) {
  // Turns a time that was not measured into "n/a": 0.0123 gives "12.3", NAN gives "n/a".
  if (!std::isfinite(seconds)) return "n/a";
  return fmt("%.1f", seconds * 1e3);
}

int verdict(double value, double limit, bool atMost) {
  // A ratio that could not be computed counts as a missed target. A row that should carry no
  // verdict in that case has to pass -1 itself.
  if (!std::isfinite(value)) return 0;
  return atMost ? value <= limit : value >= limit;
}

// ---- Reading ----

double read_with_library(const std::vector<std::string> &files, bool *pOk) {
  // The release is part of the time, as the section's title says. In read_with_bulk the
  // counterpart is the destructor of data at the end of each turn. Only a dataset that was read is
  // released.
  const double start = now();
  for (const std::string &f : files) {
    oi_fits oi;
    STATUS status = 0;
    read_oi_fits(f.c_str(), &oi, &status);
    if (status == 0)
      free_oi_fits(&oi);
    else
      *pOk = false;
  }
  return now() - start;
}

double read_with_bulk(const std::vector<std::string> &files, bool *pOk) {
  const double start = now();
  for (const std::string &f : files) {
    FileData data;
    if (bench::bulk_read(f, &data) != 0) *pOk = false;
  }
  return now() - start;
}

double read_with_astropy(LineServer *server, const std::string &manifest) {
  std::string answer;
  // The time is the one the helper measured itself, so the exchange over the pipe is not in it. A
  // missing helper or an answer that is not a number gives NAN.
  if (!server || !server->ask(manifest, &answer)) return NAN;
  double seconds = NAN;
  if (std::sscanf(answer.c_str(), "%lf", &seconds) != 1) return NAN;
  return seconds;
}

// astropy takes up to thirty times as long as the library on some shapes
// and sets no target: it is timed in the first repetitions only, so that a
// full run stays within a quarter of an hour.
constexpr int kSlowReps = 3;

// One shape as main found it on disk: files is never empty, since main stops when a shape has no
// data, and fileBytes is the sum of their sizes.
struct ShapeFiles {
  std::string name, dir;
  std::vector<std::string> files;
  double fileBytes = 0;
};

// Checks first that the library and the bulk reader see the same data, then times the three
// readers in turn. A disagreement becomes a note beside the ratio and does not stop the timing.
// astropy may be null.
void bench_read(const Options &opt, const std::vector<ShapeFiles> &shapes,
                LineServer *astropy, Report *report) {
  report->section(
      "Reading: read_oi_fits + free_oi_fits vs bulk fits_read_col (target "
      "ratio <= 1.0) and astropy");
  report->row(fmt("%-13s %9s %9s %9s %10s %9s   %s", "shape", "file MB",
                  "lib ms", "bulk ms", "astropy ms", "lib/bulk",
                  "lib/astropy"));
  for (const ShapeFiles &s : shapes) {
    progress("read: %s ...\n", s.name.c_str());
    bool ok = true;
    // Warm the page cache and check that both readers see the same data.
    Fingerprint lib, ref;
    for (const std::string &f : s.files) {
      oi_fits oi;
      STATUS status = 0;
      read_oi_fits(f.c_str(), &oi, &status);
      if (status) {
        ok = false;
        // The bulk read is skipped for this file too, so both sums cover the same files.
        continue;
      }
      Fingerprint one = fingerprint(oi);
      free_oi_fits(&oi);
      lib.tables += one.tables, lib.rows += one.rows, lib.flags += one.flags,
          lib.values += one.values;
      FileData data;
      bench::bulk_read(f, &data);
      one = fingerprint(data);
      ref.tables += one.tables, ref.rows += one.rows, ref.flags += one.flags,
          ref.values += one.values;
    }
    const std::string manifest = s.dir + "/files.txt";
    // astropy's first read also loads the parts of it that reading needs:
    // one file of the shape is enough for that.  (A manifest names files
    // relative to its own folder.)
    {
      const std::string first = s.dir + "/first-file.txt";
      // The stream is a temporary, closed at the end of this statement, so the manifest is
      // complete on disk before the helper is asked to read it. Cutting off the folder and its
      // slash turns "data/narrow/a.fits" into "a.fits".
      std::ofstream(first) << s.files.front().substr(s.dir.size() + 1) << "\n";
      read_with_astropy(astropy, first);
      ::unlink(first.c_str());
    }
    if (!ok)
      report->notes.push_back("read_oi_fits failed on " + s.name);
    else if (!(lib == ref))
      report->notes.push_back(fmt(
          "%s: read_oi_fits and the bulk reference disagree (tables %lld/%lld,"
          " rows %lld/%lld, flags %lld/%lld)",
          s.name.c_str(), lib.tables, ref.tables, lib.rows, ref.rows,
          lib.flags, ref.flags));

    std::vector<double> tl, tb, ta;
    for (int r = 0; r < opt.reps; ++r) {
      tl.push_back(read_with_library(s.files, &ok));
      tb.push_back(read_with_bulk(s.files, &ok));
      // The slow contender takes part in the first repetitions only; its median is over those few
      // values.
      if (r < kSlowReps) ta.push_back(read_with_astropy(astropy, manifest));
    }
    const double l = median(tl), b = median(tb), a = median(ta);
    const std::string vsAstropy =
        std::isfinite(a) ? fmt("%.3f", l / a) : std::string("n/a");
    report->row(fmt("%-13s %9.1f %9s %9s %10s %9.3f   %s", s.name.c_str(),
                    s.fileBytes / 1e6, ms(l).c_str(), ms(b).c_str(),
                    ms(a).c_str(), l / b, vsAstropy.c_str()),
                verdict(l / b, 1.0, true));
  }
}

// ---- Writing ----

std::string temp_dir(const Options &opt) {
  const std::string dir = opt.data + "/tmp";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// Offset of the first differing byte, or -1 when the files are the same.
long long first_difference(const std::string &a, const std::string &b) {
  // Loads both files whole, which is meant for the moderate outputs of bench_write. When one file
  // is the beginning of the other, the length of the shorter is returned.
  const std::string x = slurp(a), y = slurp(b);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<long long>(i);
  return x.size() == y.size() ? -1 : static_cast<long long>(n);
}

// Reads each file twice beforehand, into the library's records and into the bulk reader's tables,
// so that the timed part is writing alone. Both write the same content to separate names, which
// allows a comparison byte by byte.
void bench_write(const Options &opt, const std::vector<ShapeFiles> &shapes,
                 Report *report) {
  report->section(
      "Writing: write_oi_fits vs bulk fits_write_col of the same tables "
      "(target ratio <= 1.0)");
  report->row(fmt("%-13s %9s %9s %9s %9s   %s", "shape", "file MB", "lib ms",
                  "bulk ms", "lib/bulk", "output"));
  const std::string tmp = temp_dir(opt);
  for (const ShapeFiles &s : shapes) {
    progress("write: %s ...\n", s.name.c_str());
    std::vector<oi_fits> datasets(s.files.size());
    std::vector<FileData> bulk(s.files.size());
    bool ok = true;
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      STATUS status = 0;
      read_oi_fits(s.files[i].c_str(), &datasets[i], &status);
      ok = ok && status == 0;
      ok = ok && bench::bulk_read(s.files[i], &bulk[i]) == 0;
    }
    if (!ok) {
      report->row(fmt("%-13s could not be read", s.name.c_str()), 0);
      continue;
    }
    auto out = [&](const char *who, std::size_t i) {
      return fmt("%s/%s-%s-%zu.fits", tmp.c_str(), s.name.c_str(), who, i);
    };
    std::vector<double> tl, tb;
    std::string same = "identical bytes";
    STATUS libStatus = 0;
    for (int r = 0; r < opt.reps; ++r) {
      // Old outputs are removed outside the timed parts, so that neither writer pays for the
      // other's deletion or meets an existing file.
      for (std::size_t i = 0; i < s.files.size(); ++i) {
        ::unlink(out("lib", i).c_str());
        ::unlink(out("bulk", i).c_str());
      }
      double start = now();
      for (std::size_t i = 0; i < s.files.size(); ++i) {
        STATUS status = 0;
        write_oi_fits(out("lib", i).c_str(), datasets[i], &status);
        // Keeps the first error, which replaces the remark on the output and fails the row
        // whatever the ratio says.
        if (status && !libStatus) libStatus = status;
      }
      tl.push_back(now() - start);
      start = now();
      for (std::size_t i = 0; i < s.files.size(); ++i)
        if (bench::bulk_write(out("bulk", i), bulk[i]) != 0) ok = false;
      tb.push_back(now() - start);
      // Compared once, between timed parts: the inputs are the same in each repetition. The file
      // number is given from 1 and the byte offset from 0.
      if (r == 0) {
        for (std::size_t i = 0; i < s.files.size(); ++i) {
          const long long at = first_difference(out("lib", i), out("bulk", i));
          if (at >= 0) {
            same = fmt("DIFFER in file %zu at byte %lld", i + 1, at);
            break;
          }
        }
      }
    }
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      ::unlink(out("lib", i).c_str());
      ::unlink(out("bulk", i).c_str());
      free_oi_fits(&datasets[i]);
    }
    if (libStatus) same = fmt("write_oi_fits status %d", libStatus);
    const double l = median(tl), b = median(tb);
    report->row(fmt("%-13s %9.1f %9s %9s %9.3f   %s", s.name.c_str(),
                    s.fileBytes / 1e6, ms(l).c_str(), ms(b).c_str(), l / b,
                    same.c_str()),
                libStatus ? 0 : verdict(l / b, 1.0, true));
  }
}

// ---- Peak memory of reading ----

long max_rss_kb() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  // The high-water mark of the process, in kB on Linux. It does not fall when memory is released,
  // which is why each shape is measured in a process of its own.
  return usage.ru_maxrss;
}

// In a fresh process: read each file (releasing it before the next) and
// print the baseline and peak resident sizes and the largest dataset.
int memory_child(const std::string &manifestDir) {
  const std::vector<std::string> files = bench::shape_files(manifestDir);
  // Taken before the first read, so that the parent can subtract what the program needs by itself.
  // The list of files is already loaded and belongs to the base.
  const long base = max_rss_kb();
  double heap = 0;
  for (const std::string &f : files) {
    oi_fits oi;
    STATUS status = 0;
    read_oi_fits(f.c_str(), &oi, &status);
    if (status) return 1;
    // The largest dataset is the right measure, not the sum: each one is released before the next
    // is read, so the peak comes from one of them.
    heap = std::max(heap, dataset_heap(oi));
    free_oi_fits(&oi);
  }
  // memory_row scans exactly these three numbers in this order, so nothing else may be printed to
  // stdout.
  std::printf("%ld %ld %.0f\n", base, max_rss_kb(), heap);
  return 0;
}

// The data bytes of a file as the model holds them: every HDU's.
double model_data_bytes(const oi_file *f) {
  double bytes = 0;
  // The largest of these sums is reported by model_memory_child as the data that the peak is held
  // against.
  for (int i = 0; i < oi_file_hdu_count(f); ++i)
    bytes += static_cast<double>(oi_hdu_data_size(oi_file_hdu(f, i)));
  return bytes;
}

unsigned reach_every_column(const oi_file *f);

// The same for a read into the model, against the file's data bytes.
int model_memory_child(const std::string &manifestDir) {
  const std::vector<std::string> files = bench::shape_files(manifestDir);
  const long base = max_rss_kb();
  double data = 0;
  // Volatile, so that the compiler cannot drop the bytes that are read only to reach the data.
  static volatile unsigned sink = 0;
  for (const std::string &f : files) {
    STATUS status = 0;
    oi_file *model = oi_file_read(f.c_str(), OI_READ_DEFAULT, &status);
    if (status) return 1;
    data = std::max(data, model_data_bytes(model));
    // Reached before the release, so that memory the model takes only when a column is asked for
    // counts in the peak as well.
    sink = sink + reach_every_column(model);
    oi_file_free(model);
  }
  std::printf("%ld %ld %.0f\n", base, max_rss_kb(), data);
  return 0;
}

// Runs a child that prints "BASE PEAK BYTES" (its resident size at the
// start and at its peak, kB; the bytes of what it read) into out, and adds
// the row of its peak above its base against factor x bytes + 30 MB.
void memory_row(const std::string &shape, const std::vector<std::string> &args,
                const std::string &out, double factor, Report *report) {
  const int rc = run_process(args, out, false, nullptr);
  long base = 0, peak = 0;
  double bytes = 0;
  // A child that failed, or printed something other than three numbers, gives a FAIL row. Its
  // output file is then left in place to look at.
  if (rc != 0 ||
      std::sscanf(slurp(out).c_str(), "%ld %ld %lf", &base, &peak, &bytes) != 3) {
    report->row(fmt("%-13s the reading process failed", shape.c_str()), 0);
    return;
  }
  ::unlink(out.c_str());
  // The resident sizes are in kB and the data in bytes. With a base of 10240 kB, a peak of 133120
  // kB, 104857600 bytes and a factor of 1.2, the peak is 120 MB against a limit of 1.2 x 100 + 30
  // = 150 MB: PASS.
  const double peakMB = (peak - base) / 1024.0;
  const double bytesMB = bytes / (1024.0 * 1024.0);
  const double limit = factor * bytesMB + 30;
  report->row(fmt("%-13s %11.1f %9.1f %9.1f %9.2f %9.1f", shape.c_str(), bytesMB, peakMB,
                  limit, peakMB / bytesMB, base / 1024.0),
              verdict(peakMB, limit, true));
}

void memory_header(const char *bytesName, const char *ratioName, Report *report) {
  report->row(fmt("%-13s %11s %9s %9s %9s %9s", "shape", bytesName, "peak MB",
                  "limit MB", ratioName, "base MB"));
}

// Runs a child (childFlag) per shape and compares its peak with factor x
// the bytes it reports + 30 MB.
void measure_memory(const std::vector<ShapeFiles> &shapes, Report *report,
                    const char *childFlag, double factor, const char *bytesName,
                    const char *ratioName) {
  memory_header(bytesName, ratioName, report);
  char self[4096];
  // Finds this very program, to run it again with childFlag. readlink does not end its result with
  // a NUL, so one byte is kept back for it.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  for (const ShapeFiles &s : shapes) {
    // The + 2 skips the two dashes of the flag. The child's output goes beside the shapes'
    // folders, not into one of them, where it could be mistaken for data.
    progress("%s: %s ...\n", childFlag + 2, s.name.c_str());
    memory_row(s.name, {self, childFlag, s.dir}, s.dir + "/../memory-" + s.name + ".txt",
               factor, report);
  }
}

void bench_memory(const std::vector<ShapeFiles> &shapes, Report *report) {
  report->section(
      "Peak memory of reading (fresh process per shape) vs the dataset's "
      "record and array bytes (target <= 1.2 x dataset + 30 MB)");
  measure_memory(shapes, report, "--mem-child", 1.2, "dataset MB", "peak/ds");
}

void bench_model_memory(const std::vector<ShapeFiles> &shapes, Report *report) {
  report->section(
      "Peak memory of reading into the model (fresh process per shape; the "
      "largest file of a shape) vs the file's data bytes (target <= 1.05 x "
      "data + 30 MB)");
  measure_memory(shapes, report, "--model-mem-child", 1.05, "data MB", "peak/data");
}

// ---- Checks on datasets of size n and 2n ----

template <class T>
T *alloc(std::size_t n) {
  // Gives uninitialised memory, so each caller has to fill what it asked for. At least one byte is
  // requested, so that a size of zero does not look like a failed allocation. The dataset takes
  // the memory over.
  return static_cast<T *>(std::malloc(n ? n * sizeof(T) : 1));
}

// The array passes to the record it is stored in and is released with the dataset. The order of
// the calls decides which random numbers each array gets, so swapping two calls changes the
// dataset of a seed.
DATA *values(std::size_t n, Rng &rng, double lo, double hi) {
  DATA *v = alloc<DATA>(n);
  for (std::size_t j = 0; j < n; ++j) v[j] = rng.uniform(lo, hi);
  return v;
}

BOOL *flags(std::size_t n, Rng &rng, double rate) {
  BOOL *f = alloc<BOOL>(n);
  for (std::size_t j = 0; j < n; ++j) f[j] = rng.chance(rate);
  return f;
}

// Ids run from 1 to n, which fill_row_common relies on. The names are all different at first,
// because the number grows by 7 for each target: "HD 1000", "HIP 1007", "2MASS J 1014".
void set_targets(oi_fits *pOi, int n, int duplicates, Rng &rng) {
  pOi->targets.revision = 1;
  pOi->targets.ntarget = n;
  pOi->targets.targ = alloc<target>(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    target &t = pOi->targets.targ[i];
    std::memset(&t, 0, sizeof t);
    t.target_id = i + 1;
    char name[48];
    std::snprintf(name, sizeof name, "%s %d",
                  i % 3 == 0 ? "HD" : i % 3 == 1 ? "HIP" : "2MASS J", 1000 + 7 * i);
    // Leaves out the last byte, which the memset has set to zero, so a name that fills the field
    // still ends with a NUL.
    std::memcpy(t.target, name, sizeof t.target - 1);
    t.raep0 = rng.uniform(0, 360);
    t.decep0 = rng.uniform(-90, 40);
    t.equinox = 2000.0f;
    std::strcpy(t.veltyp, "LSR");
    std::strcpy(t.veldef, "OPTICAL");
    std::strcpy(t.spectyp, "K0III");
  }
  // Copies one random name over another. A draw may hit the same target twice, so duplicates is an
  // upper bound on the equal names this makes.
  for (int d = 0; d < duplicates && n > 1; ++d)
    std::memcpy(pOi->targets.targ[rng.below(n)].target,
                pOi->targets.targ[rng.below(n)].target, sizeof(target{}.target));
}

// Stations get the indices 1 to nstations, the range that station() draws from. The name must be
// one that new_data_table writes, ARR_0, ARR_1 and so on, or the tables would refer to no array.
void add_array(oi_fits *pOi, const char *name, int nstations) {
  auto *a = alloc<oi_array>(1);
  std::memset(a, 0, sizeof *a);
  a->revision = 1;
  std::snprintf(a->arrname, sizeof a->arrname, "%s", name);
  std::strcpy(a->frame, "GEOCENTRIC");
  a->nelement = nstations;
  a->elem = alloc<element>(static_cast<std::size_t>(nstations));
  for (int i = 0; i < nstations; ++i) {
    element &e = a->elem[i];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.tel_name, sizeof e.tel_name, "T%d", i + 1);
    std::snprintf(e.sta_name, sizeof e.sta_name, "S%d", i + 1);
    e.sta_index = i + 1;
    e.diameter = 1.8f;
  }
  // The list, the counter and the index go together: leaving one of them out gives a dataset that
  // contradicts itself. The index uses the name inside the record as its key, so the record must
  // stay where it is.
  pOi->arrayList = g_list_append(pOi->arrayList, a);
  ++pOi->numArray;
  // A dataset built in memory has empty indexes; the checks find arrays
  // through them, as after read_oi_fits.
  g_hash_table_insert(pOi->arrayHash, a->arrname, a);
}

void add_wavelength(oi_fits *pOi, int index, int nwave, bool swapTwo, Rng &rng) {
  auto *w = alloc<oi_wavelength>(1);
  std::memset(w, 0, sizeof *w);
  w->revision = 1;
  std::snprintf(w->insname, sizeof w->insname, "INS_%d", index);
  w->nwave = nwave;
  w->eff_wave = alloc<float>(static_cast<std::size_t>(nwave));
  w->eff_band = alloc<float>(static_cast<std::size_t>(nwave));
  for (int j = 0; j < nwave; ++j) {
    // The step of 1e-10 is far above the precision of a float at 1.5e-6, so the channels increase
    // strictly and only the swap below breaks the order.
    w->eff_wave[j] = 1.5e-6f + 1e-10f * j;
    w->eff_band[j] = 1e-10f;
  }
  if (swapTwo && nwave > 2) {
    // j lies between 1 and nwave - 2, so j + 1 is still a valid channel; that is why more than two
    // channels are needed. Swapping two neighbours makes a single step backwards.
    const int j = 1 + rng.below(nwave - 2);
    std::swap(w->eff_wave[j], w->eff_wave[j + 1]);
  }
  pOi->wavelengthList = g_list_append(pOi->wavelengthList, w);
  ++pOi->numWavelength;
  g_hash_table_insert(pOi->wavelengthHash, w->insname, w);
}

// Describes the tables that add_data makes. Where a builder gives narrays or ntargets, it must
// also add that many arrays or targets itself, since add_data only refers to them.
struct DataPlan {
  int tablesPerKind = 1;
  int64_t rows = 0;          // per table
  int nwave = 4;
  int ntargets = 1;
  const char *arrname = "";  // cycles through arrnames when set
  int nstations = 4;
  int narrays = 0;
  double flagRate = 0.02;
  double faultRate = 0;      // per cell of the fault the check looks for
  bool vis = true, vis2 = true, t3 = true;
};

template <class Table>
Table *new_data_table(const DataPlan &d, int k) {
  auto *t = alloc<Table>(1);
  std::memset(t, 0, sizeof *t);
  t->revision = 1;
  std::strcpy(t->date_obs, "2019-04-23");
  // Spreads the tables over the arrays in turn: with two arrays, tables 0, 1, 2 name ARR_0, ARR_1,
  // ARR_0. Without arrays the name stays empty from the memset.
  if (d.narrays)
    std::snprintf(t->arrname, sizeof t->arrname, "ARR_%d", k % d.narrays);
  // Each data table refers to this one wavelength table, so builders add it with index 0 and the
  // same nwave.
  std::strcpy(t->insname, "INS_0");
  t->numrec = d.rows;
  t->nwave = d.nwave;
  return t;
}

template <class Row>
void fill_row_common(Row &r, const DataPlan &d, int64_t i, Rng &rng) {
  r.target_id = 1 + rng.below(d.ntargets);
  // Beyond the ids that set_targets gives out, so it is certain to be missing from the target
  // table.
  if (rng.chance(d.faultRate)) r.target_id = d.ntargets + 1000;
  // Seconds into the day, one per row, and mjd follows from it: row 0 at 1800 s gives 58596 + 1800
  // / 86400 = 58596.0208.
  r.time = 1800 + i;
  r.mjd = 58596.0 + r.time / 86400;
  r.int_time = 1;
}

int station(const DataPlan &d, Rng &rng) {
  // The plans use at most 12 stations, so 99 is not a station of any array. A plan with 99
  // stations or more would need another number.
  return rng.chance(d.faultRate) ? 99 : 1 + rng.below(d.nstations);
}

// Unflagged channels with a negative error, at about faultRate.
void spoil(DATA *err, const BOOL *flag, int n, double rate, Rng &rng) {
  for (int j = 0; j < n; ++j) {
    // Negative errors under a flag are legal, so a check that ignored the flags would report far
    // more breaches than it should.
    if (flag[j] && rng.chance(0.2)) err[j] = -1;  // a pipeline's marker
    else if (rate > 0 && rng.chance(rate)) err[j] = -0.01;
  }
}

// Adds tablesPerKind tables of each kind that the plan asks for. Each table is filled completely
// before it is put in its list, with its counter raised along with it.
void add_data(oi_fits *pOi, const DataPlan &d, Rng &rng) {
  const std::size_t n = static_cast<std::size_t>(d.nwave);
  for (int k = 0; k < d.tablesPerKind; ++k) {
    if (d.vis) {
      auto *t = new_data_table<oi_vis>(d, k);
      t->record = alloc<oi_vis_record>(static_cast<std::size_t>(d.rows));
      for (int64_t i = 0; i < d.rows; ++i) {
        oi_vis_record &r = t->record[i];
        fill_row_common(r, d, i, rng);
        r.visamp = values(n, rng, 0, 1);
        r.visamperr = values(n, rng, 0.001, 0.05);
        r.visphi = values(n, rng, -180, 180);
        r.visphierr = values(n, rng, 0.1, 5);
        r.ucoord = rng.uniform(-130, 130);
        r.vcoord = rng.uniform(-130, 130);
        r.sta_index[0] = station(d, rng);
        r.sta_index[1] = station(d, rng);
        r.flag = flags(n, rng, d.flagRate);
        // Must follow the flags, which decide what may be put into the errors.
        spoil(r.visamperr, r.flag, d.nwave, d.faultRate, rng);
      }
      pOi->visList = g_list_append(pOi->visList, t);
      ++pOi->numVis;
    }
    if (d.vis2) {
      auto *t = new_data_table<oi_vis2>(d, k);
      t->record = alloc<oi_vis2_record>(static_cast<std::size_t>(d.rows));
      for (int64_t i = 0; i < d.rows; ++i) {
        oi_vis2_record &r = t->record[i];
        fill_row_common(r, d, i, rng);
        r.vis2data = values(n, rng, 0, 1);
        r.vis2err = values(n, rng, 0.001, 0.05);
        r.ucoord = rng.uniform(-130, 130);
        r.vcoord = rng.uniform(-130, 130);
        r.sta_index[0] = station(d, rng);
        r.sta_index[1] = station(d, rng);
        r.flag = flags(n, rng, d.flagRate);
        spoil(r.vis2err, r.flag, d.nwave, d.faultRate, rng);
      }
      pOi->vis2List = g_list_append(pOi->vis2List, t);
      ++pOi->numVis2;
    }
    if (d.t3) {
      auto *t = new_data_table<oi_t3>(d, k);
      t->record = alloc<oi_t3_record>(static_cast<std::size_t>(d.rows));
      for (int64_t i = 0; i < d.rows; ++i) {
        oi_t3_record &r = t->record[i];
        fill_row_common(r, d, i, rng);
        r.t3amp = values(n, rng, 0, 1);
        r.t3amperr = values(n, rng, 0.001, 0.05);
        r.t3phi = values(n, rng, -180, 180);
        r.t3phierr = values(n, rng, 0.1, 5);
        r.u1coord = rng.uniform(-130, 130);
        r.v1coord = rng.uniform(-130, 130);
        r.u2coord = rng.uniform(-130, 130);
        r.v2coord = rng.uniform(-130, 130);
        for (int s = 0; s < 3; ++s) r.sta_index[s] = station(d, rng);
        r.flag = flags(n, rng, d.flagRate);
        // The fault that check_t3amp looks for: an amplitude above 1 by six times its error, in a
        // channel that is not flagged. The other amplitudes are drawn between 0 and 1 and do not
        // exceed it.
        for (std::size_t j = 0; j < n; ++j)
          if (!r.flag[j] && d.faultRate > 0 && rng.chance(d.faultRate)) {
            r.t3amp[j] = 1.3;
            r.t3amperr[j] = 0.05;
          }
        // A rate of 0 leaves only the negative markers in flagged channels, so closure phases add
        // no breach of their own.
        spoil(r.t3phierr, r.flag, d.nwave, 0, rng);
      }
      pOi->t3List = g_list_append(pOi->t3List, t);
      ++pOi->numT3;
    }
  }
}

using CheckFn = oi_breach_level (*)(oi_fits *, oi_check_result *);

// build receives the size as an argument, because bench_checks calls it with n and with 2n. breach
// counts and times are then set against sizeName in the report.
struct CheckCase {
  const char *name;
  CheckFn fn;
  const char *sizeName;       // what n counts
  long n;
  void (*build)(oi_fits *, long n, Rng &);
};

void build_unique(oi_fits *pOi, long n, Rng &rng) {
  set_targets(pOi, static_cast<int>(n), 8, rng);
}
void build_targets_present(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 3;
  // Three tables of each of three kinds make nine, so n counts the rows of the whole dataset:
  // 450000 give 50000 per table.
  d.rows = n / 9;
  // The number of targets grows with the rows, 100000 for 450000 rows, so doubling n also doubles
  // the table that ids are looked up in. With a fixed number a search through all targets would
  // still look linear.
  d.ntargets = static_cast<int>(n / 4.5);
  d.faultRate = 1e-5;
  set_targets(pOi, d.ntargets, 0, rng);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_elements_present(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 3;
  d.rows = n / 9;
  d.ntargets = 50;
  d.narrays = 2;
  // Two arrays of twelve stations at every size: only the rows grow, and each row has to find its
  // array by name and its stations by index.
  d.nstations = 12;
  d.faultRate = 1e-5;
  set_targets(pOi, d.ntargets, 0, rng);
  add_array(pOi, "ARR_0", d.nstations);
  add_array(pOi, "ARR_1", d.nstations);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_flagging(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 2;
  // Two tables of three kinds make six. At 60000 rows each table has 10000, with 64 channels a
  // row, so the work is in the channels rather than the rows.
  d.rows = n / 6;
  d.nwave = 64;
  d.ntargets = 10;
  d.faultRate = 1e-6;
  set_targets(pOi, d.ntargets, 0, rng);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_t3amp(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 3;
  d.rows = n / 3;
  d.nwave = 64;
  d.ntargets = 10;
  d.faultRate = 1e-6;
  // Only the T3 tables matter to this check. The others would cost time to build and never be
  // looked at.
  d.vis = d.vis2 = false;
  set_targets(pOi, d.ntargets, 0, rng);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_waveorder(oi_fits *pOi, long n, Rng &rng) {
  set_targets(pOi, 1, 0, rng);
  // Each table gets a name of its own through k, and about one in a hundred has two channels
  // swapped: some 20 breaches for 2000 tables.
  for (long k = 0; k < n; ++k)
    add_wavelength(pOi, static_cast<int>(k), 5000, rng.chance(0.01), rng);
}

// Sweeps a buffer larger than the last-level cache, so that what the check
// reads comes from memory, as it does after reading a big file.
void evict_caches() {
  // Steps of 64 bytes touch each cache line once, and adding to it makes it a write, which claims
  // the line and pushes older data out.
  static std::vector<char> sweep(64u << 20);
  for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] += 1;
}

// Builds a new dataset for each measurement, so no check profits from data left behind by the one
// before. Only the call of the check is timed, not the building, the sweep or the release.
void bench_checks(const Options &opt, Report *report) {
  const double s = opt.checkScale;
  const CheckCase cases[] = {
      {"check_unique_targets", check_unique_targets, "targets",
       static_cast<long>(400000 * s), build_unique},
      {"check_targets_present", check_targets_present, "rows",
       static_cast<long>(450000 * s), build_targets_present},
      {"check_elements_present", check_elements_present, "rows",
       static_cast<long>(450000 * s), build_elements_present},
      {"check_flagging", check_flagging, "rows x64",
       static_cast<long>(60000 * s), build_flagging},
      {"check_t3amp", check_t3amp, "rows x64", static_cast<long>(30000 * s),
       build_t3amp},
      {"check_waveorder", check_waveorder, "tables x5000",
       std::max(1L, static_cast<long>(2000 * s)), build_waveorder},
  };
  constexpr int kCases = sizeof cases / sizeof cases[0];
  report->section(
      fmt("Checks on fresh, cache-cold datasets of size n and 2n, medians of "
          "%d (target t(2n)/t(n) <= 2.2)",
          2 * opt.reps - 1));
  report->row(fmt("%-23s %-13s %8s %10s %10s %9s %8s", "check", "n counts",
                  "n", "t(n) ms", "t(2n) ms", "ratio", "breaches"));
  // Each n puts what a check reaches at random (its index of names, ids or
  // stations, and the rows it looks them up from) beyond the last-level
  // cache already at n, so that doubling measures the algorithm rather
  // than a move from cache to memory.
  // Single runs of tens of milliseconds are at the mercy of other load:
  // the checks are cheap, so they get more repetitions than the rest.
  const int reps = 2 * opt.reps - 1;
  std::vector<double> t1[kCases], t2[kCases];
  int breaches[kCases] = {};
  bool slow[kCases] = {};
  for (int r = 0; r < reps; ++r) {
    progress("checks: repetition %d of %d ...\n", r + 1, reps);
    for (int c = 0; c < kCases; ++c) {
      if (slow[c]) continue;
      for (int twice = 0; twice < 2; ++twice) {
        // Gives each dataset a seed of its own: 2c + twice stays below 17 for these cases, so no
        // two repetitions share one. A seventh and eighth case still fit; more than eight would
        // need a larger step.
        Rng rng(1000 + 17 * r + 2 * c + twice);
        oi_fits oi;
        init_oi_fits(&oi);
        cases[c].build(&oi, cases[c].n * (twice + 1), rng);
        evict_caches();
        oi_check_result result;
        const double start = now();
        cases[c].fn(&oi, &result);
        const double t = now() - start;
        // Breaches are shown for size n, from the last repetition, as a sign that the check found
        // the faults that were planted.
        if (!twice) breaches[c] = result.numBreach;
        free_check_result(&result);
        free_oi_fits(&oi);
        (twice ? t2 : t1)[c].push_back(t);
        // A check that takes this long at these sizes has shown its
        // scaling; further repetitions would only stretch the run.
        if (t > 20) slow[c] = true;
        // Without a run at 2n the median of t2 is NAN, so the ratio is not finite and the row says
        // FAIL, which is the right verdict for such a check.
        if (t > 60) break;   // far too slow already: spare the 2n run
      }
    }
  }
  for (int c = 0; c < kCases; ++c) {
    const double a = median(t1[c]), b = median(t2[c]);
    report->row(fmt("%-23s %-13s %8ld %10s %10s %9.3f %8d", cases[c].name,
                    cases[c].sizeName, cases[c].n, ms(a).c_str(),
                    ms(b).c_str(), b / a, breaches[c]),
                verdict(b / a, 2.2, true));
  }
}

// ---- Checking a batch of files ----

using CheckTotals = std::map<std::string, long long>;

// The names double as keys: the astropy script's totals are matched with them by exact spelling,
// so a name changed here must change there too.
const std::pair<const char *, CheckFn> kChecks[] = {
    {"check_unique_targets", check_unique_targets},
    {"check_targets_present", check_targets_present},
    {"check_elements_present", check_elements_present},
    {"check_flagging", check_flagging},
    {"check_t3amp", check_t3amp},
    {"check_waveorder", check_waveorder},
};

double check_in_process(const std::vector<std::string> &files,
                        CheckTotals *pTotals) {
  const double start = now();
  for (const std::string &f : files) {
    oi_fits oi;
    STATUS status = 0;
    read_oi_fits(f.c_str(), &oi, &status);
    // An unreadable file is left out of the totals and the loop goes on, as one bad file should
    // not end a batch.
    if (status) continue;
    for (const auto &check : kChecks) {
      oi_check_result result;
      check.second(&oi, &result);
      // Totals are kept per check over all files. The timed calls pass null and skip the map.
      if (pTotals) (*pTotals)[check.first] += result.numBreach;
      free_check_result(&result);
    }
    free_oi_fits(&oi);
  }
  return now() - start;
}

// First compares the breaches that both sides find, then times oix, the library in this process
// and the astropy script in turn. The verdict goes to oix when it is there and to the in-process
// run otherwise.
void bench_batch(const Options &opt, const ShapeFiles &batch, Report *report) {
  report->section(
      "Checking the batch: oix check vs an astropy script doing the same "
      "(target: oix >= 10x faster)");
  const bool haveOix = executable(opt.oix);
  const std::string script = opt.scripts + "/astropy_check.py";
  std::vector<std::string> oixArgs = {opt.oix, "check"};
  std::vector<std::string> pyArgs = {opt.python, script};
  for (const std::string &f : batch.files) {
    oixArgs.push_back(f);
    pyArgs.push_back(f);
  }
  // The astropy script must find what the library finds, or it is not
  // doing the same work.
  CheckTotals lib;
  check_in_process(batch.files, &lib);
  std::vector<std::string> totalsArgs = pyArgs;
  // Position 2 is just after the script's name, so the option comes before the files.
  totalsArgs.insert(totalsArgs.begin() + 2, "--totals");
  const std::string totalsPath = batch.dir + "/../astropy-totals.txt";
  double unused;
  const bool havePython =
      run_process(totalsArgs, totalsPath, false, &unused) == 0;
  if (havePython) {
    CheckTotals py;
    std::stringstream in(slurp(totalsPath));
    std::string name;
    long long count;
    while (in >> name >> count) py[name] = count;
    std::string differ;
    for (const auto &c : kChecks)
      if (py[c.first] != lib[c.first])
        differ += fmt(" %s %lld/%lld", c.first, lib[c.first], py[c.first]);
    report->notes.push_back(
        differ.empty()
            ? fmt("batch: the astropy script finds the same breaches as the "
                  "library (%lld in all)",
                  [&] {
                    long long t = 0;
                    for (auto &kv : lib) t += kv.second;
                    return t;
                  }())
            : "batch: breaches found (library/astropy) differ:" + differ);
  }
  ::unlink(totalsPath.c_str());

  std::vector<double> to, tp, ti;
  for (int r = 0; r < opt.reps; ++r) {
    progress("batch: repetition %d of %d ...\n", r + 1, opt.reps);
    double t = NAN;
    if (haveOix) {
      const int rc = run_process(oixArgs, "", true, &t);
      // A run that was killed or could not start gives -1 and lands here as well, so its time is
      // not used.
      if (rc != 0 && rc != 1) t = NAN;  // 1: breaches found, as expected
      to.push_back(t);
    }
    ti.push_back(check_in_process(batch.files, nullptr));
    t = NAN;
    if (r < kSlowReps) {
      if (havePython && run_process(pyArgs, "", true, &t) != 0) t = NAN;
      tp.push_back(t);
    }
  }
  // oix and the in-process run have a value for each repetition, astropy for the first kSlowReps
  // only.
  const double o = haveOix ? median(to) : NAN, i = median(ti), p = median(tp);
  if (!havePython) {
    report->notes.push_back("batch: the astropy script did not run (" +
                            opt.python + " " + script + ")");
    report->row(fmt("oix check %s s, read + 6 checks in process %s s; no "
                    "astropy to compare with",
                    ms(o / 1e3).c_str(), ms(i / 1e3).c_str()));
    return;
  }
  report->row(fmt("%-34s %10s %10s %9s", "", "lib s", "astropy s", "speedup"));
  if (haveOix)
    report->row(fmt("%-34s %10.2f %10.2f %8.1fx",
                    fmt("oix check, %zu files, whole process",
                        batch.files.size()).c_str(),
                    o, p, p / o),
                verdict(p / o, 10, false));
  report->row(fmt("%-34s %10.2f %10.2f %8.1fx",
                  haveOix ? "in process: read + 6 checks"
                          : "read + 6 checks in process (no oix)",
                  i, p, p / i),
              haveOix ? -1 : verdict(p / i, 10, false));
}

// ---- The validator ----

std::string load_text();

// The batch validated with every rule, against the six checks alone (the
// revision-1 records: read_oi_fits and the six functions, what checking a
// file took before the validator), against the validator with only the
// six rules on, and against an astropy script that applies the same rules
// (bench/astropy_validate.py), whose breach totals must equal the
// library's.  Then oix check on the batch with 1 and 8 threads.
void bench_validate(const Options &opt, const ShapeFiles &batch, Report *report) {
  report->section(
      "Validating the batch: every rule vs the six checks alone (target <= 2x) and "
      "vs astropy (target >= 50x)");
  // These names are the validator's rules that stand for the six checks; they are handed over as
  // the list of rules to run, while an empty list means every rule.
  const std::vector<std::string> six = {"TARGET_NAME_UNIQUE", "TARGET_PRESENT",
                                        "STATION_PRESENT",    "ERROR_NEGATIVE",
                                        "T3AMP_NORMALISED",   "WAVELENGTH_ORDER"};
  bench::RuleTotals lib;
  bench::validate_files(batch.files, {}, &lib);
  const std::string script = opt.scripts + "/astropy_validate.py";
  std::vector<std::string> pyArgs = {opt.python, script};
  for (const std::string &f : batch.files) pyArgs.push_back(f);
  std::vector<std::string> totalsArgs = pyArgs;
  totalsArgs.insert(totalsArgs.begin() + 2, "--totals");
  const std::string totalsPath = batch.dir + "/../astropy-validate-totals.txt";
  double unused;
  const bool havePython = run_process(totalsArgs, totalsPath, true, &unused) == 0;
  long long all = 0;
  for (const auto &kv : lib) all += kv.second;
  if (havePython) {
    bench::RuleTotals py;
    std::stringstream in(slurp(totalsPath));
    std::string rule;
    long long count;
    while (in >> rule >> count) py[rule] = count;
    std::string differ;
    // Differences are looked for in both directions. This pass takes the rules the library
    // reports, and looking them up adds the missing ones to py as 0; the next pass finds those
    // that only the script reports.
    for (const auto &kv : lib)
      if (py[kv.first] != kv.second)
        differ += fmt(" %s %lld/%lld", kv.first.c_str(), kv.second, py[kv.first]);
    for (const auto &kv : py)
      if (!lib.count(kv.first)) differ += fmt(" %s 0/%lld", kv.first.c_str(), kv.second);
    report->notes.push_back(
        differ.empty()
            ? fmt("validate: the astropy script finds the same breaches as the library, rule "
                  "by rule (%lld in all)", all)
            : "validate: breaches found (library/astropy) differ:" + differ);
  } else {
    report->notes.push_back("validate: the astropy script did not run (" + opt.python + " " +
                            script + ")");
  }
  ::unlink(totalsPath.c_str());

  const bool haveOix = executable(opt.oix);
  std::vector<std::string> oixArgs = {opt.oix, "check", "--quiet"};
  for (const std::string &f : batch.files) oixArgs.push_back(f);
  std::vector<double> tOld, tAll, tSix, tOix, tPy;
  for (int r = 0; r < opt.reps; ++r) {
    progress("validate: repetition %d of %d ...\n", r + 1, opt.reps);
    tOld.push_back(check_in_process(batch.files, nullptr));
    tAll.push_back(bench::validate_files(batch.files, {}, nullptr));
    tSix.push_back(bench::validate_files(batch.files, six, nullptr));
    double t = NAN;
    if (haveOix) {
      const int rc = run_process(oixArgs, "", true, &t);
      // Exit code 1 means that breaches were found, which is normal for this batch. Other codes
      // discard the time.
      tOix.push_back(rc == 0 || rc == 1 ? t : NAN);
    }
    t = NAN;
    if (havePython && r < kSlowReps) {
      if (run_process(pyArgs, "", true, &t) != 0) t = NAN;
      tPy.push_back(t);
    }
  }
  // The ratios of the first rows are set against old, so above 1 is slower than the six checks;
  // the astropy rows are speedups.
  const double old = median(tOld), every = median(tAll), sixOnly = median(tSix),
               whole = haveOix ? median(tOix) : NAN, py = median(tPy);
  report->row(fmt("%-46s %10s %9s", "", "s", "ratio"));
  report->row(fmt("%-46s %10.3f", "read_oi_fits + the six checks (in process)", old));
  report->row(fmt("%-46s %10.3f %8.2fx", "model read + every rule (in process)", every,
                  every / old),
              verdict(every / old, 2.0, true));
  report->row(fmt("%-46s %10.3f %8.2fx", "model read + the six rules only", sixOnly,
                  sixOnly / old));
  if (havePython) {
    report->row(fmt("%-46s %10.3f %8.1fx", "astropy script, whole process, vs in process", py,
                    py / every),
                haveOix ? -1 : verdict(py / every, 50, false));
    if (haveOix)
      report->row(fmt("%-46s %10.3f %8.1fx", "oix check --quiet, whole process, vs astropy",
                      whole, py / whole),
                  verdict(py / whole, 50, false));
  }
  if (!haveOix) return;

  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<double> t1, t8;
  std::vector<std::string> one = oixArgs, eight = oixArgs;
  // Goes between the command and --quiet, so both lists stay alike but for the number of threads.
  one.insert(one.begin() + 2, {"-j", "1"});
  eight.insert(eight.begin() + 2, {"-j", "8"});
  for (int r = 0; r < opt.reps; ++r) {
    progress("validate -j: repetition %d of %d ...\n", r + 1, opt.reps);
    double t = NAN;
    const int rc1 = run_process(one, "", true, &t);
    t1.push_back(rc1 == 0 || rc1 == 1 ? t : NAN);
    const int rc8 = run_process(eight, "", true, &t);
    t8.push_back(rc8 == 0 || rc8 == 1 ? t : NAN);
  }
  const double a = median(t1), b = median(t8);
  report->row(fmt("%-46s %10.3f", "oix check -j 1", a));
  report->row(fmt("%-46s %10.3f %8.1fx", "oix check -j 8, vs -j 1", b, a / b),
              cores >= 8 ? verdict(a / b, 5, false) : -1);
  report->notes.push_back(fmt("validate: -j measured with %ld cores online, load average %s",
                              cores, load_text().c_str()));
}

// Each rule alone on the same shapes at two sizes (generated at two
// scales): linear rules take about twice as long on twice the rows.
void bench_validate_doubling(const Options &opt, Report *report) {
  report->section(
      "Validator rules alone on shapes of size n and 2n, ms a pass, best of the "
      "repetitions (target t(2n)/t(n) <= 2.2)");
  const char *shapes[] = {"narrow", "many-targets", "wide2"};
  // As for the checks, n already puts each shape's model and records beyond
  // the last-level cache (many-targets at half its size fits in 32 MB), so
  // that doubling measures the rules rather than a move from cache to
  // memory.
  const double scales[] = {1.0, 2.0};
  // files[0] holds size n and files[1] size 2n, each the files of all three shapes in one list, so
  // a rule's time is its sum over the shapes.
  std::vector<std::string> files[2];
  for (int s = 0; s < 2; ++s)
    for (const char *shape : shapes) {
      // %g prints 1.0 as "1", so the folders are doubling-1 and doubling-2. Both sizes use the
      // same seed and differ only in scale.
      const std::string dir = opt.data + "/doubling-" + fmt("%g", scales[s]) + "/" + shape;
      if (!bench::generate_shape(shape, dir, 20240611, scales[s], true)) {
        report->notes.push_back(std::string("validate-doubling: cannot generate ") + dir);
        // A ratio needs both sizes, so one failed shape ends the section with a note and without
        // rows.
        return;
      }
      for (const std::string &f : bench::shape_files(dir)) files[s].push_back(f);
    }
  progress("validate-doubling: timing each rule ...\n");
  report->row(fmt("%-24s %10s %10s %8s %10s %10s", "rule", "t(n) ms", "t(2n) ms", "ratio",
                  "breaches n", "2n"));
  for (const bench::RuleTiming &t : bench::time_rules(files[0], files[1], opt.reps))
    report->row(fmt("%-24s %10.3f %10.3f %8.3f %10lld %10lld", t.rule.c_str(), t.small * 1e3,
                    t.large * 1e3, t.large / t.small, t.breachesSmall, t.breachesLarge),
                verdict(t.large / t.small, 2.2, true));
}

// ---- Whole files: the file model against its references ----
//
// The model of a whole file (every HDU, every card, every column in the
// type stored on disk) is measured here against what a caller could use
// instead: bulk CFITSIO column reads into contiguous buffers (any_read),
// astropy making native-endian contiguous arrays of every column
// (astropy_columns.py), and, as the floor no reader can beat, the page
// cache's own read of the file.  All are timed warm and interleaved; the
// best of the repetitions counts for each, as a pipeline reading many
// files runs in its steady state.

// The page cache's read: every byte of each file copied out of the cache
// into a buffer small enough to stay in the processor's caches.
double read_page_cache(const std::vector<std::string> &files, bool *pOk) {
  // Static, so that its allocation is paid once and stays out of all but the first, untimed, call.
  static std::vector<char> buffer(1u << 20);
  const double start = now();
  for (const std::string &f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) {
      *pOk = false;
      continue;
    }
    // The data is thrown away: each turn overwrites the buffer, and the loop ends when read
    // returns no more bytes.
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  return now() - start;
}

double read_with_any(const std::vector<std::string> &files, bool *pOk) {
  const double start = now();
  for (const std::string &f : files) {
    bench::AnyFile file;
    // The file's buffers are released at the end of each turn, inside the time, as the model's are
    // in read_with_model.
    if (bench::any_read(f, &file) != 0) *pOk = false;
  }
  return now() - start;
}

// One timed pass of a Python reader (astropy_columns.py,
// oiexchange_columns.py) over the files of a manifest; a reader that also
// times a reference in its own process gives that time in *pReference.
double read_with_server(LineServer *server, const std::string &manifest,
                        double *pReference = nullptr) {
  std::string answer;
  if (!server || !server->ask(manifest, &answer)) return NAN;
  double seconds = NAN, reference = NAN;
  long long bytes = 0, files = 0;
  const int n = std::sscanf(answer.c_str(), "%lf %lld %lld %lf", &seconds, &bytes, &files,
                            &reference);
  // The answer is "seconds bytes files" with an optional fourth number. Only the first is
  // required; the reference counts only when all four were read, so a reader without one leaves
  // NAN.
  if (n < 1) return NAN;
  if (pReference) *pReference = n == 4 ? reference : NAN;
  return seconds;
}

// Every column's data and every image of a model, reached as a caller
// would: a byte of each, so that nothing can be left unread.
unsigned reach_every_column(const oi_file *f) {
  unsigned sum = 0;
  for (int i = 0; i < oi_file_hdu_count(f); ++i) {
    const oi_hdu *h = oi_file_hdu(f, i);
    // One byte is read per block, so an empty one must be passed over. Adding the bytes up and
    // returning the sum gives the caller something to keep the reads alive with.
    if (const void *raw = oi_hdu_raw_data(h))
      if (oi_hdu_data_size(h) > 0) sum += *static_cast<const unsigned char *>(raw);
    for (int c = 0; c < oi_table_ncols(h); ++c) {
      const oi_column *col = oi_table_column(h, c);
      const void *data = oi_column_data(col);
      if (data && oi_table_nrows(h) > 0 && oi_column_row_bytes(col) > 0)
        sum += *static_cast<const unsigned char *>(data);
    }
  }
  return sum;
}

// The model's read of each file, every column's data reached and the
// model released.
double read_with_model(const std::vector<std::string> &files, bool *pOk) {
  const double start = now();
  for (const std::string &f : files) {
    STATUS status = 0;
    oi_file *model = oi_file_read(f.c_str(), OI_READ_DEFAULT, &status);
    if (status) *pOk = false;
    for (int i = 0; i < oi_file_hdu_count(model); ++i) {
      const oi_hdu *h = oi_file_hdu(model, i);
      // A column with rows and a row size above zero must have data; a null pointer there means
      // the read failed. Columns without either may have none, and are not held against the model.
      for (int c = 0; c < oi_table_ncols(h); ++c)
        if (oi_table_nrows(h) && oi_column_row_bytes(oi_table_column(h, c)) &&
            !oi_column_data(oi_table_column(h, c)))
          *pOk = false;
    }
    oi_file_free(model);
  }
  return now() - start;
}

// The model's write of each file, read into the model beforehand: an
// atomic write, flushed to the disk before it takes its name.
double write_with_model(const std::vector<std::string> &files,
                        const std::string &tmp, bool *pOk) {
  // Reading is done before the clock starts and removing after it stops, so only the writes are
  // measured. All models are therefore in memory at once.
  std::vector<oi_file *> models;
  for (const std::string &f : files) {
    STATUS status = 0;
    models.push_back(oi_file_read(f.c_str(), OI_READ_DEFAULT, &status));
    if (status) *pOk = false;
  }
  auto out = [&](std::size_t i) { return fmt("%s/model-%zu.fits", tmp.c_str(), i); };
  const double start = now();
  for (std::size_t i = 0; i < models.size(); ++i) {
    STATUS status = 0;
    if (oi_file_write(models[i], out(i).c_str(), OI_WRITE_REPLACE, &status)) *pOk = false;
  }
  const double seconds = now() - start;
  for (std::size_t i = 0; i < models.size(); ++i) {
    ::unlink(out(i).c_str());
    oi_file_free(models[i]);
  }
  return seconds;
}

double best(const std::vector<double> &v) {
  double b = NAN;
  for (double x : v)
    if (std::isfinite(x) && !(x >= b)) b = x;
  return b;
}

std::string ratio(double a, double b) {
  // Gives text for the table only. The verdicts are worked out from the numbers themselves.
  return std::isfinite(a) && std::isfinite(b) && b > 0 ? fmt("%.3f", a / b)
                                                       : std::string("n/a");
}

// Times five readers in turn, two of them in helper processes that may be null. python gives two
// times per request, its own and that of the model in its process, so that the package is compared
// with a model running under the same conditions.
void bench_model_read(const Options &opt, const std::vector<ShapeFiles> &shapes,
                      LineServer *astropy, LineServer *python, Report *report) {
  report->section(
      "Reading every HDU and column, warm, best of the repetitions: the "
      "model vs bulk fits_read_col (target <= 0.5) and astropy into native "
      "contiguous arrays (target <= 0.7); floor: the page cache's read.  "
      "Then the Python package into numpy arrays vs the model's own read "
      "in the package's process (oi_file_read + oi_file_free through "
      "ctypes, interleaved; target <= 1.1) and astropy (target <= 0.8); "
      "python/bench-model compares with the model column above");
  report->row(fmt("%-13s %8s %9s %9s %10s %9s %10s %11s %10s %10s %11s",
                  "shape", "file MB", "floor ms", "bulk ms", "astropy ms",
                  "model ms", "model/bulk", "model/astr.", "model/flr",
                  "bulk/floor", "astr./floor"));
  for (const ShapeFiles &s : shapes) {
    progress("model-read: %s ...\n", s.name.c_str());
    bool ok = true;
    const std::string manifest = s.dir + "/files.txt";
    // The first of each is untimed: it fills the page cache and pays for
    // first use (the Python readers warm themselves on a new manifest).
    read_page_cache(s.files, &ok);
    read_with_any(s.files, &ok);
    read_with_model(s.files, &ok);
    std::vector<double> tf, tb, ta, tm, tp, tpm;
    for (int r = 0; r < opt.reps; ++r) {
      tf.push_back(read_page_cache(s.files, &ok));
      tb.push_back(read_with_any(s.files, &ok));
      tm.push_back(read_with_model(s.files, &ok));
      if (python) {
        double inProcess = NAN;
        tp.push_back(read_with_server(python, manifest, &inProcess));
        tpm.push_back(inProcess);
      }
      if (r < kSlowReps) ta.push_back(read_with_server(astropy, manifest));
    }
    if (!ok) report->notes.push_back("model-read: a reader failed on " + s.name);
    // A contender that did not run has an empty list, so its best is NAN and its columns show
    // "n/a".
    const double f = best(tf), b = best(tb), a = best(ta), m = best(tm), p = best(tp),
                 pm = best(tpm);
    int v = -1;
    // Both targets have to be met for a PASS, and a ratio that is not finite counts as missed.
    if (std::isfinite(m)) v = verdict(m / b, 0.5, true) && verdict(m / a, 0.7, true);
    report->row(fmt("%-13s %8.1f %9s %9s %10s %9s %10s %11s %10s %10s %11s",
                    s.name.c_str(), s.fileBytes / 1e6, ms(f).c_str(),
                    ms(b).c_str(), ms(a).c_str(), ms(m).c_str(),
                    ratio(m, b).c_str(), ratio(m, a).c_str(),
                    ratio(m, f).c_str(), ratio(b, f).c_str(),
                    ratio(a, f).c_str()),
                v);
    if (python)
      report->row(fmt("%-13s python %s ms, model in its process %s ms: python/model %s, "
                      "python/astropy %s, python/bench-model %s", "", ms(p).c_str(),
                      ms(pm).c_str(), ratio(p, pm).c_str(), ratio(p, a).c_str(),
                      ratio(p, m).c_str()),
                  verdict(p / pm, 1.1, true) && verdict(p / a, 0.8, true));
    // The totals of a shape with many files hide the cost per file, so it gets a row of its own:
    // 50 ms over 100 files is 0.5 ms each.
    if (s.files.size() > 1)
      report->row(fmt("%-13s per file: floor %s ms, bulk %s ms, astropy %s ms, "
                      "model %s ms, python %s ms", "", ms(f / s.files.size()).c_str(),
                      ms(b / s.files.size()).c_str(),
                      ms(a / s.files.size()).c_str(),
                      ms(m / s.files.size()).c_str(),
                      ms(p / s.files.size()).c_str()));
  }
}

// The Python package's peak memory, in a fresh interpreter per shape: its
// resident size after the imports is its base, and the peak above it,
// reading every file of the shape and every byte of every column, is
// measured against the bytes of the columns (the model's data).
void bench_python_memory(const Options &opt, const std::vector<ShapeFiles> &shapes,
                         Report *report) {
  report->section(
      "Peak memory of the Python package reading the wide shapes, every byte "
      "of every column read (fresh interpreter per shape), vs the columns' "
      "bytes (target <= 1.1 x data + 30 MB)");
  memory_header("data MB", "peak/data", report);
  for (const ShapeFiles &s : shapes) {
    // Only these two shapes are measured; the others get no row, even when they were selected.
    if (s.name != "wide" && s.name != "wide2") continue;
    progress("python-memory: %s ...\n", s.name.c_str());
    // The script must print the same three numbers as memory_child, since memory_row reads them.
    // Running it in a new interpreter keeps one shape's peak out of the next one's.
    std::vector<std::string> args = {opt.python, opt.scripts + "/oiexchange_columns.py",
                                     "--path", opt.package, "--memory"};
    args.insert(args.end(), s.files.begin(), s.files.end());
    memory_row(s.name, args, s.dir + "/../python-memory-" + s.name + ".txt", 1.1, report);
  }
}

void bench_model_write(const Options &opt,
                       const std::vector<ShapeFiles> &shapes, Report *report) {
  report->section(
      "Writing every HDU and column: the model vs bulk fits_write_col of "
      "the same columns (target <= 0.5), best of the repetitions");
  report->row(fmt("%-13s %8s %9s %9s %10s", "shape", "file MB", "bulk ms",
                  "model ms", "model/bulk"));
  const std::string tmp = temp_dir(opt);
  for (const ShapeFiles &s : shapes) {
    progress("model-write: %s ...\n", s.name.c_str());
    std::vector<bench::AnyFile> files(s.files.size());
    bool ok = true;
    // All files are loaded before the timing starts, and the bulk writer reuses these columns in
    // each repetition.
    for (std::size_t i = 0; i < s.files.size(); ++i)
      ok = ok && bench::any_read(s.files[i], &files[i]) == 0;
    if (!ok) {
      report->row(fmt("%-13s could not be read", s.name.c_str()), 0);
      continue;
    }
    auto out = [&](std::size_t i) {
      return fmt("%s/%s-bulk-%zu.fits", tmp.c_str(), s.name.c_str(), i);
    };
    std::vector<double> tb, tm;
    for (int r = 0; r < opt.reps; ++r) {
      const double start = now();
      for (std::size_t i = 0; i < files.size(); ++i)
        ok = ok && bench::any_write(out(i), files[i], false) == 0;
      tb.push_back(now() - start);
      // The model reads the files again on each call but does not count it, so both times cover
      // writing alone.
      tm.push_back(write_with_model(s.files, tmp, &ok));
    }
    for (std::size_t i = 0; i < files.size(); ++i) ::unlink(out(i).c_str());
    if (!ok) report->notes.push_back("model-write: a writer failed on " + s.name);
    const double b = best(tb), m = best(tm);
    report->row(fmt("%-13s %8.1f %9s %9s %10s", s.name.c_str(),
                    s.fileBytes / 1e6, ms(b).c_str(), ms(m).c_str(),
                    ratio(m, b).c_str()),
                std::isfinite(m) ? verdict(m / b, 0.5, true) : -1);
  }
}

// Copies every file of a shape, one process per file, each output
// removed first; returns the time of all of them (NAN when one fails).
double copy_files(const ShapeFiles &s, const std::string &tmp,
                  const std::vector<std::string> &command) {
  double total = 0;
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const std::string out = fmt("%s/%s-copy-%zu.fits", tmp.c_str(),
                                s.name.c_str(), i);
    ::unlink(out.c_str());
    std::vector<std::string> args = command;
    args.push_back(s.files[i]);
    args.push_back(out);
    double t = NAN;
    if (run_process(args, "", true, &t) != 0) return NAN;
    ::unlink(out.c_str());
    total += t;
  }
  return total;
}

void bench_model_copy(const Options &opt,
                      const std::vector<ShapeFiles> &shapes, Report *report) {
  report->section(
      "Copying an unedited file: oix copy vs cp of the same file from the "
      "page cache, a process per file (target <= 3.0), best of the "
      "repetitions");
  report->row(fmt("%-13s %8s %9s %11s %8s", "shape", "file MB", "cp ms",
                  "oix copy ms", "oix/cp"));
  if (!executable(opt.oix)) {
    report->notes.push_back("model-copy: no oix at '" + opt.oix + "'");
    return;
  }
  const std::string tmp = temp_dir(opt);
  for (const ShapeFiles &s : shapes) {
    progress("model-copy: %s ...\n", s.name.c_str());
    std::vector<double> tc, to;
    for (int r = 0; r < opt.reps; ++r) {
      // cp and oix copy take turns on the same files, and both go through run_process, so its
      // overhead is in both times.
      tc.push_back(copy_files(s, tmp, {"/bin/cp"}));
      to.push_back(copy_files(s, tmp, {opt.oix, "copy"}));
    }
    const double c = best(tc), o = best(to);
    report->row(fmt("%-13s %8.1f %9s %11s %8s", s.name.c_str(),
                    s.fileBytes / 1e6, ms(c).c_str(), ms(o).c_str(),
                    ratio(o, c).c_str()),
                verdict(o / c, 3.0, true));
  }
}

// ---- Main ----

std::string load_text() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) < 0) return "unknown";
  return fmt("%.2f %.2f %.2f", load[0], load[1], load[2]);
}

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
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves on past it. When there is none it gives an empty string,
    // so a final --reps means one repetition and a final --only means no section.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    // The child modes return from inside the loop, before any shape is looked up, so that the
    // child's base stays small. Without their arguments they fall through to the usage text.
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
  // The shapes keep the order of the catalogue whatever order --shapes names them in. A name it
  // does not know selects nothing.
  for (const bench::Shape &s : bench::shapes()) {
    if (!opt.shapes.empty() && !contains(opt.shapes, s.name)) continue;
    ShapeFiles sf{s.name, opt.data + "/" + s.name, {}, 0};
    sf.files = bench::shape_files(sf.dir);
    if (sf.files.empty()) {
      std::fprintf(stderr,
                   "oi_bench: no data for shape %s in %s: run oi_benchgen %s\n",
                   s.name, sf.dir.c_str(), opt.data.c_str());
      // Stops at the first shape without files, before anything is timed: the sections rely on
      // each shape having at least one.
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
    // A reader that does not start is replaced by null, which read_with_astropy turns into NAN, so
    // the section still runs with "n/a" in those columns.
    if (!astropy->start({opt.python, opt.scripts + "/astropy_read.py"})) {
      report.notes.push_back("astropy reader unavailable: " + opt.python);
      astropy.reset();
    }
    bench_read(opt, records, astropy.get(), &report);
    // Ends the helper before the next section, so that an idle interpreter does not hold memory
    // during the other measurements.
    astropy.reset();
  }
  if (contains(opt.sections, "write")) bench_write(opt, records, &report);
  if (contains(opt.sections, "model-read")) {
    LineServer columns;
    const bool started = columns.start(
        {opt.python, opt.scripts + "/astropy_columns.py", "--serve"});
    if (!started)
      report.notes.push_back("astropy column reader unavailable: " + opt.python);
    // Must be declared after columns. Its process inherits the open pipe to the first helper, and
    // locals are destroyed in reverse order, so this one ends first; the other way round the first
    // helper would not see its input end, and the wait for it would hang.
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
  // The batch sections need the shape named "batch": when --shapes leaves it out, they are passed
  // over without a row.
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
  // Missed targets do not change the exit code: it says that the run was completed, and the
  // verdicts are in the report.
  return 0;
}
