// points_bench.cpp -- oi_bench_points: the measurements of the wide shape
// as one table (oi_points_new, every column made), against the same table
// built with astropy and numpy (tests/data/points_reference.py, the
// script the tests hold the table to).
//
//   oi_bench_points [--data DIR] [--reps N] [--python PATH] [--reference SCRIPT]
//
// Both are timed warm, from the file to every column of the table: the
// file is read once before (it is in the page cache, the code paths have
// run), then each repetition reads it and builds the table, and the best
// repetition counts, as the other benchmarks take it.  The library's
// table is timed in this process; the reference's in its interpreter,
// after its imports and one unmeasured build.  The ratio of the two is
// printed with its target (at most 0.5), and the library's time split
// into reading the file and building the table.  The wide shape's table
// has 12.8 million points: its columns take some 3 GB here, and the
// reference's arrays about three times that.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <oimodel.h>
#include <oiscience.h>

namespace {

#ifndef OI_BENCH_DATA_DIR
#define OI_BENCH_DATA_DIR "bench-data"
#endif
#ifndef OI_BENCH_PYTHON
#define OI_BENCH_PYTHON "/usr/bin/python3"
#endif
#ifndef OI_BENCH_REFERENCE
#define OI_BENCH_REFERENCE "tests/data/points_reference.py"
#endif

constexpr double kTarget = 0.5;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string first_fits(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0)
      out.push_back(dir + "/" + name);
  }
  if (d) closedir(d);
  std::sort(out.begin(), out.end());
  return out.empty() ? std::string() : out[0];
}

struct Run {
  double read = 0, build = 0;
  int64_t points = 0;
  double total() const { return read + build; }
};

// Reads the file, makes its points and every column of them.
bool library_run(const std::string &path, Run *pRun) {
  STATUS status = 0;
  double t = now();
  oi_file *f = oi_file_read(path.c_str(), OI_READ_DEFAULT, &status);
  pRun->read = now() - t;
  t = now();
  oi_frame *p = f ? oi_points_new(f, nullptr, &status) : nullptr;
  // A checksum of every column, so that no work can be left out.
  double sum = 0.0;
  for (int c = 0; p && !status && c < oi_frame_ncols(p); ++c) {
    const int64_t n = oi_frame_nrows(p);
    switch (oi_frame_column_type(p, c)) {
      case OI_FRAME_DOUBLE: {
        const double *v = oi_frame_double(p, c, &status);
        if (v && n) sum += std::isnan(v[n - 1]) ? 1.0 : v[n - 1];
        break;
      }
      case OI_FRAME_INT64: {
        const int64_t *v = oi_frame_int64(p, c, &status);
        if (v && n) sum += static_cast<double>(v[n - 1]);
        break;
      }
      case OI_FRAME_BOOL: {
        const unsigned char *v = oi_frame_bool(p, c, &status);
        if (v && n) sum += v[n - 1];
        break;
      }
      case OI_FRAME_STRING: {
        const int32_t *v = oi_frame_codes(p, c, &status);
        if (v && n) sum += v[n - 1];
        break;
      }
    }
  }
  pRun->build = now() - t;
  pRun->points = oi_frame_nrows(p);
  oi_frame_free(p);
  oi_file_free(f);
  if (status) std::fprintf(stderr, "oi_bench_points: %s: status %d\n", path.c_str(), status);
  return status == 0 && sum == sum;
}

// The reference's best time, and its points, from its own timing.
bool reference_run(const std::string &python, const std::string &script, const std::string &path,
                   int reps, double *pSeconds, int64_t *pPoints) {
  const std::string command = python + " " + script + " --time " + std::to_string(reps) + " '" +
                              path + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  long long points = 0;
  const int got = std::fscanf(pipe, "%lf %lld", pSeconds, &points);
  const int rc = pclose(pipe);
  *pPoints = points;
  if (got != 2 || rc != 0) {
    std::fprintf(stderr, "oi_bench_points: the reference did not run: %s\n", command.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string data = OI_BENCH_DATA_DIR, python = OI_BENCH_PYTHON, script = OI_BENCH_REFERENCE;
  int reps = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc)
      data = argv[++i];
    else if (arg == "--reps" && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--python" && i + 1 < argc)
      python = argv[++i];
    else if (arg == "--reference" && i + 1 < argc)
      script = argv[++i];
    else {
      std::fprintf(stderr,
                   "Usage: oi_bench_points [--data DIR] [--reps N] [--python PATH] "
                   "[--reference SCRIPT]\n");
      return 64;
    }
  }
  const std::string path = first_fits(data + "/wide");
  if (path.empty()) {
    std::fprintf(stderr, "oi_bench_points: no wide shape under %s (run oi_benchgen)\n",
                 data.c_str());
    return 1;
  }
  Run warm;
  if (!library_run(path, &warm)) return 1;
  std::vector<Run> runs;
  for (int r = 0; r < reps; ++r) {
    std::fprintf(stderr, "points: repetition %d of %d ...\n", r + 1, reps);
    Run run;
    if (!library_run(path, &run)) return 1;
    runs.push_back(run);
  }
  const Run best = *std::min_element(runs.begin(), runs.end(), [](const Run &a, const Run &b) {
    return a.total() < b.total();
  });
  std::fprintf(stderr, "points: the astropy reference, %d repetitions ...\n", reps);
  double reference = 0.0;
  int64_t referencePoints = 0;
  if (!reference_run(python, script, path, reps, &reference, &referencePoints)) return 1;
  const double ratio = best.total() / reference;
  std::printf("points of %s: %lld points, %d columns\n", path.c_str(),
              static_cast<long long>(best.points), OI_POINTS_NCOLS);
  std::printf("points library  %8.1f ms (read %.1f, table with every column %.1f)\n",
              1e3 * best.total(), 1e3 * best.read, 1e3 * best.build);
  std::printf("points astropy  %8.1f ms (read and numpy, %lld points)\n", 1e3 * reference,
              static_cast<long long>(referencePoints));
  std::printf("points ratio %.3f (target <= %.1f): %s\n", ratio, kTarget,
              ratio <= kTarget && referencePoints == best.points ? "PASS" : "FAIL");
  return 0;
}
