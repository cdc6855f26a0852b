// fuzz_transform.cpp -- arbitrary bytes that the model reads, through merge,
// filter and convert: filtered by each criterion and its negation (a
// wavelength band, targets, instruments, MJD, baselines, flags), merged
// with itself and with a filtered part, converted to each revision.
//
// Beyond the sanitizers, these count as findings:
//  - a transform that fails with nothing in its report, or returns a file
//    together with a failure;
//  - a file a transform made that cannot be written, or whose written
//    bytes do not read back;
//  - a filter that keeps everything but does not give the input back.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "oitransform.h"

namespace {

std::string gReport;

void keep_report(oi_report_kind, const char *text, void *) { gReport += text; }

// The bytes of f as written; *pStatus the write's status.
std::string bytes_of(const oi_file *f, STATUS *pStatus) {
  void *block = nullptr;
  size_t size = 0;
  if (oi_file_write_memory(f, &block, &size, pStatus)) return std::string();
  std::string b(static_cast<char *>(block), size);
  std::free(block);
  return b;
}

// A transform's result: a file, or a failure with its reason.
oi_file *checked(oi_file *made, STATUS status) {
  if (made && status) oifuzz::fail("a transform returned a file and a failure");
  if (!made && !status) oifuzz::fail("a transform returned no file and no failure");
  if (!made && gReport.empty()) oifuzz::fail("a transform failed without a report");
  gReport.clear();
  if (!made) return nullptr;
  STATUS s = 0;
  const std::string bytes = bytes_of(made, &s);
  if (s) oifuzz::fail("a transform made a file that cannot be written");
  oi_file *back = oi_file_read_memory(bytes.data(), bytes.size(), 0, &s);
  if (s) oifuzz::fail("a transform made a file that does not read back");
  oi_file_free(back);
  return made;
}

// The first value of a column of the first table of a kind, or NaN.
double first(const oi_file *f, oi_kind kind, const char *column) {
  oi_hdu *h = oi_file_find(f, kind, nullptr);
  STATUS s = 0;
  const double *v = h && oi_table_nrows(h) && oi_table_standard_column(h, column)
                        ? oi_table_column_double(h, column, &s)
                        : nullptr;
  return v && !s ? v[0] : NAN;
}

std::string first_name(const oi_file *f, oi_kind kind, const char *key) {
  oi_hdu *h = oi_file_find(f, kind, nullptr);
  STATUS s = 0;
  const char *v = h && oi_hdu_find_key(h, key) >= 0 ? oi_hdu_key_string(h, key, &s) : nullptr;
  return v && !s ? v : "";
}

// Filters f by one criterion set up by set, and by its negation; merges
// the two parts.
void split(const oi_file *f, oi_filter_criterion which,
           void (*set)(const oi_file *, oi_filter_criteria *)) {
  oi_file *parts[2] = {nullptr, nullptr};
  for (int negate = 0; negate < 2; ++negate) {
    oi_filter_criteria *c = oi_filter_criteria_new();
    oi_transform_log *log = oi_transform_log_new();
    oi_filter_criteria_set_log(c, log);
    set(f, c);
    STATUS s = 0;
    oi_filter_criteria_negate(c, which, negate, &s);
    parts[negate] = checked(oi_filter(f, c, &s), s);
    oi_filter_criteria_free(c);
    oi_transform_log_free(log);
  }
  if (parts[0] && parts[1]) {
    STATUS s = 0;
    const oi_file *both[] = {parts[0], parts[1]};
    oi_file_free(checked(oi_merge(both, 2, nullptr, &s), s));
  }
  oi_file_free(parts[0]);
  oi_file_free(parts[1]);
}

void set_band(const oi_file *f, oi_filter_criteria *c) {
  STATUS s = 0;
  const double w = first(f, OI_KIND_WAVELENGTH, "EFF_WAVE");
  oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, std::isnan(w) ? 0 : w, INFINITY, &s);
}
void set_mjd(const oi_file *f, oi_filter_criteria *c) {
  STATUS s = 0;
  const double m = first(f, OI_KIND_VIS2, "MJD");
  oi_filter_criteria_set_range(c, OI_FILTER_MJD, -INFINITY, std::isnan(m) ? 0 : m, &s);
}
void set_baseline(const oi_file *, oi_filter_criteria *c) {
  STATUS s = 0;
  oi_filter_criteria_set_range(c, OI_FILTER_BASELINE, 10.0, 100.0, &s);
}
void set_target(const oi_file *f, oi_filter_criteria *c) {
  oi_hdu *t = oi_file_find(f, OI_KIND_TARGET, nullptr);
  oi_column *name = t ? oi_table_standard_column(t, "TARGET") : nullptr;
  char buf[80] = "";
  if (name && oi_table_nrows(t) > 0) oi_column_string(name, 0, buf, sizeof buf);
  STATUS s = 0;
  oi_filter_criteria_add_name(c, OI_FILTER_TARGET, buf, &s);
}
void set_insname(const oi_file *f, oi_filter_criteria *c) {
  STATUS s = 0;
  oi_filter_criteria_add_name(c, OI_FILTER_INSNAME,
                              first_name(f, OI_KIND_WAVELENGTH, "INSNAME").c_str(), &s);
}
void set_flagged(const oi_file *, oi_filter_criteria *c) { oi_filter_criteria_set_flagged(c, 1); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  oifuzz::init(false);
  oi_set_report_handler(keep_report, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  STATUS status = 0;
  oi_file *f = oi_file_read_memory(data, size, 0, &status);
  gReport.clear();
  if (status) return 0;

  // Criteria that keep everything give the input back: none at all, and
  // every array but one that no table names.
  std::set<std::string> names;
  for (int i = 0; i < oi_file_hdu_count(f); ++i) {
    const oi_hdu *h = oi_file_hdu(f, i);
    STATUS s = 0;
    const char *name = oi_hdu_find_key(h, "ARRNAME") >= 0 ? oi_hdu_key_string(h, "ARRNAME", &s) : nullptr;
    if (name && !s) names.insert(name);
  }
  std::string nowhere = "no such array";
  while (names.count(nowhere) || names.count(nowhere + " ")) nowhere += "!";
  for (int pass = 0; pass < 2; ++pass) {
    oi_filter_criteria *all = oi_filter_criteria_new();
    status = 0;
    if (pass) {
      oi_filter_criteria_add_name(all, OI_FILTER_ARRNAME, nowhere.c_str(), &status);
      oi_filter_criteria_negate(all, OI_FILTER_ARRNAME, 1, &status);
    }
    oi_file *same = checked(oi_filter(f, all, &status), status);
    STATUS s1 = 0, s2 = 0;
    if (same && bytes_of(same, &s1) != bytes_of(f, &s2))
      oifuzz::fail("a filter that keeps everything changed the file");
    oi_file_free(same);
    oi_filter_criteria_free(all);
  }

  split(f, OI_FILTER_WAVELENGTH, set_band);
  split(f, OI_FILTER_TARGET, set_target);
  split(f, OI_FILTER_INSNAME, set_insname);
  split(f, OI_FILTER_MJD, set_mjd);
  split(f, OI_FILTER_BASELINE, set_baseline);
  split(f, OI_FILTER_FLAGGED, set_flagged);

  status = 0;
  const oi_file *twice[] = {f, f};
  oi_file_free(checked(oi_merge(twice, 2, nullptr, &status), status));

  oi_convert_options *o = oi_convert_options_new();
  for (const char *key : {"ORIGIN", "OBSERVER", "INSMODE", "DATE"})
    oi_convert_options_set_key(o, key, "X", &status);
  oi_convert_options_set_lossy(o, 1);
  for (int revision = 1; revision <= 2; ++revision) {
    status = 0;
    oi_file_free(checked(oi_convert(f, revision, o, &status), status));
  }
  oi_convert_options_free(o);
  oi_file_free(f);
  return 0;
}
