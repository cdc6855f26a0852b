// record_builders.h -- table records and datasets for the writer tests:
// builders that fill every field from a value generator, and a dataset the
// test owns.  What a written file reads back as is compared with
// records_equal.h (Compare::Written).
#ifndef OIEXCHANGE_TESTS_WRITE_RECORD_BUILDERS_H
#define OIEXCHANGE_TESTS_WRITE_RECORD_BUILDERS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange.h"
#include "oifile.h"

namespace wtest {

// ---- Values ----

// Where every value of a built record comes from: (row, column number,
// element) picks the value, so two builds with one generator are equal.
struct Gen {
  virtual ~Gen() = default;
  // Implementations compute the value from the arguments alone and keep no state, so the order in
  // which the builders ask does not matter.
  virtual double d(std::int64_t row, int col, int k) const = 0;
  virtual float f(std::int64_t row, int col, int k) const = 0;
  virtual int i(std::int64_t row, int col, int k) const = 0;
  // There is no column argument because a record has one flag array; tables of different kinds get
  // the same flags for the same row.
  virtual BOOL flag(std::int64_t row, int k) const = 0;
  // At most `width` bytes, no NUL.
  virtual std::string text(std::int64_t row, int col, std::size_t width) const = 0;
};

// Short, readable values, all exact in binary.
struct PlainGen : Gen {
  // Row 2, column 3, element 1 gives 3 + 0.25 + 200 = 203.25. Neighbouring columns differ by 1 and
  // rows by 100, so a misplaced cell can be traced by its value.
  double d(std::int64_t row, int col, int k) const override {
    return col + 0.25 * k + 100.0 * static_cast<double>(row);
  }
  // The sum is formed in double and then narrowed; row 1, column 5, element 1 gives 15.5, which a
  // float holds exactly.
  float f(std::int64_t row, int col, int k) const override {
    return static_cast<float>(col + 0.5 * k + 10.0 * static_cast<double>(row));
  }
  // The result grows with the row and ends up in TARGET_ID and STA_INDEX, which the writers refuse
  // above 32767, so very long tables do not suit this generator.
  int i(std::int64_t row, int col, int k) const override {
    return static_cast<int>(row) + col + k + 1;
  }
  // Row 0 gives 0, 3, 4, 0 for elements 0 to 3, and row 1 starts with 2, so the zeros move from
  // row to row.
  BOOL flag(std::int64_t row, int k) const override {
    // Zero and nonzero values other than 1.
    return static_cast<BOOL>((row + k) % 3 == 0 ? 0 : k + 2);
  }
  // Row 0, column 2 gives "r0c2". Text longer than the width loses its end, so high row numbers
  // may become alike in a narrow column.
  std::string text(std::int64_t row, int col, std::size_t width) const override {
    return ("r" + std::to_string(row) + "c" + std::to_string(col))
        .substr(0, width);
  }
};

// Awkward values: NaN with payloads, -0.0, infinities, denormals, the
// 16-bit limits, flag bytes of every sign, strings of every length with
// control, blank, quote and high bytes.
struct OddGen : Gen {
  static double bits_to_double(std::uint64_t bits) {
    // Copying the bytes keeps the exact pattern, sign and payload included; a cast would convert
    // the integer's numeric value instead.
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  double d(std::int64_t row, int col, int k) const override {
    static const double values[] = {
        std::numeric_limits<double>::quiet_NaN(),
        -0.0,
        bits_to_double(0x7ff0000000000001ull),  // signalling NaN
        bits_to_double(0xfff8000000000abcull),  // negative NaN, payload
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        -1.0 / 3.0,
        6.02214076e23,
        0.0,
    };
    const std::size_t n = sizeof values / sizeof values[0];
    // There are 11 values and 7 shares no factor with 11, so any 11 consecutive rows of a column
    // meet each value once. Row 1, column 5, element 0 gives 22 % 11 = 0, the quiet NaN.
    return values[static_cast<std::size_t>(row * 7 + col * 3 + k) % n];
  }
  float f(std::int64_t row, int col, int k) const override {
    static const float values[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -0.0f,
        std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(),
        -2.5e-7f,
        1.0f / 3.0f,
    };
    const std::size_t n = sizeof values / sizeof values[0];
    // The same scheme over 7 values: in row 0, column 1 picks -0.0f and column 2 infinity.
    return values[static_cast<std::size_t>(row * 5 + col + k) % n];
  }
  int i(std::int64_t row, int col, int k) const override {
    // Every value fits in 16 bits, so the writers accept a table built from these; a refused value
    // has to be put in afterwards by the test.
    static const int values[] = {-32768, 32767, 0, -1, 1, 12345, -255};
    const std::size_t n = sizeof values / sizeof values[0];
    return values[static_cast<std::size_t>(row * 3 + col + k) % n];
  }
  BOOL flag(std::int64_t row, int k) const override {
    static const BOOL values[] = {0, 1, 2, -1, static_cast<BOOL>(0x80), 0x7f,
                                  0};
    return values[static_cast<std::size_t>(row + k) % 7];
  }
  std::string text(std::int64_t row, int col, std::size_t width) const override {
    static const char bytes[] = {'A',    'z',  ' ',    '\'',   '\x01', '\x7f',
                                 '\xff', '\t', '\xc3', '\xa9', '~',    '0'};
    // The modulus is width + 1 so that both the empty and the full length occur. For width 16 and
    // column 2, row 14 gives 16 bytes and row 15 gives none.
    const std::size_t len = static_cast<std::size_t>(row + col) % (width + 1);
    std::string s;
    // The starting byte moves with row and column, and the table wraps after 12. Row 0, column 2
    // gives a blank followed by a quote, so leading blanks are covered as well.
    for (std::size_t j = 0; j < len; ++j)
      s += bytes[static_cast<std::size_t>(row + col + j) % sizeof bytes];
    return s;
  }
};

// ---- Building records (arrays from malloc, as the release functions
// expect) ----

template <class T>
T *malloc_block(std::size_t n) {
  // A count of 0 still asks for one element, because calloc may return NULL for an empty request
  // and an empty table should still have a non-null array. The memory starts zeroed.
  return static_cast<T *>(std::calloc(n ? n : 1, sizeof(T)));
}

// N is deduced from the field and includes the terminator: a char[17] takes up to 16 characters
// and longer text is cut. Bytes after the terminator are left as they were.
template <std::size_t N>
void set_text(char (&field)[N], const std::string &text) {
  const std::size_t len = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), len);
  field[len] = '\0';
}

// Each field passes its own column number, in table order, so that two swapped columns show up as
// different values. The caller owns the result and releases it with free_oi_target.
inline oi_target target_table(int ntarget, const Gen &g) {
  oi_target t{};
  t.revision = 1;
  t.ntarget = ntarget;
  // A negative count is taken as 0 here; converted to size_t as it stands, it would become a huge
  // request.
  t.targ = malloc_block<target>(ntarget > 0 ? ntarget : 0);
  for (int r = 0; r < ntarget; ++r) {
    target &x = t.targ[r];
    x.target_id = g.i(r, 1, 0);
    set_text(x.target, g.text(r, 2, 16));
    x.raep0 = g.d(r, 3, 0);
    x.decep0 = g.d(r, 4, 0);
    x.equinox = g.f(r, 5, 0);
    x.ra_err = g.d(r, 6, 0);
    x.dec_err = g.d(r, 7, 0);
    x.sysvel = g.d(r, 8, 0);
    set_text(x.veltyp, g.text(r, 9, 8));
    set_text(x.veldef, g.text(r, 10, 8));
    x.pmra = g.d(r, 11, 0);
    x.pmdec = g.d(r, 12, 0);
    x.pmra_err = g.d(r, 13, 0);
    x.pmdec_err = g.d(r, 14, 0);
    x.parallax = g.f(r, 15, 0);
    x.para_err = g.f(r, 16, 0);
    set_text(x.spectyp, g.text(r, 17, 16));
  }
  return t;
}

inline oi_array array_table(const std::string &arrname, int nelement,
                            const Gen &g) {
  oi_array a{};
  a.revision = 1;
  set_text(a.arrname, arrname);
  set_text(a.frame, "GEOCENTRIC");
  // The array centre is fixed rather than generated, with three distinct values that are exact in
  // binary.
  a.arrayx = 10.5;
  a.arrayy = -20.25;
  a.arrayz = 30.125;
  a.nelement = nelement;
  a.elem = malloc_block<element>(nelement > 0 ? nelement : 0);
  for (int r = 0; r < nelement; ++r) {
    element &e = a.elem[r];
    set_text(e.tel_name, g.text(r, 1, 16));
    set_text(e.sta_name, g.text(r, 2, 16));
    e.sta_index = g.i(r, 3, 0);
    e.diameter = g.f(r, 4, 0);
    // The three coordinates share column 5 and differ by element: with PlainGen, row 1 gets 105,
    // 105.25 and 105.5.
    for (int k = 0; k < 3; ++k) e.staxyz[k] = g.d(r, 5, k);
  }
  return a;
}

inline oi_wavelength wavelength_table(const std::string &insname, int nwave,
                                      const Gen &g) {
  oi_wavelength w{};
  w.revision = 1;
  set_text(w.insname, insname);
  w.nwave = nwave;
  w.eff_wave = malloc_block<float>(nwave > 0 ? nwave : 0);
  w.eff_band = malloc_block<float>(nwave > 0 ? nwave : 0);
  // A row of this table is one spectral channel, so the channel index goes in as the row and the
  // two arrays run in parallel.
  for (int r = 0; r < nwave; ++r) {
    w.eff_wave[r] = g.f(r, 1, 0);
    w.eff_band[r] = g.f(r, 2, 0);
  }
  return w;
}

// Each call returns a separate block, so a test can free and null one array of one record without
// touching the others. The block is non-null even with 0 channels.
inline DATA *channels(int nwave, std::int64_t row, int col, const Gen &g) {
  DATA *p = malloc_block<DATA>(nwave > 0 ? nwave : 0);
  for (int k = 0; k < nwave; ++k) p[k] = g.d(row, col, k);
  return p;
}

inline BOOL *flags(int nwave, std::int64_t row, const Gen &g) {
  BOOL *p = malloc_block<BOOL>(nwave > 0 ? nwave : 0);
  for (int k = 0; k < nwave; ++k) p[k] = g.flag(row, k);
  return p;
}

// Works for any table type with these header members. The nwave stored here must equal the one
// given to channels and flags, since it is the length recorded for those arrays.
template <class Table>
void set_data_header(Table &t, const std::string &arrname,
                     const std::string &insname, const std::string &dateObs,
                     std::int64_t numrec, int nwave) {
  t.revision = 1;
  set_text(t.date_obs, dateObs);
  set_text(t.arrname, arrname);
  set_text(t.insname, insname);
  t.numrec = numrec;
  t.nwave = nwave;
}

inline oi_vis vis_table(const std::string &arrname, const std::string &insname,
                        std::int64_t numrec, int nwave, const Gen &g) {
  oi_vis t{};
  set_data_header(t, arrname, insname, "2024-03-01", numrec, nwave);
  // numrec must not be negative: it is converted to size_t without the clamp that the int counts
  // get.
  t.record = malloc_block<oi_vis_record>(static_cast<std::size_t>(numrec));
  for (std::int64_t r = 0; r < numrec; ++r) {
    oi_vis_record &x = t.record[r];
    x.target_id = g.i(r, 1, 0);
    x.time = g.d(r, 2, 0);
    x.mjd = g.d(r, 3, 0);
    x.int_time = g.d(r, 4, 0);
    x.visamp = channels(nwave, r, 5, g);
    x.visamperr = channels(nwave, r, 6, g);
    x.visphi = channels(nwave, r, 7, g);
    x.visphierr = channels(nwave, r, 8, g);
    x.ucoord = g.d(r, 9, 0);
    x.vcoord = g.d(r, 10, 0);
    // Both stations share column 11 and differ by element: with PlainGen, row 0 gets 12 and 13.
    for (int k = 0; k < 2; ++k) x.sta_index[k] = g.i(r, 11, k);
    x.flag = flags(nwave, r, g);
  }
  return t;
}

// Built like vis_table, but with two channel arrays instead of four, so the columns from ucoord on
// have lower numbers. The different date tells the tables apart.
inline oi_vis2 vis2_table(const std::string &arrname,
                          const std::string &insname, std::int64_t numrec,
                          int nwave, const Gen &g) {
  oi_vis2 t{};
  set_data_header(t, arrname, insname, "2024-03-02", numrec, nwave);
  t.record = malloc_block<oi_vis2_record>(static_cast<std::size_t>(numrec));
  for (std::int64_t r = 0; r < numrec; ++r) {
    oi_vis2_record &x = t.record[r];
    x.target_id = g.i(r, 1, 0);
    x.time = g.d(r, 2, 0);
    x.mjd = g.d(r, 3, 0);
    x.int_time = g.d(r, 4, 0);
    x.vis2data = channels(nwave, r, 5, g);
    x.vis2err = channels(nwave, r, 6, g);
    x.ucoord = g.d(r, 7, 0);
    x.vcoord = g.d(r, 8, 0);
    for (int k = 0; k < 2; ++k) x.sta_index[k] = g.i(r, 9, k);
    x.flag = flags(nwave, r, g);
  }
  return t;
}

inline oi_t3 t3_table(const std::string &arrname, const std::string &insname,
                      std::int64_t numrec, int nwave, const Gen &g) {
  oi_t3 t{};
  set_data_header(t, arrname, insname, "2024-03-03", numrec, nwave);
  t.record = malloc_block<oi_t3_record>(static_cast<std::size_t>(numrec));
  for (std::int64_t r = 0; r < numrec; ++r) {
    oi_t3_record &x = t.record[r];
    x.target_id = g.i(r, 1, 0);
    x.time = g.d(r, 2, 0);
    x.mjd = g.d(r, 3, 0);
    x.int_time = g.d(r, 4, 0);
    x.t3amp = channels(nwave, r, 5, g);
    x.t3amperr = channels(nwave, r, 6, g);
    x.t3phi = channels(nwave, r, 7, g);
    x.t3phierr = channels(nwave, r, 8, g);
    x.u1coord = g.d(r, 9, 0);
    x.v1coord = g.d(r, 10, 0);
    x.u2coord = g.d(r, 11, 0);
    x.v2coord = g.d(r, 12, 0);
    // A triangle has three stations, all in column 13: with PlainGen, row 0 gets 14, 15 and 16.
    for (int k = 0; k < 3; ++k) x.sta_index[k] = g.i(r, 13, k);
    x.flag = flags(nwave, r, g);
  }
  return t;
}

// A dataset that the test owns: records appended to it are moved into
// malloc blocks of the dataset, and free_oi_fits releases everything at
// the end of the scope.
class Dataset {
 public:
  Dataset() {
    init_oi_fits(&oi);
    // Set after init_oi_fits so that the initialiser cannot overwrite it: a target table of
    // revision 1 with no rows and no array.
    oi.targets = oi_target{1, 0, nullptr};
  }
  ~Dataset() { free_oi_fits(&oi); }
  // A copy would share the lists, and both destructors would release them.
  Dataset(const Dataset &) = delete;
  Dataset &operator=(const Dataset &) = delete;

  // The copy is shallow: the arrays behind t now belong to the dataset, so the caller must neither
  // free t nor add it twice. The returned pointer stays valid as more tables are added, because
  // the list links separate blocks.
  oi_array *add(const oi_array &t) {
    return append(&oi.arrayList, &oi.numArray, t);
  }
  oi_wavelength *add(const oi_wavelength &t) {
    return append(&oi.wavelengthList, &oi.numWavelength, t);
  }
  oi_vis *add(const oi_vis &t) { return append(&oi.visList, &oi.numVis, t); }
  oi_vis2 *add(const oi_vis2 &t) {
    return append(&oi.vis2List, &oi.numVis2, t);
  }
  oi_t3 *add(const oi_t3 &t) { return append(&oi.t3List, &oi.numT3, t); }

  oi_fits oi;

 private:
  // The list head is stored back because g_list_append returns a new one for an empty list. The
  // count rises with each append, keeping it equal to the list length.
  template <class T>
  T *append(GList **list, int *count, const T &t) {
    T *p = static_cast<T *>(std::malloc(sizeof(T)));
    *p = t;
    *list = g_list_append(*list, p);
    ++*count;
    return p;
  }
};

}  // namespace wtest

#endif  // OIEXCHANGE_TESTS_WRITE_RECORD_BUILDERS_H
