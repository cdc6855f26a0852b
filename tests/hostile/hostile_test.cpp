// hostile_test.cpp -- files made to break a reader: cut short, with counts
// far beyond their bytes, odd storage forms, oversized strings, and sheer
// numbers of tables.  Each must end in a clean CFITSIO status (no crash,
// no hang, no allocation far beyond the file's own size), and a read that
// succeeds must not have dropped a table that the file holds.
//
// The files are laid out byte by byte (tests/support/fits_builder.h), since
// CFITSIO would refuse to write most of them.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fits_builder.h"
#include "oifile.h"
#include "test_support.h"

using oifx::Table;

namespace {

// Silences the error reports for a scope; GLib warnings about missing
// arrays still show, which is harmless.
struct Hushed {
  Hushed() : saved(oi_hush_errors) { oi_hush_errors = 1; }
  ~Hushed() { oi_hush_errors = saved; }
  int saved;
};

// A read dataset, released at the end of the scope whatever happened.
struct Dataset {
  oi_fits oi;
  STATUS status = 0;
  explicit Dataset(const std::string &path) {
    std::memset(&oi, 0, sizeof oi);
    read_oi_fits(path.c_str(), &oi, &status);
  }
  ~Dataset() {
    if (oi.arrayHash) free_oi_fits(&oi);
  }
  Dataset(const Dataset &) = delete;
  Dataset &operator=(const Dataset &) = delete;
};

template <std::size_t N>
bool terminated(const char (&field)[N]) {
  return strnlen(field, N) < N;
}

// Every text of a dataset ends inside its field, and every count has its
// array: a reader that copied a wide cell whole, or left a count without
// rows, fails here (and under the sanitizers, earlier).
void expect_sound(const oi_fits &oi) {
  for (int i = 0; i < oi.targets.ntarget; ++i) {
    const target &t = oi.targets.targ[i];
    EXPECT_TRUE(terminated(t.target) && terminated(t.veltyp) &&
                terminated(t.veldef) && terminated(t.spectyp))
        << "target row " << i;
  }
  for (GList *l = oi.arrayList; l; l = l->next) {
    const auto *a = static_cast<const oi_array *>(l->data);
    EXPECT_TRUE(terminated(a->arrname) && terminated(a->frame));
    for (int i = 0; i < a->nelement; ++i)
      EXPECT_TRUE(terminated(a->elem[i].tel_name) &&
                  terminated(a->elem[i].sta_name));
  }
  for (GList *l = oi.visList; l; l = l->next) {
    const auto *v = static_cast<const oi_vis *>(l->data);
    EXPECT_TRUE(terminated(v->date_obs) && terminated(v->arrname) &&
                terminated(v->insname));
    EXPECT_TRUE(v->numrec == 0 || v->record != nullptr);
  }
}

// ---- Cut short ----

// Where each HDU of a built file starts, and where its rows end.
struct Layout {
  std::string bytes;
  std::vector<std::size_t> start;    // HDU starts, primary first
  std::vector<std::size_t> dataAt;   // first data byte of each table
  std::vector<std::size_t> rowsEnd;  // end of each table's last row
  std::vector<std::string> extname;  // of each table
};

Layout lay_out(const std::vector<Table> &tables) {
  Layout l;
  l.bytes = oifx::primary_hdu();
  l.start.push_back(0);
  for (const Table &t : tables) {
    l.start.push_back(l.bytes.size());
    l.dataAt.push_back(l.bytes.size() + oifx::header_bytes(t.cards()).size());
    l.rowsEnd.push_back(l.dataAt.back() + t.naxis1() * t.nrows);
    l.extname.push_back(t.extname);
    l.bytes += t.bytes();
  }
  return l;
}

// Counts of the tables of each type whose HDU begins before `cut`.
std::vector<int> begun_before(const Layout &l, std::size_t cut) {
  static const char *const names[] = {"OI_TARGET", "OI_ARRAY",
                                      "OI_WAVELENGTH", "OI_VIS", "OI_VIS2",
                                      "OI_T3"};
  std::vector<int> counts(6, 0);
  for (std::size_t t = 0; t < l.extname.size(); ++t)
    for (int k = 0; k < 6; ++k)
      if (l.extname[t] == names[k] && l.start[t + 1] < cut) ++counts[k];
  return counts;
}

// Several rows per table, so cuts fall between and inside rows, and an
// OI_VIS table large enough to span data blocks.
std::vector<Table> truncation_tables() {
  std::vector<Table> t = {oifx::target_table(4), oifx::array_table("ARR", 4),
                          oifx::wavelength_table("INS", 5),
                          oifx::vis_table(30, 5), oifx::vis2_table(3, 5),
                          oifx::t3_table(3, 5)};
  return t;
}

std::vector<std::size_t> cut_offsets(const Layout &l) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; at <= l.bytes.size(); at += oifx::kBlock)
    cuts.push_back(at);  // every block boundary (whole HDUs among them)
  for (std::size_t t = 0; t < l.dataAt.size(); ++t) {
    const std::size_t h = l.start[t + 1];
    for (std::size_t d : {std::size_t(1), std::size_t(80), std::size_t(81),
                          std::size_t(800)})
      cuts.push_back(h + d);  // inside the header: mid-card, after a card
    const std::size_t d = l.dataAt[t];
    const std::size_t rowsEnd = l.rowsEnd[t];
    cuts.push_back(d + 1);                     // first row begun
    cuts.push_back(d + (rowsEnd - d) / 2);     // middle of the rows
    cuts.push_back(rowsEnd - 1);               // last byte of the last row
    cuts.push_back(rowsEnd);                   // rows whole, no padding
    cuts.push_back(rowsEnd + 1);               // padding begun
  }
  return cuts;
}

TEST(HostileTruncation, WholeFileReadNeverLosesATable) {
  Hushed hush;
  oitest::TempDir dir;
  const Layout l = lay_out(truncation_tables());
  const std::string path = dir.file("cut.fits");
  for (std::size_t cut : cut_offsets(l)) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " +
                 std::to_string(l.bytes.size()));
    ASSERT_TRUE(oifx::write_bytes(path, l.bytes.substr(0, cut)));
    Dataset d(path);
    const std::vector<int> begun = begun_before(l, cut);
    if (cut >= oifx::kBlock) {
      // END_OF_FILE is the readers' "no further table"; from a cut table
      // it would read as a table that is not there.
      EXPECT_NE(d.status, END_OF_FILE);
    }
    if (begun[0] == 0) {
      EXPECT_NE(d.status, 0) << "no OI_TARGET in the file";
      continue;
    }
    if (d.status != 0) continue;
    // A success must account for every table the file has begun: a cut
    // inside a table fails instead.
    EXPECT_EQ(d.oi.numArray, begun[1]);
    EXPECT_EQ(d.oi.numWavelength, begun[2]);
    EXPECT_EQ(d.oi.numVis, begun[3]);
    EXPECT_EQ(d.oi.numVis2, begun[4]);
    EXPECT_EQ(d.oi.numT3, begun[5]);
    expect_sound(d.oi);
  }
}

// The same cuts through the sequential readers on an open file: each
// loop of next reads ends either with an error or with END_OF_FILE after
// exactly the tables of its type that the file has begun.
template <class Table_>
int next_reads(fitsfile *fptr, STATUS (*next)(fitsfile *, Table_ *, STATUS *),
               void (*release)(Table_ *), STATUS *pStatus) {
  int hdutype, count = 0;
  *pStatus = 0;
  fits_movabs_hdu(fptr, 1, &hdutype, pStatus);
  while (*pStatus == 0) {
    Table_ table;
    std::memset(&table, 0, sizeof table);
    next(fptr, &table, pStatus);
    if (*pStatus == END_OF_FILE) break;
    release(&table);
    if (*pStatus == 0) ++count;
    if (count > 100) {  // the file has fewer HDUs: the reader is stuck
      ADD_FAILURE() << "a sequential reader does not advance";
      break;
    }
  }
  return count;
}

TEST(HostileTruncation, SequentialReadersNeverAnswerEndOfFileInsideATable) {
  Hushed hush;
  oitest::TempDir dir;
  const Layout l = lay_out(truncation_tables());
  const std::string path = dir.file("cut.fits");
  for (std::size_t cut : cut_offsets(l)) {
    if (cut < oifx::kBlock) continue;  // no file to open
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    ASSERT_TRUE(oifx::write_bytes(path, l.bytes.substr(0, cut)));
    fitsfile *fptr = nullptr;
    STATUS status = 0;
    fits_open_file(&fptr, path.c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    const std::vector<int> begun = begun_before(l, cut);

    oi_target targets;
    std::memset(&targets, 0, sizeof targets);
    read_oi_target(fptr, &targets, &status);
    if (begun[0] == 0)
      EXPECT_NE(status, 0);
    else
      EXPECT_TRUE(status != 0 || targets.ntarget == 4) << status;
    EXPECT_NE(status, END_OF_FILE);
    free_oi_target(&targets);

    int counts[5];
    STATUS statuses[5];
    counts[0] = next_reads(fptr, read_next_oi_array, free_oi_array, &statuses[0]);
    counts[1] = next_reads(fptr, read_next_oi_wavelength, free_oi_wavelength,
                           &statuses[1]);
    counts[2] = next_reads(fptr, read_next_oi_vis, free_oi_vis, &statuses[2]);
    counts[3] = next_reads(fptr, read_next_oi_vis2, free_oi_vis2, &statuses[3]);
    counts[4] = next_reads(fptr, read_next_oi_t3, free_oi_t3, &statuses[4]);
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE("table type " + std::to_string(k + 1));
      if (statuses[k] == END_OF_FILE) EXPECT_EQ(counts[k], begun[k + 1]);
    }
    status = 0;
    fits_close_file(fptr, &status);
    fits_clear_errmsg();
  }
}

// A file cut inside its last block.  CFITSIO reads the bytes a partial
// block lacks as zeros (once a first read of the block has failed), so a
// table cut there read as whole, with rows of zeros, while the same cut
// in an earlier block failed.  Both fail now, whichever reader is used.
struct LastBlockCut {
  const char *name;
  std::vector<Table> tables;  // the last one is cut
  double at;                  // where, as a fraction of its rows' bytes
};

// The table reader for the type of the last table, on an open file.
STATUS read_last_table(fitsfile *fptr, const std::string &extname) {
  STATUS status = 0;
  if (extname == "OI_TARGET") {
    oi_target t{};
    read_oi_target(fptr, &t, &status);
    free_oi_target(&t);
  } else if (extname == "OI_ARRAY") {
    oi_array a{};
    read_oi_array(fptr, const_cast<char *>("ARR"), &a, &status);
    free_oi_array(&a);
  } else if (extname == "OI_WAVELENGTH") {
    oi_wavelength w{};
    read_next_oi_wavelength(fptr, &w, &status);
    free_oi_wavelength(&w);
  } else if (extname == "OI_VIS") {
    oi_vis v{};
    read_next_oi_vis(fptr, &v, &status);
    free_oi_vis(&v);
  } else if (extname == "OI_T3") {
    oi_t3 t{};
    read_next_oi_t3(fptr, &t, &status);
    free_oi_t3(&t);
  }
  return status;
}

TEST(HostileTruncation, CutInsideTheLastBlockFails) {
  Hushed hush;
  oitest::TempDir dir;
  const std::vector<Table> head = {oifx::target_table(4)};
  const std::vector<Table> withArray = {oifx::target_table(4),
                                        oifx::array_table("ARR", 4)};
  const std::vector<Table> withWave = {oifx::target_table(4),
                                       oifx::wavelength_table("INS", 40)};
  const std::vector<Table> withVis = {oifx::target_table(4),
                                      oifx::array_table("ARR", 4),
                                      oifx::wavelength_table("INS", 5),
                                      oifx::vis_table(30, 5)};
  const std::vector<Table> withT3 = {oifx::target_table(4),
                                     oifx::wavelength_table("INS", 5),
                                     oifx::t3_table(3, 5)};
  const std::vector<LastBlockCut> cuts = {
      {"target_first_row", head, 0.0},
      {"target_middle", head, 0.5},
      {"target_last_byte", head, 1.0},
      {"array_middle", withArray, 0.5},
      {"array_last_byte", withArray, 1.0},
      {"wavelength_last_byte", withWave, 1.0},
      {"vis_second_block", withVis, 0.7},
      {"vis_last_byte", withVis, 1.0},
      {"t3_first_row", withT3, 0.0},
      {"t3_last_byte", withT3, 1.0},
  };
  for (const LastBlockCut &c : cuts) {
    SCOPED_TRACE(c.name);
    const Layout l = lay_out(c.tables);
    const std::size_t first = l.dataAt.back(), end = l.rowsEnd.back();
    std::size_t cut = first + 1 + static_cast<std::size_t>(c.at * (end - first - 2));
    ASSERT_LT(cut, end);
    ASSERT_NE(cut % oifx::kBlock, 0u) << "the cut must fall inside a block";
    const std::string path = dir.file(std::string(c.name) + ".fits");
    ASSERT_TRUE(oifx::write_bytes(path, l.bytes.substr(0, cut)));

    Dataset d(path);
    EXPECT_EQ(d.status, READ_ERROR) << "read_oi_fits";

    fitsfile *fptr = nullptr;
    STATUS status = 0;
    fits_open_file(&fptr, path.c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    // Twice: the second read of a partial block is the one that succeeds.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int hdutype;
      status = 0;
      fits_movabs_hdu(fptr, 1, &hdutype, &status);
      EXPECT_EQ(read_last_table(fptr, l.extname.back()), READ_ERROR)
          << l.extname.back() << " reader, attempt " << attempt + 1;
    }
    status = 0;
    fits_close_file(fptr, &status);
    fits_clear_errmsg();
  }
}

// ---- Single hostile files ----

// What a case expects of read_oi_fits.
enum class Outcome {
  Ok,      // status 0
  Exact,   // exactly `status`
  Fails,   // some error status other than END_OF_FILE; which one is
           // CFITSIO's to choose
};

struct Case {
  const char *name;
  std::function<std::string()> build;  // the file's bytes
  Outcome outcome;
  STATUS status;
  std::function<void(const oi_fits &)> check;  // after a success
};

std::string with(std::function<void(std::vector<Table> &)> edit) {
  std::vector<Table> t = oifx::standard_tables();
  edit(t);
  return oifx::file_bytes(t);
}

// A table whose header claims more than its data: the bytes written are
// the rows of the table as it was; then the header is edited.
void claim(Table &t, const std::string &key, const std::string &value) {
  t.rows = t.data();
  t.customRows = true;
  t.override_card(key, value);
}
void claim_form(Table &t, const std::string &ttype, const std::string &tform) {
  t.rows = t.data();
  t.customRows = true;
  t.col(ttype)->tform = tform;
}

// The standard file with a text column of table t stored as a number of
// TFORM tform, shown through the display format `format`.
std::string shown_as(int table, const std::string &column,
                     const std::string &tform, const std::string &format) {
  return with([&](std::vector<Table> &t) {
    Table &tt = t[table];
    tt.col(column)->tform = tform;
    for (std::size_t i = 0; i < tt.cols.size(); ++i)
      if (tt.cols[i].ttype == column)
        tt.override_card("TDISP" + std::to_string(i + 1), oifx::str(format));
  });
}

// Every column of a table with the repeat count 0.
void zero_width(Table &t) {
  for (oifx::Col &c : t.cols) {
    auto [repeat, code] = oifx::parse_tform(c.tform);
    (void)repeat;
    c.tform = std::string("0") + code;
  }
}

std::string many_empty_tables() {
  std::vector<Table> t = {oifx::target_table(1)};
  for (int i = 0; i < 10000; ++i) {
    switch (i % 5) {
      case 0: t.push_back(oifx::array_table("A" + std::to_string(i), 0)); break;
      case 1: t.push_back(oifx::wavelength_table("I" + std::to_string(i), 0)); break;
      case 2: t.push_back(oifx::vis_table(0, 2, "", "I1")); break;
      case 3: t.push_back(oifx::vis2_table(0, 2, "", "I1")); break;
      case 4: t.push_back(oifx::t3_table(0, 2, "", "I1")); break;
    }
  }
  return oifx::file_bytes(t);
}

const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      // The 32-bit ntarget cannot hold 2^32+3 rows; cutting the count to 3
      // would read three rows of a table that claims billions.
      {"target_rows_2p32_plus_3",
       [] { return with([](auto &t) { claim(t[0], "NAXIS2", "4294967299"); }); },
       Outcome::Exact, NUM_OVERFLOW, nullptr},
      // 2^31 rows: the first count past a signed 32-bit field.
      {"array_rows_2p31",
       [] { return with([](auto &t) { claim(t[1], "NAXIS2", "2147483648"); }); },
       Outcome::Exact, NUM_OVERFLOW, nullptr},
      // Rows far past the end of the file, in every kind of table: refused
      // before anything is allocated for them, and not as END_OF_FILE.
      {"target_rows_beyond_file",
       [] { return with([](auto &t) { claim(t[0], "NAXIS2", "1000000"); }); },
       Outcome::Exact, READ_ERROR, nullptr},
      {"wavelength_rows_beyond_file",
       [] { return with([](auto &t) { claim(t[2], "NAXIS2", "50000000"); }); },
       Outcome::Exact, READ_ERROR, nullptr},
      // The 64-bit numrec holds 2^32+3, so the data end decides.
      {"vis2_rows_2p32_plus_3",
       [] { return with([](auto &t) { claim(t[4], "NAXIS2", "4294967299"); }); },
       Outcome::Exact, READ_ERROR, nullptr},
      // A channel count of 10^8 makes rows of 3.3 GB that the file lacks.
      {"vis_repeat_beyond_file",
       [] {
         return with([](auto &t) {
           claim_form(t[3], "VISAMP", "100000000D");
         });
       },
       Outcome::Exact, READ_ERROR, nullptr},
      // The same count with no rows allocates nothing and is a valid table.
      {"vis_repeat_huge_no_rows",
       [] {
         return with([](auto &t) {
           t[3].nrows = 0;
           for (const char *c : {"VISAMP", "VISAMPERR", "VISPHI", "VISPHIERR"})
             t[3].col(c)->tform = "100000000D";
           t[3].col("FLAG")->tform = "100000000L";
         });
       },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         const auto *v = static_cast<const oi_vis *>(oi.visList->data);
         EXPECT_EQ(v->nwave, 100000000);
         EXPECT_EQ(v->numrec, 0);
       }},
      // nwave is a 32-bit count: a repeat of 2^32+3 is refused, not cut to 3.
      {"vis_channels_2p32_plus_3",
       [] {
         return with([](auto &t) {
           t[3].nrows = 0;
           t[3].col("VISAMP")->tform = "4294967299D";
         });
       },
       Outcome::Exact, NUM_OVERFLOW, nullptr},
      // Rows of zero bytes take no room in the file, yet millions of them
      // would be hundreds of megabytes of records: refused up front.  An
      // allocation the system grants would instead end in the failed read
      // of the first empty cell (BAD_ELEM_NUM), so the status tells the two
      // apart.
      {"vis_zero_width_rows",
       [] {
         return with([](auto &t) {
           zero_width(t[3]);
           t[3].nrows = 2000000;
           t[3].customRows = true;
         });
       },
       Outcome::Exact, MEMORY_ALLOCATION, nullptr},
      {"target_zero_width_rows",
       [] {
         return with([](auto &t) {
           zero_width(t[0]);
           t[0].nrows = 5000000;
           t[0].customRows = true;
         });
       },
       Outcome::Exact, MEMORY_ALLOCATION, nullptr},
      // Zero channels: every per-channel array is empty, which is valid.
      {"t3_zero_channels",
       [] { return with([](auto &t) { t[5] = oifx::t3_table(2, 0); }); },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         const auto *t3 = static_cast<const oi_t3 *>(oi.t3List->data);
         EXPECT_EQ(t3->nwave, 0);
         EXPECT_EQ(t3->numrec, 2);
       }},
      // A one-value column stored with no values: nothing to read.
      {"target_id_repeat_zero",
       [] { return with([](auto &t) { t[0].col("TARGET_ID")->tform = "0I"; }); },
       Outcome::Fails, 0, nullptr},
      // A negative repeat count is no TFORM at all.
      {"vis_repeat_negative",
       [] {
         return with([](auto &t) {
           claim_form(t[3], "VISAMP", "-3D");
         });
       },
       Outcome::Fails, 0, nullptr},
      // A string column of width 0 gives no text; the field must still end.
      {"target_name_width_0",
       [] { return with([](auto &t) { t[0].col("TARGET")->tform = "0A"; }); },
       Outcome::Fails, 0, nullptr},
      // Strings wider than the record's fields are cut to fit them.
      {"strings_wider_than_fields",
       [] {
         return with([](auto &t) {
           Table &tt = t[0];
           tt.col("TARGET")->tform = "40A";
           tt.col("VELTYP")->tform = "30A";
           tt.customRows = true;
           tt.rows.clear();
           for (long long r = 0; r < tt.nrows; ++r)
             for (const oifx::Col &c : tt.cols) {
               if (c.ttype == "TARGET")
                 oifx::putA(&tt.rows, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", 40);
               else if (c.ttype == "VELTYP")
                 oifx::putA(&tt.rows, "0123456789012345678901234567890", 30);
               else
                 oifx::default_cell(&tt.rows, c, r);
             }
           t[1].col("TEL_NAME")->tform = "200A";
         });
       },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         EXPECT_STREQ(oi.targets.targ[0].target, "ABCDEFGHIJKLMNOP");
         EXPECT_STREQ(oi.targets.targ[0].veltyp, "01234567");
         const auto *a = static_cast<const oi_array *>(oi.arrayList->data);
         EXPECT_EQ(std::strlen(a->elem[0].tel_name), 4u);  // "TEL1"
       }},
      // A string column of variable length ("1PA"): each descriptor claims
      // a million bytes, which no text field holds and the file lacks.
      {"string_column_of_variable_length",
       [] {
         return with([](auto &t) {
           Table &tt = t[0];
           tt.col("VELTYP")->tform = "1PA";
           tt.customRows = true;
           tt.rows.clear();
           for (long long r = 0; r < tt.nrows; ++r)
             for (const oifx::Col &c : tt.cols) {
               if (c.ttype == "VELTYP") {
                 oifx::put32(&tt.rows, 1000000);  // length
                 oifx::put32(&tt.rows, 0);        // heap offset
               } else {
                 oifx::default_cell(&tt.rows, c, r);
               }
             }
         });
       },
       Outcome::Fails, 0, nullptr},
      // Descriptors inside PCOUNT's bytes, but THEAP puts the heap far past
      // the table's data: the strings would come from beyond the file.
      {"heap_placed_past_the_table",
       [] {
         return with([](auto &t) {
           Table &tt = t[0];
           tt.col("VELTYP")->tform = "1PA";
           tt.customRows = true;
           tt.rows.clear();
           for (long long r = 0; r < tt.nrows; ++r)
             for (const oifx::Col &c : tt.cols) {
               if (c.ttype == "VELTYP") {
                 oifx::put32(&tt.rows, 8);  // length
                 oifx::put32(&tt.rows, 0);  // heap offset
               } else {
                 oifx::default_cell(&tt.rows, c, r);
               }
             }
           tt.rows += "LSR     ";
           tt.override_card("PCOUNT", "8");
           tt.override_card("THEAP", oifx::num(tt.naxis1() * tt.nrows + 100000));
         });
       },
       Outcome::Exact, BAD_HEAP_PTR, nullptr},
      // Text columns stored as numbers are shown through their TDISPn
      // format.  With a width CFITSIO turns negative it overran its own
      // buffer (heap overflow, then an abort); with a huge one each cell
      // took seconds and gigabytes of padding.  A sane format still reads.
      {"tdisp_width_wraps_on_complex",
       [] { return shown_as(0, "TARGET", "C", "F1073741824.2"); },
       Outcome::Exact, BAD_F2C, nullptr},
      {"tdisp_width_beyond_32_bits",
       [] { return shown_as(0, "TARGET", "D", "F4294967295.2"); },
       Outcome::Exact, BAD_F2C, nullptr},
      {"tdisp_width_of_a_gigabyte",
       [] { return shown_as(1, "TEL_NAME", "D", "F999999999.3"); },
       Outcome::Exact, BAD_F2C, nullptr},
      {"tdisp_integer_width_2p31",
       [] { return shown_as(1, "TEL_NAME", "D", "I2147483647"); },
       Outcome::Exact, BAD_F2C, nullptr},
      {"tdisp_precision_huge",
       [] { return shown_as(0, "TARGET", "D", "F10.99999999"); },
       Outcome::Exact, BAD_F2C, nullptr},
      {"tdisp_sane_on_a_number",
       [] { return shown_as(0, "TARGET", "D", "F6.2"); },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         // Stored 1.0, 2.0, 3.0 (the builder's doubles), shown as F6.2.
         EXPECT_STREQ(oi.targets.targ[0].target, "  1.00");
         EXPECT_STREQ(oi.targets.targ[2].target, "  3.00");
       }},
      // An OI_REVN whose value does not parse, and a second OI_REVN card
      // of a long token: CFITSIO's conversion went on to the second card
      // and aborted the process (found by fuzz_read_tables).
      {"oi_revn_unparsed_then_long_token",
       [] {
         return with([](auto &t) {
           t[1].set_key("OI_REVN", "(                  1");
           t[1].keys.emplace_back("OI_REVN", "1" + std::string(40, 'X'));
         });
       },
       Outcome::Fails, 0, nullptr},
      // TARGET_ID and STA_INDEX stored as floats convert to integers.
      {"ids_as_float",
       [] {
         return with([](auto &t) {
           t[0].col("TARGET_ID")->tform = "E";
           t[0].customRows = true;
           t[0].rows.clear();
           for (long long r = 0; r < t[0].nrows; ++r)
             for (const oifx::Col &c : t[0].cols)
               if (c.ttype == "TARGET_ID")
                 oifx::putE(&t[0].rows, static_cast<float>(r + 7));
               else
                 oifx::default_cell(&t[0].rows, c, r);
           t[4].col("STA_INDEX")->tform = "2E";
         });
       },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.targets.targ[0].target_id, 7);
         EXPECT_EQ(oi.targets.targ[2].target_id, 9);
       }},
      // A float TARGET_ID beyond any int is an overflow, not garbage.
      {"target_id_float_too_large",
       [] {
         return with([](auto &t) {
           t[0].col("TARGET_ID")->tform = "E";
           t[0].customRows = true;
           t[0].rows.clear();
           for (long long r = 0; r < t[0].nrows; ++r)
             for (const oifx::Col &c : t[0].cols)
               if (c.ttype == "TARGET_ID")
                 oifx::putE(&t[0].rows, 1e30f);
               else
                 oifx::default_cell(&t[0].rows, c, r);
         });
       },
       Outcome::Exact, NUM_OVERFLOW, nullptr},
      // Scaled integers are read as their physical values.
      {"ids_scaled",
       [] {
         return with([](auto &t) {
           t[0].override_card("TSCAL1", "2");
           t[0].override_card("TZERO1", "10");
           t[3].override_card("TSCAL11", "3");
         });
       },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         // Stored 1, 2, 3: read 12, 14, 16.
         EXPECT_EQ(oi.targets.targ[0].target_id, 12);
         EXPECT_EQ(oi.targets.targ[2].target_id, 16);
         const auto *v = static_cast<const oi_vis *>(oi.visList->data);
         EXPECT_EQ(v->record[0].sta_index[0], 3);  // stored 1
       }},
      // A per-channel column of another length than the channel count
      // (that of VISAMP, VIS2DATA or T3AMP): a longer one was cut to the
      // channel count without a word, a shorter one read across rows.
      {"vis2err_longer_than_vis2data",
       [] { return with([](auto &t) { t[4].col("VIS2ERR")->tform = "4D"; }); },
       Outcome::Exact, BAD_TFORM, nullptr},
      {"vis2_flag_longer",
       [] { return with([](auto &t) { t[4].col("FLAG")->tform = "5L"; }); },
       Outcome::Exact, BAD_TFORM, nullptr},
      {"vis2_flag_shorter",
       [] { return with([](auto &t) { t[4].col("FLAG")->tform = "2L"; }); },
       Outcome::Exact, BAD_TFORM, nullptr},
      {"t3phi_shorter",
       [] { return with([](auto &t) { t[5].col("T3PHI")->tform = "1D"; }); },
       Outcome::Exact, BAD_TFORM, nullptr},
      {"vis_no_rows_visphierr_longer",
       [] {
         return with([](auto &t) {
           t[3].nrows = 0;
           t[3].col("VISPHIERR")->tform = "8D";
         });
       },
       Outcome::Exact, BAD_TFORM, nullptr},
      // FLAG as 16-bit integers is no logical column.
      {"flag_stored_as_i",
       [] { return with([](auto &t) { t[3].col("FLAG")->tform = "3I"; }); },
       Outcome::Fails, 0, nullptr},
      // STAXYZ with 2 of its 3 coordinates.
      {"staxyz_two_elements",
       [] { return with([](auto &t) { t[1].col("STAXYZ")->tform = "2D"; }); },
       Outcome::Fails, 0, nullptr},
      // DATE-OBS continued past one card: the record keeps what fits its
      // field, terminated.
      {"date_obs_continued",
       [] {
         return with([](auto &t) {
           t[3].set_key("DATE-OBS",
                        "'2007-04-09T01:02:03.456 followed by a long tail of "
                        "text that&'");
           t[3].keys.insert(t[3].keys.begin() + 2,
                            {"CONTINUE", "'goes on across a second card&'"});
           t[3].keys.insert(t[3].keys.begin() + 3,
                            {"CONTINUE", "'and a third one'"});
         });
       },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         const auto *v = static_cast<const oi_vis *>(oi.visList->data);
         EXPECT_EQ(std::string(v->date_obs).rfind("2007-04-09T01:02:03.456", 0), 0u)
             << v->date_obs;
         EXPECT_TRUE(terminated(v->date_obs));
       }},
      // Two OI_VIS tables, the second without VISPHI: the whole read fails
      // on the second, not only that table.
      {"same_extname_conflicting_columns",
       [] {
         return with([](auto &t) {
           Table other = oifx::vis_table(1, 2);
           other.cols.erase(other.cols.begin() + 6);
           t.push_back(other);
         });
       },
       Outcome::Exact, COL_NOT_FOUND, nullptr},
      // Two OI_VIS tables of different channel counts are both kept.
      {"same_extname_other_channel_count",
       [] { return with([](auto &t) { t.push_back(oifx::vis_table(2, 7)); }); },
       Outcome::Ok, 0,
       [](const oi_fits &oi) {
         ASSERT_EQ(oi.numVis, 2);
         EXPECT_EQ(static_cast<const oi_vis *>(oi.visList->next->data)->nwave, 7);
       }},
      // Ten thousand empty tables of five types: all listed, none lost.
      {"ten_thousand_empty_tables", many_empty_tables, Outcome::Ok, 0,
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.numArray, 2000);
         EXPECT_EQ(oi.numWavelength, 2000);
         EXPECT_EQ(oi.numVis, 2000);
         EXPECT_EQ(oi.numVis2, 2000);
         EXPECT_EQ(oi.numT3, 2000);
       }},
      // A header block of bytes outside ASCII after a valid OI_TARGET.
      {"header_of_non_ascii_bytes",
       [] {
         return oifx::primary_hdu() + oifx::target_table().bytes() +
                std::string(oifx::kBlock, '\xe9');
       },
       Outcome::Fails, 0, nullptr},
      // The same bytes as the very first header: not a FITS file.
      {"primary_of_non_ascii_bytes",
       [] { return std::string(2 * oifx::kBlock, '\xff'); }, Outcome::Fails,
       0, nullptr},
      // A table header without END runs into the next header's cards.
      {"header_without_end",
       [] {
         std::string h;
         for (const std::string &c : oifx::array_table().cards()) h += c;
         h.resize(oifx::kBlock, ' ');
         return oifx::primary_hdu() + oifx::target_table().bytes() + h;
       },
       Outcome::Fails, 0, nullptr},
      // A header that the file ends inside: refused the same way whatever
      // CFITSIO's buffer of that last, partial block holds.
      {"header_cut_inside_its_block",
       [] {
         return oifx::primary_hdu() + oifx::target_table().bytes() +
                oifx::array_table().bytes().substr(0, 1000);
       },
       Outcome::Exact, NO_END, nullptr},
      // Headers without END, then blank text that ends inside a block: the
      // whole-file read went round the same table for ever.
      {"headers_without_end_then_blank_text",
       [] {
         std::string f = oifx::primary_hdu() + oifx::target_table().bytes();
         for (const Table &t : {oifx::array_table(), oifx::wavelength_table()})
           for (const std::string &c : t.cards()) f += c;
         return f + std::string(3000, ' ');
       },
       Outcome::Exact, NO_END, nullptr},
      // A binary table without EXTNAME stops the search for tables.
      {"table_without_extname",
       [] { return with([](auto &t) { t[2].extname.clear(); }); },
       Outcome::Exact, KEY_NO_EXIST, nullptr},
      // Sizes the FITS standard forbids, refused before CFITSIO parses the
      // header: for a TFIELDS of millions it allocated gigabytes of column
      // descriptions, with a negative NAXIS1 it read memory it never set.
      {"tfields_13_million",
       [] { return with([](auto &t) { t[1].override_card("TFIELDS", "13000000"); }); },
       Outcome::Exact, BAD_TFIELDS, nullptr},
      {"naxis1_negative",
       [] { return with([](auto &t) { t[4].override_card("NAXIS1", "-5"); }); },
       Outcome::Exact, BAD_NAXES, nullptr},
      // More columns declared than described.
      {"tfields_beyond_columns",
       [] { return with([](auto &t) { t[1].override_card("TFIELDS", "9"); }); },
       Outcome::Fails, 0, nullptr},
      // NAXIS1 narrower than its columns.
      {"naxis1_narrower_than_columns",
       [] { return with([](auto &t) { t[0].override_card("NAXIS1", "20"); }); },
       Outcome::Fails, 0, nullptr},
  };
  return all;
}

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class HostileFile : public testing::TestWithParam<Case> {};

TEST_P(HostileFile, ReadsToACleanStatus) {
  const Case &c = GetParam();
  Hushed hush;
  oitest::TempDir dir;
  const std::string path = dir.file(std::string(c.name) + ".fits");
  ASSERT_TRUE(oifx::write_bytes(path, c.build()));
  Dataset d(path);
  switch (c.outcome) {
    case Outcome::Ok:
      ASSERT_EQ(d.status, 0);
      expect_sound(d.oi);
      if (c.check) c.check(d.oi);
      break;
    case Outcome::Exact:
      EXPECT_EQ(d.status, c.status);
      break;
    case Outcome::Fails:
      EXPECT_NE(d.status, 0);
      EXPECT_NE(d.status, END_OF_FILE);
      break;
  }
  fits_clear_errmsg();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
