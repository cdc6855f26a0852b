// bench_support.h -- what the sections of oi_bench share: its options, the
// report they add rows to, timing, child processes, the long-lived Python
// helpers, and the entry point of each section (a file per family of
// sections: records_bench.cpp, memory_bench.cpp, checks_bench.cpp,
// validate_bench.cpp, model_bench.cpp; bench.cpp runs them).
#ifndef OIBENCH_BENCH_SUPPORT_H
#define OIBENCH_BENCH_SUPPORT_H

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <oifile.h>
#include <oimodel.h>

#include "layout.h"
#include "rng.h"

// Where the data, the scripts, the interpreter with astropy, oix and the
// Python package are, unless the options say otherwise.
#ifndef OI_BENCH_DATA_DIR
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

namespace oibench {

using bench::FileData;
using bench::Rng;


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
  double checkScale = 1.0;
};

double now();
double median(std::vector<double> v);
std::vector<std::string> split(const std::string &s, char sep);
bool contains(const std::vector<std::string> &v, const std::string &s);
bool executable(const std::string &path);
void progress(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The load average now, as "1.00 0.50 0.25".
std::string load_text();

// ---- Child processes ----

// Runs argv with stdout (and stderr, when quiet) sent to /dev/null or to
// outPath; returns the exit code (-1 when it could not run or was killed)
// and the wall time of the whole process.
int run_process(const std::vector<std::string> &args, const std::string &outPath,
                bool quietErr, double *pSeconds);
std::string slurp(const std::string &path);

// A long-lived helper answering one line per request line (the astropy
// reader), so that its interpreter start-up is paid once.
class LineServer {
 public:
  // Starts args; true once the helper has said "ready".
  bool start(const std::vector<std::string> &args);
  // Sends a line (unless empty) and reads the answer line.
  bool ask(const std::string &line, std::string *pAnswer);
  ~LineServer();

 private:
  pid_t pid_ = -1;
  FILE *in_ = nullptr;
  FILE *out_ = nullptr;
};

// ---- What a dataset holds ----

// The records of a list of the revision-1 dataset.
template <class T>
std::vector<T *> items(GList *list) {
  std::vector<T *> out;
  for (GList *l = list; l; l = l->next) out.push_back(static_cast<T *>(l->data));
  return out;
}

// ---- The report ----

struct Line {
  std::string text;     // the row of the table, without the verdict
  int verdict = -1;     // -1 no target, 0 FAIL, 1 PASS
};

struct Report {
  std::vector<std::pair<std::string, std::vector<Line>>> sections;
  std::vector<std::string> notes;
  void section(const std::string &title) { sections.push_back({title, {}}); }
  void row(const std::string &text, int verdict = -1) {
    sections.back().second.push_back({text, verdict});
  }
};

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string ms(double seconds);
int verdict(double value, double limit, bool atMost);

// astropy takes up to thirty times as long as the library on some shapes
// and sets no target: it is timed in the first repetitions only, so that a
// full run stays within a quarter of an hour.
constexpr int kSlowReps = 3;

struct ShapeFiles {
  std::string name, dir;
  std::vector<std::string> files;
  double fileBytes = 0;
};

// A folder for the outputs of the write sections, under the data.
std::string temp_dir(const Options &opt);

// Every column's data and every image of a model, reached as a caller
// would: a byte of each, so that nothing can be left unread.
unsigned reach_every_column(const oi_file *f);

// read_oi_fits and the six checks of the records on each file, in process;
// returns the seconds taken and adds the breaches per check to *pTotals
// when given (checks_bench.cpp).
double check_in_process(const std::vector<std::string> &files,
                        std::map<std::string, long long> *pTotals);

// ---- The sections ----

// records_bench.cpp: the revision-1 records against bulk CFITSIO.
void bench_read(const Options &opt, const std::vector<ShapeFiles> &shapes,
                LineServer *astropy, Report *report);
void bench_write(const Options &opt, const std::vector<ShapeFiles> &shapes,
                 Report *report);

// memory_bench.cpp: peak memory, each reader in a fresh process; the
// children are this program run with --mem-child or --model-mem-child.
int memory_child(const std::string &manifestDir);
int model_memory_child(const std::string &manifestDir);
void bench_memory(const std::vector<ShapeFiles> &shapes, Report *report);
void bench_model_memory(const std::vector<ShapeFiles> &shapes, Report *report);
void bench_python_memory(const Options &opt, const std::vector<ShapeFiles> &shapes,
                         Report *report);

// checks_bench.cpp: the six checks on datasets of size n and 2n, and on a
// batch of files against oix check and astropy.
void bench_checks(const Options &opt, Report *report);
void bench_batch(const Options &opt, const ShapeFiles &batch, Report *report);

// validate_bench.cpp: the validator on the batch, and each rule alone on
// shapes of two sizes.
void bench_validate(const Options &opt, const ShapeFiles &batch, Report *report);
void bench_validate_doubling(const Options &opt, Report *report);

// model_bench.cpp: the file model of whole files against its references.
void bench_model_read(const Options &opt, const std::vector<ShapeFiles> &shapes,
                      LineServer *astropy, LineServer *python, Report *report);
void bench_model_write(const Options &opt, const std::vector<ShapeFiles> &shapes,
                       Report *report);
void bench_model_copy(const Options &opt, const std::vector<ShapeFiles> &shapes,
                      Report *report);

}  // namespace oibench

#endif  // OIBENCH_BENCH_SUPPORT_H
