// bounds_scaling.cpp -- the transforms grow with their input, no faster:
// each is timed on inputs of N, 2N, 4N and 8N HDUs, rows or targets, in
// one run, and each doubling may cost at most 2.3 times the time before
// it (a little above 2 for the allocator and the caches).  Before, a merge
// of two files of N HDUs took 0.10, 0.24, 0.95 and 3.85 s for N = 2,500 to
// 20,000, and filter --target 0.01 to 0.27 s on 4k to 32k targets.
//
// Every size runs in a child of its own (under the bounds' caps); the
// child builds its inputs in memory, then times the transform alone (the
// best of three) and hands the time back through a file.  The sizes take
// turns over three rounds, the best of each counting, so that a burst of
// load on a shared machine falls on every size alike.  A line's time is
// that of the transform; its bound is 2.3 times that of the size before.
// The sizes are chosen so that the smallest takes some 20 ms or more:
// below, the clock's and the scheduler's noise is no smaller than the
// ratio judged.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bounds.h"
#include "oimodel.h"
#include "oitransform.h"

namespace {

constexpr double kRatio = 2.3;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Built {
  std::vector<oi_file *> files;
  ~Built() {
    for (oi_file *f : files) oi_file_free(f);
  }
};

void name_table(oi_hdu *h, STATUS *s) {
  if (oi_hdu_kind(h) != OI_KIND_TARGET && oi_hdu_kind(h) != OI_KIND_WAVELENGTH)
    oi_hdu_set_key_string(h, "ARRNAME", "ARR", nullptr, s);
  if (oi_hdu_kind(h) != OI_KIND_TARGET && oi_hdu_kind(h) != OI_KIND_ARRAY)
    oi_hdu_set_key_string(h, "INSNAME", "INS", nullptr, s);
  if (oi_hdu_find_key(h, "DATE-OBS") >= 0)
    oi_hdu_set_key_string(h, "DATE-OBS", "2024-01-02", nullptr, s);
}

// TARGET_ID made 32 bits wide (the standard's 16 would not number the
// targets of the larger sizes), its cells to fill.
std::int32_t *ids32(oi_hdu *h, STATUS *s) {
  const int at = oi_column_index(oi_table_find_column(h, "TARGET_ID"));
  oi_table_remove_column(h, at, s);
  oi_column *c = oi_table_add_column(h, "TARGET_ID", "J", nullptr, at, s);
  return *s ? nullptr : static_cast<std::int32_t *>(oi_column_data_mut(c));
}

// A file of revision `revision`: an OI_TARGET of `targets` rows (TARGET_ID
// 1.., 'STAR n' a degree apart), an OI_ARRAY of 3 stations, an
// OI_WAVELENGTH of 4 channels, and `tables` OI_VIS2 of `rows` rows each,
// their TARGET_IDs taking the targets in turn.
oi_file *make(int revision, std::int64_t targets, int tables, std::int64_t rows) {
  STATUS s = 0;
  oi_file *f = oi_file_new(&s);
  oi_hdu *p = oi_file_hdu(f, 0);
  if (revision == 2) {
    for (const char *k : {"ORIGIN", "TELESCOP", "INSTRUME", "OBSERVER", "OBJECT", "INSMODE"})
      oi_hdu_set_key_string(p, k, "X", nullptr, &s);
    oi_hdu_set_key_string(p, "CONTENT", "OIFITS2", nullptr, &s);
    oi_hdu_set_key_string(p, "DATE", "2024-01-02", nullptr, &s);
    oi_hdu_set_key_string(p, "DATE-OBS", "2024-01-02", nullptr, &s);
  }
  oi_hdu *t = oi_file_add_oi_table(f, OI_KIND_TARGET, revision, targets, 0, -1, &s);
  std::int32_t *id = ids32(t, &s);
  oi_column *name = oi_table_find_column(t, "TARGET");
  double *ra = static_cast<double *>(oi_column_data_mut(oi_table_find_column(t, "RAEP0")));
  for (std::int64_t r = 0; r < targets && id; ++r) {
    id[r] = static_cast<std::int32_t>(r + 1);
    oi_column_set_string(name, r, ("STAR " + std::to_string(r + 1)).c_str(), &s);
    ra[r] = static_cast<double>(r % 360);
  }
  name_table(oi_file_add_oi_table(f, OI_KIND_ARRAY, revision, 3, 0, -1, &s), &s);
  name_table(oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, revision, 4, 0, -1, &s), &s);
  for (int k = 0; k < tables; ++k) {
    oi_hdu *v = oi_file_add_oi_table(f, OI_KIND_VIS2, revision, rows, 4, -1, &s);
    name_table(v, &s);
    std::int32_t *ids = ids32(v, &s);
    double *mjd = static_cast<double *>(oi_column_data_mut(oi_table_find_column(v, "MJD")));
    for (std::int64_t r = 0; r < rows && ids; ++r) {
      ids[r] = static_cast<std::int32_t>((k * rows + r) % targets + 1);
      mjd[r] = 60000.0 + static_cast<double>(r);
    }
  }
  if (s) {
    oi_file_free(f);
    return nullptr;
  }
  return f;
}

// One transform: builds its inputs for size n, then runs on them (and
// frees what it made).  Both return false on failure.
struct Transform {
  const char *what;  // "merge, HDUs"
  std::int64_t base;
  std::function<bool(std::int64_t n, Built *)> build;
  std::function<bool(const Built &)> run;
};

bool merged(const Built &b) {
  STATUS s = 0;
  oi_file *out = oi_merge(b.files.data(), static_cast<int>(b.files.size()), nullptr, &s);
  oi_file_free(out);
  return s == 0;
}

bool filtered(const Built &b, const std::function<void(oi_filter_criteria *)> &set) {
  STATUS s = 0;
  oi_filter_criteria *c = oi_filter_criteria_new();
  oi_transform_log *log = oi_transform_log_new();
  oi_filter_criteria_set_log(c, log);
  set(c);
  oi_file *out = oi_filter(b.files[0], c, &s);
  oi_file_free(out);
  oi_filter_criteria_free(c);
  oi_transform_log_free(log);
  return s == 0;
}

bool converted(const Built &b, int revision) {
  STATUS s = 0;
  oi_convert_options *o = oi_convert_options_new();
  for (const char *k : {"ORIGIN", "OBSERVER", "INSMODE"}) oi_convert_options_set_key(o, k, "X", &s);
  oi_convert_options_set_lossy(o, 1);
  oi_file *out = oi_convert(b.files[0], revision, o, &s);
  oi_file_free(out);
  oi_convert_options_free(o);
  return s == 0;
}

const Transform kTransforms[] = {
    {"merge of two files, HDUs", 2500,
     [](std::int64_t n, Built *b) {
       for (int i = 0; i < 2; ++i) b->files.push_back(make(2, 2, static_cast<int>(n), 1));
       return b->files[0] && b->files[1];
     },
     merged},
    {"merge of two files, targets", 16000,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(2, n, 1, 2));
       b->files.push_back(make(2, n, 1, 2));
       return b->files[0] && b->files[1];
     },
     merged},
    {"filter --target, OI_TARGET rows", 64000,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(2, n, 1, n));
       return b->files[0] != nullptr;
     },
     [](const Built &b) {
       return filtered(b, [](oi_filter_criteria *c) {
         STATUS s = 0;
         oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "STAR 1", &s);
       });
     }},
    {"filter --insname, HDUs", 5000,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(2, 2, static_cast<int>(n), 1));
       return b->files[0] != nullptr;
     },
     [](const Built &b) {
       return filtered(b, [](oi_filter_criteria *c) {
         STATUS s = 0;
         oi_filter_criteria_add_name(c, OI_FILTER_INSNAME, "INS", &s);
         oi_filter_criteria_set_range(c, OI_FILTER_MJD, 60000.0, 60000.0, &s);
       });
     }},
    {"filter dropping half the tables, HDUs", 2500,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(2, 2, static_cast<int>(n), 1));
       // The first half of the data tables of another instrument.
       STATUS s = 0;
       for (int k = 0; k < n / 2; ++k)
         oi_hdu_set_key_string(oi_file_kind_hdu(b->files[0], OI_KIND_VIS2, k), "INSNAME", "OTHER",
                               nullptr, &s);
       return b->files[0] != nullptr && s == 0;
     },
     [](const Built &b) {
       return filtered(b, [](oi_filter_criteria *c) {
         STATUS s = 0;
         oi_filter_criteria_add_name(c, OI_FILTER_INSNAME, "INS", &s);
       });
     }},
    {"filter --mjd, rows", 500000,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(2, 2, 1, n));
       return b->files[0] != nullptr;
     },
     [](const Built &b) {
       return filtered(b, [](oi_filter_criteria *c) {
         STATUS s = 0;
         oi_filter_criteria_set_range(c, OI_FILTER_MJD, 60000.0, 60100.0, &s);
       });
     }},
    {"convert 1 to 2, HDUs", 5000,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(1, 2, static_cast<int>(n), 1));
       return b->files[0] != nullptr;
     },
     [](const Built &b) { return converted(b, 2); }},
    {"convert 2 to 1, HDUs", 5000,
     [](std::int64_t n, Built *b) {
       b->files.push_back(make(2, 2, static_cast<int>(n), 1));
       return b->files[0] != nullptr;
     },
     [](const Built &b) { return converted(b, 1); }},
};

// Times transform t on inputs of size n in a child: the best of three
// runs, or -1 when the child failed (its Run in *pRun).
double timed(const Transform &t, std::int64_t n, const bounds::Limits &limits,
             const std::string &timeFile, bounds::Run *pRun) {
  std::remove(timeFile.c_str());
  *pRun = bounds::run_function(
      [&]() -> int {
        Built b;
        if (!t.build(n, &b)) return 3;
        double best = 1e30;
        for (int rep = 0; rep < 3; ++rep) {
          const double start = now();
          if (!t.run(b)) return 4;
          best = std::min(best, now() - start);
        }
        FILE *out = std::fopen(timeFile.c_str(), "w");
        if (!out) return 5;
        std::fprintf(out, "%.9f\n", best);
        std::fclose(out);
        return 0;
      },
      limits);
  double seconds = -1;
  if (FILE *in = std::fopen(timeFile.c_str(), "r")) {
    if (std::fscanf(in, "%lf", &seconds) != 1) seconds = -1;
    std::fclose(in);
  }
  return pRun->exitStatus == 0 ? seconds : -1;
}

std::vector<bounds::Line> scaling(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  bounds::Limits limits;
  limits.seconds = 120;
  limits.addressSpaceMB = 4096;
  const std::string timeFile = ctx.scratch + "/seconds";
  constexpr int kSteps = 4, kRounds = 3;
  for (const Transform &t : kTransforms) {
    // The sizes in turn, round after round, the best of each kept: a burst
    // of load on a shared machine then falls on every size alike, not on
    // one of them.
    double best[kSteps];
    bounds::Run runs[kSteps];
    std::fill(best, best + kSteps, 1e30);
    for (int round = 0; round < kRounds; ++round)
      for (int step = 0; step < kSteps; ++step) {
        bounds::Run run;
        const double seconds = timed(t, t.base << step, limits, timeFile, &run);
        if (seconds < 0 || run.exitStatus != 0) {
          best[step] = -1;
          runs[step] = run;
        }
        if (best[step] >= 0 && seconds >= 0 && seconds < best[step]) {
          best[step] = seconds;
          runs[step] = run;
        }
      }
    for (int step = 0; step < kSteps; ++step) {
      bounds::Line l;
      l.what = std::string(t.what) + " " + std::to_string(t.base << step);
      l.run = runs[step];
      l.expectSuccess = true;
      if (best[step] < 0) {
        l.note = "failed";
        if (l.run.exitStatus == 0) l.run.exitStatus = 6;
        lines.push_back(l);
        continue;
      }
      l.run.seconds = best[step];
      char note[96];
      if (step == 0) {
        std::snprintf(note, sizeof note, "the base");
      } else if (best[step - 1] > 0) {
        l.maxSeconds = kRatio * best[step - 1];
        std::snprintf(note, sizeof note, "%.2fx the size before (at most %.1fx)",
                      best[step] / best[step - 1], kRatio);
      } else {
        std::snprintf(note, sizeof note, "the size before failed");
      }
      l.note = note;
      lines.push_back(l);
    }
  }
  return lines;
}

}  // namespace

OI_BOUND_CASE("scaling", scaling);
