// read_support.h -- helpers of the reader tests: calling any of the eight
// exported readers through one table entry, an open file that closes
// itself, and the comparison of records with what astropy reads
// (tests/data/dump_oifits.py).
#ifndef OIEXCHANGE_READ_SUPPORT_H
#define OIEXCHANGE_READ_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange.h"
#include "oifile.h"
#include "test_support.h"

namespace rdtest {

// ---- Calling the readers ----

enum class Kind { Target, Array, Wavelength, Vis, Vis2, T3 };

// One exported reader: its name (as its error report gives it), the table
// it reads, and for the two named reads the name it selects by.
struct Reader {
  const char *function;
  Kind kind;
  const char *select;  // nullptr: sequential (or the OI_TARGET) read
};

// The six constants below carry a null select, so call() takes the sequential read even for
// OI_ARRAY and OI_WAVELENGTH, which also have a named one.
inline const Reader kTarget{"read_oi_target", Kind::Target, nullptr};
inline const Reader kNextArray{"read_next_oi_array", Kind::Array, nullptr};
inline const Reader kNextWavelength{"read_next_oi_wavelength",
                                    Kind::Wavelength, nullptr};
inline const Reader kNextVis{"read_next_oi_vis", Kind::Vis, nullptr};
inline const Reader kNextVis2{"read_next_oi_vis2", Kind::Vis2, nullptr};
inline const Reader kNextT3{"read_next_oi_t3", Kind::T3, nullptr};
// The Reader keeps the pointer, not a copy of the name, so the text must outlive it. A string
// literal does; the c_str() of a temporary string would not.
inline Reader named_array(const char *name) {
  return {"read_oi_array", Kind::Array, name};
}
inline Reader named_wavelength(const char *name) {
  return {"read_oi_wavelength", Kind::Wavelength, name};
}

// One record of each type, zero-filled so that a record no reader touched
// can be released like any other.
struct Records {
  oi_target target;
  oi_array array;
  oi_wavelength wave;
  oi_vis vis;
  oi_vis2 vis2;
  oi_t3 t3;

  Records() { fill(0); }
  // The records own arrays through plain pointers. A copy would share them, and releasing both
  // would free the same memory twice.
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;

  // Sets whole structs, pointers and padding included, so that bytes() gives comparable results
  // before and after a call. After a nonzero fill the pointers are garbage: release() must not run
  // until each record has been filled by a reader or zeroed again. A test that fills with 'X'
  // therefore frees just the one record it had read.
  void fill(unsigned char byte) {
    std::memset(&target, byte, sizeof target);
    std::memset(&array, byte, sizeof array);
    std::memset(&wave, byte, sizeof wave);
    std::memset(&vis, byte, sizeof vis);
    std::memset(&vis2, byte, sizeof vis2);
    std::memset(&t3, byte, sizeof t3);
  }
  // Releases what the readers attached (after success or failure alike).
  void release() {
    // Frees all six records whichever of them was read, which relies on the untouched ones still
    // being zero.
    free_oi_target(&target);
    free_oi_array(&array);
    free_oi_wavelength(&wave);
    free_oi_vis(&vis);
    free_oi_vis2(&vis2);
    free_oi_t3(&t3);
    // Drops the freed pointers, so the object can be read into again or released a second time.
    fill(0);
  }

  // The bytes of the record of one kind, to see whether a call touched it.
  std::string bytes(Kind kind) const {
    // There is no default label, so a compiler that checks enum switches can point here when Kind
    // gains a value.
    switch (kind) {
      case Kind::Target: return raw(target);
      case Kind::Array: return raw(array);
      case Kind::Wavelength: return raw(wave);
      case Kind::Vis: return raw(vis);
      case Kind::Vis2: return raw(vis2);
      case Kind::T3: return raw(t3);
    }
    return {};
  }
  // The row array (the first channel array for OI_WAVELENGTH).
  const void *rows(Kind kind) const {
    // After the zero fill of the constructor, a null result means that the reader attached no
    // array. The error tests use this to check that a table refused early got none.
    switch (kind) {
      case Kind::Target: return target.targ;
      case Kind::Array: return array.elem;
      case Kind::Wavelength: return wave.eff_wave;
      case Kind::Vis: return vis.record;
      case Kind::Vis2: return vis2.record;
      case Kind::T3: return t3.record;
    }
    return nullptr;
  }
  int revision(Kind kind) const {
    switch (kind) {
      case Kind::Target: return target.revision;
      case Kind::Array: return array.revision;
      case Kind::Wavelength: return wave.revision;
      case Kind::Vis: return vis.revision;
      case Kind::Vis2: return vis2.revision;
      case Kind::T3: return t3.revision;
    }
    // No enumerator leads here; -1 cannot be mistaken for the revisions 1 and 2 the tests work
    // with.
    return -1;
  }

 private:
  template <class T>
  static std::string raw(const T &record) {
    // The explicit length keeps embedded zero bytes, which a C string would stop at. Pointers are
    // compared as addresses: attaching an array shows up as a change, but a change inside an array
    // does not.
    return std::string(reinterpret_cast<const char *>(&record), sizeof record);
  }
};

// Runs the one reader that matches the kind on the matching member of pRec and leaves the other
// members alone. The reader's own return value is passed on, so a test can check it separately
// from *pStatus.
inline STATUS call(const Reader &reader, fitsfile *fptr, Records *pRec,
                   STATUS *pStatus) {
  // The named reads take a char *; they do not write through it.
  char *select = const_cast<char *>(reader.select);
  switch (reader.kind) {
    case Kind::Target:
      return read_oi_target(fptr, &pRec->target, pStatus);
    case Kind::Array:
      // A non-null select means the named read. The data tables further down have no named read
      // and ignore select.
      return select ? read_oi_array(fptr, select, &pRec->array, pStatus)
                    : read_next_oi_array(fptr, &pRec->array, pStatus);
    case Kind::Wavelength:
      return select ? read_oi_wavelength(fptr, select, &pRec->wave, pStatus)
                    : read_next_oi_wavelength(fptr, &pRec->wave, pStatus);
    case Kind::Vis:
      return read_next_oi_vis(fptr, &pRec->vis, pStatus);
    case Kind::Vis2:
      return read_next_oi_vis2(fptr, &pRec->vis2, pStatus);
    case Kind::T3:
      return read_next_oi_t3(fptr, &pRec->t3, pStatus);
  }
  return *pStatus;
}

// The revision warning of a table read by `kind`, filled with 1 and `got`.
inline std::string revision_warning(Kind kind, int got) {
  // The warning says OI_TARGETS, with an S, while the table's EXTNAME is OI_TARGET. Tests compare
  // the printed text exactly, so the two spellings must not be unified here.
  const char *table = kind == Kind::Target       ? "OI_TARGETS"
                      : kind == Kind::Array      ? "OI_ARRAY"
                      : kind == Kind::Wavelength ? "OI_WAVELENGTH"
                      : kind == Kind::Vis        ? "OI_VIS"
                      : kind == Kind::Vis2       ? "OI_VIS2"
                                                 : "OI_T3";
  return "WARNING! Expecting value 1 for OI_REVN keyword in " +
         std::string(table) + " table. Got " + std::to_string(got) + "\n";
}

// Sets oi_hush_errors for the scope.
class Hush {
 public:
  // The flag is a global of the library. Saving the old value lets scopes nest: an inner Hush(0)
  // inside a Hush(1) puts 1 back when it ends.
  explicit Hush(int value) : saved_(oi_hush_errors) { oi_hush_errors = value; }
  ~Hush() { oi_hush_errors = saved_; }
  Hush(const Hush &) = delete;
  Hush &operator=(const Hush &) = delete;

 private:
  int saved_;
};

// A file opened read-only, closed at the end of the scope.
class OpenFits {
 public:
  explicit OpenFits(const std::string &path) {
    STATUS status = 0;
    fits_open_file(&fptr_, path.c_str(), READONLY, &status);
    if (status) {
      // ASSERT macros return from the function they stand in, which a constructor does not allow,
      // so the failure is only recorded. The test has to check the object itself, usually with
      // ASSERT_TRUE(file), before it uses get().
      ADD_FAILURE() << "cannot open " << path << ": status " << status;
      fptr_ = nullptr;
    }
  }
  ~OpenFits() {
    // A status of its own lets the file be closed whatever status the test ended with; the result
    // of closing is not checked.
    STATUS status = 0;
    if (fptr_) fits_close_file(fptr_, &status);
  }
  OpenFits(const OpenFits &) = delete;
  OpenFits &operator=(const OpenFits &) = delete;
  fitsfile *get() const { return fptr_; }
  explicit operator bool() const { return fptr_ != nullptr; }

  // CFITSIO counts HDUs from 1, the primary HDU being number 1 and the first extension number 2.
  int hdu() const {
    int n = 0;
    fits_get_hdu_num(fptr_, &n);
    return n;
  }
  void move_to(int hdu) {
    STATUS status = 0;
    fits_movabs_hdu(fptr_, hdu, nullptr, &status);
    // A failed ASSERT leaves move_to() only. The calling test carries on from whatever HDU is then
    // current.
    ASSERT_EQ(status, 0) << "cannot move to HDU " << hdu;
  }
  int num_hdus() const {
    int n = 0;
    STATUS status = 0;
    fits_get_num_hdus(fptr_, &n, &status);
    return n;
  }

 private:
  fitsfile *fptr_ = nullptr;
};

// ---- What astropy reads ----

struct DumpColumn {
  char kind = '?';   // i, d, s or l (see dump_oifits.py)
  // Elements per cell as the COL line states them. For a channel column this is the number of
  // channels, known even when the table has no rows.
  int repeat = 0;
  // The values stay as text until a check decodes them: integers in decimal, floating-point
  // numbers as the hex digits of a double's bits, texts as the hex digits of their bytes.
  std::vector<std::vector<std::string>> cells;  // cells[row - 1]
};

struct DumpTable {
  std::string extname;
  long long rows = 0;
  // Keyword name to kind letter and value. The value is encoded like a cell, and the key_ method
  // that is called decides how to decode it.
  std::map<std::string, std::pair<char, std::string>> keys;
  std::map<std::string, DumpColumn> columns;
};

// Reads the dump line by line; the first word tells what a line holds. TABLE starts a new table,
// and KEY, COL and CELL lines add to the latest one. For example "TABLE OI_VIS 2", "COL VISAMP d
// 4", "CELL VISAMP 1" followed by four hex words gives one table with rows 2, whose VISAMP has
// repeat 4 and four values in cells[0].
inline std::vector<DumpTable> parse_dump(const std::string &text) {
  std::vector<DumpTable> tables;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "TABLE") {
      tables.emplace_back();
      words >> tables.back().extname >> tables.back().rows;
    } else if (tables.empty()) {
      // Lines ahead of the first TABLE have no table to go to; without this test back() would be
      // called on an empty vector.
      continue;
    } else if (tag == "KEY") {
      std::string name, kind, value;
      // Extraction stops at white space, so a value must be a single word. Texts with blanks fit
      // because they arrive in hex.
      words >> name >> kind >> value;
      tables.back().keys[name] = {kind[0], value};
    } else if (tag == "COL") {
      std::string name, kind;
      DumpColumn column;
      words >> name >> kind >> column.repeat;
      column.kind = kind[0];
      // This replaces the whole entry, cells included, so a COL line has to come before the CELL
      // lines of its column.
      tables.back().columns[name] = column;
    } else if (tag == "CELL") {
      std::string name, value;
      long long row = 0;
      words >> name >> row;
      std::vector<std::string> values;
      while (words >> value) values.push_back(value);
      auto &cells = tables.back().columns[name].cells;
      // Grows the list up to this row. If row 3 came first, cells would have three entries with
      // the first two empty, and an entry left empty fails the count check in cell_of().
      if (static_cast<long long>(cells.size()) < row) cells.resize(row);
      cells[row - 1] = values;
    }
  }
  return tables;
}

// Every OIFITS table of the file as astropy reads it, in file order.  Each
// file is dumped once per run (starting astropy takes about a second).
inline const std::vector<DumpTable> &dump_file(const std::string &path) {
  // Entries of a std::map stay where they are when others are added, so the references handed out
  // remain valid for the rest of the run.
  static std::map<std::string, std::vector<DumpTable>> cache;
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  std::string out;
  int rc = oitest::run_astropy("dump_oifits.py", "'" + path + "'", &out);
  // A failed run is recorded once and its output is parsed and cached all the same. Later calls
  // for the path get that result without starting astropy again, which is why the corpus tests
  // check for an empty dump.
  EXPECT_EQ(rc, 0) << "dump_oifits.py failed on " << path;
  return cache[path] = parse_dump(out);
}

// The result points into `tables`, so that vector must outlive it and stay unchanged. File order
// is kept, and the callers pair tables with records by position.
inline std::vector<const DumpTable *> tables_named(
    const std::vector<DumpTable> &tables, const std::string &extname) {
  std::vector<const DumpTable *> out;
  for (const auto &t : tables)
    if (t.extname == extname) out.push_back(&t);
  return out;
}

// The digits are the bit pattern, not a number to convert: "3ff0000000000000" gives 1.0.
// Infinities, negative zero and the last bit of a fraction come through unchanged, which printed
// decimals would not ensure.
inline double bits_to_double(const std::string &hex) {
  uint64_t u = std::stoull(hex, nullptr, 16);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

inline std::string hex_to_bytes(const std::string &hex) {
  std::string out;
  // A lone dash stands for an empty text, because an empty word would vanish when the line is
  // split at white space.
  if (hex == "-") return out;
  // Two digits make one byte, so "4f49" becomes "OI". Zero bytes are kept, and text() needs them
  // to find where a cell ends.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline bool same_bits(double a, double b) {
  // NaN has many bit patterns and all count as equal here. Otherwise the comparison is stricter
  // than ==, since 0.0 and -0.0 differ.
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool same_bits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares the fields of one record with one table of the dump.  Rows are
// 0-based here and 1-based in the dump.
//
// Numbers compare bit for bit (NaN equals NaN): the readers hand CFITSIO
// the record's own type, so a D cell read as double, or an E cell read as
// float, keeps its bits; an E cell read as double, or a D cell read as
// float, is the plain C conversion of the value astropy reads.
//
// Texts follow CFITSIO's convention for a cell: a cell whose first byte is
// NUL reads as the null string the readers pass ("NULL"); otherwise the
// text runs up to its first NUL, and trailing blanks are dropped, except
// that an all-blank cell keeps one blank.  astropy strips differently, so
// both sides are compared with their trailing blanks stripped, after the
// cell is cut to the record field's capacity.
class TableCheck {
 public:
  // Keeps a reference only, so the table must live as long as the check.
  explicit TableCheck(const DumpTable &table) : table_(table) {}

  const DumpColumn *column(const std::string &name) const {
    auto it = table_.columns.find(name);
    if (it == table_.columns.end()) {
      // The failure is recorded here, so callers that get a null pointer can simply stop without
      // reporting it again.
      ADD_FAILURE() << table_.extname << ": astropy found no column " << name;
      return nullptr;
    }
    return &it->second;
  }
  int repeat(const std::string &name) const {
    const DumpColumn *c = column(name);
    // -1 is no possible channel count, so the comparison with nwave fails as well when the column
    // is missing.
    return c ? c->repeat : -1;
  }

  void key_int(const std::string &name, int value) const {
    auto it = table_.keys.find(name);
    // A missing keyword ends this one check; the caller goes on with the next field.
    ASSERT_NE(it, table_.keys.end()) << table_.extname << " lacks " << name;
    // Both sides are compared as decimal text, which spares parsing the dump and shows both values
    // in the failure message.
    EXPECT_EQ(std::to_string(value), it->second.second)
        << table_.extname << " " << name;
  }
  void key_double(const std::string &name, double value) const {
    auto it = table_.keys.find(name);
    ASSERT_NE(it, table_.keys.end()) << table_.extname << " lacks " << name;
    EXPECT_TRUE(same_bits(value, bits_to_double(it->second.second)))
        << table_.extname << " " << name << ": read " << value
        << ", astropy " << bits_to_double(it->second.second);
  }
  // A keyword missing from the file must read as the empty string.
  void key_text(const std::string &name, const char *field,
                size_t capacity) const {
    // The search is bounded by the field. If no terminator is found the check stops here, before
    // rstrip(field) below would read on past the end of the field.
    ASSERT_LT(strnlen(field, capacity), capacity)
        << table_.extname << " " << name << ": no terminator in the field";
    auto it = table_.keys.find(name);
    std::string expected =
        it == table_.keys.end() ? "" : hex_to_bytes(it->second.second);
    EXPECT_EQ(rstrip(field), rstrip(expected)) << table_.extname << " " << name;
  }

  void ints(const std::string &name, long long row, const int *values,
            int n) const {
    // cell_of() returns a cell only if it holds exactly n values, which is what makes indexing it
    // up to n - 1 valid. A scalar field is passed as its address with n = 1.
    const std::vector<std::string> *cell = cell_of(name, row, n);
    if (!cell) return;
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(std::to_string(values[k]), (*cell)[k])
          << where(name, row, k);
  }
  void doubles(const std::string &name, long long row, const double *values,
               int n) const {
    const std::vector<std::string> *cell = cell_of(name, row, n);
    if (!cell) return;
    for (int k = 0; k < n; ++k) {
      double expected = bits_to_double((*cell)[k]);
      EXPECT_TRUE(same_bits(values[k], expected))
          << where(name, row, k) << ": read " << values[k] << ", astropy "
          << expected;
    }
  }
  void floats(const std::string &name, long long row, const float *values,
              int n) const {
    const std::vector<std::string> *cell = cell_of(name, row, n);
    if (!cell) return;
    for (int k = 0; k < n; ++k) {
      // The dump holds each number as a double. Widening a float to double is exact, so narrowing
      // it again restores the bits of an E cell, while a D cell is rounded as in a C conversion.
      float expected = static_cast<float>(bits_to_double((*cell)[k]));
      EXPECT_TRUE(same_bits(values[k], expected))
          << where(name, row, k) << ": read " << values[k] << ", astropy "
          << expected;
    }
  }
  void flags(const std::string &name, long long row, const BOOL *values,
             int n) const {
    const std::vector<std::string> *cell = cell_of(name, row, n);
    if (!cell) return;
    for (int k = 0; k < n; ++k) {
      // The dump gives the stored logical byte in decimal: 84 is 'T' and must read as 1, 70 is 'F'
      // and must read as 0, and so must a zero byte.
      int stored = std::stoi((*cell)[k]);
      ASSERT_TRUE(stored == 'T' || stored == 'F' || stored == 0)
          << where(name, row, k) << ": logical byte " << stored
          << " has no defined reading";
      EXPECT_EQ(static_cast<int>(values[k]), stored == 'T' ? 1 : 0)
          << where(name, row, k);
    }
  }
  void text(const std::string &name, long long row, const char *field,
            size_t capacity) const {
    // A text cell is one word of the dump however long the text is, hence the count of 1.
    const std::vector<std::string> *cell = cell_of(name, row, 1);
    if (!cell) return;
    ASSERT_LT(strnlen(field, capacity), capacity)
        << where(name, row, 0) << ": no terminator in the field";
    std::string raw = hex_to_bytes((*cell)[0]);
    std::string expected;
    if (raw.empty() || raw[0] == '\0') {
      expected = "NULL";
    } else {
      // Without a NUL, find() returns npos and substr() keeps the whole cell.
      expected = raw.substr(0, raw.find('\0'));
      // One byte of the field belongs to the terminator. With a capacity of 17, a cell of 32
      // characters is compared by its first 16.
      if (expected.size() > capacity - 1) expected.resize(capacity - 1);
    }
    EXPECT_EQ(rstrip(field), rstrip(expected)) << where(name, row, 0);
  }

 private:
  const std::vector<std::string> *cell_of(const std::string &name,
                                          long long row, int n) const {
    const DumpColumn *c = column(name);
    if (!c) return nullptr;
    // Row is 0-based, so row 2 needs at least three cells. This must be tested before the cell is
    // indexed below.
    if (row >= static_cast<long long>(c->cells.size())) {
      ADD_FAILURE() << where(name, row, 0) << ": astropy has no such row";
      return nullptr;
    }
    const auto &cell = c->cells[row];
    // Catches a reader that takes another number of elements than the cell holds, for example 2
    // station indices where astropy has 3.
    if (static_cast<int>(cell.size()) != n) {
      ADD_FAILURE() << where(name, row, 0) << ": " << n
                    << " values read, astropy has " << cell.size();
      return nullptr;
    }
    return &cell;
  }
  std::string where(const std::string &name, long long row, int k) const {
    // Messages count from 1 as the dump does: row 0 and k 3 print as "row 1 element 4".
    return table_.extname + " " + name + " row " + std::to_string(row + 1) +
           " element " + std::to_string(k + 1);
  }
  const DumpTable &table_;
};

inline void expect_matches(const DumpTable &t, const oi_target &rec) {
  SCOPED_TRACE("OI_TARGET");
  TableCheck c(t);
  c.key_int("OI_REVN", rec.revision);
  // The row counts must agree before the loop, or rows missing on one side would go unnoticed or
  // be reported once per column.
  ASSERT_EQ(rec.ntarget, t.rows);
  for (int r = 0; r < rec.ntarget; ++r) {
    const target &x = rec.targ[r];
    c.ints("TARGET_ID", r, &x.target_id, 1);
    // sizeof gives the capacity because the text fields are arrays inside the record. It would
    // give the size of a pointer if a field were ever changed to one.
    c.text("TARGET", r, x.target, sizeof x.target);
    c.doubles("RAEP0", r, &x.raep0, 1);
    c.doubles("DECEP0", r, &x.decep0, 1);
    c.floats("EQUINOX", r, &x.equinox, 1);
    c.doubles("RA_ERR", r, &x.ra_err, 1);
    c.doubles("DEC_ERR", r, &x.dec_err, 1);
    c.doubles("SYSVEL", r, &x.sysvel, 1);
    c.text("VELTYP", r, x.veltyp, sizeof x.veltyp);
    c.text("VELDEF", r, x.veldef, sizeof x.veldef);
    c.doubles("PMRA", r, &x.pmra, 1);
    c.doubles("PMDEC", r, &x.pmdec, 1);
    c.doubles("PMRA_ERR", r, &x.pmra_err, 1);
    c.doubles("PMDEC_ERR", r, &x.pmdec_err, 1);
    c.floats("PARALLAX", r, &x.parallax, 1);
    c.floats("PARA_ERR", r, &x.para_err, 1);
    c.text("SPECTYP", r, x.spectyp, sizeof x.spectyp);
  }
}

inline void expect_matches(const DumpTable &t, const oi_array &rec) {
  SCOPED_TRACE("OI_ARRAY");
  TableCheck c(t);
  c.key_int("OI_REVN", rec.revision);
  c.key_text("ARRNAME", rec.arrname, sizeof rec.arrname);
  c.key_text("FRAME", rec.frame, sizeof rec.frame);
  c.key_double("ARRAYX", rec.arrayx);
  c.key_double("ARRAYY", rec.arrayy);
  c.key_double("ARRAYZ", rec.arrayz);
  ASSERT_EQ(rec.nelement, t.rows);
  for (int r = 0; r < rec.nelement; ++r) {
    const element &x = rec.elem[r];
    c.text("TEL_NAME", r, x.tel_name, sizeof x.tel_name);
    c.text("STA_NAME", r, x.sta_name, sizeof x.sta_name);
    c.ints("STA_INDEX", r, &x.sta_index, 1);
    c.floats("DIAMETER", r, &x.diameter, 1);
    // STAXYZ holds three coordinates per cell, and staxyz is an array, so it is passed without an
    // address operator.
    c.doubles("STAXYZ", r, x.staxyz, 3);
  }
}

inline void expect_matches(const DumpTable &t, const oi_wavelength &rec) {
  SCOPED_TRACE("OI_WAVELENGTH");
  TableCheck c(t);
  c.key_int("OI_REVN", rec.revision);
  c.key_text("INSNAME", rec.insname, sizeof rec.insname);
  // Each row of this table is one channel, so the row count is nwave, and the values lie in two
  // parallel arrays instead of an array of row records.
  ASSERT_EQ(rec.nwave, t.rows);
  for (int r = 0; r < rec.nwave; ++r) {
    c.floats("EFF_WAVE", r, &rec.eff_wave[r], 1);
    c.floats("EFF_BAND", r, &rec.eff_band[r], 1);
  }
}

template <class Table>
void expect_header_matches(const TableCheck &c, const DumpTable &t,
                           const Table &rec, const char *channelColumn) {
  // The three data record types share these field names, so one template serves them all. The
  // caller names the column whose repeat count gives the number of channels.
  c.key_int("OI_REVN", rec.revision);
  c.key_text("DATE-OBS", rec.date_obs, sizeof rec.date_obs);
  c.key_text("ARRNAME", rec.arrname, sizeof rec.arrname);
  c.key_text("INSNAME", rec.insname, sizeof rec.insname);
  // A failed ASSERT here returns from this helper only. The callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that they stop too and do not loop over rows with counts that were
  // just found wrong.
  ASSERT_EQ(rec.numrec, t.rows);
  ASSERT_EQ(rec.nwave, c.repeat(channelColumn));
}

inline void expect_matches(const DumpTable &t, const oi_vis &rec) {
  SCOPED_TRACE("OI_VIS");
  TableCheck c(t);
  ASSERT_NO_FATAL_FAILURE(expect_header_matches(c, t, rec, "VISAMP"));
  const int n = rec.nwave;
  for (int64_t r = 0; r < rec.numrec; ++r) {
    const oi_vis_record &x = rec.record[r];
    c.ints("TARGET_ID", r, &x.target_id, 1);
    c.doubles("TIME", r, &x.time, 1);
    c.doubles("MJD", r, &x.mjd, 1);
    c.doubles("INT_TIME", r, &x.int_time, 1);
    // The channel fields are pointers to n values each, unlike the single values around them,
    // which are passed by address.
    c.doubles("VISAMP", r, x.visamp, n);
    c.doubles("VISAMPERR", r, x.visamperr, n);
    c.doubles("VISPHI", r, x.visphi, n);
    c.doubles("VISPHIERR", r, x.visphierr, n);
    c.doubles("UCOORD", r, &x.ucoord, 1);
    c.doubles("VCOORD", r, &x.vcoord, 1);
    // Two station indices per row, one for each end of the baseline; OI_T3 below has three.
    c.ints("STA_INDEX", r, x.sta_index, 2);
    c.flags("FLAG", r, x.flag, n);
  }
}

inline void expect_matches(const DumpTable &t, const oi_vis2 &rec) {
  SCOPED_TRACE("OI_VIS2");
  TableCheck c(t);
  // VIS2DATA sets the channel count. VIS2ERR and FLAG are then held to the same n by the element
  // count check of each cell.
  ASSERT_NO_FATAL_FAILURE(expect_header_matches(c, t, rec, "VIS2DATA"));
  const int n = rec.nwave;
  for (int64_t r = 0; r < rec.numrec; ++r) {
    const oi_vis2_record &x = rec.record[r];
    c.ints("TARGET_ID", r, &x.target_id, 1);
    c.doubles("TIME", r, &x.time, 1);
    c.doubles("MJD", r, &x.mjd, 1);
    c.doubles("INT_TIME", r, &x.int_time, 1);
    c.doubles("VIS2DATA", r, x.vis2data, n);
    c.doubles("VIS2ERR", r, x.vis2err, n);
    c.doubles("UCOORD", r, &x.ucoord, 1);
    c.doubles("VCOORD", r, &x.vcoord, 1);
    c.ints("STA_INDEX", r, x.sta_index, 2);
    c.flags("FLAG", r, x.flag, n);
  }
}

inline void expect_matches(const DumpTable &t, const oi_t3 &rec) {
  SCOPED_TRACE("OI_T3");
  TableCheck c(t);
  ASSERT_NO_FATAL_FAILURE(expect_header_matches(c, t, rec, "T3AMP"));
  const int n = rec.nwave;
  for (int64_t r = 0; r < rec.numrec; ++r) {
    const oi_t3_record &x = rec.record[r];
    c.ints("TARGET_ID", r, &x.target_id, 1);
    c.doubles("TIME", r, &x.time, 1);
    c.doubles("MJD", r, &x.mjd, 1);
    c.doubles("INT_TIME", r, &x.int_time, 1);
    c.doubles("T3AMP", r, x.t3amp, n);
    c.doubles("T3AMPERR", r, x.t3amperr, n);
    c.doubles("T3PHI", r, x.t3phi, n);
    c.doubles("T3PHIERR", r, x.t3phierr, n);
    // A triangle has two independent baselines, so two coordinate pairs are stored and compared
    // for each row.
    c.doubles("U1COORD", r, &x.u1coord, 1);
    c.doubles("V1COORD", r, &x.v1coord, 1);
    c.doubles("U2COORD", r, &x.u2coord, 1);
    c.doubles("V2COORD", r, &x.v2coord, 1);
    c.ints("STA_INDEX", r, x.sta_index, 3);
    c.flags("FLAG", r, x.flag, n);
  }
}

// The tables of one file, as pointers into whatever holds them.
struct TableSet {
  // One pointer where the other types have lists, since a reading yields a single OI_TARGET.
  // Nothing here is owned, so the set must not be used after its source is freed.
  const oi_target *target = nullptr;
  std::vector<const oi_array *> arrays;
  std::vector<const oi_wavelength *> waves;
  std::vector<const oi_vis *> vis;
  std::vector<const oi_vis2 *> vis2;
  std::vector<const oi_t3 *> t3;
};

template <class T>
std::vector<const T *> list_records(GList *list) {
  // A null list is GLib's empty list and gives an empty vector. The data pointers are untyped, so
  // T must be the type the list was built with; the compiler cannot check it.
  std::vector<const T *> out;
  for (GList *link = list; link; link = link->next)
    out.push_back(static_cast<const T *>(link->data));
  return out;
}

inline TableSet tables_of(const oi_fits &oi) {
  TableSet set;
  set.target = &oi.targets;
  set.arrays = list_records<oi_array>(oi.arrayList);
  set.waves = list_records<oi_wavelength>(oi.wavelengthList);
  set.vis = list_records<oi_vis>(oi.visList);
  set.vis2 = list_records<oi_vis2>(oi.vis2List);
  set.t3 = list_records<oi_t3>(oi.t3List);
  return set;
}

template <class T>
void expect_all_match(const std::vector<DumpTable> &dump, const char *extname,
                      const std::vector<const T *> &records) {
  auto expected = tables_named(dump, extname);
  // Equal sizes are needed before records and dump tables are paired by index. A reader that skips
  // or repeats a table fails here.
  ASSERT_EQ(records.size(), expected.size()) << extname << " tables";
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(std::string(extname) + " table " + std::to_string(i + 1));
    // The type of the record selects the overload, and with it the columns that are compared.
    expect_matches(*expected[i], *records[i]);
  }
}

// Every table of the set equals the dump's tables of its type, in order.
inline void expect_tables_match(const std::vector<DumpTable> &dump,
                                const TableSet &set) {
  auto targets = tables_named(dump, "OI_TARGET");
  ASSERT_FALSE(targets.empty()) << "astropy found no OI_TARGET";
  ASSERT_NE(set.target, nullptr);
  // Only the first OI_TARGET of the file is compared, as the readers take no further one.
  expect_matches(*targets[0], *set.target);
  expect_all_match(dump, "OI_ARRAY", set.arrays);
  expect_all_match(dump, "OI_WAVELENGTH", set.waves);
  expect_all_match(dump, "OI_VIS", set.vis);
  expect_all_match(dump, "OI_VIS2", set.vis2);
  expect_all_match(dump, "OI_T3", set.t3);
}

// The revision warnings a reading of the whole file prints, in the order
// the tables are read: OI_TARGET, then each type in file order.
inline std::string expected_warnings(const std::vector<DumpTable> &dump) {
  std::string out;
  const std::pair<const char *, Kind> order[] = {
      {"OI_TARGET", Kind::Target}, {"OI_ARRAY", Kind::Array},
      {"OI_WAVELENGTH", Kind::Wavelength}, {"OI_VIS", Kind::Vis},
      {"OI_VIS2", Kind::Vis2}, {"OI_T3", Kind::T3}};
  for (const auto &entry : order) {
    auto tables = tables_named(dump, entry.first);
    // A second OI_TARGET is not read and so prints nothing, whatever its revision.
    if (entry.second == Kind::Target && tables.size() > 1) tables.resize(1);
    for (const DumpTable *t : tables) {
      auto it = t->keys.find("OI_REVN");
      // Tables without the keyword add no line. With revision 2 in an OI_T3 that stands before an
      // OI_VIS of revision 2, the OI_VIS line still comes first, because the order is by type and
      // only then by position in the file.
      if (it != t->keys.end() && it->second.second != "1")
        out += revision_warning(entry.second, std::stoi(it->second.second));
    }
  }
  return out;
}

// Every table of a file read with the exported readers, one type after
// the other from the primary HDU, as a caller without the dataset would.
class ReadByReaders {
 public:
  explicit ReadByReaders(const std::string &path) {
    OpenFits file(path);
    if (!file) {
      status_ = FILE_NOT_OPENED;
      return;
    }
    STATUS status = 0;
    std::memset(&target_, 0, sizeof target_);
    read_oi_target(file.get(), &target_, &status);
    // One status runs through all the reads. After a failure the remaining calls return at once,
    // so status() reports the first error and not a later one.
    read_all(file, &arrays_, read_next_oi_array, &status);
    read_all(file, &waves_, read_next_oi_wavelength, &status);
    read_all(file, &vis_, read_next_oi_vis, &status);
    read_all(file, &vis2_, read_next_oi_vis2, &status);
    read_all(file, &t3_, read_next_oi_t3, &status);
    status_ = status;
  }
  ~ReadByReaders() {
    free_oi_target(&target_);
    for (auto &r : arrays_) free_oi_array(&r);
    for (auto &r : waves_) free_oi_wavelength(&r);
    for (auto &r : vis_) free_oi_vis(&r);
    for (auto &r : vis2_) free_oi_vis2(&r);
    for (auto &r : t3_) free_oi_t3(&r);
  }
  // The records own their arrays, and a copied object would free them a second time.
  ReadByReaders(const ReadByReaders &) = delete;
  ReadByReaders &operator=(const ReadByReaders &) = delete;

  STATUS status() const { return status_; }
  TableSet tables() const {
    TableSet set;
    set.target = &target_;
    // The vectors no longer change once the constructor has finished, so pointers to their
    // elements stay valid as long as this object lives.
    for (auto &r : arrays_) set.arrays.push_back(&r);
    for (auto &r : waves_) set.waves.push_back(&r);
    for (auto &r : vis_) set.vis.push_back(&r);
    for (auto &r : vis2_) set.vis2.push_back(&r);
    for (auto &r : t3_) set.t3.push_back(&r);
    return set;
  }

 private:
  // Next reads from the primary HDU until END_OF_FILE; a failed read's
  // record is kept too, so that its arrays are released.
  template <class T>
  static void read_all(OpenFits &file, std::vector<T> *pOut,
                       STATUS (*next)(fitsfile *, T *, STATUS *),
                       STATUS *pStatus) {
    if (*pStatus) return;
    // A next read searches onward from the current HDU. Going back to the primary HDU lets each
    // type be found from the start, wherever the reads of the previous type ended.
    file.move_to(1);
    // The bound keeps a reader that never reports the end from looping forever. The END_OF_FILE
    // answer uses up one pass, so at most 999 tables of a type can be read.
    for (int guard = 0; guard < 1000; ++guard) {
      T record;
      // Zeroed first, so that a read failing early leaves null pointers in the record that is kept
      // for release.
      std::memset(&record, 0, sizeof record);
      next(file.get(), &record, pStatus);
      // The normal end of the loop: nothing was read, so the record is dropped, and the status is
      // cleared for the reads of the next type.
      if (*pStatus == END_OF_FILE) {
        *pStatus = 0;
        return;
      }
      // The copy in the vector shares the arrays with the local record and becomes their owner.
      // The local one goes out of scope without being freed, so each array is released once.
      pOut->push_back(record);
      if (*pStatus) return;
    }
    ADD_FAILURE() << "no END_OF_FILE after 1000 tables";
  }

  STATUS status_ = 0;
  oi_target target_;
  std::vector<oi_array> arrays_;
  std::vector<oi_wavelength> waves_;
  std::vector<oi_vis> vis_;
  std::vector<oi_vis2> vis2_;
  std::vector<oi_t3> t3_;
};

}  // namespace rdtest

#endif  // OIEXCHANGE_READ_SUPPORT_H
