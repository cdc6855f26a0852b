// records_equal.h -- two datasets of the revision-1 records (oi_fits)
// compared field by field, through the public structs only: every keyword
// field, every row's values bit for bit (NaN payloads and -0.0 included),
// row texts over their whole capacity (which the readers zero-fill),
// every per-channel array, the list order and counts, and what the two
// name indexes map each name to.  The one comparator of records for the
// native tests; the reader tests check records against astropy instead
// (tests/read/read_support.h), an oracle of its own.
//
// Compare::Reading holds two readings of one file (two read paths, the
// bridge from the model against read_oi_fits): every byte the readers set
// must agree.  Compare::Written holds a dataset against what reading back
// the file written from it gives: every table comes back as revision 1, a
// flag as 0 or 1 (any nonzero byte is true), and the indexes are not
// compared, since a dataset built in memory has none.
#ifndef OIEXCHANGE_TESTS_RECORDS_EQUAL_H
#define OIEXCHANGE_TESTS_RECORDS_EQUAL_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "exchange.h"
#include "oifile.h"

namespace oitest {

enum class Compare { Reading, Written };

namespace records_equal {

// Gathers the differences found, up to a few: one fault in a table of
// many rows would otherwise bury the others.
class Differ {
 public:
  explicit Differ(Compare how) : how(how) {}

  const Compare how;
  std::string where;  // "OI_VIS table 2 row 5", say

  bool full() const { return count_ >= kMax; }
  std::string text() const {
    return count_ > kMax ? out_ + "... and more\n" : out_;
  }

  void note(const std::string &field, const std::string &what) {
    if (++count_ > kMax) return;
    out_ += where + (where.empty() ? "" : ": ") + field + ": " + what + "\n";
  }
  void integer(const char *field, long long a, long long b) {
    if (a != b) note(field, std::to_string(a) + " vs " + std::to_string(b));
  }
  // Numbers compare by their bits.
  template <class T>
  void number(const std::string &field, T a, T b) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return;
    std::ostringstream s;
    s.precision(17);
    s << a << " vs " << b;
    note(field, s.str());
  }
  template <class T>
  void numbers(const char *field, const T *a, const T *b, int n) {
    for (int k = 0; k < n && !full(); ++k)
      number(std::string(field) + "[" + std::to_string(k) + "]", a[k], b[k]);
  }
  // A row's text over its whole field: the readers zero-fill it.
  void cell_text(const char *field, const char *a, const char *b, std::size_t capacity) {
    if (std::memcmp(a, b, capacity) != 0)
      note(field, quoted(a, capacity) + " vs " + quoted(b, capacity));
  }
  // A keyword's text up to its terminator: the rest of the field is
  // whatever the reader left there.
  void key_text(const char *field, const char *a, const char *b, std::size_t capacity) {
    if (strnlen(a, capacity) == capacity || strnlen(b, capacity) == capacity)
      note(field, "no terminator");
    else if (std::strcmp(a, b) != 0)
      note(field, quoted(a, std::strlen(a)) + " vs " + quoted(b, std::strlen(b)));
  }
  // The revision of a table of b: a's, or 1 for a table written.
  void revision(int a, int b) {
    integer("OI_REVN", how == Compare::Written ? 1 : a, b);
  }
  void flags(const BOOL *a, const BOOL *b, int n) {
    for (int k = 0; k < n && !full(); ++k) {
      const int expected = how == Compare::Written ? (a[k] ? 1 : 0) : a[k];
      if (b[k] != expected)
        note("FLAG[" + std::to_string(k) + "]",
             std::to_string(expected) + " vs " + std::to_string(b[k]));
    }
  }

 private:
  static constexpr int kMax = 20;
  int count_ = 0;
  std::string out_;

  // The n bytes of s, quoted, each that does not print as \xHH.
  static std::string quoted(const char *s, std::size_t n) {
    std::string out = "'";
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      }
    }
    // The zero-filled rest says nothing.
    while (out.size() >= 5 && out.compare(out.size() - 4, 4, "\\x00") == 0)
      out.resize(out.size() - 4);
    return out + "'";
  }
};

#define OI_RE_INT(d, x, y, field) (d).integer(#field, (x).field, (y).field)
#define OI_RE_NUM(d, x, y, field) (d).number(#field, (x).field, (y).field)
#define OI_RE_CELL(d, x, y, field) (d).cell_text(#field, (x).field, (y).field, sizeof (x).field)
#define OI_RE_KEY(d, x, y, field) (d).key_text(#field, (x).field, (y).field, sizeof (x).field)

inline void compare(Differ &d, const oi_target &a, const oi_target &b) {
  d.where = "OI_TARGET";
  d.revision(a.revision, b.revision);
  d.integer("rows", a.ntarget, b.ntarget);
  if (a.ntarget != b.ntarget) return;
  for (int r = 0; r < a.ntarget && !d.full(); ++r) {
    d.where = "OI_TARGET row " + std::to_string(r + 1);
    const target &x = a.targ[r], &y = b.targ[r];
    OI_RE_INT(d, x, y, target_id);
    OI_RE_CELL(d, x, y, target);
    OI_RE_NUM(d, x, y, raep0);
    OI_RE_NUM(d, x, y, decep0);
    OI_RE_NUM(d, x, y, equinox);
    OI_RE_NUM(d, x, y, ra_err);
    OI_RE_NUM(d, x, y, dec_err);
    OI_RE_NUM(d, x, y, sysvel);
    OI_RE_CELL(d, x, y, veltyp);
    OI_RE_CELL(d, x, y, veldef);
    OI_RE_NUM(d, x, y, pmra);
    OI_RE_NUM(d, x, y, pmdec);
    OI_RE_NUM(d, x, y, pmra_err);
    OI_RE_NUM(d, x, y, pmdec_err);
    OI_RE_NUM(d, x, y, parallax);
    OI_RE_NUM(d, x, y, para_err);
    OI_RE_CELL(d, x, y, spectyp);
  }
}

inline void compare(Differ &d, const oi_array &a, const oi_array &b) {
  const std::string table = d.where;
  d.revision(a.revision, b.revision);
  OI_RE_KEY(d, a, b, arrname);
  OI_RE_KEY(d, a, b, frame);
  OI_RE_NUM(d, a, b, arrayx);
  OI_RE_NUM(d, a, b, arrayy);
  OI_RE_NUM(d, a, b, arrayz);
  d.integer("rows", a.nelement, b.nelement);
  if (a.nelement != b.nelement) return;
  for (int r = 0; r < a.nelement && !d.full(); ++r) {
    d.where = table + " row " + std::to_string(r + 1);
    const element &x = a.elem[r], &y = b.elem[r];
    OI_RE_CELL(d, x, y, tel_name);
    OI_RE_CELL(d, x, y, sta_name);
    OI_RE_INT(d, x, y, sta_index);
    OI_RE_NUM(d, x, y, diameter);
    d.numbers("staxyz", x.staxyz, y.staxyz, 3);
  }
}

inline void compare(Differ &d, const oi_wavelength &a, const oi_wavelength &b) {
  d.revision(a.revision, b.revision);
  OI_RE_KEY(d, a, b, insname);
  d.integer("rows", a.nwave, b.nwave);
  if (a.nwave != b.nwave) return;
  d.numbers("EFF_WAVE", a.eff_wave, b.eff_wave, a.nwave);
  d.numbers("EFF_BAND", a.eff_band, b.eff_band, a.nwave);
}

// The header of a data table; false when its rows cannot be compared.
template <class Table>
bool compare_data_header(Differ &d, const Table &a, const Table &b) {
  d.revision(a.revision, b.revision);
  OI_RE_KEY(d, a, b, date_obs);
  OI_RE_KEY(d, a, b, arrname);
  OI_RE_KEY(d, a, b, insname);
  d.integer("rows", a.numrec, b.numrec);
  d.integer("channels", a.nwave, b.nwave);
  return a.numrec == b.numrec && a.nwave == b.nwave;
}

template <class Row>
void compare_row_times(Differ &d, const Row &x, const Row &y) {
  OI_RE_INT(d, x, y, target_id);
  OI_RE_NUM(d, x, y, time);
  OI_RE_NUM(d, x, y, mjd);
  OI_RE_NUM(d, x, y, int_time);
}

inline void compare(Differ &d, const oi_vis &a, const oi_vis &b) {
  const std::string table = d.where;
  if (!compare_data_header(d, a, b)) return;
  for (int64_t r = 0; r < a.numrec && !d.full(); ++r) {
    d.where = table + " row " + std::to_string(r + 1);
    const oi_vis_record &x = a.record[r], &y = b.record[r];
    compare_row_times(d, x, y);
    d.numbers("VISAMP", x.visamp, y.visamp, a.nwave);
    d.numbers("VISAMPERR", x.visamperr, y.visamperr, a.nwave);
    d.numbers("VISPHI", x.visphi, y.visphi, a.nwave);
    d.numbers("VISPHIERR", x.visphierr, y.visphierr, a.nwave);
    OI_RE_NUM(d, x, y, ucoord);
    OI_RE_NUM(d, x, y, vcoord);
    d.numbers("STA_INDEX", x.sta_index, y.sta_index, 2);
    d.flags(x.flag, y.flag, a.nwave);
  }
}

inline void compare(Differ &d, const oi_vis2 &a, const oi_vis2 &b) {
  const std::string table = d.where;
  if (!compare_data_header(d, a, b)) return;
  for (int64_t r = 0; r < a.numrec && !d.full(); ++r) {
    d.where = table + " row " + std::to_string(r + 1);
    const oi_vis2_record &x = a.record[r], &y = b.record[r];
    compare_row_times(d, x, y);
    d.numbers("VIS2DATA", x.vis2data, y.vis2data, a.nwave);
    d.numbers("VIS2ERR", x.vis2err, y.vis2err, a.nwave);
    OI_RE_NUM(d, x, y, ucoord);
    OI_RE_NUM(d, x, y, vcoord);
    d.numbers("STA_INDEX", x.sta_index, y.sta_index, 2);
    d.flags(x.flag, y.flag, a.nwave);
  }
}

inline void compare(Differ &d, const oi_t3 &a, const oi_t3 &b) {
  const std::string table = d.where;
  if (!compare_data_header(d, a, b)) return;
  for (int64_t r = 0; r < a.numrec && !d.full(); ++r) {
    d.where = table + " row " + std::to_string(r + 1);
    const oi_t3_record &x = a.record[r], &y = b.record[r];
    compare_row_times(d, x, y);
    d.numbers("T3AMP", x.t3amp, y.t3amp, a.nwave);
    d.numbers("T3AMPERR", x.t3amperr, y.t3amperr, a.nwave);
    d.numbers("T3PHI", x.t3phi, y.t3phi, a.nwave);
    d.numbers("T3PHIERR", x.t3phierr, y.t3phierr, a.nwave);
    OI_RE_NUM(d, x, y, u1coord);
    OI_RE_NUM(d, x, y, v1coord);
    OI_RE_NUM(d, x, y, u2coord);
    OI_RE_NUM(d, x, y, v2coord);
    d.numbers("STA_INDEX", x.sta_index, y.sta_index, 3);
    d.flags(x.flag, y.flag, a.nwave);
  }
}

#undef OI_RE_INT
#undef OI_RE_NUM
#undef OI_RE_CELL
#undef OI_RE_KEY

// The tables of one type, in list order, and the count the dataset keeps.
template <class Table>
void compare_list(Differ &d, const char *extname, GList *a, int countA, GList *b,
                  int countB) {
  d.where = extname;
  d.integer("tables counted", countA, countB);
  d.integer("tables listed", g_list_length(a), g_list_length(b));
  for (int n = 1; a && b && !d.full(); a = a->next, b = b->next, ++n) {
    d.where = std::string(extname) + " table " + std::to_string(n);
    compare(d, *static_cast<const Table *>(a->data), *static_cast<const Table *>(b->data));
  }
}

// The position of data in list, or -1 when data is null.
inline int list_position(GList *list, const void *data) {
  return data ? g_list_index(list, data) : -1;
}

// Each name of index a maps to the table at the same place of its list in
// b (or to null in both).
inline void compare_index(Differ &d, const char *what, GHashTable *a, GList *listA,
                          GHashTable *b, GList *listB) {
  d.where = what;
  if (!a || !b) {
    if (!a != !b) d.note("index", a ? "missing in the second" : "missing in the first");
    return;
  }
  d.integer("names", g_hash_table_size(a), g_hash_table_size(b));
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, a);
  while (g_hash_table_iter_next(&it, &key, &value) && !d.full()) {
    const char *name = static_cast<const char *>(key);
    gpointer other = nullptr;
    if (!g_hash_table_lookup_extended(b, name, nullptr, &other))
      d.note(name, "not in the second");
    else
      d.integer(name, list_position(listA, value), list_position(listB, other));
  }
}

}  // namespace records_equal

// What differs between a and b, a line each ("" when nothing does).
inline std::string records_differences(const oi_fits &a, const oi_fits &b,
                                       Compare how = Compare::Reading) {
  records_equal::Differ d(how);
  records_equal::compare(d, a.targets, b.targets);
  records_equal::compare_list<oi_array>(d, "OI_ARRAY", a.arrayList, a.numArray, b.arrayList,
                                        b.numArray);
  records_equal::compare_list<oi_wavelength>(d, "OI_WAVELENGTH", a.wavelengthList,
                                             a.numWavelength, b.wavelengthList,
                                             b.numWavelength);
  records_equal::compare_list<oi_vis>(d, "OI_VIS", a.visList, a.numVis, b.visList, b.numVis);
  records_equal::compare_list<oi_vis2>(d, "OI_VIS2", a.vis2List, a.numVis2, b.vis2List,
                                       b.numVis2);
  records_equal::compare_list<oi_t3>(d, "OI_T3", a.t3List, a.numT3, b.t3List, b.numT3);
  if (how == Compare::Reading) {
    records_equal::compare_index(d, "arrayHash", a.arrayHash, a.arrayList, b.arrayHash,
                                 b.arrayList);
    records_equal::compare_index(d, "wavelengthHash", a.wavelengthHash, a.wavelengthList,
                                 b.wavelengthHash, b.wavelengthList);
  }
  return d.text();
}

inline void expect_same_dataset(const oi_fits &a, const oi_fits &b,
                                Compare how = Compare::Reading) {
  EXPECT_EQ(records_differences(a, b, how), "");
}

}  // namespace oitest

#endif  // OIEXCHANGE_TESTS_RECORDS_EQUAL_H
