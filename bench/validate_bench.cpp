// validate_bench.cpp -- the validator's measurements (validate_bench.h),
// through the public headers only, as any caller.
#include "validate_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <oimodel.h>
#include <oireport.h>
#include <oivalidate.h>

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
