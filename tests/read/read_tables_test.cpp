// Reader tests on small fixtures made by tests/data/fx_read.py: what the
// eight exported readers take from a table, how they find it, and what
// they answer and print when the file is not as expected.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(address, length) ((void)0)
#endif

#include "exchange.h"
#include "oifile.h"
#include "read_support.h"
#include "test_support.h"

using oitest::fixture;
using namespace rdtest;

namespace {

// The standard value of numeric column p, row r, element k (fx_read.py).
double standard(int p, int r, int k = 0) {
  return 100.0 * (p + 1) + 10.0 * r + k / 8.0;
}

const std::vector<Reader> &all_sequential() {
  static const std::vector<Reader> readers = {
      kTarget, kNextArray, kNextWavelength, kNextVis, kNextVis2, kNextT3};
  return readers;
}

// ---- Values ----

// Columns reversed, renamed in lower and mixed case and preceded by
// foreign columns; and columns stored in other types: every value must
// still equal what astropy reads from the same cell.
TEST(ReadValues, EveryTableEqualsWhatAstropyReads) {
  for (const char *name : {"rd_layout.fits", "rd_types.fits"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    const auto &dump = dump_file(path);
    ReadByReaders read(path);
    ASSERT_EQ(read.status(), 0);
    expect_tables_match(dump, read.tables());
  }
}

TEST(ReadValues, ChannelArraysFlagsAndRowOrder) {
  OpenFits file(fixture("rd_layout.fits"));
  ASSERT_TRUE(file);
  Records rec;
  STATUS status = 0;
  read_oi_target(file.get(), &rec.target, &status);
  read_next_oi_array(file.get(), &rec.array, &status);
  read_next_oi_wavelength(file.get(), &rec.wave, &status);
  read_next_oi_vis(file.get(), &rec.vis, &status);
  read_next_oi_vis2(file.get(), &rec.vis2, &status);
  read_next_oi_t3(file.get(), &rec.t3, &status);
  ASSERT_EQ(status, 0);

  ASSERT_EQ(rec.target.ntarget, 3);
  EXPECT_STREQ(rec.target.targ[0].veltyp, "BARYCENT");
  // 16 characters fill the field up to its terminator.
  EXPECT_EQ(std::string(rec.target.targ[1].target, 17),
            std::string("SIXTEEN_CHARS_AB\0", 17));
  // A cell starting with NUL is undefined: the readers' null string.
  EXPECT_STREQ(rec.target.targ[2].spectyp, "NULL");
  EXPECT_EQ(rec.target.targ[2].target_id, 3);

  ASSERT_EQ(rec.array.nelement, 4);
  EXPECT_STREQ(rec.array.arrname, "A1");
  EXPECT_STREQ(rec.array.frame, "GEOCENTRIC");
  EXPECT_EQ(rec.array.arrayy, -2000.25);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(rec.array.elem[1].staxyz[k], standard(4, 1, k)) << k;
  EXPECT_STREQ(rec.array.elem[3].sta_name, "S4");

  ASSERT_EQ(rec.wave.nwave, 3);
  EXPECT_EQ(rec.wave.eff_wave[2], std::ldexp(1.5f, -20));
  EXPECT_EQ(rec.wave.eff_band[2], std::ldexp(1.5f, -23));

  ASSERT_EQ(rec.t3.nwave, 5);
  ASSERT_EQ(rec.t3.numrec, 2);
  for (int r = 0; r < 2; ++r) {
    const oi_t3_record &row = rec.t3.record[r];
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE("t3 row " + std::to_string(r) + " channel " +
                   std::to_string(k));
      EXPECT_EQ(row.t3amp[k], standard(4, r, k));
      EXPECT_EQ(row.t3phi[k], standard(6, r, k));
      EXPECT_EQ(row.t3phierr[k], standard(7, r, k));
      EXPECT_EQ(row.flag[k], (r + k) % 2 == 0 ? 1 : 0);
    }
    EXPECT_EQ(row.v2coord, standard(11, r));
    EXPECT_EQ(row.sta_index[2], r + 3);
  }
  ASSERT_EQ(rec.vis.nwave, 5);
  EXPECT_EQ(rec.vis.record[0].sta_index[0], -1);
  EXPECT_EQ(rec.vis.record[1].sta_index[0], 32767);
  EXPECT_EQ(rec.vis.record[1].sta_index[1], -32768);
  EXPECT_EQ(rec.vis.record[1].visphierr[4], standard(7, 1, 4));
  EXPECT_EQ(rec.vis.record[1].flag[4], 0);
  EXPECT_EQ(rec.vis.record[1].flag[3], 1);
  ASSERT_EQ(rec.vis2.numrec, 3);
  EXPECT_EQ(rec.vis2.record[2].vis2err[0], standard(5, 2));
  EXPECT_EQ(rec.vis2.record[2].sta_index[1], 4);
  rec.release();
}

TEST(ReadValues, OtherStorageTypesAndScaling) {
  OpenFits file(fixture("rd_types.fits"));
  ASSERT_TRUE(file);
  Records rec;
  STATUS status = 0;
  read_oi_target(file.get(), &rec.target, &status);
  read_next_oi_vis(file.get(), &rec.vis, &status);
  file.move_to(1);
  read_next_oi_t3(file.get(), &rec.t3, &status);
  ASSERT_EQ(status, 0);
  // J cells beyond the range of 16 bits.
  EXPECT_EQ(rec.target.targ[0].target_id, 70001);
  EXPECT_EQ(rec.target.targ[2].target_id, 70003);
  // Stored 1 and 2, with TSCAL 2 and TZERO 10.
  EXPECT_EQ(rec.vis.record[0].target_id, 12);
  EXPECT_EQ(rec.vis.record[1].target_id, 14);
  // E cells read into double fields.
  EXPECT_EQ(rec.vis.record[1].visamp[3], standard(4, 1, 3));
  EXPECT_EQ(rec.t3.record[1].time, standard(1, 1));
  EXPECT_EQ(rec.t3.record[1].t3phi[2], standard(6, 1, 2));
  EXPECT_EQ(rec.t3.record[1].sta_index[2], 4);
  rec.release();
}

// ---- String columns narrower and wider than the record's fields ----

TEST(ReadStrings, NarrowColumnsReadWhole) {
  OpenFits file(fixture("rd_narrow_strings.fits"));
  ASSERT_TRUE(file);
  Records rec;
  STATUS status = 0;
  read_oi_target(file.get(), &rec.target, &status);
  read_next_oi_array(file.get(), &rec.array, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(rec.target.ntarget, 2);
  EXPECT_STREQ(rec.target.targ[0].target, "HD1234");
  EXPECT_STREQ(rec.target.targ[1].target, "ALPHA6");
  EXPECT_STREQ(rec.target.targ[0].veltyp, "OPT");
  EXPECT_STREQ(rec.target.targ[0].veldef, "RADIO");
  EXPECT_STREQ(rec.target.targ[1].spectyp, "M5");
  ASSERT_EQ(rec.array.nelement, 2);
  EXPECT_STREQ(rec.array.elem[1].tel_name, "UT2");
  EXPECT_STREQ(rec.array.elem[1].sta_name, "U2");
  EXPECT_EQ(rec.array.elem[1].sta_index, 2);
  rec.release();
}

// The text a reader left at `offset` must end within `capacity` bytes, and
// the padding bytes up to `next` must not hold the rest of the cell: a
// reader that copies a whole wide cell spills it there (later fields are
// overwritten by their own reads, padding is not).  Padding no one wrote
// holds whatever the heap held, which valgrind is told to accept here.
void expect_cut(const void *row, size_t offset, size_t capacity, size_t next,
                const std::string &cell, const char *what) {
  SCOPED_TRACE(what);
  const char *bytes = static_cast<const char *>(row);
  EXPECT_EQ(std::string(bytes + offset), cell.substr(0, capacity - 1));
  for (size_t o = offset + capacity; o < next; ++o) {
    if (o - offset >= cell.size()) continue;
    VALGRIND_MAKE_MEM_DEFINED(bytes + o, 1);
    EXPECT_NE(bytes[o], cell[o - offset])
        << "the cell ran on into padding byte " << o;
  }
}

TEST(ReadStrings, WideColumnsAreCutToTheField) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  OpenFits file(fixture("rd_wide_strings.fits"));
  ASSERT_TRUE(file);
  Records rec;
  STATUS status = 0;
  read_oi_target(file.get(), &rec.target, &status);
  read_next_oi_array(file.get(), &rec.array, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(rec.target.ntarget, 2);
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const target &t = rec.target.targ[r];
    expect_cut(&t, offsetof(target, target), sizeof t.target,
               offsetof(target, raep0), letters, "TARGET 32A");
    expect_cut(&t, offsetof(target, veltyp), sizeof t.veltyp,
               offsetof(target, veldef), letters.substr(0, 12), "VELTYP 12A");
    expect_cut(&t, offsetof(target, veldef), sizeof t.veldef,
               offsetof(target, pmra), letters.substr(0, 12), "VELDEF 12A");
    expect_cut(&t, offsetof(target, spectyp), sizeof t.spectyp,
               sizeof(target), letters.substr(0, 24), "SPECTYP 24A");
    // The fields around the wide ones hold their own values.
    EXPECT_EQ(t.target_id, r + 1);
    EXPECT_EQ(t.raep0, standard(2, r));
    EXPECT_EQ(t.pmra, standard(10, r));
    EXPECT_EQ(t.para_err, static_cast<float>(standard(15, r)));
  }
  ASSERT_EQ(rec.array.nelement, 2);
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE("element " + std::to_string(r));
    const element &e = rec.array.elem[r];
    expect_cut(&e, offsetof(element, tel_name), sizeof e.tel_name,
               offsetof(element, sta_name), letters.substr(0, 20),
               "TEL_NAME 20A");
    expect_cut(&e, offsetof(element, sta_name), sizeof e.sta_name,
               offsetof(element, sta_index), letters.substr(0, 20),
               "STA_NAME 20A");
    EXPECT_EQ(e.sta_index, r + 1);
    EXPECT_EQ(e.diameter, static_cast<float>(standard(3, r)));
  }
  rec.release();
}

// ---- Tables without rows ----

TEST(ReadEmpty, ZeroRowsGiveZeroCounts) {
  OpenFits file(fixture("rd_empty.fits"));
  ASSERT_TRUE(file);
  Records rec;
  oitest::Capture out(1);
  for (const Reader &reader : all_sequential()) {
    SCOPED_TRACE(reader.function);
    STATUS status = 0;
    EXPECT_EQ(call(reader, file.get(), &rec, &status), 0);
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(rec.target.ntarget, 0);
  EXPECT_EQ(rec.array.nelement, 0);
  EXPECT_STREQ(rec.array.arrname, "A1");
  EXPECT_EQ(rec.wave.nwave, 0);
  EXPECT_EQ(rec.vis.numrec, 0);
  EXPECT_EQ(rec.vis2.numrec, 0);
  EXPECT_EQ(rec.t3.numrec, 0);
  // The channel count comes from the column, not from a row.
  EXPECT_EQ(rec.vis.nwave, 4);
  EXPECT_EQ(rec.vis2.nwave, 4);
  EXPECT_EQ(rec.t3.nwave, 4);
  rec.release();
}

// ---- Revision ----

// OI_REVN 2: the warning on standard output, hushed or not; the value
// kept; the table read as usual with status 0 and no report.
TEST(ReadRevision, OtherRevisionWarnsAndKeepsValue) {
  std::vector<Reader> readers = all_sequential();
  readers.push_back(named_array("A1"));
  readers.push_back(named_wavelength("I1"));
  for (int hush : {0, 1}) {
    for (const Reader &reader : readers) {
      SCOPED_TRACE(std::string(reader.function) + " hush " +
                   std::to_string(hush));
      Hush h(hush);
      OpenFits file(fixture("rd_revn2.fits"));
      ASSERT_TRUE(file);
      Records rec;
      STATUS status = 0;
      oitest::Capture err(2);
      oitest::Capture out(1);
      call(reader, file.get(), &rec, &status);
      EXPECT_EQ(out.text(), revision_warning(reader.kind, 2));
      EXPECT_EQ(err.text(), "");
      EXPECT_EQ(status, 0);
      EXPECT_EQ(rec.revision(reader.kind), 2);
      rec.release();
    }
  }
  // The table itself is read as usual.
  OpenFits file(fixture("rd_revn2.fits"));
  Records rec;
  STATUS status = 0;
  oitest::Capture out(1);
  read_next_oi_vis2(file.get(), &rec.vis2, &status);
  out.text();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(rec.vis2.numrec, 3);
  EXPECT_EQ(rec.vis2.record[2].vis2data[4], standard(4, 2, 4));
  rec.release();
}

// ---- ARRNAME is optional in data tables ----

TEST(ReadKeywords, DataTableWithoutArrnameHasEmptyName) {
  for (const Reader &reader : {kNextVis, kNextVis2, kNextT3}) {
    SCOPED_TRACE(reader.function);
    OpenFits file(fixture("rd_no_arrname.fits"));
    ASSERT_TRUE(file);
    Records rec;
    rec.fill('X');  // a stale name must not survive
    STATUS status = 0;
    oitest::Capture err(2);
    call(reader, file.get(), &rec, &status);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(status, 0);
    const char *arrname = reader.kind == Kind::Vis    ? rec.vis.arrname
                          : reader.kind == Kind::Vis2 ? rec.vis2.arrname
                                                      : rec.t3.arrname;
    const char *insname = reader.kind == Kind::Vis    ? rec.vis.insname
                          : reader.kind == Kind::Vis2 ? rec.vis2.insname
                                                      : rec.t3.insname;
    EXPECT_STREQ(arrname, "");
    EXPECT_STREQ(insname, "I1");
    // Only this kind's record was filled; the others still hold 'X'.
    if (reader.kind == Kind::Vis) free_oi_vis(&rec.vis);
    if (reader.kind == Kind::Vis2) free_oi_vis2(&rec.vis2);
    if (reader.kind == Kind::T3) free_oi_t3(&rec.t3);
  }
}

// ---- Failures: status, report, hush ----

struct ErrorCase {
  const char *file;
  Reader reader;
  STATUS status;
  const char *fault;
};

const std::vector<ErrorCase> &error_cases() {
  static const std::vector<ErrorCase> cases = {
      {"rd_missing_key.fits", kTarget, KEY_NO_EXIST, "no OI_REVN"},
      {"rd_missing_key.fits", kNextArray, KEY_NO_EXIST, "no FRAME"},
      {"rd_missing_key.fits", named_array("A"), KEY_NO_EXIST, "no FRAME"},
      {"rd_missing_key.fits", kNextWavelength, KEY_NO_EXIST, "no INSNAME"},
      {"rd_missing_key.fits", kNextVis, KEY_NO_EXIST, "no INSNAME"},
      {"rd_missing_key.fits", kNextVis2, KEY_NO_EXIST, "no DATE-OBS"},
      {"rd_missing_key.fits", kNextT3, KEY_NO_EXIST, "no OI_REVN"},
      {"rd_missing_column.fits", kTarget, COL_NOT_FOUND, "no SPECTYP"},
      {"rd_missing_column.fits", kNextArray, COL_NOT_FOUND, "no STAXYZ"},
      {"rd_missing_column.fits", named_array("A"), COL_NOT_FOUND,
       "no STAXYZ"},
      {"rd_missing_column.fits", kNextWavelength, COL_NOT_FOUND,
       "no EFF_BAND"},
      {"rd_missing_column.fits", named_wavelength("W"), COL_NOT_FOUND,
       "no EFF_BAND"},
      {"rd_missing_column.fits", kNextVis, COL_NOT_FOUND, "no VISPHIERR"},
      {"rd_missing_column.fits", kNextVis2, COL_NOT_FOUND, "no FLAG"},
      {"rd_missing_column.fits", kNextT3, COL_NOT_FOUND, "no STA_INDEX"},
      // The optional ARRNAME's KEY_NO_EXIST must not clear the failure of
      // a keyword read before it.
      {"rd_no_dateobs_arrname.fits", kNextVis, KEY_NO_EXIST,
       "no DATE-OBS, no ARRNAME"},
      {"rd_no_dateobs_arrname.fits", kNextVis2, KEY_NO_EXIST,
       "no OI_REVN, no ARRNAME"},
      {"rd_no_dateobs_arrname.fits", kNextT3, KEY_NO_EXIST,
       "no DATE-OBS, no ARRNAME"},
      // A sequential search stops at a binary table without EXTNAME.
      {"rd_no_extname.fits", kNextArray, KEY_NO_EXIST, "nameless table"},
      {"rd_no_extname.fits", kNextWavelength, KEY_NO_EXIST, "nameless table"},
      {"rd_no_extname.fits", kNextVis, KEY_NO_EXIST, "nameless table"},
      {"rd_primary_only.fits", kTarget, BAD_HDU_NUM, "no extension"},
      {"rd_primary_only.fits", named_array("A1"), BAD_HDU_NUM,
       "no extension"},
      {"rd_primary_only.fits", named_wavelength("I1"), BAD_HDU_NUM,
       "no extension"},
      {"rd_named.fits", named_array("C"), BAD_HDU_NUM, "no such ARRNAME"},
      {"rd_named.fits", named_wavelength("C"), BAD_HDU_NUM,
       "no such INSNAME"},
      // Only binary tables whose EXTNAME matches exactly are candidates.
      {"rd_search.fits", named_array("LOWER"), BAD_HDU_NUM,
       "EXTNAME in lower case"},
      {"rd_search.fits", named_wavelength("LOWER"), BAD_HDU_NUM,
       "EXTNAME in lower case"},
      {"rd_search.fits", named_array("ASCII"), BAD_HDU_NUM, "ASCII table"},
  };
  return cases;
}

TEST(ReadErrors, StatusAndReportOfEachReader) {
  for (const ErrorCase &c : error_cases()) {
    for (int hush : {0, 1}) {
      SCOPED_TRACE(std::string(c.file) + ": " + c.reader.function + " (" +
                   c.fault + ") hush " + std::to_string(hush));
      Hush h(hush);
      OpenFits file(fixture(c.file));
      ASSERT_TRUE(file);
      Records rec;
      STATUS status = 0;
      oitest::Capture err(2);
      oitest::Capture out(1);
      STATUS returned = call(c.reader, file.get(), &rec, &status);
      const std::string printed = out.text();
      const std::string report = err.text();
      EXPECT_EQ(returned, c.status);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(printed, "");
      // A table refused before its row count was read gets no arrays.
      if (c.status != COL_NOT_FOUND) {
        EXPECT_EQ(rec.rows(c.reader.kind), nullptr);
      }
      if (hush) {
        EXPECT_EQ(report, "");
      } else {
        const std::string head =
            "CFITSIO error in " + std::string(c.reader.function) + ":\n";
        EXPECT_EQ(report.substr(0, head.size()), head) << report;
        // Then CFITSIO's own report of the status, once.
        EXPECT_NE(report.find("FITSIO status = " + std::to_string(c.status)),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find("CFITSIO error in", 1), std::string::npos)
            << report;
      }
      rec.release();
    }
  }
}

// ---- Finding tables ----

TEST(ReadSearch, PassesOverImagesAsciiTablesAndLowerCaseNames) {
  OpenFits file(fixture("rd_search.fits"));
  ASSERT_TRUE(file);
  Records rec;
  STATUS status = 0;
  EXPECT_EQ(read_next_oi_array(file.get(), &rec.array, &status), 0);
  EXPECT_STREQ(rec.array.arrname, "A1");
  EXPECT_EQ(file.hdu(), 8);
  EXPECT_EQ(read_next_oi_wavelength(file.get(), &rec.wave, &status), 0);
  EXPECT_STREQ(rec.wave.insname, "I1");
  EXPECT_EQ(read_next_oi_vis(file.get(), &rec.vis, &status), 0);
  EXPECT_EQ(file.hdu(), 11);
  rec.release();

  file.move_to(1);
  Records next;
  oitest::Capture err(2);
  oitest::Capture out(1);
  EXPECT_EQ(read_next_oi_array(file.get(), &next.array, &status), 0);
  EXPECT_STREQ(next.array.arrname, "A1");
  next.release();
  next.fill(0x5a);
  const std::string before = next.bytes(Kind::Array);
  EXPECT_EQ(read_next_oi_array(file.get(), &next.array, &status), END_OF_FILE);
  EXPECT_EQ(next.bytes(Kind::Array), before);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");

  status = 0;
  Records named;
  EXPECT_EQ(read_oi_array(file.get(), const_cast<char *>("A1"), &named.array,
                          &status),
            0);
  EXPECT_EQ(named.array.nelement, 4);
  EXPECT_EQ(read_oi_target(file.get(), &named.target, &status), 0);
  EXPECT_EQ(named.target.ntarget, 3);
  named.release();
}

TEST(ReadSearch, NamedReadsPassOverATableWithoutExtname) {
  OpenFits file(fixture("rd_no_extname.fits"));
  ASSERT_TRUE(file);
  Records rec;
  STATUS status = 0;
  EXPECT_EQ(read_oi_array(file.get(), const_cast<char *>("A1"), &rec.array,
                          &status),
            0);
  EXPECT_EQ(rec.array.nelement, 4);
  EXPECT_EQ(file.hdu(), 4);
  EXPECT_EQ(read_oi_wavelength(file.get(), const_cast<char *>("I1"),
                               &rec.wave, &status),
            0);
  EXPECT_EQ(rec.wave.nwave, 3);
  rec.release();
}

// No further table of the type: END_OF_FILE at once, record untouched,
// nothing printed even with the reports on.
TEST(ReadSearch, NothingFollowsGivesEndOfFileSilently) {
  for (const Reader &reader : all_sequential()) {
    if (reader.kind == Kind::Target) continue;
    SCOPED_TRACE(reader.function);
    Hush h(0);
    OpenFits file(fixture("rd_primary_only.fits"));
    ASSERT_TRUE(file);
    Records rec;
    rec.fill(0x5a);
    const std::string before = rec.bytes(reader.kind);
    STATUS status = 0;
    oitest::Capture err(2);
    oitest::Capture out(1);
    EXPECT_EQ(call(reader, file.get(), &rec, &status), END_OF_FILE);
    EXPECT_EQ(status, END_OF_FILE);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(rec.bytes(reader.kind), before);
  }
}

// A named read searches from the first extension, whatever is current,
// selects by the keyword's value, passes over tables that lack the keyword
// and stores the caller's name.
TEST(ReadSearch, NamedReadsSelectTheTableByName) {
  struct Case {
    Reader reader;
    int count;
    int hdu;
  };
  const Case cases[] = {
      {named_array("B"), 3, 7},
      {named_array("A"), 2, 5},
      {named_wavelength("B"), 3, 8},
      {named_wavelength("A"), 2, 6},
  };
  OpenFits file(fixture("rd_named.fits"));
  ASSERT_TRUE(file);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.reader.function) + " " + c.reader.select);
    file.move_to(file.num_hdus());
    Records rec;
    STATUS status = 0;
    EXPECT_EQ(call(c.reader, file.get(), &rec, &status), 0);
    EXPECT_EQ(file.hdu(), c.hdu);
    if (c.reader.kind == Kind::Array) {
      EXPECT_EQ(rec.array.nelement, c.count);
      EXPECT_STREQ(rec.array.arrname, c.reader.select);
    } else {
      EXPECT_EQ(rec.wave.nwave, c.count);
      EXPECT_STREQ(rec.wave.insname, c.reader.select);
      EXPECT_EQ(rec.wave.eff_wave[c.count - 1],
                std::ldexp(1.0f + (c.count - 1) / 4.0f, -20));
    }
    rec.release();
  }
}

// Successive next reads from the primary HDU return one type's tables in
// file order, past tables of other types; then END_OF_FILE, silently.
TEST(ReadSequence, TablesOfOneTypeInFileOrder) {
  {
    OpenFits file(fixture("rd_sequence.fits"));
    ASSERT_TRUE(file);
    const char *dates[] = {"2001-01-01", "2002-02-02", "2003-03-03"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("OI_T3 " + std::to_string(i + 1));
      Records rec;
      STATUS status = 0;
      EXPECT_EQ(read_next_oi_t3(file.get(), &rec.t3, &status), 0);
      EXPECT_STREQ(rec.t3.date_obs, dates[i]);
      EXPECT_EQ(rec.t3.numrec, i + 1);
      rec.release();
    }
    Records rec;
    STATUS status = 0;
    oitest::Capture err(2);
    oitest::Capture out(1);
    EXPECT_EQ(read_next_oi_t3(file.get(), &rec.t3, &status), END_OF_FILE);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
  }
  for (const Reader &reader : {kNextArray, kNextWavelength}) {
    SCOPED_TRACE(reader.function);
    OpenFits file(fixture("rd_sequence.fits"));
    ASSERT_TRUE(file);
    for (const char *name : {"A", "B"}) {
      Records rec;
      STATUS status = 0;
      EXPECT_EQ(call(reader, file.get(), &rec, &status), 0);
      const char *got =
          reader.kind == Kind::Array ? rec.array.arrname : rec.wave.insname;
      EXPECT_STREQ(got, name);
      rec.release();
    }
    Records rec;
    STATUS status = 0;
    EXPECT_EQ(call(reader, file.get(), &rec, &status), END_OF_FILE);
  }
}

// ---- Status convention ----

TEST(ReadStatus, NonzeroStatusOnEntryChangesNothing) {
  std::vector<Reader> readers = all_sequential();
  readers.push_back(named_array("A1"));
  readers.push_back(named_wavelength("I1"));
  for (const Reader &reader : readers) {
    SCOPED_TRACE(reader.function);
    Hush h(0);
    OpenFits file(fixture("rd_layout.fits"));
    ASSERT_TRUE(file);
    file.move_to(3);
    Records rec;
    rec.fill(0xa5);
    const std::string before = rec.bytes(reader.kind);
    STATUS status = KEY_OUT_BOUNDS;
    oitest::Capture err(2);
    oitest::Capture out(1);
    EXPECT_EQ(call(reader, file.get(), &rec, &status), KEY_OUT_BOUNDS);
    EXPECT_EQ(status, KEY_OUT_BOUNDS);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(rec.bytes(reader.kind), before);
    EXPECT_EQ(file.hdu(), 3);
  }
}

// ---- Damaged files ----

// CFITSIO answers END_OF_FILE when a row lies past the end of a file cut
// short; a reader must not pass that on, or the whole-file reader would
// take the damaged table for the end of the file and succeed.
TEST(ReadDamaged, FileCutShortInsideATableFails) {
  const std::pair<const char *, Reader> kinds[] = {
      {"target", kTarget},     {"array", kNextArray},
      {"wavelength", kNextWavelength}, {"vis", kNextVis},
      {"vis2", kNextVis2},     {"t3", kNextT3}};
  for (const auto &kind : kinds) {
    for (const char *variant : {"block", "mid"}) {
      const std::string name =
          std::string("rd_cut_") + kind.first + "_" + variant + ".fits";
      SCOPED_TRACE(name);
      {
        Hush h(0);
        OpenFits file(fixture(name));
        ASSERT_TRUE(file);
        Records rec;
        STATUS status = 0;
        oitest::Capture err(2);
        call(kind.second, file.get(), &rec, &status);
        const std::string report = err.text();
        EXPECT_NE(status, 0);
        EXPECT_NE(status, END_OF_FILE);
        EXPECT_EQ(report.rfind("CFITSIO error in " +
                                   std::string(kind.second.function) + ":\n",
                               0),
                  0u)
            << report;
        rec.release();
      }
      {
        Hush h(1);
        oi_fits oi;
        STATUS status = 0;
        read_oi_fits(fixture(name).c_str(), &oi, &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(status, END_OF_FILE);
        free_oi_fits(&oi);
      }
    }
  }
}

}  // namespace
