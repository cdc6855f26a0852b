// bounds_fix.cpp -- oi_fix and oix fix on a large file of the deviations a
// GRAVITY pipeline writes: CONTENT = 'OIFITS2' over classic tables at
// OI_REVN 1, a target numbered 0 that every row names, TARGET 8 characters
// wide.  Every row's TARGET_ID is rewritten and the revision completed;
// the fix holds the input, its working copy and the completed copy, then
// the bytes of the result and the file read back from them, so its memory
// is a few times the file's, and its time a few passes over it.
//
// The file: one OI_VIS2 of kRows rows of kChannels channels, some 80 MB.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <oimodel.h>
#include <oitransform.h>

#include "bounds.h"

namespace {

constexpr int64_t kRows = 100000;
constexpr int kChannels = 50;

bool write_gravity_like(const std::string &path) {
  STATUS status = 0;
  oi_file *f = oi_file_new(&status);
  oi_hdu *primary = oi_file_hdu(f, 0);
  const char *keys[][2] = {{"ORIGIN", "ESO"}, {"DATE", "2024-01-02T03:04:05"},
                           {"DATE-OBS", "2024-01-01"}, {"CONTENT", "OIFITS2"},
                           {"TELESCOP", "A"}, {"INSTRUME", "I"}, {"OBSERVER", "O"},
                           {"OBJECT", "STAR"}, {"INSMODE", "M"}};
  for (const auto &k : keys) oi_hdu_set_key_string(primary, k[0], k[1], nullptr, &status);
  oi_hdu *target = oi_file_add_oi_table(f, OI_KIND_TARGET, 1, 1, 0, -1, &status);
  oi_hdu *array = oi_file_add_oi_table(f, OI_KIND_ARRAY, 1, 2, 0, -1, &status);
  oi_hdu *wave = oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, 1, kChannels, 0, -1, &status);
  oi_hdu *vis2 = oi_file_add_oi_table(f, OI_KIND_VIS2, 1, kRows, kChannels, -1, &status);
  if (status) {
    oi_file_free(f);
    return false;
  }
  // TARGET 8A, as the pipeline writes it: remade at 16A by the fix.
  oi_column *name = oi_table_find_column(target, "TARGET");
  oi_table_remove_column(target, oi_column_index(name), &status);
  name = oi_table_add_column(target, "TARGET", "8A", nullptr, 1, &status);
  oi_column_set_string(name, 0, "STAR", &status);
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
  auto *sta = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(vis2, "STA_INDEX")));
  auto *mjd = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "MJD")));
  auto *data = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2DATA")));
  auto *error = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2ERR")));
  for (int64_t r = 0; r < kRows; ++r) {
    sta[2 * r] = 1;
    sta[2 * r + 1] = 2;
    mjd[r] = 60310.5;
    for (int k = 0; k < kChannels; ++k) {
      data[r * kChannels + k] = 0.5;
      error[r * kChannels + k] = 0.01;
    }
  }
  // The target numbered 0 (the column was made zero-filled).
  if (!status) oi_file_write(f, path.c_str(), 0, &status);
  oi_file_free(f);
  return status == 0;
}

// Fixes the file; exit 0 when the repairs expected were made.
int fix_in_library(const std::string &path) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), 0, &status);
  oi_transform_log *log = oi_transform_log_new();
  oi_fix_options *o = oi_fix_options_new();
  oi_fix_options_set_log(o, log);
  oi_file *fixed = status ? nullptr : oi_fix(f, o, &status);
  int repairs = 0;
  for (int i = 0; i < oi_transform_log_count(log); ++i) {
    const std::string id = oi_transform_log_id(log, i);
    repairs += id == "TARGETS_RENUMBERED" || id == "REVN_CHANGED" || id == "STRING_WIDENED";
  }
  oi_file_free(fixed);
  oi_fix_options_free(o);
  oi_transform_log_free(log);
  oi_file_free(f);
  return fixed && repairs == 3 ? 0 : 1;
}

std::vector<bounds::Line> fix(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  const std::string path = ctx.scratch + "/gravity_like.fits";
  bounds::Limits make;
  make.seconds = 120;
  make.addressSpaceMB = 8192;
  const bounds::Run made =
      bounds::run_function([&] { return write_gravity_like(path) ? 0 : 1; }, make);
  struct stat st {};
  if (made.exitStatus != 0 || stat(path.c_str(), &st) != 0) {
    lines.push_back({"write the file to fix", made, 0, 0, true, "could not write it"});
    return lines;
  }
  const double fileMB = static_cast<double>(st.st_size) / 1048576.0;
  char what[96];
  std::snprintf(what, sizeof what, "a %.0f MB file of 100 000 rows to renumber", fileMB);
  bounds::Limits limits;
  limits.seconds = 60;
  limits.addressSpaceMB = 2048;
  // The input, the bytes of the result, their copy in the reader and the
  // file read back.
  const double budgetMB = 4 * fileMB + 60;
  lines.push_back({std::string("oi_fix, ") + what,
                   bounds::run_function([&] { return fix_in_library(path); }, limits), 3,
                   budgetMB, true, "renumbered, widened, raised to revision 2"});
  if (!ctx.oix.empty())
    lines.push_back({std::string("oix fix, ") + what,
                     bounds::run_program({ctx.oix, "fix", "-q", path, ctx.scratch + "/fixed.fits"},
                                         "", limits),
                     4, budgetMB, true, "OUT written, nothing left"});
  return lines;
}

OI_BOUND_CASE("fix", fix);

}  // namespace
