// transform_bench.cpp -- oi_bench_transform: times filter and merge against
// reading and writing the same files through the model, on the synthetic
// shapes of oi_benchgen.
//
//   oi_bench_transform [--data DIR] [--reps N]
//
//  - wide: read wide.fits, cut it to a band of its channels (oi_filter),
//    write it; against reading and writing it (target <= 1.5).
//  - batch: read the 500 files of the batch, merge them into one
//    (oi_merge, names taken for one target wherever they lie: the batch
//    gives one name to targets at random positions), write it; against
//    reading and writing each (target <= 2).
// Runs are interleaved (reference, transform, reference, ...) and the best
// of the repetitions counts for each, as the model's own benchmarks do: a
// burst of load on a shared machine hurts a single run, not the best.  The
// median of each is printed beside it, and the ratio of the medians.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <oimodel.h>
#include <oitransform.h>

namespace {

#ifndef OI_BENCH_DATA_DIR
#define OI_BENCH_DATA_DIR "bench-data"
#endif

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> fits_files(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0)
      out.push_back(dir + "/" + name);
  }
  if (d) closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The phases of one run, in seconds.
struct Run {
  double read = 0, transform = 0, write = 0;
  double total() const { return read + transform + write; }
};

bool fail(const char *what, const std::string &path, STATUS status) {
  std::fprintf(stderr, "oi_bench_transform: %s %s: status %d\n", what, path.c_str(), status);
  return false;
}

// Reads files into models (appended to *pModels).
bool read_all(const std::vector<std::string> &files, std::vector<oi_file *> *pModels) {
  for (const std::string &f : files) {
    STATUS status = 0;
    oi_file *m = oi_file_read(f.c_str(), OI_READ_DEFAULT, &status);
    if (status) return fail("reading", f, status);
    pModels->push_back(m);
  }
  return true;
}

bool write_one(const oi_file *f, const std::string &path) {
  STATUS status = 0;
  oi_file_write(f, path.c_str(), OI_WRITE_REPLACE, &status);
  ::unlink(path.c_str());
  return status == 0 || fail("writing", path, status);
}

void free_all(std::vector<oi_file *> *pModels) {
  for (oi_file *m : *pModels) oi_file_free(m);
  pModels->clear();
}

// Reading and writing every file through the model.
bool copy_through_model(const std::vector<std::string> &files, const std::string &tmp, Run *pRun) {
  std::vector<oi_file *> models;
  double t = now();
  if (!read_all(files, &models)) return false;
  pRun->read = now() - t;
  t = now();
  for (std::size_t i = 0; i < models.size(); ++i)
    if (!write_one(models[i], tmp + "/copy.fits")) return false;
  pRun->write = now() - t;
  free_all(&models);
  return true;
}

// The band of channels a filter keeps: the middle 40% of the first
// OI_WAVELENGTH's range.
bool band(const std::string &path, double *pMin, double *pMax) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), OI_READ_DEFAULT, &status);
  oi_hdu *w = oi_file_find(f, OI_KIND_WAVELENGTH, nullptr);
  const double *wave = w ? oi_table_column_double(w, "EFF_WAVE", &status) : nullptr;
  const bool ok = wave && !status && oi_table_nrows(w) > 1;
  if (ok) {
    const auto mm = std::minmax_element(wave, wave + oi_table_nrows(w));
    const double span = *mm.second - *mm.first;
    *pMin = *mm.first + 0.3 * span;
    *pMax = *mm.first + 0.7 * span;
  }
  oi_file_free(f);
  return ok;
}

// Writes out, timing the write, and frees it and the models.
bool finish_run(oi_file *out, const std::string &path, std::vector<oi_file *> *pModels, Run *pRun) {
  const double t = now();
  const bool written = write_one(out, path);
  pRun->write = now() - t;
  oi_file_free(out);
  free_all(pModels);
  return written;
}

bool filter_run(const std::string &path, double min, double max, const std::string &tmp, Run *pRun,
                int *pKept) {
  std::vector<oi_file *> models;
  double t = now();
  if (!read_all({path}, &models)) return false;
  pRun->read = now() - t;
  oi_filter_criteria *c = oi_filter_criteria_new();
  STATUS status = 0;
  oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, min, max, &status);
  t = now();
  oi_file *out = oi_filter(models[0], c, &status);
  pRun->transform = now() - t;
  oi_filter_criteria_free(c);
  if (status) return fail("filtering", path, status);
  *pKept = static_cast<int>(oi_table_nrows(oi_file_find(out, OI_KIND_WAVELENGTH, nullptr)));
  return finish_run(out, tmp + "/filtered.fits", &models, pRun);
}

bool merge_run(const std::vector<std::string> &files, const std::string &tmp, Run *pRun,
               int *pHdus) {
  std::vector<oi_file *> models;
  double t = now();
  if (!read_all(files, &models)) return false;
  pRun->read = now() - t;
  STATUS status = 0;
  std::vector<const oi_file *> in(models.begin(), models.end());
  // The batch's files give one name to targets at random positions: with
  // the default tolerance they would refuse to merge.  A half-turn takes
  // every name for one target.
  oi_merge_options *o = oi_merge_options_new();
  oi_merge_options_set_tolerance(o, 180.0 * 3600.0, &status);
  t = now();
  oi_file *out = oi_merge(in.data(), static_cast<int>(in.size()), o, &status);
  pRun->transform = now() - t;
  oi_merge_options_free(o);
  if (status) return fail("merging", files[0] + " ...", status);
  *pHdus = oi_file_hdu_count(out);
  return finish_run(out, tmp + "/merged.fits", &models, pRun);
}

const Run &best_of(const std::vector<Run> &runs) {
  return *std::min_element(runs.begin(), runs.end(),
                           [](const Run &a, const Run &b) { return a.total() < b.total(); });
}

// The run of median total (the upper one of an even count).
Run median_of(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.total() < b.total(); });
  return runs[runs.size() / 2];
}

void print(const char *name, const Run &reference, const Run &transform, double target) {
  const double ratio = transform.total() / reference.total();
  std::printf("%-6s read+write %8.1f ms (read %.1f, write %.1f)\n", name, 1e3 * reference.total(),
              1e3 * reference.read, 1e3 * reference.write);
  std::printf("%-6s read+%s+write %8.1f ms (read %.1f, %s %.1f, write %.1f)\n", name,
              std::strcmp(name, "wide") == 0 ? "filter" : "merge", 1e3 * transform.total(),
              1e3 * transform.read, std::strcmp(name, "wide") == 0 ? "filter" : "merge",
              1e3 * transform.transform, 1e3 * transform.write);
  std::printf("%-6s ratio %.3f (target <= %.1f): %s\n\n", name, ratio, target,
              ratio <= target ? "PASS" : "FAIL");
}

// Runs the reference and the transform in turn, reps times, and prints
// the best of each; nonzero when a run failed.
template <class Reference, class Transform, class Describe>
int measure(const char *name, int reps, double target, Reference reference, Transform transform,
            Describe describe) {
  std::vector<Run> ref, made;
  for (int r = 0; r < reps; ++r) {
    std::fprintf(stderr, "%s: repetition %d of %d ...\n", name, r + 1, reps);
    Run a, b;
    if (!reference(&a) || !transform(&b)) return 1;
    ref.push_back(a);
    made.push_back(b);
  }
  describe();
  print(name, best_of(ref), best_of(made), target);
  const Run mr = median_of(ref), mm = median_of(made);
  std::printf("%-6s medians of %d: %.1f ms against %.1f ms, ratio %.3f\n\n", name, reps,
              1e3 * mm.total(), 1e3 * mr.total(), mm.total() / mr.total());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string data = OI_BENCH_DATA_DIR;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc)
      data = argv[++i];
    else if (arg == "--reps" && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "Usage: oi_bench_transform [--data DIR] [--reps N]\n");
      return 64;
    }
  }
  char tmpl[] = "/tmp/oi-bench-transform-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string tmp = tmpl;
  int failed = 0;

  const std::vector<std::string> wide = fits_files(data + "/wide");
  const std::vector<std::string> batch = fits_files(data + "/batch");
  double min = 0, max = 0;
  int kept = 0, hdus = 0;
  if (wide.empty() || !band(wide[0], &min, &max)) {
    std::fprintf(stderr, "oi_bench_transform: no wide shape under %s (run oi_benchgen)\n", data.c_str());
    failed = 1;
  } else if (measure("wide", reps, 1.5,
                     [&](Run *r) { return copy_through_model(wide, tmp, r); },
                     [&](Run *r) { return filter_run(wide[0], min, max, tmp, r, &kept); },
                     [&] {
                       std::printf("wide: %s, band %.4g..%.4g m (%d channels kept)\n",
                                   wide[0].c_str(), min, max, kept);
                     }) != 0) {
    failed = 1;
  }
  if (batch.empty()) {
    std::fprintf(stderr, "oi_bench_transform: no batch shape under %s (run oi_benchgen)\n", data.c_str());
    failed = 1;
  } else if (measure("batch", reps, 2.0,
                     [&](Run *r) { return copy_through_model(batch, tmp, r); },
                     [&](Run *r) { return merge_run(batch, tmp, r, &hdus); },
                     [&] {
                       std::printf("batch: %zu files merged into one of %d HDUs\n", batch.size(),
                                   hdus);
                     }) != 0) {
    failed = 1;
  }
  ::rmdir(tmp.c_str());
  return failed;
}
