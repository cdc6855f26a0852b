// bounds.h -- oi_bench_bounds: the memory and time that hostile or very
// large inputs may cost.  Each case runs the work in a child process under
// a cap of address space and of time, so that a regression shows as a
// FAIL line instead of taking the machine, and compares the child's peak
// resident memory and wall time with the case's bounds.
//
// A case lives in a file of its own (bench/bounds_<topic>.cpp) and
// registers itself with OI_BOUND_CASE; oi_bench_bounds runs every case, or
// those named with --only.
#ifndef OIEXCHANGE_BENCH_BOUNDS_H
#define OIEXCHANGE_BENCH_BOUNDS_H

#include <functional>
#include <string>
#include <vector>

namespace bounds {

// Where a case finds what it needs.
struct Context {
  std::string oix;      // the oix program, or "" when it was not built
  std::string scratch;  // a folder of the run's own, removed afterwards
  std::string data;     // the synthetic files of oi_benchgen, when made
};

// What one child did.
struct Run {
  int exitStatus = -1;  // the exit status, or -1 when it was killed
  int signal = 0;       // the signal that ended it, or 0
  bool timedOut = false;
  double seconds = 0;   // wall time
  double peakMB = 0;    // peak resident memory (ru_maxrss)
};

// Limits a child runs under: beyond them it is killed (time) or its
// allocations fail (address space).
struct Limits {
  double seconds = 60;
  double addressSpaceMB = 4096;
};

// Runs body in a forked child; its return value is the exit status.
Run run_function(const std::function<int()> &body, const Limits &limits);
// Runs a program (argv[0] a path) with standard input from stdinPath ("":
// /dev/null) and standard output and error thrown away.
Run run_program(const std::vector<std::string> &argv, const std::string &stdinPath,
                const Limits &limits);

// One line of the table: what was measured against its bounds.  A bound
// of 0 is not checked.
struct Line {
  std::string what;
  Run run;
  double maxSeconds = 0;
  double maxMB = 0;
  bool expectSuccess = false;  // a nonzero exit fails the line too
  std::string note;            // what the child must have done, in words
};

using Case = std::function<std::vector<Line>(const Context &)>;

struct Registrar {
  Registrar(const char *name, Case c);
};

}  // namespace bounds

#define OI_BOUND_CONCAT2(a, b) a##b
#define OI_BOUND_CONCAT(a, b) OI_BOUND_CONCAT2(a, b)
#define OI_BOUND_CASE(name, fn) \
  static ::bounds::Registrar OI_BOUND_CONCAT(oi_bound_case_, __LINE__)(name, fn)

#endif  // OIEXCHANGE_BENCH_BOUNDS_H
