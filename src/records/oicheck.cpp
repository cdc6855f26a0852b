// oicheck.cpp -- the conformity checks of a dataset and their reports.
//
// Each check is a walk of the dataset (check_sink.h) that hands every
// breach, with the table, row, channel and values where it lies, to a sink;
// three of them find what they find through the walks the validator's
// revision-2 rules share (check_walks.h).
// The exported checks run the walks with a sink that feeds set_result,
// which keeps the worst level, the first description, the full count and
// the first nine locations (a tenth breach leaves "[List truncated]"
// instead of its own location).  All texts of a result are copies in its
// string pool, so the location of a breach is formatted, into one reused
// 71-byte buffer that cuts it after 70 characters, only while the result
// still keeps locations.  format_check_result builds the report in the
// shared buffer pGStr, which format_oi_fits_summary also writes.
//
// Each walk visits the dataset once, in the order its tables were
// received, and is linear in what it reads: duplicate names, target
// numbers and station numbers are found through indexes built once per
// check, and table ordinals are counted during the walk.  The indexes hold
// pointers into the dataset and copy nothing.  GLib's own allocation
// failures end the process; the C++ containers throw std::bad_alloc
// instead, and a check stopped by one leaves its result marked as not
// completed.
#include "oicheck.h"

#include "base/boundary.h"
#include "records/check_internal.h"
#include "records/check_sink.h"
#include "records/check_walks.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
const char *const oi_breach_level_desc[4] = {
    "No error",
    "Valid OIFITS, but may cause problems for some reading software",
    "Does not conform to the OIFITS standard",
    "Does not conform to the FITS standard"};
}

namespace {

// Slots 0..8 hold real locations; slot 9 holds the truncation text.
constexpr int kKeptLocations = 9;
constexpr int kLocationSlots = 10;

// What a record whose level was set out of range (the Python binding lets
// callers write the fields) reports instead of reading past the table.
constexpr const char *kUnknownLevel = "Unknown breach level";

// The description of a check that ran out of memory.
constexpr const char *kNotCompleted = "Check not completed: out of memory";

// A level field may hold any int: C callers and the Python binding write
// it directly, and loading an int outside the enumerators as an
// oi_breach_level is undefined in C++.  It is read as the int it is.
int level_value(const oi_breach_level &level) {
  int value;
  static_assert(sizeof value == sizeof level, "oi_breach_level is an int");
  std::memcpy(&value, &level, sizeof value);
  return value;
}

const char *level_text(int level) {
  const unsigned index = static_cast<unsigned>(level);
  return index < sizeof oi_breach_level_desc / sizeof oi_breach_level_desc[0]
             ? oi_breach_level_desc[index]
             : kUnknownLevel;
}

// Past the ninth breach a location is never stored, so it is not worth
// formatting: a dataset with millions of faults then costs one count each.
bool keeps_location(const oi_check_result *pResult) {
  return pResult->numBreach < kKeptLocations;
}

void init_result(oi_check_result *pResult) noexcept {
  if (!pResult) return;
  pResult->level = OI_BREACH_NONE;
  pResult->description = nullptr;
  pResult->numBreach = 0;
  for (char *&slot : pResult->location) slot = nullptr;
  pResult->chunk = g_string_chunk_new(1000);
}

// The pool pointer is cleared so that a second release, or a release of a
// record that no check filled, is harmless; the other fields keep their
// (now dangling) values until the record is initialised again.
void free_result(oi_check_result *pResult) noexcept {
  if (!pResult || !pResult->chunk) return;
  g_string_chunk_free(pResult->chunk);
  pResult->chunk = nullptr;
}

// A record whose fields were written directly need not hold the invariants
// that set_result keeps.  The report then stays within bounds: a level
// outside the scale reads "Unknown breach level", a missing description is
// an empty text, a negative count lists nothing, and of the first
// min(numBreach, 10) slots only those that hold a text are listed.
void append_report(const oi_check_result *pResult, GString *out) {
  if (pResult->numBreach == -MEMORY_ALLOCATION) {
    // A check that did not complete has no count to give.
    g_string_append_printf(out, "*** %s\n", pResult->description
                                                ? pResult->description
                                                : kNotCompleted);
    return;
  }
  g_string_append_printf(out, "*** %s:\n%s, %d occurrences:-\n",
                         level_text(level_value(pResult->level)),
                         pResult->description ? pResult->description : "",
                         pResult->numBreach);
  const int listed = pResult->numBreach < 0 ? 0
                     : pResult->numBreach < kLocationSlots
                         ? pResult->numBreach
                         : kLocationSlots;
  for (int i = 0; i < listed; ++i)
    if (pResult->location[i])
      g_string_append_printf(out, "    %s\n", pResult->location[i]);
}

char *format_report(const oi_check_result *pResult) noexcept {
  if (!pResult || level_value(pResult->level) == OI_BREACH_NONE) return nullptr;
  if (!pGStr) pGStr = g_string_sized_new(256);
  g_string_truncate(pGStr, 0);
  append_report(pResult, pGStr);
  return pGStr->str;
}

// What a check that ran out of memory leaves in its result (see
// oicheck.h): not a pass, and not a count of breaches.  The texts of the
// breaches recorded before stay in the pool until the result is released.
oi_breach_level not_completed(oi_check_result *pResult, STATUS status) noexcept {
  pResult->level = OI_BREACH_NOT_FITS;
  pResult->numBreach = -status;
  for (char *&slot : pResult->location) slot = nullptr;
  pResult->description =
      pResult->chunk ? g_string_chunk_insert(pResult->chunk, kNotCompleted)
                     : nullptr;
  return pResult->level;
}

// ---- Target names ----

// Names are fixed 17-byte fields.  Hashing and comparing within the field
// gives the same answers as strcmp on terminated names and cannot run past
// a field that a caller filled without a terminator.
constexpr std::size_t kTargetNameSize = sizeof(target{}.target);

std::uint32_t hash_target_name(const char *name) {
  const std::size_t n = strnlen(name, kTargetNameSize);
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < n; ++i)
    h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

bool equal_target_names(const char *a, const char *b) {
  const std::size_t n = strnlen(a, kTargetNameSize);
  return n == strnlen(b, kTargetNameSize) && std::memcmp(a, b, n) == 0;
}

// Sorts keys by their upper 32 bits, keeping the order of equal ones (LSD
// radix sort, four passes of eight bits): linear, and sequential in memory
// however large the input.
void sort_by_high_word(std::uint64_t *keys, std::uint64_t *scratch,
                       std::size_t n) {
  for (int shift = 32; shift < 64; shift += 8) {
    std::size_t count[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xff) + 1];
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (std::size_t i = 0; i < n; ++i)
      scratch[count[(keys[i] >> shift) & 0xff]++] = keys[i];
    std::swap(keys, scratch);
  }
  // Four passes: the sorted keys are back in the first array.
}

// The rows whose name an earlier row already bears, in row order.  Rows are
// sorted by the hash of their name (equal hashes stay in row order), and
// within a run of equal hashes each row is compared with the first row of
// every name met earlier in the run.  Linear, and sequential in memory,
// which a hash set of the names is not once it outgrows the caches.  An
// exhausted heap throws std::bad_alloc out of the check.
std::vector<int> duplicate_target_rows(const target *rows, int n) {
  std::vector<std::uint64_t> keys(static_cast<std::size_t>(n));
  std::vector<std::uint64_t> scratch(keys.size());
  for (int i = 0; i < n; ++i)
    keys[i] = static_cast<std::uint64_t>(hash_target_name(rows[i].target))
                  << 32 |
              static_cast<std::uint32_t>(i);
  sort_by_high_word(keys.data(), scratch.data(), keys.size());
  std::vector<int> duplicates;
  std::vector<int> owners;  // first rows of the names of the current run
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start + 1;
    while (end < keys.size() && keys[end] >> 32 == keys[start] >> 32) ++end;
    owners.clear();
    for (std::size_t k = start; k < end; ++k) {
      const int row = static_cast<int>(keys[k] & 0xffffffffu);
      bool repeated = false;
      for (int owner : owners)
        if (equal_target_names(rows[owner].target, rows[row].target)) {
          repeated = true;
          break;
        }
      if (repeated)
        duplicates.push_back(row);
      else
        owners.push_back(row);
    }
    start = end;
  }
  // Back to row order: a counting pass over the rows marked.
  std::vector<unsigned char> marked(static_cast<std::size_t>(n), 0);
  for (int row : duplicates) marked[row] = 1;
  duplicates.clear();
  for (int i = 0; i < n; ++i)
    if (marked[i]) duplicates.push_back(i);
  return duplicates;
}

int name_length(const char *field, std::size_t size) {
  return static_cast<int>(strnlen(field, size));
}


// ---- Data tables ----

template <class Table>
struct Family;

// Each family names its table kind and, for check_flagging, its error
// columns, in the order they are examined: errors() points *pRow at them,
// false when a row lacks any of them (nothing of the row is examined).
template <>
struct Family<oi_vis> {
  using Row = oi_vis_record;
  static constexpr oi_kind kind = OI_KIND_VIS;
  static constexpr int stations = 2;
  static constexpr const char *errorNames[] = {"VISAMPERR", "VISPHIERR"};
  static GList *list(const oi_fits &oi) { return oi.visList; }
  static bool errors(const Row &row, oi::ErrorRow *pRow) {
    if (!row.visamperr || !row.visphierr) return false;
    pRow->error[0] = row.visamperr;
    pRow->error[1] = row.visphierr;
    pRow->ncolumns = 2;
    return true;
  }
};

template <>
struct Family<oi_vis2> {
  using Row = oi_vis2_record;
  static constexpr oi_kind kind = OI_KIND_VIS2;
  static constexpr int stations = 2;
  static constexpr const char *errorNames[] = {"VIS2ERR"};
  static GList *list(const oi_fits &oi) { return oi.vis2List; }
  static bool errors(const Row &row, oi::ErrorRow *pRow) {
    if (!row.vis2err) return false;
    pRow->error[0] = row.vis2err;
    pRow->ncolumns = 1;
    return true;
  }
};

template <>
struct Family<oi_t3> {
  using Row = oi_t3_record;
  static constexpr oi_kind kind = OI_KIND_T3;
  static constexpr int stations = 3;
  static constexpr const char *errorNames[] = {"T3AMPERR", "T3PHIERR"};
  static GList *list(const oi_fits &oi) { return oi.t3List; }
  static bool errors(const Row &row, oi::ErrorRow *pRow) {
    if (!row.t3amperr || !row.t3phierr) return false;
    pRow->error[0] = row.t3amperr;
    pRow->error[1] = row.t3phierr;
    pRow->ncolumns = 2;
    return true;
  }
};

// Calls visit(table, ordinal) for each table of the family's list, with
// the 1-based position in the list counted on the way.
template <class Table, class Visit>
void for_each_table(const oi_fits &oi, Visit visit) {
  int ordinal = 1;
  for (GList *link = Family<Table>::list(oi); link; link = link->next) {
    if (link->data) visit(*static_cast<const Table *>(link->data), ordinal);
    ++ordinal;
  }
}

// Row and channel counts that are safe to walk: a table without a row
// array, or a negative count, has nothing to examine.
template <class Table>
int64_t row_count(const Table &table) {
  return table.record && table.numrec > 0 ? table.numrec : 0;
}

template <class Table>
int channel_count(const Table &table) {
  return table.nwave > 0 ? table.nwave : 0;
}

// A breach of a data table at a row (and channel, when not 0).
template <class Table>
oi::CheckBreach data_breach(oi::CheckId check, oi_breach_level level,
                            const char *description, int ordinal,
                            int64_t row, int channel, const char *column,
                            double value, double bound = 0.0) {
  return oi::CheckBreach{check,  level,  description, Family<Table>::kind,
                         ordinal, row,   channel,     column,
                         value,  bound, nullptr,     0};
}

// ---- Per-check indexes ----

using oi::NumberSet;

void destroy_station_set(gpointer set) noexcept {
  delete static_cast<NumberSet *>(set);
}

// Station numbers of the arrays met so far, built once per array.  The
// array of a table comes from the dataset's index, as for
// oi_fits_lookup_element: a name the index does not hold has no stations.
class StationSets {
 public:
  StationSets()
      : sets_(g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr,
                                    destroy_station_set)) {}
  ~StationSets() { g_hash_table_destroy(sets_); }
  StationSets(const StationSets &) = delete;
  StationSets &operator=(const StationSets &) = delete;

  // The set of the array that arrname names, or null when there is none.
  const NumberSet *of(const oi_fits &oi, const char *arrname,
                      std::size_t size) {
    // A name without a terminator inside its field can be no index key.
    if (!oi.arrayHash || std::memchr(arrname, '\0', size) == nullptr)
      return nullptr;
    oi_array *pArray = oi_fits_lookup_array(&oi, arrname);
    if (!pArray) return nullptr;
    auto *set = static_cast<NumberSet *>(g_hash_table_lookup(sets_, pArray));
    if (!set) {
      const int n = pArray->elem && pArray->nelement > 0 ? pArray->nelement : 0;
      set = new NumberSet(n, [&](int64_t i) { return pArray->elem[i].sta_index; });
      g_hash_table_insert(sets_, pArray, set);
    }
    return set;
  }

 private:
  GHashTable *sets_;  // oi_array * -> NumberSet of its station numbers
};


// ---- The walks of the checks ----

constexpr const char *kDuplicateTarget =
    "Duplicate value of TARGET keyword in OI_TARGET";
constexpr const char *kMissingTarget = "Reference to missing target record";
constexpr const char *kMissingElement = "Reference to missing array element";
constexpr const char *kNegativeError = "Data table contains negative error bar";
constexpr const char *kUnnormalisedT3 =
    "OI_T3 table may contain unnormalised triple product amplitude";
constexpr const char *kWaveOrder =
    "OI_WAVELENGTH has wavelengths not in ascending order";

using oi::CheckBreach;
using oi::CheckId;
using oi::CheckSink;

void unique_targets(const oi_fits &oi, CheckSink &sink) {
  const oi_target &targets = oi.targets;
  const int n = targets.targ && targets.ntarget > 0 ? targets.ntarget : 0;
  // The first row bearing a name is its owner; every later one breaches.
  for (int i : duplicate_target_rows(targets.targ, n)) {
    const target &row = targets.targ[i];
    sink.breach(CheckBreach{CheckId::UniqueTargets, OI_BREACH_WARNING,
                            kDuplicateTarget, OI_KIND_TARGET, 1, i + 1, 0,
                            "TARGET", static_cast<double>(row.target_id), 0.0,
                            row.target, sizeof row.target});
  }
}

template <class Table>
void targets_present(const oi_fits &oi, const NumberSet &ids, CheckSink &sink) {
  for_each_table<Table>(oi, [&](const Table &table, int ordinal) {
    oi::walk_missing_numbers(
        &ids, row_count(table), 1,
        [&](int64_t i, int64_t) { return table.record[i].target_id; },
        [&](int64_t i, int64_t id) {
          sink.breach(data_breach<Table>(CheckId::TargetsPresent, OI_BREACH_NOT_OIFITS,
                                         kMissingTarget, ordinal, i + 1, 0, "TARGET_ID",
                                         static_cast<double>(id)));
        });
  });
}

void targets_present(const oi_fits &oi, CheckSink &sink) {
  // A row refers to a target when some target has its number.
  const oi_target &targets = oi.targets;
  const NumberSet ids(targets.targ ? targets.ntarget : 0,
                      [&](int64_t i) { return targets.targ[i].target_id; });
  targets_present<oi_vis>(oi, ids, sink);
  targets_present<oi_vis2>(oi, ids, sink);
  targets_present<oi_t3>(oi, ids, sink);
}

template <class Table>
void elements_present(const oi_fits &oi, StationSets *pSets, CheckSink &sink) {
  for_each_table<Table>(oi, [&](const Table &table, int ordinal) {
    // An empty ARRNAME names no array: there is nothing to refer to.
    if (table.arrname[0] == '\0') return;
    const NumberSet *stations =
        pSets->of(oi, table.arrname, sizeof table.arrname);
    oi::walk_missing_numbers(
        stations, row_count(table), Family<Table>::stations,
        [&](int64_t i, int64_t k) { return table.record[i].sta_index[k]; },
        [&](int64_t i, int64_t station) {
          sink.breach(data_breach<Table>(CheckId::ElementsPresent, OI_BREACH_NOT_OIFITS,
                                         kMissingElement, ordinal, i + 1, 0, "STA_INDEX",
                                         static_cast<double>(station)));
        });
  });
}

void elements_present(const oi_fits &oi, CheckSink &sink) {
  StationSets sets;
  elements_present<oi_vis>(oi, &sets, sink);
  elements_present<oi_vis2>(oi, &sets, sink);
  elements_present<oi_t3>(oi, &sets, sink);
}

template <class Table>
void flagging(const oi_fits &oi, CheckSink &sink) {
  for_each_table<Table>(oi, [&](const Table &table, int ordinal) {
    const int nwave = channel_count(table);
    oi::walk_negative_errors(
        row_count(table), nwave,
        [&](int64_t i, oi::ErrorRow *pRow) {
          // A row without flags has nothing to examine.
          const auto &row = table.record[i];
          if (!row.flag) return false;
          pRow->flag = reinterpret_cast<const unsigned char *>(row.flag);
          pRow->nflag = nwave;
          return Family<Table>::errors(row, pRow);
        },
        [&](int64_t i, int64_t j, int column, double value) {
          sink.breach(data_breach<Table>(CheckId::Flagging, OI_BREACH_NOT_OIFITS,
                                         kNegativeError, ordinal, i + 1,
                                         static_cast<int>(j + 1),
                                         Family<Table>::errorNames[column], value));
        });
  });
}

void flagging(const oi_fits &oi, CheckSink &sink) {
  flagging<oi_vis>(oi, sink);
  flagging<oi_vis2>(oi, sink);
  flagging<oi_t3>(oi, sink);
}

void t3amp(const oi_fits &oi, CheckSink &sink) {
  for_each_table<oi_t3>(oi, [&](const oi_t3 &table, int ordinal) {
    const int64_t n = row_count(table);
    const int nwave = channel_count(table);
    for (int64_t i = 0; i < n; ++i) {
      const oi_t3_record &row = table.record[i];
      if (!row.flag || !row.t3amp || !row.t3amperr) continue;
      for (int j = 0; j < nwave; ++j) {
        // A normalised amplitude is at most 1; one that exceeds 1 by more
        // than its own error is suspect.  NaN never compares.
        if (row.flag[j] || !(row.t3amp[j] - 1.0 > row.t3amperr[j])) continue;
        sink.breach(data_breach<oi_t3>(CheckId::T3amp, OI_BREACH_NOT_OIFITS,
                                       kUnnormalisedT3, ordinal, i + 1, j + 1,
                                       "T3AMP", row.t3amp[j],
                                       row.t3amperr[j]));
      }
    }
  });
}

void waveorder(const oi_fits &oi, CheckSink &sink) {
  int ordinal = 0;
  for (GList *link = oi.wavelengthList; link; link = link->next) {
    ++ordinal;
    const auto *pWave = static_cast<const oi_wavelength *>(link->data);
    if (!pWave || !pWave->eff_wave) continue;
    const float *wave = pWave->eff_wave;
    const int n = pWave->nwave;
    // A channel out of step with either neighbour is named, so a single
    // drop is reported on both sides except at the first channel.
    for (int i = 1; i < n; ++i) {
      const bool before = wave[i - 1] > wave[i];
      if (!before && !(i + 1 < n && wave[i] > wave[i + 1])) continue;
      sink.breach(CheckBreach{CheckId::Waveorder, OI_BREACH_WARNING,
                              kWaveOrder, OI_KIND_WAVELENGTH, ordinal, i + 1,
                              i + 1, "EFF_WAVE", wave[i],
                              before ? wave[i - 1] : wave[i + 1],
                              pWave->insname, sizeof pWave->insname});
    }
  }
}

const char *kind_extname(oi_kind kind) {
  switch (kind) {
    case OI_KIND_TARGET: return "OI_TARGET";
    case OI_KIND_WAVELENGTH: return "OI_WAVELENGTH";
    case OI_KIND_VIS: return "OI_VIS";
    case OI_KIND_VIS2: return "OI_VIS2";
    case OI_KIND_T3: return "OI_T3";
    default: return "";
  }
}

// A check's common frame: initialise the result whatever it held, look at
// the dataset unless there is none, and return the worst level found.
oi_breach_level run_exported(const char *function, CheckId id,
                             const oi_fits *pOi,
                             oi_check_result *pResult) noexcept {
  if (!pResult) return OI_BREACH_NONE;
  return oi::boundary_value(
      function,
      [pResult](STATUS status) { return not_completed(pResult, status); },
      [&] {
        init_result(pResult);
        if (pOi) {
          oi::ResultSink sink(pResult);
          oi::run_check(id, *pOi, sink);
        }
        return pResult->level;
      });
}

}  // namespace

namespace oi {

const char *check_name(CheckId id) {
  switch (id) {
    case CheckId::UniqueTargets: return "check_unique_targets";
    case CheckId::TargetsPresent: return "check_targets_present";
    case CheckId::ElementsPresent: return "check_elements_present";
    case CheckId::Flagging: return "check_flagging";
    case CheckId::T3amp: return "check_t3amp";
    case CheckId::Waveorder: return "check_waveorder";
  }
  return "";
}

void run_check(CheckId id, const oi_fits &oi, CheckSink &sink) {
  switch (id) {
    case CheckId::UniqueTargets: return unique_targets(oi, sink);
    case CheckId::TargetsPresent: return targets_present(oi, sink);
    case CheckId::ElementsPresent: return elements_present(oi, sink);
    case CheckId::Flagging: return flagging(oi, sink);
    case CheckId::T3amp: return t3amp(oi, sink);
    case CheckId::Waveorder: return waveorder(oi, sink);
  }
}

// Past the ninth breach a location is never stored, so it is not worth
// formatting: a dataset with millions of faults then costs one count each.
void ResultSink::breach(const CheckBreach &b) {
  if (keeps_location(pResult_)) format_check_location(b, location_, sizeof location_);
  set_result(pResult_, b.level, b.description, location_);
}

void append_check_report(const oi_check_result &result, GString *out) {
  if (level_value(result.level) != OI_BREACH_NONE) append_report(&result, out);
}

void format_check_location(const CheckBreach &b, char *text, std::size_t size) {
  switch (b.check) {
    case CheckId::UniqueTargets:
      g_snprintf(text, size, "TARGET_ID=%d  TARGET='%.*s'",
                 static_cast<int>(b.value), name_length(b.name, b.nameSize),
                 b.name);
      return;
    case CheckId::Waveorder:
      g_snprintf(text, size, "OI_WAVELENGTH INSNAME=%.*s channel %d",
                 name_length(b.name, b.nameSize), b.name, b.channel);
      return;
    default:
      // "OI_VIS #1 record 2": rows are counted in 64 bits, as numrec is.
      if (b.channel > 0)
        g_snprintf(text, size, "%s #%d record %" G_GINT64_FORMAT " channel %d",
                   kind_extname(b.table), b.ordinal,
                   static_cast<gint64>(b.row), b.channel);
      else
        g_snprintf(text, size, "%s #%d record %" G_GINT64_FORMAT,
                   kind_extname(b.table), b.ordinal,
                   static_cast<gint64>(b.row));
      return;
  }
}

void set_result(oi_check_result *pResult, oi_breach_level level,
                const char *description, const char *location) noexcept {
  if (static_cast<unsigned>(level_value(level)) >
      static_cast<unsigned>(level_value(pResult->level)))
    std::memcpy(&pResult->level, &level, sizeof level);
  if (!pResult->description)
    pResult->description = g_string_chunk_insert(pResult->chunk, description);
  // The count saturates rather than overflow on a dataset of more than
  // INT_MAX faults; it stays past every kept slot either way.
  if (pResult->numBreach < INT_MAX) ++pResult->numBreach;
  if (pResult->numBreach <= kKeptLocations)
    pResult->location[pResult->numBreach - 1] =
        g_string_chunk_insert(pResult->chunk, location);
  else if (pResult->numBreach == kKeptLocations + 1)
    pResult->location[kKeptLocations] =
        g_string_chunk_insert(pResult->chunk, "[List truncated]");
}

}  // namespace oi

extern "C" {

// ---- Results ----

void init_check_result(oi_check_result *pResult) noexcept {
  oi::boundary_void("init_check_result", [&] { init_result(pResult); });
}

void free_check_result(oi_check_result *pResult) noexcept {
  oi::boundary_void("free_check_result", [&] { free_result(pResult); });
}

char *format_check_result(oi_check_result *pResult) noexcept {
  return oi::boundary_pointer("format_check_result",
                              [&] { return format_report(pResult); });
}

void print_check_result(oi_check_result *pResult) noexcept {
  oi::boundary_void("print_check_result", [&] {
    const char *text = format_report(pResult);
    if (text) std::printf("%s", text);
  });
}


// ---- The checks ----

oi_breach_level check_unique_targets(oi_fits *pOi,
                                     oi_check_result *pResult) noexcept {
  return run_exported("check_unique_targets", oi::CheckId::UniqueTargets, pOi,
                      pResult);
}

oi_breach_level check_targets_present(oi_fits *pOi,
                                      oi_check_result *pResult) noexcept {
  return run_exported("check_targets_present", oi::CheckId::TargetsPresent,
                      pOi, pResult);
}

oi_breach_level check_elements_present(oi_fits *pOi,
                                       oi_check_result *pResult) noexcept {
  return run_exported("check_elements_present", oi::CheckId::ElementsPresent,
                      pOi, pResult);
}

oi_breach_level check_flagging(oi_fits *pOi,
                               oi_check_result *pResult) noexcept {
  return run_exported("check_flagging", oi::CheckId::Flagging, pOi, pResult);
}

oi_breach_level check_t3amp(oi_fits *pOi, oi_check_result *pResult) noexcept {
  return run_exported("check_t3amp", oi::CheckId::T3amp, pOi, pResult);
}

oi_breach_level check_waveorder(oi_fits *pOi,
                                oi_check_result *pResult) noexcept {
  return run_exported("check_waveorder", oi::CheckId::Waveorder, pOi, pResult);
}

}  // extern "C"
