// records_bench.cpp -- oi_bench's read and write sections: the revision-1
// records (read_oi_fits, write_oi_fits) against bulk CFITSIO column reads
// and writes of the same tables, and astropy.
#include "bench_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <oifile.h>

namespace oibench {

namespace {

// A fingerprint of what was read, to tell that the library and the bulk
// reference saw the same tables and values.
struct Fingerprint {
  long long tables = 0, rows = 0, flags = 0;
  double values = 0;
  // The counts must match exactly, but the sums may differ by a relative 1e-9. The two
  // fingerprints can add the same values in different orders, and floating-point addition rounds
  // differently for each order. The floor of 1.0 keeps the tolerance from vanishing near zero: a
  // sum of 5000000 allows 0.005, a sum of 0.2 allows 1e-9.
  bool operator==(const Fingerprint &o) const {
    return tables == o.tables && rows == o.rows && flags == o.flags &&
           std::fabs(values - o.values) <= 1e-9 * std::max(1.0, std::fabs(values));
  }
};

// Skips NaN and infinities, since a single NaN would turn the whole sum into NaN and make every
// comparison false. The values 0.5, NaN, 0.25 add 0.75.
void add_values(Fingerprint *f, const double *v, long long n) {
  for (long long i = 0; i < n; ++i)
    if (std::isfinite(v[i])) f->values += v[i];
}

Fingerprint fingerprint(const oi_fits &oi) {
  Fingerprint f;
  // The leading 1 stands for the target table, which is a member of oi_fits and not in a list. One
  // array, one wavelength, two vis2 and one T3 table give 1+1+1+0+2+1 = 6.
  f.tables = 1 + oi.numArray + oi.numWavelength + oi.numVis + oi.numVis2 + oi.numT3;
  f.rows = oi.targets.ntarget;
  for (oi_array *a : items<oi_array>(oi.arrayList)) f.rows += a->nelement;
  for (oi_wavelength *w : items<oi_wavelength>(oi.wavelengthList)) f.rows += w->nwave;
  // Shared by the three data kinds: first picks the array of nwave values to sum from a record,
  // the remaining fields having the same names in each.
  auto data = [&](auto *t, auto first) {
    f.rows += t->numrec;
    for (int64_t i = 0; i < t->numrec; ++i) {
      add_values(&f, first(t->record[i]), t->nwave);
      // Counts any nonzero flag as one, as the FileData overload does, so the two totals compare
      // whatever nonzero value marks a flag.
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
      // Column 4, counted from zero, is VISAMP, VIS2DATA or T3AMP in the revision-1 tables, the
      // same quantity the oi_fits overload sums. A change to one overload needs the same change in
      // the other. Cells lie row after row, so 30 rows of 6 channels are read as 180 values.
      add_values(&f, t.col<double>(4), t.nrows * t.nwave);
      const char *flag = t.col<char>(t.def->ncols - 1);
      for (long long i = 0; i < t.nrows * t.nwave; ++i) f.flags += flag[i] != 0;
    }
  }
  return f;
}

// ---- Reading ----

double read_with_library(const std::vector<std::string> &files, bool *pOk) {
  const double start = now();
  for (const std::string &f : files) {
    oi_fits oi;
    STATUS status = 0;
    // Freeing is inside the clock, and status is new for each file, so one failure does not mark
    // the next file as failed.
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
    // Declared inside the loop so that its destructor runs within the timed span, as free_oi_fits
    // does for the library.
    FileData data;
    if (bench::bulk_read(f, &data) != 0) *pOk = false;
  }
  return now() - start;
}

double read_with_astropy(LineServer *server, const std::string &manifest) {
  std::string answer;
  // Every failure gives NAN, which the caller can tell from a real time. The seconds come from the
  // server's answer, not from a clock here.
  if (!server || !server->ask(manifest, &answer)) return NAN;
  double seconds = NAN;
  if (std::sscanf(answer.c_str(), "%lf", &seconds) != 1) return NAN;
  return seconds;
}

}  // namespace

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
      // A file the library cannot read is left out of both sums, and ok then reports the failure
      // in place of a comparison.
      if (status) {
        ok = false;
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
      // Cutting the folder and its slash leaves the relative name: with dir /data/wide (10
      // characters), /data/wide/wide.fits becomes wide.fits. This needs at least one file, and
      // paths that begin with s.dir. The temporary stream closes at the end of the statement, so
      // the line is on disk before astropy is asked to read it.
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
    // Taking turns within a repetition spreads any drift in machine load over all the readers.
    // Astropy stops after kSlowReps rounds.
    for (int r = 0; r < opt.reps; ++r) {
      tl.push_back(read_with_library(s.files, &ok));
      tb.push_back(read_with_bulk(s.files, &ok));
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

namespace {

// Offset of the first differing byte, or -1 when the files are the same.
long long first_difference(const std::string &a, const std::string &b) {
  const std::string x = slurp(a), y = slurp(b);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<long long>(i);
  // When one file is a prefix of the other, the difference lies where the shorter ends: sizes 2880
  // and 5760 with equal beginnings give 2880.
  return x.size() == y.size() ? -1 : static_cast<long long>(n);
}

}  // namespace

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
    // Both forms of every file stay in memory through all repetitions, so the timed loops do no
    // reading. Index i pairs a dataset with its bulk copy.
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
    // Old outputs are removed before the clock starts, so each repetition times creating files,
    // not replacing them; CFITSIO by default refuses to create a file that already exists.
    for (int r = 0; r < opt.reps; ++r) {
      for (std::size_t i = 0; i < s.files.size(); ++i) {
        ::unlink(out("lib", i).c_str());
        ::unlink(out("bulk", i).c_str());
      }
      double start = now();
      for (std::size_t i = 0; i < s.files.size(); ++i) {
        STATUS status = 0;
        write_oi_fits(out("lib", i).c_str(), datasets[i], &status);
        // Keeps the first failure only: statuses 0, 105, 104 leave 105.
        if (status && !libStatus) libStatus = status;
      }
      tl.push_back(now() - start);
      start = now();
      for (std::size_t i = 0; i < s.files.size(); ++i)
        if (bench::bulk_write(out("bulk", i), bulk[i]) != 0) ok = false;
      tb.push_back(now() - start);
      // Compared once, after both clocks have stopped, because later repetitions write the same
      // data again.
      if (r == 0) {
        for (std::size_t i = 0; i < s.files.size(); ++i) {
          const long long at = first_difference(out("lib", i), out("bulk", i));
          if (at >= 0) {
            // The file number counts from 1 while the output names count from 0, so file 3 is the
            // one whose name ends in -2.fits. The byte offset counts from 0.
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
    // A failed write replaces the byte comparison in the output column, and the row below then
    // takes 0 in place of a verdict on the ratio.
    if (libStatus) same = fmt("write_oi_fits status %d", libStatus);
    const double l = median(tl), b = median(tb);
    report->row(fmt("%-13s %9.1f %9s %9s %9.3f   %s", s.name.c_str(),
                    s.fileBytes / 1e6, ms(l).c_str(), ms(b).c_str(), l / b,
                    same.c_str()),
                libStatus ? 0 : verdict(l / b, 1.0, true));
  }
}

}  // namespace oibench
