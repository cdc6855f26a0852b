// checks_bench.cpp -- oi_bench's checks and batch sections: the six checks
// of the records on fresh, cache-cold datasets of size n and 2n, and on a
// batch of files, oix check against an astropy script doing the same.
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include <oicheck.h>

namespace oibench {

// ---- Checks on datasets of size n and 2n ----

namespace {

// An uninitialised block for n objects of T from malloc, with one byte asked for when n is 0 so
// that the request is never of zero size. No constructor runs, so a caller must fill or memset
// what it gets before anything reads it.
template <class T>
T *alloc(std::size_t n) {
  return static_cast<T *>(std::malloc(n ? n * sizeof(T) : 1));
}

// One row's cell of n numbers drawn between lo and hi, in a block of its own. Once add_data has
// stored the pointer in a record, the block belongs to the dataset and goes with free_oi_fits.
DATA *values(std::size_t n, Rng &rng, double lo, double hi) {
  DATA *v = alloc<DATA>(n);
  for (std::size_t j = 0; j < n; ++j) v[j] = rng.uniform(lo, hi);
  return v;
}

BOOL *flags(std::size_t n, Rng &rng, double rate) {
  BOOL *f = alloc<BOOL>(n);
  for (std::size_t j = 0; j < n; ++j) f[j] = rng.chance(rate);
  return f;
}

// Fills the target table with ids 1 to n, the range fill_row_common draws from, so only its
// deliberate faults miss. Names stay distinct because their number grows by 7: i = 0, 1, 2 give HD
// 1000, HIP 1007 and 2MASS J 1014. The duplicates are added afterwards.
void set_targets(oi_fits *pOi, int n, int duplicates, Rng &rng) {
  pOi->targets.revision = 1;
  pOi->targets.ntarget = n;
  pOi->targets.targ = alloc<target>(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    target &t = pOi->targets.targ[i];
    std::memset(&t, 0, sizeof t);
    t.target_id = i + 1;
    char name[48];
    std::snprintf(name, sizeof name, "%s %d",
                  i % 3 == 0 ? "HD" : i % 3 == 1 ? "HIP" : "2MASS J", 1000 + 7 * i);
    // Stops one byte short of the field, so the zero left there by the memset still ends a name
    // that fills it.
    std::memcpy(t.target, name, sizeof t.target - 1);
    t.raep0 = rng.uniform(0, 360);
    t.decep0 = rng.uniform(-90, 40);
    t.equinox = 2000.0f;
    std::strcpy(t.veltyp, "LSR");
    std::strcpy(t.veldef, "OPTICAL");
    std::strcpy(t.spectyp, "K0III");
  }
  // Copies only the name from one random target over another, and each keeps its own target_id.
  // Both picks are random, so the number of repeated names is at most duplicates and may be lower.
  // With a single target there is nothing to copy.
  for (int d = 0; d < duplicates && n > 1; ++d)
    std::memcpy(pOi->targets.targ[rng.below(n)].target,
                pOi->targets.targ[rng.below(n)].target, sizeof(target{}.target));
}

// Stations get the indexes 1 to nstations, the range station() draws from for a sound row. The
// hash key is a pointer into the struct itself, not a copy, so arrname must not change and the
// struct must stay allocated while the table holds it.
void add_array(oi_fits *pOi, const char *name, int nstations) {
  auto *a = alloc<oi_array>(1);
  std::memset(a, 0, sizeof *a);
  a->revision = 1;
  std::snprintf(a->arrname, sizeof a->arrname, "%s", name);
  std::strcpy(a->frame, "GEOCENTRIC");
  a->nelement = nstations;
  a->elem = alloc<element>(static_cast<std::size_t>(nstations));
  for (int i = 0; i < nstations; ++i) {
    element &e = a->elem[i];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.tel_name, sizeof e.tel_name, "T%d", i + 1);
    std::snprintf(e.sta_name, sizeof e.sta_name, "S%d", i + 1);
    e.sta_index = i + 1;
    e.diameter = 1.8f;
  }
  pOi->arrayList = g_list_append(pOi->arrayList, a);
  ++pOi->numArray;
  // A dataset built in memory has empty indexes; the checks find arrays
  // through them, as after read_oi_fits.
  g_hash_table_insert(pOi->arrayHash, a->arrname, a);
}

// Builds a wavelength table named INS_ and its index; the data tables all refer to INS_0, so a
// dataset with data needs index 0 with the same nwave. As with arrays, the hash key points into
// the struct.
void add_wavelength(oi_fits *pOi, int index, int nwave, bool swapTwo, Rng &rng) {
  auto *w = alloc<oi_wavelength>(1);
  std::memset(w, 0, sizeof *w);
  w->revision = 1;
  std::snprintf(w->insname, sizeof w->insname, "INS_%d", index);
  w->nwave = nwave;
  w->eff_wave = alloc<float>(static_cast<std::size_t>(nwave));
  w->eff_band = alloc<float>(static_cast<std::size_t>(nwave));
  for (int j = 0; j < nwave; ++j) {
    // Steps of 1e-10 m from 1.5e-6 m: 5000 channels end just below 2.0e-6 m. The step is far
    // larger than the spacing of floats in that range, so the values rise strictly until two are
    // swapped.
    w->eff_wave[j] = 1.5e-6f + 1e-10f * j;
    w->eff_band[j] = 1e-10f;
  }
  if (swapTwo && nwave > 2) {
    // j falls in 1 to nwave - 2, so j + 1 is at most the last channel; with 5000 channels that is
    // 4998 and 4999. Swapping neighbours leaves a single step that goes down. The test for nwave >
    // 2 keeps the argument of below positive.
    const int j = 1 + rng.below(nwave - 2);
    std::swap(w->eff_wave[j], w->eff_wave[j + 1]);
  }
  // g_list_append walks the whole list, so building thousands of tables costs quadratic time. It
  // falls outside the timed part of bench_checks.
  pOi->wavelengthList = g_list_append(pOi->wavelengthList, w);
  ++pOi->numWavelength;
  g_hash_table_insert(pOi->wavelengthHash, w->insname, w);
}

// The shape of the data tables add_data makes. A dataset holds tablesPerKind times rows for each
// kind switched on, so the builders divide n by that product to end up with about n rows in all.
struct DataPlan {
  int tablesPerKind = 1;
  int64_t rows = 0;          // per table
  int nwave = 4;
  int ntargets = 1;
  const char *arrname = "";  // cycles through arrnames when set
  int nstations = 4;
  int narrays = 0;
  double flagRate = 0.02;
  // One rate drives every kind of fault: unknown targets, unknown stations, negative errors and
  // large t3amp. A dataset built for one check therefore carries faults that belong to the others
  // too.
  double faultRate = 0;      // per cell of the fault the check looks for
  bool vis = true, vis2 = true, t3 = true;
};

// Works for the vis, vis2 and t3 tables alike because they share these field names. The memset
// leaves arrname empty when the plan has no arrays; otherwise table k refers to ARR_ and k modulo
// narrays, which must match the names given to add_array.
template <class Table>
Table *new_data_table(const DataPlan &d, int k) {
  auto *t = alloc<Table>(1);
  std::memset(t, 0, sizeof *t);
  t->revision = 1;
  std::strcpy(t->date_obs, "2019-04-23");
  if (d.narrays)
    std::snprintf(t->arrname, sizeof t->arrname, "ARR_%d", k % d.narrays);
  std::strcpy(t->insname, "INS_0");
  t->numrec = d.rows;
  t->nwave = d.nwave;
  return t;
}

template <class Row>
void fill_row_common(Row &r, const DataPlan &d, int64_t i, Rng &rng) {
  r.target_id = 1 + rng.below(d.ntargets);
  // Ids run from 1 to ntargets, so ntargets + 1000 is sure to be absent from the target table.
  if (rng.chance(d.faultRate)) r.target_id = d.ntargets + 1000;
  r.time = 1800 + i;
  // 58596 is the MJD of the day in date_obs, and time is in seconds of that day, hence the
  // division by 86400.
  r.mjd = 58596.0 + r.time / 86400;
  r.int_time = 1;
}

// 99 is an index no array has as long as nstations stays below it; the plans here use at most 12.
int station(const DataPlan &d, Rng &rng) {
  return rng.chance(d.faultRate) ? 99 : 1 + rng.below(d.nstations);
}

// Unflagged channels with a negative error, at about faultRate.
void spoil(DATA *err, const BOOL *flag, int n, double rate, Rng &rng) {
  // A flagged channel gets -1 one time in five whatever the rate, so even a dataset without faults
  // holds negative errors that are legitimately flagged. The flags must be drawn before this is
  // called, and the error array already filled.
  for (int j = 0; j < n; ++j) {
    if (flag[j] && rng.chance(0.2)) err[j] = -1;  // a pipeline's marker
    else if (rate > 0 && rng.chance(rate)) err[j] = -0.01;
  }
}

// Appends the tables kind by kind and raises the matching counter with each. All values come from
// the one generator in a fixed order, so adding, removing or moving a draw changes everything
// after it for the same seed.
void add_data(oi_fits *pOi, const DataPlan &d, Rng &rng) {
  const std::size_t n = static_cast<std::size_t>(d.nwave);
  for (int k = 0; k < d.tablesPerKind; ++k) {
    if (d.vis) {
      auto *t = new_data_table<oi_vis>(d, k);
      t->record = alloc<oi_vis_record>(static_cast<std::size_t>(d.rows));
      for (int64_t i = 0; i < d.rows; ++i) {
        oi_vis_record &r = t->record[i];
        fill_row_common(r, d, i, rng);
        r.visamp = values(n, rng, 0, 1);
        r.visamperr = values(n, rng, 0.001, 0.05);
        r.visphi = values(n, rng, -180, 180);
        r.visphierr = values(n, rng, 0.1, 5);
        r.ucoord = rng.uniform(-130, 130);
        r.vcoord = rng.uniform(-130, 130);
        r.sta_index[0] = station(d, rng);
        r.sta_index[1] = station(d, rng);
        r.flag = flags(n, rng, d.flagRate);
        spoil(r.visamperr, r.flag, d.nwave, d.faultRate, rng);
      }
      pOi->visList = g_list_append(pOi->visList, t);
      ++pOi->numVis;
    }
    if (d.vis2) {
      auto *t = new_data_table<oi_vis2>(d, k);
      t->record = alloc<oi_vis2_record>(static_cast<std::size_t>(d.rows));
      for (int64_t i = 0; i < d.rows; ++i) {
        oi_vis2_record &r = t->record[i];
        fill_row_common(r, d, i, rng);
        r.vis2data = values(n, rng, 0, 1);
        r.vis2err = values(n, rng, 0.001, 0.05);
        r.ucoord = rng.uniform(-130, 130);
        r.vcoord = rng.uniform(-130, 130);
        r.sta_index[0] = station(d, rng);
        r.sta_index[1] = station(d, rng);
        r.flag = flags(n, rng, d.flagRate);
        spoil(r.vis2err, r.flag, d.nwave, d.faultRate, rng);
      }
      pOi->vis2List = g_list_append(pOi->vis2List, t);
      ++pOi->numVis2;
    }
    if (d.t3) {
      auto *t = new_data_table<oi_t3>(d, k);
      t->record = alloc<oi_t3_record>(static_cast<std::size_t>(d.rows));
      for (int64_t i = 0; i < d.rows; ++i) {
        oi_t3_record &r = t->record[i];
        fill_row_common(r, d, i, rng);
        r.t3amp = values(n, rng, 0, 1);
        r.t3amperr = values(n, rng, 0.001, 0.05);
        r.t3phi = values(n, rng, -180, 180);
        r.t3phierr = values(n, rng, 0.1, 5);
        r.u1coord = rng.uniform(-130, 130);
        r.v1coord = rng.uniform(-130, 130);
        r.u2coord = rng.uniform(-130, 130);
        r.v2coord = rng.uniform(-130, 130);
        for (int s = 0; s < 3; ++s) r.sta_index[s] = station(d, rng);
        r.flag = flags(n, rng, d.flagRate);
        for (std::size_t j = 0; j < n; ++j)
          if (!r.flag[j] && d.faultRate > 0 && rng.chance(d.faultRate)) {
            // 1.3 with an error of 0.05 lies six errors above 1, while the ordinary amplitudes are
            // drawn between 0 and 1. Only unflagged channels are changed.
            r.t3amp[j] = 1.3;
            r.t3amperr[j] = 0.05;
          }
        // A rate of 0 adds just the -1 markers on flagged channels, so the closure phases bring no
        // unflagged negative errors.
        spoil(r.t3phierr, r.flag, d.nwave, 0, rng);
      }
      pOi->t3List = g_list_append(pOi->t3List, t);
      ++pOi->numT3;
    }
  }
}

using CheckFn = oi_breach_level (*)(oi_fits *, oi_check_result *);

// One row of the table of checks: build makes a dataset of the size it is given, which is n or 2n,
// and fn is then timed on it.
struct CheckCase {
  const char *name;
  CheckFn fn;
  const char *sizeName;       // what n counts
  long n;
  void (*build)(oi_fits *, long n, Rng &);
};

// Eight duplicates at either size, so the number of breaches stays small while the number of names
// doubles.
void build_unique(oi_fits *pOi, long n, Rng &rng) {
  set_targets(pOi, static_cast<int>(n), 8, rng);
}
void build_targets_present(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 3;
  // Three tables of three kinds make nine tables: n = 450000 gives 50000 rows in each and 100000
  // targets. Targets grow with the rows, so both the index and the lookups double at 2n.
  d.rows = n / 9;
  d.ntargets = static_cast<int>(n / 4.5);
  d.faultRate = 1e-5;
  set_targets(pOi, d.ntargets, 0, rng);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_elements_present(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 3;
  d.rows = n / 9;
  d.ntargets = 50;
  d.narrays = 2;
  d.nstations = 12;
  // With 2, 2 and 3 stations a row for the three kinds, 450000 rows hold 1050000 station indexes,
  // of which about ten are wrong.
  d.faultRate = 1e-5;
  set_targets(pOi, d.ntargets, 0, rng);
  add_array(pOi, "ARR_0", d.nstations);
  add_array(pOi, "ARR_1", d.nstations);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_flagging(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 2;
  // Two tables of three kinds make six tables, so n = 60000 gives 10000 rows in each, with 64
  // channels a row.
  d.rows = n / 6;
  d.nwave = 64;
  d.ntargets = 10;
  d.faultRate = 1e-6;
  set_targets(pOi, d.ntargets, 0, rng);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_t3amp(oi_fits *pOi, long n, Rng &rng) {
  DataPlan d;
  d.tablesPerKind = 3;
  d.rows = n / 3;
  d.nwave = 64;
  d.ntargets = 10;
  d.faultRate = 1e-6;
  // Only t3 tables are built, so three tables of n / 3 rows make up the n rows.
  d.vis = d.vis2 = false;
  set_targets(pOi, d.ntargets, 0, rng);
  add_wavelength(pOi, 0, d.nwave, false, rng);
  add_data(pOi, d, rng);
}
void build_waveorder(oi_fits *pOi, long n, Rng &rng) {
  set_targets(pOi, 1, 0, rng);
  // Each table has a 1 in 100 chance of a swapped pair: about 20 out of 2000.
  for (long k = 0; k < n; ++k)
    add_wavelength(pOi, static_cast<int>(k), 5000, rng.chance(0.01), rng);
}

// Sweeps a buffer larger than the last-level cache, so that what the check
// reads comes from memory, as it does after reading a big file.
void evict_caches() {
  // Static, so the 64 MiB are allocated and cleared once. A step of 64 bytes touches each cache
  // line of that size once, and writing rather than reading keeps the loop from being dropped as
  // useless.
  static std::vector<char> sweep(64u << 20);
  for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] += 1;
}

}  // namespace

// Times each check on a dataset of n and one of 2n, built afresh for every run, and judges the
// ratio of the medians. A linear check gives about 2, a quadratic one about 4, so 2.2 leaves some
// room for noise.
void bench_checks(const Options &opt, Report *report) {
  const double s = opt.checkScale;
  const CheckCase cases[] = {
      {"check_unique_targets", check_unique_targets, "targets",
       static_cast<long>(400000 * s), build_unique},
      {"check_targets_present", check_targets_present, "rows",
       static_cast<long>(450000 * s), build_targets_present},
      {"check_elements_present", check_elements_present, "rows",
       static_cast<long>(450000 * s), build_elements_present},
      {"check_flagging", check_flagging, "rows x64",
       static_cast<long>(60000 * s), build_flagging},
      {"check_t3amp", check_t3amp, "rows x64", static_cast<long>(30000 * s),
       build_t3amp},
      {"check_waveorder", check_waveorder, "tables x5000",
       std::max(1L, static_cast<long>(2000 * s)), build_waveorder},
  };
  constexpr int kCases = sizeof cases / sizeof cases[0];
  report->section(
      fmt("Checks on fresh, cache-cold datasets of size n and 2n, medians of "
          "%d (target t(2n)/t(n) <= 2.2)",
          2 * opt.reps - 1));
  report->row(fmt("%-23s %-13s %8s %10s %10s %9s %8s", "check", "n counts",
                  "n", "t(n) ms", "t(2n) ms", "ratio", "breaches"));
  // Each n puts what a check reaches at random (its index of names, ids or
  // stations, and the rows it looks them up from) beyond the last-level
  // cache already at n, so that doubling measures the algorithm rather
  // than a move from cache to memory.
  // Single runs of tens of milliseconds are at the mercy of other load:
  // the checks are cheap, so they get more repetitions than the rest.
  const int reps = 2 * opt.reps - 1;
  std::vector<double> t1[kCases], t2[kCases];
  int breaches[kCases] = {};
  bool slow[kCases] = {};
  for (int r = 0; r < reps; ++r) {
    progress("checks: repetition %d of %d ...\n", r + 1, reps);
    // The cases take turns within a repetition, so a spell of other load is spread over several
    // checks instead of spoiling all the runs of one.
    for (int c = 0; c < kCases; ++c) {
      if (slow[c]) continue;
      for (int twice = 0; twice < 2; ++twice) {
        // A seed of its own for every run, the same each time the bench is started. 2 * c + twice
        // stays below 17 for up to eight cases, so no two runs share a seed; a ninth case would
        // need a larger step.
        Rng rng(1000 + 17 * r + 2 * c + twice);
        oi_fits oi;
        init_oi_fits(&oi);
        cases[c].build(&oi, cases[c].n * (twice + 1), rng);
        // Must come after the build, which leaves the dataset in the cache, and before the clock
        // starts.
        evict_caches();
        oi_check_result result;
        const double start = now();
        cases[c].fn(&oi, &result);
        const double t = now() - start;
        // The breaches shown are those of the run at n, from the last repetition made.
        if (!twice) breaches[c] = result.numBreach;
        // Freed after the clock has stopped and before the next build, so only one dataset is in
        // memory at a time.
        free_check_result(&result);
        free_oi_fits(&oi);
        (twice ? t2 : t1)[c].push_back(t);
        // A check that takes this long at these sizes has shown its
        // scaling; further repetitions would only stretch the run.
        if (t > 20) slow[c] = true;
        // A run at n between 20 and 60 seconds still gets its partner at 2n, since slow only takes
        // effect at the next repetition.
        if (t > 60) break;   // far too slow already: spare the 2n run
      }
    }
  }
  for (int c = 0; c < kCases; ++c) {
    const double a = median(t1[c]), b = median(t2[c]);
    report->row(fmt("%-23s %-13s %8ld %10s %10s %9.3f %8d", cases[c].name,
                    cases[c].sizeName, cases[c].n, ms(a).c_str(),
                    ms(b).c_str(), b / a, breaches[c]),
                verdict(b / a, 2.2, true));
  }
}

// ---- Checking a batch of files ----

namespace {

using CheckTotals = std::map<std::string, long long>;

// The names are also the keys by which the totals of the library and of the script are matched, so
// they must equal what the script prints.
const std::pair<const char *, CheckFn> kChecks[] = {
    {"check_unique_targets", check_unique_targets},
    {"check_targets_present", check_targets_present},
    {"check_elements_present", check_elements_present},
    {"check_flagging", check_flagging},
    {"check_t3amp", check_t3amp},
    {"check_waveorder", check_waveorder},
};

}  // namespace

// Reads each file, runs the six checks and frees the dataset, returning the seconds all of it
// took, reading included. With pTotals it adds up breaches by check; the timed runs pass null.
double check_in_process(const std::vector<std::string> &files,
                        CheckTotals *pTotals) {
  const double start = now();
  for (const std::string &f : files) {
    oi_fits oi;
    STATUS status = 0;
    read_oi_fits(f.c_str(), &oi, &status);
    // A file that cannot be read adds nothing to the totals, though the time spent on it still
    // counts.
    if (status) continue;
    for (const auto &check : kChecks) {
      oi_check_result result;
      check.second(&oi, &result);
      if (pTotals) (*pTotals)[check.first] += result.numBreach;
      free_check_result(&result);
    }
    free_oi_fits(&oi);
  }
  return now() - start;
}

void bench_batch(const Options &opt, const ShapeFiles &batch, Report *report) {
  report->section(
      "Checking the batch: oix check vs an astropy script doing the same "
      "(target: oix >= 10x faster)");
  const bool haveOix = executable(opt.oix);
  const std::string script = opt.scripts + "/astropy_check.py";
  std::vector<std::string> oixArgs = {opt.oix, "check"};
  std::vector<std::string> pyArgs = {opt.python, script};
  for (const std::string &f : batch.files) {
    oixArgs.push_back(f);
    pyArgs.push_back(f);
  }
  // The astropy script must find what the library finds, or it is not
  // doing the same work.
  CheckTotals lib;
  check_in_process(batch.files, &lib);
  std::vector<std::string> totalsArgs = pyArgs;
  // Position 2 puts the option after the interpreter and the script and before the files.
  totalsArgs.insert(totalsArgs.begin() + 2, "--totals");
  const std::string totalsPath = batch.dir + "/../astropy-totals.txt";
  double unused;
  // This run settles whether the script can be used at all: anything but exit status 0 leaves it
  // out of the timing below.
  const bool havePython =
      run_process(totalsArgs, totalsPath, false, &unused) == 0;
  if (havePython) {
    CheckTotals py;
    // The output is read as pairs of a name and a count, up to the first that does not parse.
    std::stringstream in(slurp(totalsPath));
    std::string name;
    long long count;
    while (in >> name >> count) py[name] = count;
    std::string differ;
    // A check missing from the script's output reads as 0 here, so it shows up as a difference
    // unless the library found none either.
    for (const auto &c : kChecks)
      if (py[c.first] != lib[c.first])
        differ += fmt(" %s %lld/%lld", c.first, lib[c.first], py[c.first]);
    report->notes.push_back(
        differ.empty()
            ? fmt("batch: the astropy script finds the same breaches as the "
                  "library (%lld in all)",
                  [&] {
                    long long t = 0;
                    for (auto &kv : lib) t += kv.second;
                    return t;
                  }())
            : "batch: breaches found (library/astropy) differ:" + differ);
  }
  ::unlink(totalsPath.c_str());

  std::vector<double> to, tp, ti;
  for (int r = 0; r < opt.reps; ++r) {
    progress("batch: repetition %d of %d ...\n", r + 1, opt.reps);
    // NAN marks a run that failed, so that its duration is not taken for a measurement.
    double t = NAN;
    if (haveOix) {
      const int rc = run_process(oixArgs, "", true, &t);
      if (rc != 0 && rc != 1) t = NAN;  // 1: breaches found, as expected
      to.push_back(t);
    }
    ti.push_back(check_in_process(batch.files, nullptr));
    t = NAN;
    // The script is timed in the first kSlowReps repetitions only, so its median may rest on fewer
    // runs than the others.
    if (r < kSlowReps) {
      if (havePython && run_process(pyArgs, "", true, &t) != 0) t = NAN;
      tp.push_back(t);
    }
  }
  const double o = haveOix ? median(to) : NAN, i = median(ti), p = median(tp);
  if (!havePython) {
    report->notes.push_back("batch: the astropy script did not run (" +
                            opt.python + " " + script + ")");
    // ms() turns seconds into milliseconds, so dividing by 1000 first prints plain seconds.
    // Without oix the first figure is NAN.
    report->row(fmt("oix check %s s, read + 6 checks in process %s s; no "
                    "astropy to compare with",
                    ms(o / 1e3).c_str(), ms(i / 1e3).c_str()));
    return;
  }
  report->row(fmt("%-34s %10s %10s %9s", "", "lib s", "astropy s", "speedup"));
  if (haveOix)
    report->row(fmt("%-34s %10.2f %10.2f %8.1fx",
                    fmt("oix check, %zu files, whole process",
                        batch.files.size()).c_str(),
                    o, p, p / o),
                verdict(p / o, 10, false));
  // The target applies to the whole oix process when there is one, and this row is then given
  // without a verdict. Without oix it takes over the target of 10: 50 s against 4 s is 12.5x and
  // meets it.
  report->row(fmt("%-34s %10.2f %10.2f %8.1fx",
                  haveOix ? "in process: read + 6 checks"
                          : "read + 6 checks in process (no oix)",
                  i, p, p / i),
              haveOix ? -1 : verdict(p / i, 10, false));
}

}  // namespace oibench
