// science_internal.h -- what the sources of the science layer share: the
// table behind oi_frame (oiscience.h), its notes, the distinct values of
// its text columns, and the reading of the model's columns as numbers.
//
// The layer stands on the public headers only (oimodel.h, oitransform.h);
// from the library's internals it takes just the frame of exported
// functions (model_call, fail: base/call_frame.h).
// Internal header; never installed.
#ifndef OIEXCHANGE_SCIENCE_INTERNAL_H
#define OIEXCHANGE_SCIENCE_INTERNAL_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/call_frame.h"
#include "oimodel.h"
#include "oiscience.h"

namespace oi::science {

// What a column is: its name, the type of its array, its unit (null: the
// unit of the file's column it comes from) and what it holds.
struct ColumnSpec {
  const char *name;
  oi_frame_type type;
  const char *unit;
  const char *meaning;
};

struct Note {
  std::string id;
  std::string text;
  int hdu;  // HDU number, 0 for the file as a whole
};

// The distinct texts of a column in order of first appearance, each with
// its code (its position).
class Values {
 public:
  std::int32_t code(const std::string &text);
  // The code of text, or -1.
  std::int32_t find(const std::string &text) const;
  std::int32_t size() const { return static_cast<std::int32_t>(list_.size()); }
  const std::string &at(std::int32_t code) const {
    return list_[static_cast<std::size_t>(code)];
  }

 private:
  std::vector<std::string> list_;
  std::unordered_map<std::string, std::int32_t> index_;
};

// Gathers notes; of one id, the first kMaxNotesPerId are kept whole and
// the others counted, so that a file of thousands of odd tables gives a
// readable list (finish() adds the count).
class Notes {
 public:
  void add(const char *id, int hdu, const char *format, ...)
      __attribute__((format(printf, 4, 5)));
  void add_text(const std::string &id, int hdu, std::string text);
  std::vector<Note> finish();

 private:
  static constexpr int kMaxNotesPerId = 20;
  std::vector<Note> notes_;
  std::vector<std::pair<std::string, std::int64_t>> more_;  // id, notes not kept
};

// printf into a string.
std::string format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "1 row", "3 rows".
std::string counted(std::int64_t n, const char *noun);

// "HDU 5 (OI_VIS2)".
std::string describe(const oi_hdu *h);
inline int hdu_number(const oi_hdu *h) { return oi_hdu_index(h) + 1; }

// A keyword's value as text, trailing blanks removed; *pFound false (and
// "") when the header has no card of it with a value.
std::string key_text(const oi_hdu *h, const char *key, bool *pFound);
// A string cell, trailing blanks removed.
std::string cell_text(const oi_column *c, std::int64_t row);

// Whether a column holds numbers (or logicals) the layer reads: not text,
// bits, complex or variable-length arrays.
bool numeric(const oi_column *c);

// Elements [first, first + n) of a numeric column as doubles, as astropy
// reads them: TSCAL and TZERO applied, the TNULL of an integer column NaN,
// logicals 1 or 0.
void read_doubles(const oi_column *c, std::size_t first, std::size_t n, double *out);
// The whole of a numeric column of h of one value a row, or an empty
// vector (no such column, or one of another shape).
std::vector<double> row_doubles(const oi_hdu *h, const oi_column *c);
// The values of an integer column of h, TZERO applied (nrows x repeat);
// false (and none) for a column of no integers, or scaled to others.
bool read_integers(const oi_hdu *h, const oi_column *c, std::vector<std::int64_t> *out);
bool integer_column(const oi_column *c);

}  // namespace oi::science

// The table of oiscience.h.  A frame made whole at once (the granules)
// has every column made; one that makes its columns on demand (the points)
// fills a column in make() the first time it is asked for.
struct oi_frame {
  struct Column {
    const oi::science::ColumnSpec *spec = nullptr;
    std::string unit;
    bool made = false;
    std::vector<double> doubles;
    std::vector<std::int64_t> ints;
    std::vector<unsigned char> bools;
    std::vector<std::int32_t> codes;
    oi::science::Values values;  // of a text column
  };

  std::int64_t nrows = 0;
  std::vector<Column> columns;
  std::vector<oi::science::Note> notes;

  oi_frame() = default;
  oi_frame(const oi_frame &) = delete;
  oi_frame &operator=(const oi_frame &) = delete;
  virtual ~oi_frame() = default;

  // The columns of specs, none made, their units those of the specs.
  void set_columns(const oi::science::ColumnSpec *specs, int n);
  // Fills the array of column col (not made yet) and marks it made.
  virtual void make(int col);
};

#endif  // OIEXCHANGE_SCIENCE_INTERNAL_H
