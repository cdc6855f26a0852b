// memory_bench.cpp -- oi_bench's memory, model-memory and python-memory
// sections: the peak resident size of reading, each in a fresh process
// (this program as a child, or the Python package's interpreter), against
// the bytes of what was read.
#include "bench_support.h"

#include <sys/resource.h>

#include <algorithm>

#include "synth.h"

namespace oibench {

namespace {

// Bytes of the records and the arrays they own, as laid out (no allocator
// overhead): the size the data takes for a caller.
double dataset_heap(const oi_fits &oi) {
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

long max_rss_kb() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// In a fresh process: read each file (releasing it before the next) and
// print the baseline and peak resident sizes and the largest dataset.
int memory_child(const std::string &manifestDir) {
  const std::vector<std::string> files = bench::shape_files(manifestDir);
  const long base = max_rss_kb();
  double heap = 0;
  for (const std::string &f : files) {
    oi_fits oi;
    STATUS status = 0;
    read_oi_fits(f.c_str(), &oi, &status);
    if (status) return 1;
    heap = std::max(heap, dataset_heap(oi));
    free_oi_fits(&oi);
  }
  std::printf("%ld %ld %.0f\n", base, max_rss_kb(), heap);
  return 0;
}

namespace {

// The data bytes of a file as the model holds them: every HDU's.
double model_data_bytes(const oi_file *f) {
  double bytes = 0;
  for (int i = 0; i < oi_file_hdu_count(f); ++i)
    bytes += static_cast<double>(oi_hdu_data_size(oi_file_hdu(f, i)));
  return bytes;
}

}  // namespace

// The same for a read into the model, against the file's data bytes.
int model_memory_child(const std::string &manifestDir) {
  const std::vector<std::string> files = bench::shape_files(manifestDir);
  const long base = max_rss_kb();
  double data = 0;
  static volatile unsigned sink = 0;
  for (const std::string &f : files) {
    STATUS status = 0;
    oi_file *model = oi_file_read(f.c_str(), OI_READ_DEFAULT, &status);
    if (status) return 1;
    data = std::max(data, model_data_bytes(model));
    sink = sink + reach_every_column(model);
    oi_file_free(model);
  }
  std::printf("%ld %ld %.0f\n", base, max_rss_kb(), data);
  return 0;
}

namespace {

// Runs a child that prints "BASE PEAK BYTES" (its resident size at the
// start and at its peak, kB; the bytes of what it read) into out, and adds
// the row of its peak above its base against factor x bytes + 30 MB.
void memory_row(const std::string &shape, const std::vector<std::string> &args,
                const std::string &out, double factor, Report *report) {
  const int rc = run_process(args, out, false, nullptr);
  long base = 0, peak = 0;
  double bytes = 0;
  if (rc != 0 ||
      std::sscanf(slurp(out).c_str(), "%ld %ld %lf", &base, &peak, &bytes) != 3) {
    report->row(fmt("%-13s the reading process failed", shape.c_str()), 0);
    return;
  }
  ::unlink(out.c_str());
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
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  for (const ShapeFiles &s : shapes) {
    progress("%s: %s ...\n", childFlag + 2, s.name.c_str());
    memory_row(s.name, {self, childFlag, s.dir}, s.dir + "/../memory-" + s.name + ".txt",
               factor, report);
  }
}

}  // namespace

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
    if (s.name != "wide" && s.name != "wide2") continue;
    progress("python-memory: %s ...\n", s.name.c_str());
    std::vector<std::string> args = {opt.python, opt.scripts + "/oiexchange_columns.py",
                                     "--path", opt.package, "--memory"};
    args.insert(args.end(), s.files.begin(), s.files.end());
    memory_row(s.name, args, s.dir + "/../python-memory-" + s.name + ".txt", 1.1, report);
  }
}

}  // namespace oibench
