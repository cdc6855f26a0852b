// validate_bench.cpp -- oi_bench's validate and validate-doubling
// sections, and the measurements of the validator they make
// (validate_bench.h), through the public headers only, as any caller.
#include "validate_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <oimodel.h>
#include <oireport.h>
#include <oivalidate.h>

#include "bench_support.h"
#include "synth.h"

namespace bench {

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct FileFree {
  void operator()(oi_file *f) const { oi_file_free(f); }
};
struct ProfileFree {
  void operator()(oi_profile *p) const { oi_profile_free(p); }
};
using File = std::unique_ptr<oi_file, FileFree>;
using Profile = std::unique_ptr<oi_profile, ProfileFree>;

// The model's notes and the revision-1 view's warnings are the same for
// every run; they are not what is measured.
void quiet(oi_report_kind, const char *, void *) {}

// The default profile with every rule off but those of only (all when
// only is empty).
Profile profile_of(const std::vector<std::string> &only) {
  STATUS status = 0;
  Profile p(oi_profile_new("default", &status));
  if (!only.empty())
    for (int i = 0; i < oi_rule_count(); ++i)
      if (std::find(only.begin(), only.end(), oi_rule_id(i)) == only.end())
        oi_profile_set_severity(p.get(), oi_rule_id(i), OI_SEVERITY_OFF, &status);
  return p;
}

long long validate(const oi_file *f, const oi_profile *p, RuleTotals *pTotals) {
  STATUS status = 0;
  oi_report *r = oi_validate(f, p, &status);
  if (!r) return 0;
  const long long n = oi_report_breach_count(r);
  if (pTotals)
    for (int64_t i = 0; i < n; ++i) ++(*pTotals)[oi_breach_rule(oi_report_breach(r, i))];
  oi_report_free(r);
  return n;
}

// An OI_INSPOL for each OI_WAVELENGTH of a revision-2 file, its rows
// tiling the MJDs of the file's data one interval per fifty data rows.
void add_inspol(oi_file *f) {
  if (oi_file_kind_count(f, OI_KIND_FLUX) == 0) return;  // revision-2 shapes have OI_FLUX
  double first = INFINITY, last = -INFINITY;
  int64_t rows = 0;
  for (oi_kind kind : {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX})
    for (int k = 0; k < oi_file_kind_count(f, kind); ++k) {
      oi_hdu *h = oi_file_kind_hdu(f, kind, k);
      STATUS status = 0;
      const double *mjd = oi_table_column_double(h, "MJD", &status);
      for (int64_t r = 0; !status && r < oi_table_nrows(h); ++r) {
        first = std::min(first, mjd[r]);
        last = std::max(last, mjd[r]);
      }
      rows += oi_table_nrows(h);
    }
  const oi_hdu *array = oi_file_find(f, OI_KIND_ARRAY, nullptr);
  STATUS status = 0;
  const char *arrname = array ? oi_hdu_key_string(array, "ARRNAME", &status) : "";
  const int64_t n = std::max<int64_t>(1, rows / 50);
  for (int w = 0; w < oi_file_kind_count(f, OI_KIND_WAVELENGTH); ++w) {
    const oi_hdu *wave = oi_file_kind_hdu(f, OI_KIND_WAVELENGTH, w);
    status = 0;
    const char *insname = oi_hdu_key_string(wave, "INSNAME", &status);
    oi_hdu *p = oi_file_add_oi_table(f, OI_KIND_INSPOL, 2, n,
                                     static_cast<int>(oi_table_nrows(wave)), -1, &status);
    if (status) return;
    oi_hdu_set_key_string(p, "ARRNAME", arrname, nullptr, &status);
    oi_hdu_set_key_string(p, "DATE-OBS", "2024-01-01", nullptr, &status);
    oi_hdu_set_key_int(p, "NPOL", 2, nullptr, &status);
    oi_hdu_set_key_string(p, "ORIENT", "NORTH", nullptr, &status);
    oi_hdu_set_key_string(p, "MODEL", "synthetic", nullptr, &status);
    auto *target = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(p, "TARGET_ID")));
    auto *sta = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(p, "STA_INDEX")));
    auto *obs = static_cast<double *>(oi_column_data_mut(oi_table_find_column(p, "MJD_OBS")));
    auto *end = static_cast<double *>(oi_column_data_mut(oi_table_find_column(p, "MJD_END")));
    oi_column *name = oi_table_find_column(p, "INSNAME");
    const double step = (last - first) / static_cast<double>(n);
    for (int64_t r = 0; r < n; ++r) {
      target[r] = 1;
      sta[r] = 1;
      obs[r] = first + step * static_cast<double>(r);
      end[r] = r + 1 == n ? last : first + step * static_cast<double>(r + 1);
      oi_column_set_string(name, r, insname, &status);
    }
  }
}

std::vector<File> load(const std::vector<std::string> &paths) {
  std::vector<File> files;
  for (const std::string &path : paths) {
    STATUS status = 0;
    File f(oi_file_read(path.c_str(), 0, &status));
    if (!f) continue;
    add_inspol(f.get());
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

double validate_files(const std::vector<std::string> &files,
                      const std::vector<std::string> &only, RuleTotals *pTotals) {
  void *context = nullptr;
  const oi_report_handler old = oi_set_report_handler(quiet, nullptr, &context);
  const Profile p = profile_of(only);
  const double start = now();
  for (const std::string &path : files) {
    STATUS status = 0;
    File f(oi_file_read(path.c_str(), 0, &status));
    if (f) validate(f.get(), p.get(), pTotals);
  }
  const double seconds = now() - start;
  oi_set_report_handler(old, context, nullptr);
  return seconds;
}

std::vector<RuleTiming> time_rules(const std::vector<std::string> &small,
                                   const std::vector<std::string> &large, int reps) {
  void *context = nullptr;
  const oi_report_handler old = oi_set_report_handler(quiet, nullptr, &context);
  const std::vector<File> sizes[2] = {load(small), load(large)};
  // Untimed passes with every rule: the heap grows to what the largest
  // run needs before anything is timed, so that each timed pass reuses
  // memory at both sizes.  glibc would serve each block over 32 MB from
  // pages mapped afresh, and zeroed by the kernel, at every pass: the
  // record arrays of the large size cross that line where those of the
  // small one do not, and the ratio would time the kernel's page
  // clearing instead of the rule.  Served from the heap, and kept there,
  // both sizes run alike.
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
#endif
  const Profile every = profile_of({});
  for (int pass = 0; pass < 3; ++pass)
    for (const auto &size : sizes)
      for (const File &f : size) validate(f.get(), every.get(), nullptr);
  std::vector<RuleTiming> out;
  for (int i = 0; i < oi_rule_count(); ++i) {
    RuleTiming t;
    t.rule = oi_rule_id(i);
    const Profile p = profile_of({t.rule});
    // A rule of little work is timed over as many passes as make 100 ms on
    // the small size, the large one over as many.
    int passes = 1;
    for (;;) {
      const double start = now();
      for (int k = 0; k < passes; ++k)
        for (const File &f : sizes[0]) validate(f.get(), p.get(), nullptr);
      if (now() - start >= 0.1 || passes >= 1 << 16) break;
      passes *= 2;
    }
    double best[2] = {INFINITY, INFINITY};
    for (int r = 0; r < reps; ++r)
      for (int s = 0; s < 2; ++s) {
        long long breaches = 0;
        const double start = now();
        for (int k = 0; k < passes; ++k) {
          breaches = 0;
          for (const File &f : sizes[s]) breaches += validate(f.get(), p.get(), nullptr);
        }
        best[s] = std::min(best[s], (now() - start) / passes);
        (s ? t.breachesLarge : t.breachesSmall) = breaches;
      }
    t.small = best[0];
    t.large = best[1];
    out.push_back(t);
  }
  oi_set_report_handler(old, context, nullptr);
  return out;
}

}  // namespace bench

// ---- The sections ----

namespace oibench {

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
      tOix.push_back(rc == 0 || rc == 1 ? t : NAN);
    }
    t = NAN;
    if (havePython && r < kSlowReps) {
      if (run_process(pyArgs, "", true, &t) != 0) t = NAN;
      tPy.push_back(t);
    }
  }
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
  std::vector<std::string> files[2];
  for (int s = 0; s < 2; ++s)
    for (const char *shape : shapes) {
      const std::string dir = opt.data + "/doubling-" + fmt("%g", scales[s]) + "/" + shape;
      if (!bench::generate_shape(shape, dir, 20240611, scales[s], true)) {
        report->notes.push_back(std::string("validate-doubling: cannot generate ") + dir);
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

}  // namespace oibench
