// bounds_points.cpp -- what the points of a file (oi_points_new) may cost.
//
//  - A data table of a million rows with no column of values, naming an
//    OI_WAVELENGTH of a million channels: a table of its "points" would
//    have 10^12 of them, from a file of some 80 MB.  The table holds no
//    measurement and is left out with a note, at once.
//  - The wide shape's points with the two columns a plot of V^2 against
//    spatial frequency takes: the columns are made on demand, so the peak
//    is the file, the table's copy of the values and those two columns,
//    far from the 3 GB of every column.
#include <cstdio>
#include <string>

#include <dirent.h>

#include <oimodel.h>
#include <oiscience.h>

#include "bounds.h"

namespace {

constexpr int64_t kRows = 1000000;

// The hostile file: OI_WAVELENGTH and OI_VIS2 of a million rows each, the
// data table's VIS2DATA, VIS2ERR and FLAG removed.
bool write_hostile(const std::string &path) {
  STATUS status = 0;
  oi_file *f = oi_file_new(&status);
  oi_hdu *w = oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, 2, kRows, 0, -1, &status);
  oi_hdu *v = oi_file_add_oi_table(f, OI_KIND_VIS2, 2, kRows, 1, -1, &status);
  if (!status) {
    oi_hdu_set_key_string(w, "INSNAME", "HUGE", nullptr, &status);
    oi_hdu_set_key_string(v, "INSNAME", "HUGE", nullptr, &status);
    auto *wave = static_cast<float *>(oi_column_data_mut(oi_table_find_column(w, "EFF_WAVE")));
    for (int64_t i = 0; i < kRows; ++i) wave[i] = 1e-6f + 1e-12f * static_cast<float>(i);
    for (const char *name : {"VIS2DATA", "VIS2ERR", "FLAG"}) {
      const oi_column *c = oi_table_find_column(v, name);
      if (c) oi_table_remove_column(v, oi_column_index(c), &status);
    }
  }
  oi_file_write(f, path.c_str(), OI_WRITE_REPLACE, &status);
  oi_file_free(f);
  return status == 0;
}

int points_of(const std::string &path, bool twoColumns) {
  STATUS status = 0;
  oi_file *f = oi_file_read(path.c_str(), OI_READ_DEFAULT, &status);
  oi_frame *p = f ? oi_points_new(f, nullptr, &status) : nullptr;
  if (p && twoColumns) {
    oi_frame_double(p, OI_POINTS_SPATIAL_FREQUENCY, &status);
    oi_frame_double(p, OI_POINTS_VIS2DATA, &status);
  }
  const bool leftOut = p && !twoColumns && oi_frame_nrows(p) == 0 &&
                       oi_frame_note_count(p) > 0 &&
                       std::string(oi_frame_note_id(p, 0)) == "COLUMN_MISSING";
  const bool made = p && twoColumns && oi_frame_nrows(p) > 0;
  oi_frame_free(p);
  oi_file_free(f);
  return status == 0 && (leftOut || made) ? 0 : 1;
}

std::string wide_file(const std::string &data) {
  const std::string dir = data + "/wide";
  DIR *d = opendir(dir.c_str());
  std::string found;
  while (dirent *e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0) found = dir + "/" + name;
  }
  if (d) closedir(d);
  return found;
}

std::vector<bounds::Line> points_cases(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  const std::string hostile = ctx.scratch + "/points_hostile.fits";
  bounds::Line h;
  h.what = "points, 10^12 cells without values";
  h.expectSuccess = true;
  h.note = "the table left out with a note";
  h.maxSeconds = 5;
  h.maxMB = 400;
  if (write_hostile(hostile))
    h.run = bounds::run_function([&] { return points_of(hostile, false); }, bounds::Limits{30, 2048});
  else
    h.note = "could not write the file";
  lines.push_back(h);

  const std::string wide = wide_file(ctx.data);
  bounds::Line w;
  w.what = "points of wide, two columns made";
  w.expectSuccess = true;
  w.note = wide.empty() ? "no wide shape (run oi_benchgen)" : "12.8 million points";
  w.maxSeconds = 10;
  w.maxMB = 1500;
  if (!wide.empty())
    w.run = bounds::run_function([&] { return points_of(wide, true); }, bounds::Limits{60, 4096});
  lines.push_back(w);
  return lines;
}

OI_BOUND_CASE("points", points_cases);

}  // namespace
