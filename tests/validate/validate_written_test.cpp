// validate_written_test.cpp -- what this library writes passes its own
// validator: a dataset of revision-1 records written by write_oi_fits, and
// files of each revision built table by table through the model
// (oi_file_add_oi_table, then the values filled in) and written out.  Every
// breach counts, notes included, and so does every note of the reader: a
// writer that leaves out a keyword, a builder that gives a column the wrong
// TFORM or unit, or a validator that holds a file to a rule the standard
// does not make all show here as a breach.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oifile.h"
#include "validate_support.h"

namespace {

using oivt::File;
using oivt::Located;

// The breaches of a file, one line each, with their messages: what the
// failure shows.
std::string all_breaches(const oi_file *f) {
  // Calls oi_validate directly, with no profile, so that no limit cuts the list short. The tests
  // compare the returned string with "", so a failure prints each breach and not just a count.
  STATUS status = 0;
  oivt::Report r(oi_validate(f, nullptr, &status));
  EXPECT_EQ(status, 0);
  // A validation that gave no report must not look like a file with no breaches, so the text here
  // is deliberately not empty.
  if (!r) return "no report";
  std::string out;
  for (int64_t i = 0; i < oi_report_breach_count(r.get()); ++i) {
    const oi_breach *b = oi_report_breach(r.get(), i);
    // A string stream is needed because Located has only a stream operator, which writes the rule,
    // severity, HDU, column, row, channel and card.
    std::ostringstream line;
    line << oivt::located(b) << ": " << oi_breach_message(b) << "\n";
    out += line.str();
  }
  return out;
}

// The reader's notes, one "id: text" line each; a file read without a note gives "", which is what
// the tests expect.
std::string all_notes(const oi_file *f) {
  std::string out;
  for (int i = 0; i < oi_file_note_count(f); ++i)
    out += std::string(oi_file_note_id(f, i)) + ": " + oi_file_note_text(f, i) + "\n";
  return out;
}

// ---- A dataset of revision-1 records ----

template <class T>
T *zeroed(std::size_t n) {
  // A count of 0 still asks for one element, since calloc of no bytes may return null. The zero
  // fill matters: build_dataset leaves fields unset and relies on them being 0, null or an empty
  // string. The memory becomes part of the dataset, which the test releases with free_oi_fits.
  return static_cast<T *>(std::calloc(n ? n : 1, sizeof(T)));
}

// N is deduced from the array, so the copy is bounded by the field's own size: a longer text is
// cut to N - 1 characters and still terminated. A char pointer does not compile here, which rules
// out taking the size of a pointer by mistake.
template <std::size_t N>
void set(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// Two targets, three stations, two channels, and a table of each kind of
// data naming them, every value within what the standard accepts.
void build_dataset(oi_fits *pOi) {
  // Must come first: the caller passes an uninitialised struct, and the list appends and hash
  // table inserts below need the lists and tables this sets up.
  init_oi_fits(pOi);
  oi_target &targets = pOi->targets;
  targets.revision = 1;
  targets.ntarget = 2;
  targets.targ = zeroed<target>(2);
  const char *names[] = {"HD 1234", "HD 5678"};
  for (int i = 0; i < 2; ++i) {
    target &t = targets.targ[i];
    // Target numbers are 1 and 2; row_head gives data row i the target i + 1, so each of them is
    // used and none is undefined.
    t.target_id = i + 1;
    set(t.target, names[i]);
    t.raep0 = 10.5 + i;
    t.decep0 = -20.25;
    t.equinox = 2000.0f;
    t.ra_err = t.dec_err = 1e-6;
    set(t.veltyp, "LSR");
    set(t.veldef, "OPTICAL");
    t.parallax = 1e-6f;
    set(t.spectyp, "K0III");
  }

  oi_array *array = zeroed<oi_array>(1);
  array->revision = 1;
  set(array->arrname, "VLTI");
  set(array->frame, "GEOCENTRIC");
  array->arrayx = 1942014.1;
  array->arrayy = -5455311.8;
  array->arrayz = -2654230.5;
  array->nelement = 3;
  array->elem = zeroed<element>(3);
  for (int i = 0; i < 3; ++i) {
    element &e = array->elem[i];
    std::snprintf(e.tel_name, sizeof e.tel_name, "AT%d", i + 1);
    std::snprintf(e.sta_name, sizeof e.sta_name, "A%d", i);
    // Station numbers are 1 to 3, and every sta_index in the records below must be one of them.
    e.sta_index = i + 1;
    e.diameter = 1.8f;
    // Only the first coordinate is set, giving 0, 10 and 20; the other two stay 0 from the zeroed
    // allocation.
    e.staxyz[0] = 10.0 * i;
  }
  // g_list_append returns the head of the list, which changes when the list was empty, so it has
  // to be assigned back. The count beside it is kept in step by hand.
  pOi->arrayList = g_list_append(pOi->arrayList, array);
  pOi->numArray = 1;
  // The key is the arrname buffer inside the array itself, and GLib stores the pointer, not a
  // copy. The name therefore has to be set before the insert, and must not change or be freed
  // while the table is in use.
  g_hash_table_insert(pOi->arrayHash, array->arrname, array);

  constexpr int nwave = 2;
  oi_wavelength *wave = zeroed<oi_wavelength>(1);
  wave->revision = 1;
  set(wave->insname, "INS");
  wave->nwave = nwave;
  wave->eff_wave = zeroed<float>(nwave);
  wave->eff_band = zeroed<float>(nwave);
  for (int k = 0; k < nwave; ++k) {
    // Two distinct channels, 2.0e-6 and 2.2e-6, in rising order.
    wave->eff_wave[k] = 2.0e-6f + 0.2e-6f * k;
    wave->eff_band[k] = 1e-7f;
  }
  pOi->wavelengthList = g_list_append(pOi->wavelengthList, wave);
  pOi->numWavelength = 1;
  g_hash_table_insert(pOi->wavelengthHash, wave->insname, wave);

  // What the three data tables have in common; a generic lambda serves them all because their
  // fields have the same names. The names must match the array and wavelength table above, and
  // numrec must equal the 2 records that each table allocates.
  auto head = [](auto *t) {
    t->revision = 1;
    set(t->date_obs, "2020-01-02");
    set(t->arrname, "VLTI");
    set(t->insname, "INS");
    t->numrec = 2;
    t->nwave = nwave;
  };
  // Row 0 gets target 1, time 0 and MJD 58850.10; row 1 gets target 2, time 60 and MJD 58850.11.
  // The flags come zeroed, so no channel is flagged and all values count as data.
  auto row_head = [](auto &r, int i) {
    r.target_id = i + 1;
    r.time = 60.0 * i;
    r.mjd = 58850.1 + 0.01 * i;
    r.int_time = 1.0;
    r.flag = zeroed<BOOL>(nwave);
  };
  // Makes a new array on each call, so that no two fields or records share one: each belongs to
  // its own record when the dataset is released.
  auto channels = [](double value) {
    DATA *p = zeroed<DATA>(nwave);
    for (int k = 0; k < nwave; ++k) p[k] = value;
    return p;
  };

  oi_vis *vis = zeroed<oi_vis>(1);
  head(vis);
  vis->record = zeroed<oi_vis_record>(2);
  for (int i = 0; i < 2; ++i) {
    oi_vis_record &r = vis->record[i];
    row_head(r, i);
    r.visamp = channels(0.5);
    r.visamperr = channels(0.01);
    r.visphi = channels(12.0);
    r.visphierr = channels(1.0);
    r.ucoord = 10.0 + i;
    r.vcoord = 20.0;
    r.sta_index[0] = 1;
    // Row 0 is the pair 1-2 and row 1 the pair 1-3, so a station is never paired with itself.
    r.sta_index[1] = 2 + i;
  }
  pOi->visList = g_list_append(pOi->visList, vis);
  pOi->numVis = 1;

  oi_vis2 *vis2 = zeroed<oi_vis2>(1);
  head(vis2);
  vis2->record = zeroed<oi_vis2_record>(2);
  for (int i = 0; i < 2; ++i) {
    oi_vis2_record &r = vis2->record[i];
    row_head(r, i);
    r.vis2data = channels(0.25);
    r.vis2err = channels(0.01);
    r.ucoord = 10.0 + i;
    r.vcoord = 20.0;
    r.sta_index[0] = 1;
    r.sta_index[1] = 2 + i;
  }
  pOi->vis2List = g_list_append(pOi->vis2List, vis2);
  pOi->numVis2 = 1;

  oi_t3 *t3 = zeroed<oi_t3>(1);
  head(t3);
  t3->record = zeroed<oi_t3_record>(2);
  for (int i = 0; i < 2; ++i) {
    oi_t3_record &r = t3->record[i];
    row_head(r, i);
    r.t3amp = channels(0.1);
    r.t3amperr = channels(0.01);
    r.t3phi = channels(-5.0);
    r.t3phierr = channels(1.0);
    r.u1coord = 10.0;
    r.v1coord = 20.0;
    r.u2coord = -5.0;
    r.v2coord = 7.5 + i;
    // Both rows use the same three distinct stations; they differ in target, time and v2coord.
    r.sta_index[0] = 1;
    r.sta_index[1] = 2;
    r.sta_index[2] = 3;
  }
  pOi->t3List = g_list_append(pOi->t3List, t3);
  pOi->numT3 = 1;
}

TEST(ValidateWritten, WhatWriteOiFitsWritesHasNoBreach) {
  oitest::TempDir dir;
  const std::string path = dir.file("records.fits");
  oi_fits oi;
  build_dataset(&oi);
  STATUS status = 0;
  write_oi_fits(path.c_str(), oi, &status);
  // Released before the status is asserted, because a failing ASSERT returns from the test and
  // would leak the dataset.
  free_oi_fits(&oi);
  ASSERT_EQ(status, 0);

  File f = oivt::read(path);
  ASSERT_TRUE(f);
  EXPECT_EQ(oi_file_revision(f.get()), 1);
  EXPECT_EQ(all_notes(f.get()), "");
  EXPECT_EQ(all_breaches(f.get()), "");
}

// ---- Files built through the model ----

// The values to give one table: keywords, then columns (row after row, each
// row's elements in order; a complex element takes two numbers).
struct Cells {
  // Either numbers or texts is filled, never both; fill() takes a column as one of strings when
  // texts is not empty.
  const char *column;
  std::vector<double> numbers;
  std::vector<const char *> texts;  // for a string column, a text a row
};
// fill() looks at text first, and only when it is null does integer choose between the integer and
// the floating-point setter. An int held as a double loses nothing.
struct Key {
  const char *name;
  const char *text;  // a string keyword; null for a number
  double number;
  bool integer;
};
struct Table {
  oi_kind kind;
  int nrows;
  std::vector<Key> keys;
  std::vector<Cells> cells;
  std::vector<std::pair<const char *, const char *>> units;  // set by the caller
};

// Has to agree with the number of rows of the wavelength table and with the channel count
// build_file passes for each table, or the sizes fill() checks no longer match.
constexpr int kNwave = 2;

Key text(const char *name, const char *value) { return {name, value, 0, false}; }
Key real(const char *name, double value) { return {name, nullptr, value, false}; }
Key integer(const char *name, int value) { return {name, nullptr, double(value), true}; }

Cells numbers(const char *column, std::vector<double> v) { return {column, std::move(v), {}}; }
Cells texts(const char *column, std::vector<const char *> v) { return {column, {}, std::move(v)}; }
// Each row's channels all hold `value`.
Cells per_channel(const char *column, double value, int nrows, int perElement = 1) {
  // For two rows this is 2 * 2 * 1 = 4 numbers. A complex column passes perElement 2 and gets 8,
  // with real and imaginary part both equal to value, so JXX with 1 holds 1+1i.
  return {column, std::vector<double>(static_cast<std::size_t>(nrows * kNwave * perElement), value),
          {}};
}

// The tables of a file of the given revision (the three tables new in
// revision 2 only there), each value one the standard accepts.
std::vector<Table> tables_of(int revision) {
  const Key date = text("DATE-OBS", "2020-01-02");
  // References between the tables are by value: the data tables name ARRNAME VLTI, INSNAME INS,
  // targets 1 and 2 and stations 1 to 3, so a change to one table must be carried to the others.
  // Numbers run row after row: STA_INDEX {1, 2, 1, 3} is the pair 1-2, then the pair 1-3.
  std::vector<Table> out = {
      {OI_KIND_TARGET, 2, {},
       {numbers("TARGET_ID", {1, 2}), texts("TARGET", {"HD 1234", "HD 5678"}),
        numbers("RAEP0", {10.5, 11.5}), numbers("DECEP0", {-20.25, -20.25}),
        numbers("EQUINOX", {2000, 2000}), numbers("RA_ERR", {1e-6, 1e-6}),
        numbers("DEC_ERR", {1e-6, 1e-6}), texts("VELTYP", {"LSR", "LSR"}),
        texts("VELDEF", {"OPTICAL", "OPTICAL"}), texts("SPECTYP", {"K0III", "G2V"})},
       {}},
      {OI_KIND_ARRAY, 3,
       {text("ARRNAME", "VLTI"), text("FRAME", "GEOCENTRIC"), real("ARRAYX", 1942014.1),
        real("ARRAYY", -5455311.8), real("ARRAYZ", -2654230.5)},
       {texts("TEL_NAME", {"AT1", "AT2", "AT3"}), texts("STA_NAME", {"A0", "B1", "C2"}),
        numbers("STA_INDEX", {1, 2, 3}), numbers("DIAMETER", {1.8, 1.8, 1.8}),
        numbers("STAXYZ", {0, 0, 0, 10, 0, 0, 0, 10, 0})},
       {}},
      {OI_KIND_WAVELENGTH, kNwave, {text("INSNAME", "INS")},
       {numbers("EFF_WAVE", {2.0e-6, 2.2e-6}), numbers("EFF_BAND", {1e-7, 1e-7})}, {}},
      {OI_KIND_VIS, 2,
       {date, text("ARRNAME", "VLTI"), text("INSNAME", "INS")},
       {numbers("TARGET_ID", {1, 2}), numbers("TIME", {0, 60}),
        numbers("MJD", {58850.1, 58850.11}), numbers("INT_TIME", {1, 1}),
        per_channel("VISAMP", 0.5, 2), per_channel("VISAMPERR", 0.01, 2),
        per_channel("VISPHI", 12, 2), per_channel("VISPHIERR", 1, 2),
        numbers("UCOORD", {10, 11}), numbers("VCOORD", {20, 20}),
        numbers("STA_INDEX", {1, 2, 1, 3})},
       {}},
      {OI_KIND_VIS2, 2,
       {date, text("ARRNAME", "VLTI"), text("INSNAME", "INS")},
       {numbers("TARGET_ID", {1, 2}), numbers("TIME", {0, 60}),
        numbers("MJD", {58850.1, 58850.11}), numbers("INT_TIME", {1, 1}),
        per_channel("VIS2DATA", 0.25, 2), per_channel("VIS2ERR", 0.01, 2),
        numbers("UCOORD", {10, 11}), numbers("VCOORD", {20, 20}),
        numbers("STA_INDEX", {1, 2, 1, 3})},
       {}},
      {OI_KIND_T3, 2,
       {date, text("ARRNAME", "VLTI"), text("INSNAME", "INS")},
       {numbers("TARGET_ID", {1, 2}), numbers("TIME", {0, 60}),
        numbers("MJD", {58850.1, 58850.11}), numbers("INT_TIME", {1, 1}),
        per_channel("T3AMP", 0.1, 2), per_channel("T3AMPERR", 0.01, 2),
        per_channel("T3PHI", -5, 2), per_channel("T3PHIERR", 1, 2),
        numbers("U1COORD", {10, 10}), numbers("V1COORD", {20, 20}),
        numbers("U2COORD", {-5, -5}), numbers("V2COORD", {7.5, 8.5}),
        numbers("STA_INDEX", {1, 2, 3, 1, 2, 3})},
       {}},
  };
  if (revision < 2) return out;
  // The only table here that gives units: fill() sets them on both flux columns after the values.
  out.push_back({OI_KIND_FLUX, 2,
                 {date, text("INSNAME", "INS"), text("CALSTAT", "C")},
                 {numbers("TARGET_ID", {1, 2}), numbers("MJD", {58850.1, 58850.11}),
                  numbers("INT_TIME", {1, 1}), per_channel("FLUXDATA", 3.5, 2),
                  per_channel("FLUXERR", 0.1, 2)},
                 {{"FLUXDATA", "Jy"}, {"FLUXERR", "Jy"}}});
  // The index pairs are (1, 2) and (2, 4): each lies within NDATA = 4 and has the smaller index
  // first.
  out.push_back({OI_KIND_CORR, 2,
                 {text("CORRNAME", "CORR"), integer("NDATA", 4)},
                 {numbers("IINDX", {1, 2}), numbers("JINDX", {2, 4}),
                  numbers("CORR", {0.1, -0.2})},
                 {}});
  // INSNAME is a column here, one text a row, not a keyword as in the data tables. The span from
  // 58850.0 to 58851.0 covers the observations at 58850.1 and 58850.11.
  out.push_back({OI_KIND_INSPOL, 2,
                 {date, integer("NPOL", 1), text("ARRNAME", "VLTI"), text("ORIENT", "NORTH"),
                  text("MODEL", "test")},
                 {numbers("TARGET_ID", {1, 2}), texts("INSNAME", {"INS", "INS"}),
                  numbers("MJD_OBS", {58850.0, 58850.0}), numbers("MJD_END", {58851.0, 58851.0}),
                  per_channel("JXX", 1, 2, 2), per_channel("JYY", 1, 2, 2),
                  per_channel("JXY", 0, 2, 2), per_channel("JYX", 0, 2, 2),
                  numbers("STA_INDEX", {1, 2})},
                 {}});
  return out;
}

// Puts the numbers into a column in its own type.
void put_numbers(oi_column *c, const std::vector<double> &v) {
  // Writes as many elements as v holds without looking at the column's size, so the caller must
  // have compared the two, as fill() does.
  const std::size_t n = v.size();
  void *data = oi_column_data_mut(c);
  ASSERT_TRUE(data != nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    switch (oi_column_type(c)) {
      case OI_TYPE_INT16: static_cast<std::int16_t *>(data)[i] = static_cast<std::int16_t>(v[i]); break;
      case OI_TYPE_INT32: static_cast<std::int32_t *>(data)[i] = static_cast<std::int32_t>(v[i]); break;
      // A complex element is stored as two floats in a row, so index i counts floats: the 8
      // numbers of JXX fill 4 complex elements.
      case OI_TYPE_FLOAT: case OI_TYPE_COMPLEX: static_cast<float *>(data)[i] = static_cast<float>(v[i]); break;
      case OI_TYPE_DOUBLE: static_cast<double *>(data)[i] = v[i]; break;
      case OI_TYPE_LOGICAL: static_cast<unsigned char *>(data)[i] = v[i] != 0; break;
      // A string column given numbers ends up here. FAIL returns from this function only;
      // build_file notices through HasFatalFailure.
      default: FAIL() << oi_column_name(c) << ": no numbers of type " << oi_column_type(c);
    }
  }
}

// Returns void because the ASSERT macros need it; a failure leaves the table partly filled, and
// build_file then gives up the file.
void fill(oi_hdu *h, const Table &t) {
  STATUS status = 0;
  for (const Key &k : t.keys) {
    if (k.text)
      oi_hdu_set_key_string(h, k.name, k.text, nullptr, &status);
    else if (k.integer)
      oi_hdu_set_key_int(h, k.name, static_cast<int64_t>(k.number), nullptr, &status);
    else
      oi_hdu_set_key_double(h, k.name, k.number, nullptr, &status);
    // Checked after each keyword, so that the message names the one that failed.
    ASSERT_EQ(status, 0) << k.name;
  }
  for (const Cells &cells : t.cells) {
    oi_column *c = oi_table_find_column(h, cells.column);
    ASSERT_TRUE(c != nullptr) << oi_hdu_extname(h) << " has no " << cells.column;
    // The count of numbers the column takes. STAXYZ: 3 rows * 3 = 9; JXX: 2 rows * 2 channels * 2
    // parts = 8.
    const std::size_t elements = static_cast<std::size_t>(
        oi_table_nrows(h) * oi_column_repeat(c) * (oi_column_type(c) == OI_TYPE_COMPLEX ? 2 : 1));
    if (!cells.texts.empty()) {
      // A string column takes one text a row, so the row count is compared here and not elements.
      ASSERT_EQ(cells.texts.size(), static_cast<std::size_t>(oi_table_nrows(h))) << cells.column;
      for (std::size_t r = 0; r < cells.texts.size(); ++r)
        oi_column_set_string(c, static_cast<int64_t>(r), cells.texts[r], &status);
      ASSERT_EQ(status, 0) << cells.column;
    } else {
      // Guards put_numbers, which would otherwise write past the column's data or leave its end
      // unset.
      ASSERT_EQ(cells.numbers.size(), elements) << oi_hdu_extname(h) << " " << cells.column;
      put_numbers(c, cells.numbers);
    }
  }
  for (const auto &unit : t.units) {
    oi_column_set_unit(oi_table_find_column(h, unit.first), unit.second, &status);
    ASSERT_EQ(status, 0) << unit.first;
  }
}

// Returns a file and so cannot use ASSERT; a table that cannot be added or filled gives null
// instead, which the test asserts against.
File build_file(int revision) {
  STATUS status = 0;
  File f(oi_file_new(&status));
  EXPECT_EQ(status, 0);
  if (revision >= 2) {
    // The primary header gets keywords only from revision 2 on; for revision 1 it stays as
    // oi_file_new made it.
    oi_hdu *primary = oi_file_hdu(f.get(), 0);
    const std::pair<const char *, const char *> keys[] = {
        {"ORIGIN", "oiexchange tests"}, {"DATE", "2024-05-06"},
        {"DATE-OBS", "2020-01-02"},     {"CONTENT", "OIFITS2"},
        {"TELESCOP", "VLTI"},           {"INSTRUME", "INS"},
        {"OBSERVER", "nobody"},         {"OBJECT", "MULTI"},
        {"INSMODE", "LOW"},
    };
    for (const auto &k : keys) oi_hdu_set_key_string(primary, k.first, k.second, nullptr, &status);
    EXPECT_EQ(status, 0);
  }
  for (const Table &t : tables_of(revision)) {
    oi_hdu *h = oi_file_add_oi_table(f.get(), t.kind, revision, t.nrows, kNwave, -1, &status);
    EXPECT_EQ(status, 0) << t.kind;
    if (!h) return nullptr;
    fill(h, t);
    // A fatal failure inside fill() ends fill() alone, so without this check the loop would go on
    // with a half-filled table.
    if (::testing::Test::HasFatalFailure()) return nullptr;
  }
  return f;
}

class ValidateBuilt : public ::testing::TestWithParam<int> {};

// Validates twice, in memory and after a round trip, so that a breach seen only the second time
// points to the writer or the reader and not to the builder.
TEST_P(ValidateBuilt, AFileBuiltThroughTheModelHasNoBreach) {
  const int revision = GetParam();
  File built = build_file(revision);
  ASSERT_TRUE(built);
  EXPECT_EQ(oi_file_revision(built.get()), revision);
  EXPECT_EQ(all_breaches(built.get()), "") << "as built";

  // As written and read back: what the writer puts on disk, and what the
  // reader had to tolerate in it.
  STATUS status = 0;
  void *bytes = nullptr;
  size_t size = 0;
  oi_file_write_memory(built.get(), &bytes, &size, &status);
  ASSERT_EQ(status, 0);
  File back(oi_file_read_memory(bytes, size, 0, &status));
  // The buffer is the caller's to free. This is done before the status is asserted, so a failed
  // read does not leak it, and the checks on back run with the buffer already gone.
  std::free(bytes);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_file_revision(back.get()), revision);
  EXPECT_EQ(all_notes(back.get()), "");
  EXPECT_EQ(all_breaches(back.get()), "") << "as written";
}

INSTANTIATE_TEST_SUITE_P(Revisions, ValidateBuilt, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &p) {
                           // Names the runs revision1 and revision2; GoogleTest accepts only
                           // letters, digits and underscores in such a name.
                           return "revision" + std::to_string(p.param);
                         });

}  // namespace
