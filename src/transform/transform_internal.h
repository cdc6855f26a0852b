// transform_internal.h -- what merge, filter and convert share: the log and
// the option handles behind oitransform.h, and small helpers over the
// model's public calls (keywords and cells as text, integer columns read
// and written whatever their stored type, names compared as targets are,
// tables compared by content, tables joined row after row).
//
// The transforms stand on the model's public interface only (oimodel.h);
// from the model's internals they take just the frame of exported
// functions (model_call, fail), the standard's tables (oi_standard.h),
// forget_stray_notes for a merged file, built of copies, and
// remove_hdus_at to take many HDUs out at once.
// Internal header; never installed.
#ifndef OIEXCHANGE_TRANSFORM_INTERNAL_H
#define OIEXCHANGE_TRANSFORM_INTERNAL_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/model_internal.h"
#include "standard/oi_standard.h"
#include "oitransform.h"

namespace oi {

struct LogEntry {
  std::string id;
  std::string text;
  int input;  // the input of a merge it concerns, or -1
};

}  // namespace oi

struct oi_transform_log {
  std::vector<oi::LogEntry> entries;
};

struct oi_convert_options {
  // Keyword values in the order given; a later value of a key replaces an
  // earlier one.
  std::vector<std::pair<std::string, std::string>> keys;
  bool hasFov = false;
  double fov = 0.0;
  std::string fovtype;
  bool lossy = false;
  oi_transform_log *log = nullptr;  // borrowed

  // The value given for key, or null.
  const std::string *key(const char *name) const {
    for (const auto &k : keys)
      if (k.first == name) return &k.second;
    return nullptr;
  }
};

struct oi_merge_options {
  double tolerance = 1.0;  // arcsec
  oi_convert_options convert;
  oi_transform_log *log = nullptr;  // borrowed
};

struct oi_filter_criteria {
  struct Range {
    bool set = false;
    double min = 0.0, max = 0.0;
  };
  std::vector<std::string> names[3];  // TARGET, INSNAME, ARRNAME
  Range ranges[3];                    // MJD, WAVELENGTH, BASELINE
  bool flagged = false;
  bool negate[7] = {false, false, false, false, false, false, false};
  oi_transform_log *log = nullptr;  // borrowed
};

namespace oi {

// ---- The log of one call ----

// Entries gathered while a transform runs, handed to the caller's log only
// when the whole call succeeds.
class Log {
 public:
  explicit Log(oi_transform_log *target) : target_(target) {}
  void add(int input, const char *id, const char *format, ...)
      __attribute__((format(printf, 4, 5)));
  // Takes the entries of another call's log (a conversion inside a merge).
  void take(Log &other, int input);
  void commit();
  const std::vector<LogEntry> &entries() const { return entries_; }

 private:
  oi_transform_log *target_;
  std::vector<LogEntry> entries_;
};

// ---- Results of the model's calls ----

// Turns the status of a model call into a failure of the transform (the
// call has reported its own reason already; this adds the context).
void must(STATUS status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// For a call whose failure the transform can take as an answer (a keyword
// that is not a number): an exhausted heap is no answer, and fails.
inline void unless_out_of_memory(STATUS status) {
  if (status == MEMORY_ALLOCATION) must(status, "the heap is exhausted");
}

// Whether c is a column of one element a row, as the transforms read
// TARGET_ID, MJD, RAEP0, IINDX... by row: a file may give any repeat count
// ("0D" has no value at all).
inline bool one_a_row(const oi_column *c) { return c && oi_column_repeat(c) == 1; }

// Whether a table has rows that hold no bytes: rows, and no column whose
// cells take room ("0D", or none at all).  A header may claim 2^40 such
// rows in a file of a few blocks: every row is the same (it holds
// nothing), so the transforms decide for one and never walk them.
bool rows_without_bytes(const oi_hdu *h);

struct FileFree {
  void operator()(oi_file *f) const { oi_file_free(f); }
};
using FilePtr = std::unique_ptr<oi_file, FileFree>;

// ---- Lists in the log ----

// The items of a list as a log entry gives them: the first few in full,
// the rest counted ("1 'A', 2 'B', ... and 99998 more"), so that an entry
// stays a line whatever the list's length.  Only the items shown are kept.
class ListText {
 public:
  explicit ListText(std::size_t shown = 10) : shown_(shown) {}
  void add(const std::string &item) {
    if (items_.size() < shown_) items_.push_back(item);
    ++count_;
  }
  std::size_t count() const { return count_; }
  std::string text() const;

 private:
  std::size_t shown_;
  std::size_t count_ = 0;
  std::vector<std::string> items_;
};

// ---- Keywords and cells ----

// A keyword's value as text (a long string joined), trailing blanks
// removed; *pFound false (and "") when the header has no such card.
std::string key_text(const oi_hdu *h, const char *key, bool *pFound = nullptr);
// Whether the header has a card of that keyword.
bool has_key(const oi_hdu *h, const char *key);
// A string cell, trailing blanks removed (cut at a NUL, as
// oi_column_string cuts it); cell_view without copying it (row must be one
// of the table's).
std::string cell_text(const oi_column *c, std::int64_t row);
std::string_view cell_view(const oi_column *c, std::int64_t row);
// HDU numbers as people count them (the primary is 1).
inline int hdu_number(const oi_hdu *h) { return oi_hdu_index(h) + 1; }
// "HDU 4 (OI_VIS2)".
std::string describe(const oi_hdu *h);

// The name of the table a data table names (ARRNAME, INSNAME, CORRNAME),
// the naming keyword of a kind, or null for kinds named by no keyword.
const char *name_key(oi_kind kind);
bool is_data_kind(oi_kind kind);

// The values of an integer column (any stored integer type, TZERO applied).
std::vector<std::int64_t> int_values(const oi_hdu *h, oi_column *c);
// Stores v into an integer column's element (TZERO taken off); fails with
// NUM_OVERFLOW when the stored type cannot hold it.
void set_int(oi_column *c, std::int64_t element, std::int64_t v);

// ---- Targets ----

// A target name for comparison: trailing blanks removed.
std::string exact_name(const std::string &name);
// The same with case folded and every blank removed: "HD 100546" and
// "hd100546" are one name.
std::string loose_name(const std::string &name);

// The target names of a file's OI_TARGET by TARGET_ID (empty without one).
struct TargetNames {
  std::vector<std::int64_t> ids;
  std::vector<std::string> names;
  std::unordered_map<std::int64_t, std::size_t> rows;  // the first row of each id
  // The name of a TARGET_ID (its first row's), or null.
  const std::string *find(std::int64_t id) const;
};
TargetNames target_names(const oi_file *f);

// ---- Tables ----

// Whether two tables hold the same thing: the same values of the standard
// keywords of their kind (numbers compared as numbers), and the same
// columns (names in any case, forms, units, shapes) with the same bytes.
// Other keywords (EXTVER, checksums, comments, HIERARCH cards) do not
// count.
bool same_content(oi_hdu *a, oi_hdu *b);
// A hash of what same_content compares (equal tables hash alike).
std::uint64_t content_hash(oi_hdu *h);
// Whether row ra of a and row rb of b hold the same bytes in every column
// the two share by name; the names of those that differ go to *pDiffer
// when not null.
bool same_row(oi_hdu *a, std::int64_t ra, oi_hdu *b, std::int64_t rb,
              std::vector<std::string> *pDiffer);

// The same for many rows of one pair of tables: the columns are paired
// once, and a hash of a row of either table (equal rows hash alike) finds
// the rows that may be equal without comparing each with each.
class RowComparer {
 public:
  RowComparer(oi_hdu *a, oi_hdu *b);
  bool same(std::int64_t ra, std::int64_t rb, std::vector<std::string> *pDiffer) const;
  std::uint64_t hash_a(std::int64_t ra) const { return hash(false, ra); }
  std::uint64_t hash_b(std::int64_t rb) const { return hash(true, rb); }

 private:
  enum class Kind { Text, Varlen, Integers, Values, Bytes };
  struct Pair {
    oi_column *a, *b;
    Kind kind;
  };
  bool equal(const Pair &p, std::int64_t ra, std::int64_t rb) const;
  std::uint64_t hash(bool second, std::int64_t row) const;
  std::vector<Pair> pairs_;
};

// Joins rows of several tables of one kind into a new table of out, built
// from a copy of the first (its header, its column order).  Strings become
// as wide as the widest, numbers take the widest type; numbers that differ
// in scaling (TSCAL, TZERO) are stored unscaled, in a type that holds the
// physical value of each exactly.  A column that some table lacks, or
// whose tables hold values of incompatible types, is left out (logged as
// COLUMN_DROPPED), unless it is mandatory in the given revision or its
// tables differ in scaling only: then the join fails (BAD_DATATYPE),
// naming it.
struct JoinPart {
  oi_hdu *table;
  std::vector<std::int64_t> rows;  // the rows taken, in order
  int input;
  // Every row taken, rows left empty: for tables whose rows hold no bytes
  // (rows_without_bytes), joined with others of their kind only, whose
  // rows are not listed one by one.
  bool whole = false;
};
oi_hdu *join_tables(oi_file *out, const std::vector<JoinPart> &parts, int position,
                    int revision, Log &log);

// Removes the HDUs at the given indexes (any order).
void remove_hdus(oi_file *f, std::vector<int> indexes);

// ---- Revisions ----

// The conversion behind oi_convert, logging into log for input.
FilePtr convert_file(const oi_file *f, int revision, const oi_convert_options &options,
                     Log &log, int input);

// A value revision 2 needs that neither the file nor the options give:
// the keyword an option would give it under ("" when none can), what it is
// in words, and the table that lacks it ("" for the primary header or the
// file).
struct MissingValue {
  std::string key;
  std::string what;
  std::string table;
};
// What a conversion to revision 2 makes of f, whatever its revision: the
// primary header completed, ARRNAME on the data tables, OI_REVN of every
// OI table at its revision-2 value, FOV and FOVTYPE from the options.
// With pMissing null a missing value fails the call (oi_convert); else
// each is appended there and the rest done all the same, and ARRNAME is
// given only where revision 2 requires it (oi_fix, which adds nothing a
// file need not have).
FilePtr revision2_of(const oi_file *f, const oi_convert_options &o, Log &log, int input,
                     std::vector<MissingValue> *pMissing);

// Today's date (UTC) as FITS writes DATE: YYYY-MM-DDThh:mm:ss.
std::string utc_now();
// Whether a modified Julian date falls in the years 1 to 9999, which a
// FITS date can write (a file may hold any number, NaN, or 1e306).
inline bool mjd_has_date(double mjd) { return mjd >= -678575.0 && mjd < 2973484.0; }
// The calendar date of a modified Julian date, YYYY-MM-DD; mjd_has_date.
std::string mjd_date(double mjd);

}  // namespace oi

#endif  // OIEXCHANGE_TRANSFORM_INTERNAL_H
