// model_bench.cpp -- oi_bench's model-read, model-write and model-copy
// sections: the file model of whole files against bulk CFITSIO, astropy,
// the Python package, cp and the page cache.
#include "bench_support.h"

#include <fcntl.h>

#include <cmath>

#include "anyfile.h"

namespace oibench {

// The model of a whole file (every HDU, every card, every column in the
// type stored on disk) is measured here against what a caller could use
// instead: bulk CFITSIO column reads into contiguous buffers (any_read),
// astropy making native-endian contiguous arrays of every column
// (astropy_columns.py), and, as the floor no reader can beat, the page
// cache's own read of the file.  All are timed warm and interleaved; the
// best of the repetitions counts for each, as a pipeline reading many
// files runs in its steady state.

namespace {

// The page cache's read: every byte of each file copied out of the cache
// into a buffer small enough to stay in the processor's caches.
double read_page_cache(const std::vector<std::string> &files, bool *pOk) {
  static std::vector<char> buffer(1u << 20);
  const double start = now();
  for (const std::string &f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) {
      *pOk = false;
      continue;
    }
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
  if (n < 1) return NAN;
  if (pReference) *pReference = n == 4 ? reference : NAN;
  return seconds;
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
  return std::isfinite(a) && std::isfinite(b) && b > 0 ? fmt("%.3f", a / b)
                                                       : std::string("n/a");
}

}  // namespace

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
    const double f = best(tf), b = best(tb), a = best(ta), m = best(tm), p = best(tp),
                 pm = best(tpm);
    int v = -1;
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
    if (s.files.size() > 1)
      report->row(fmt("%-13s per file: floor %s ms, bulk %s ms, astropy %s ms, "
                      "model %s ms, python %s ms", "", ms(f / s.files.size()).c_str(),
                      ms(b / s.files.size()).c_str(),
                      ms(a / s.files.size()).c_str(),
                      ms(m / s.files.size()).c_str(),
                      ms(p / s.files.size()).c_str()));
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

namespace {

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

}  // namespace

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

}  // namespace oibench
