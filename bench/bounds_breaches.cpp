// bounds_breaches.cpp -- a file of millions of breaches through the
// validator: oix check in every format, and the library's report with a
// limit of breaches a rule and without one.  Breaches are written as they
// are found and a report keeps what its limits let it, so the memory is
// about the file's whatever the number of breaches; the time grows with
// the breaches, a few hundred nanoseconds each.
//
// The file: a revision-1 OIFITS file whose one OI_VIS2 has kRows rows of
// kChannels channels, every visibility far above 1 for its error: a
// breach of VISIBILITY_NORMALISED (a warning, so oix exits 0) for each of
// its kRows x kChannels values, 5 million in a file of some 90 MB.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <oimodel.h>
#include <oivalidate.h>

#include "bounds.h"

namespace {

constexpr int64_t kRows = 100000;
constexpr int kChannels = 50;
constexpr int64_t kBreaches = kRows * kChannels;

// Writes the file of breaches to path; false when it could not.
bool write_breaches_file(const std::string &path) {
  STATUS status = 0;
  oi_file *f = oi_file_new(&status);
  oi_hdu *target = oi_file_add_oi_table(f, OI_KIND_TARGET, 1, 1, 0, -1, &status);
  oi_hdu *array = oi_file_add_oi_table(f, OI_KIND_ARRAY, 1, 2, 0, -1, &status);
  oi_hdu *wave = oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, 1, kChannels, 0, -1, &status);
  oi_hdu *vis2 = oi_file_add_oi_table(f, OI_KIND_VIS2, 1, kRows, kChannels, -1, &status);
  if (status) {
    oi_file_free(f);
    return false;
  }
  static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(target, "TARGET_ID")))[0] = 1;
  oi_column_set_string(oi_table_find_column(target, "TARGET"), 0, "STAR", &status);
  oi_column_set_string(oi_table_find_column(target, "VELTYP"), 0, "LSR", &status);
  oi_column_set_string(oi_table_find_column(target, "VELDEF"), 0, "OPTICAL", &status);
  oi_hdu_set_key_string(array, "ARRNAME", "A", nullptr, &status);
  oi_hdu_set_key_string(array, "FRAME", "GEOCENTRIC", nullptr, &status);
  auto *station = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(array, "STA_INDEX")));
  for (int i = 0; i < 2; ++i) {
    station[i] = static_cast<int16_t>(i + 1);
    oi_column_set_string(oi_table_find_column(array, "TEL_NAME"), i, i ? "T2" : "T1", &status);
    oi_column_set_string(oi_table_find_column(array, "STA_NAME"), i, i ? "S2" : "S1", &status);
  }
  oi_hdu_set_key_string(wave, "INSNAME", "I", nullptr, &status);
  auto *eff = static_cast<float *>(oi_column_data_mut(oi_table_find_column(wave, "EFF_WAVE")));
  auto *band = static_cast<float *>(oi_column_data_mut(oi_table_find_column(wave, "EFF_BAND")));
  for (int k = 0; k < kChannels; ++k) {
    eff[k] = 2.0e-6f + 1.0e-9f * static_cast<float>(k);
    band[k] = 1.0e-9f;
  }
  oi_hdu_set_key_string(vis2, "INSNAME", "I", nullptr, &status);
  oi_hdu_set_key_string(vis2, "ARRNAME", "A", nullptr, &status);
  oi_hdu_set_key_string(vis2, "DATE-OBS", "2024-01-01", nullptr, &status);
  auto *id = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(vis2, "TARGET_ID")));
  auto *sta = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(vis2, "STA_INDEX")));
  auto *mjd = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "MJD")));
  auto *data = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2DATA")));
  auto *error = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2ERR")));
  for (int64_t r = 0; r < kRows; ++r) {
    id[r] = 1;
    sta[2 * r] = 1;
    sta[2 * r + 1] = 2;
    mjd[r] = 60310.5;
    for (int k = 0; k < kChannels; ++k) {
      data[r * kChannels + k] = 5.0;
      error[r * kChannels + k] = 0.01;
    }
  }
  if (!status) oi_file_write(f, path.c_str(), 0, &status);
  oi_file_free(f);
  return status == 0;
}

// Validates the file with a limit of breaches a rule (0: none); exit 0
// when every breach was counted.
int validate_in_report(const std::string &path, int64_t perRule) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), 0, &status);
  oi_profile *p = oi_profile_new(nullptr, &status);
  oi_profile_set_rule_limit(p, perRule);
  oi_report *r = status ? nullptr : oi_validate(f, p, &status);
  const int normalised = oi_rule_find("VISIBILITY_NORMALISED");
  const bool counted = r && oi_report_rule_count(r, normalised) == kBreaches;
  oi_report_free(r);
  oi_profile_free(p);
  oi_file_free(f);
  return counted ? 0 : 1;
}

int count_breach(const oi_breach *, void *context) {
  ++*static_cast<int64_t *>(context);
  return 0;
}

// Hands every breach to a sink that counts them; exit 0 when it saw all.
int validate_to_sink(const std::string &path) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), 0, &status);
  int64_t seen = 0;
  oi_report *r = status ? nullptr : oi_validate_to(f, nullptr, count_breach, &seen, &status);
  const bool all = r && seen >= kBreaches;
  oi_report_free(r);
  oi_file_free(f);
  return all ? 0 : 1;
}

std::vector<bounds::Line> breaches(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  const std::string path = ctx.scratch + "/breaches.fits";
  bounds::Limits make;
  make.seconds = 120;
  make.addressSpaceMB = 8192;
  const bounds::Run made =
      bounds::run_function([&] { return write_breaches_file(path) ? 0 : 1; }, make);
  struct stat st {};
  if (made.exitStatus != 0 || stat(path.c_str(), &st) != 0) {
    lines.push_back({"write the file of 5 M breaches", made, 0, 0, true, "could not write it"});
    return lines;
  }
  const double fileMB = static_cast<double>(st.st_size) / 1048576.0;
  char what[96];
  std::snprintf(what, sizeof what, "a %.0f MB file, 5 M breaches", fileMB);

  // What reading the file costs: the reference for the memory bounds.
  bounds::Limits limits;
  limits.seconds = 120;
  limits.addressSpaceMB = 2048;
  const double budgetMB = 2 * fileMB + 60;
  if (!ctx.oix.empty()) {
    struct Format {
      const char *name;
      std::vector<std::string> args;
      double seconds;
      const char *note;
    };
    const Format formats[] = {
        {"text", {}, 3, "20 breaches a rule listed, the rest counted"},
        {"json", {"--format", "json"}, 12, "every breach written, one object"},
        {"jsonl", {"--format", "jsonl"}, 12, "every breach written, a line each"},
        {"jsonl, 20 a rule", {"--format", "jsonl", "--max-per-rule", "20"}, 3,
         "20 breaches a rule written, the rest counted"},
        {"quiet", {"-q"}, 3, "the counts alone"},
    };
    for (const Format &fmt : formats) {
      std::vector<std::string> argv = {ctx.oix, "check"};
      argv.insert(argv.end(), fmt.args.begin(), fmt.args.end());
      argv.push_back(path);
      lines.push_back({std::string("oix check ") + fmt.name + ", " + what,
                       bounds::run_program(argv, "", limits), fmt.seconds, budgetMB, true,
                       fmt.note});
    }
  }
  lines.push_back({std::string("oi_validate_to, a counting sink, ") + what,
                   bounds::run_function([&] { return validate_to_sink(path); }, limits), 6,
                   budgetMB, true, "every breach handed on"});
  lines.push_back({std::string("oi_validate, 20 a rule, ") + what,
                   bounds::run_function([&] { return validate_in_report(path, 20); }, limits), 3,
                   budgetMB, true, "every breach counted"});
  // A report asked to keep every breach keeps them: a bound for what it
  // takes, beside the others.
  bounds::Limits all = limits;
  all.addressSpaceMB = 4096;
  lines.push_back({std::string("oi_validate, every breach kept, ") + what,
                   bounds::run_function([&] { return validate_in_report(path, 0); }, all), 12,
                   fileMB + 1400, true, "a report of them all"});
  return lines;
}

OI_BOUND_CASE("breaches", breaches);

}  // namespace
