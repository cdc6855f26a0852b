// model_bridge_test.cpp -- the bridges between the file model and the
// revision-1 records: the model's view of a file is the dataset
// read_oi_fits reads from it, field for field, on every file both read; a
// file read_oi_fits refuses still gives a dataset the checks and the
// summary run on; and a dataset taken into the model is the model of the
// file write_oi_fits writes: written, its bytes; in memory, the values the
// model's reader reads from that file, with its notes.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records_equal.h"
#include "model_support.h"
#include "oicheck.h"
#include "oibridge.h"
#include "oifile.h"

namespace {

using oimt::File;

// A dataset the test owns, released whatever the outcome.
struct Dataset {
  oi_fits oi;
  Dataset() { std::memset(&oi, 0, sizeof oi); }
  ~Dataset() { free_oi_fits(&oi); }
  Dataset(const Dataset &) = delete;
  Dataset &operator=(const Dataset &) = delete;
};

// GLib's warnings about names no table has go to standard error.
STATUS read_records(const std::string &path, Dataset *pData) {
  oimt::Hushed quiet;
  oitest::Capture out(1);  // revision warnings
  oitest::Capture err(2);
  STATUS status = 0;
  read_oi_fits(path.c_str(), &pData->oi, &status);
  return status;
}

STATUS bridge(const oi_file *f, Dataset *pData) {
  oitest::Capture err(2);
  STATUS status = 0;
  oi_file_to_oi_fits(f, &pData->oi, &status);
  return status;
}

// Every FITS file among the fixtures, and the corpus.
std::vector<std::string> every_file() {
  std::vector<std::string> paths;
  DIR *dir = opendir(OI_FIXTURE_DIR);
  while (dirent *e = dir ? readdir(dir) : nullptr) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0)
      paths.push_back(oitest::fixture(name));
  }
  if (dir) closedir(dir);
  std::sort(paths.begin(), paths.end());
  for (const std::string &p : oitest::corpus_files()) paths.push_back(p);
  return paths;
}

// The six checks and the summary, which must run on any dataset.
void run_everything(oi_fits *pOi) {
  oi_breach_level (*checks[])(oi_fits *, oi_check_result *) = {
      check_unique_targets, check_targets_present, check_elements_present,
      check_flagging,       check_t3amp,           check_waveorder};
  for (auto check : checks) {
    oi_check_result result;
    check(pOi, &result);
    format_check_result(&result);
    free_check_result(&result);
  }
  EXPECT_NE(format_oi_fits_summary(pOi), nullptr);
}

// ---- To the records ----

TEST(ModelBridge, GivesWhatReadOiFitsReadsOnEveryFileBothRead) {
  int compared = 0;
  for (const std::string &path : every_file()) {
    Dataset expected;
    if (read_records(path, &expected) != 0) continue;
    STATUS status = 0;
    File f;
    {
      oimt::Hushed quiet;
      f = oimt::read(path, &status);
    }
    if (status) continue;  // the model refuses what FITS forbids
    SCOPED_TRACE(path);
    Dataset got;
    ASSERT_EQ(bridge(f.get(), &got), 0);
    oitest::expect_same_dataset(expected.oi, got.oi);
    ++compared;
  }
  // The fixtures made for the readers, and the corpus when it is there.
  EXPECT_GE(compared, 30);
}

// Keywords that CFITSIO has to convert, or reads where the FITS value
// grammar sees no value, get the values read_oi_fits gives them.
TEST(ModelBridge, KeywordsReadAsFitsReadKeyReadsThem) {
  struct Case {
    const char *file;
    void (*expect)(const oi_fits &);
  };
  const Case cases[] = {
      {"br_keywords.fits",
       [](const oi_fits &oi) {
         const oi_array &a = *static_cast<oi_array *>(oi.arrayList->data);
         EXPECT_EQ(a.revision, 1);  // 1.0
         EXPECT_EQ(a.arrayx, 12.5);  // '12.5'
         EXPECT_EQ(a.arrayy, 150.0);  // 1.5D2
         EXPECT_STREQ(a.frame, "123");
         EXPECT_STREQ(a.arrname, "  A1");
       }},
      {"br_key_values.fits",
       [](const oi_fits &oi) {
         const oi_array &a = *static_cast<oi_array *>(oi.arrayList->data);
         EXPECT_STREQ(a.frame, "GEOCENTRIC");
         EXPECT_EQ(a.arrayx, 1.0);
         EXPECT_EQ(a.arrayy, 20.0);
         EXPECT_STREQ(static_cast<oi_wavelength *>(oi.wavelengthList->data)->insname, "I1");
         EXPECT_STREQ(static_cast<oi_vis *>(oi.visList->data)->date_obs, "2024-01-02");
         EXPECT_EQ(static_cast<oi_vis2 *>(oi.vis2List->data)->revision, 1);
         EXPECT_STREQ(static_cast<oi_t3 *>(oi.t3List->data)->insname, "I1");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Dataset expected;
    ASSERT_EQ(read_records(oitest::fixture(c.file), &expected), 0);
    ASSERT_TRUE(expected.oi.arrayList && expected.oi.wavelengthList && expected.oi.visList &&
                expected.oi.vis2List && expected.oi.t3List);
    c.expect(expected.oi);
    STATUS status = 0;
    File f;
    {
      oimt::Hushed quiet;
      f = oimt::read(oitest::fixture(c.file), &status);
    }
    ASSERT_EQ(status, 0);
    Dataset got;
    ASSERT_EQ(bridge(f.get(), &got), 0);
    oitest::expect_same_dataset(expected.oi, got.oi);
  }
}

// The summary of the model's view of every corpus file is what astropy's
// reading of the file gives (tests/data/records_summary.py).
TEST(ModelBridge, SummaryOfTheCorpusAgreesWithAstropy) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files()) {
    SCOPED_TRACE(path);
    std::string expected;
    ASSERT_EQ(oitest::run_astropy("records_summary.py", oitest::shell_quote(path), &expected), 0);
    STATUS status = 0;
    File f = oimt::read(path, &status);
    ASSERT_EQ(status, 0);
    Dataset got;
    ASSERT_EQ(bridge(f.get(), &got), 0);
    EXPECT_EQ(format_oi_fits_summary(&got.oi), expected);
  }
}

// The classic tables of the model's view: one record for every binary
// table of each EXTNAME, in file order, with its rows and channels, and
// the values of its main per-channel column as the model holds them.
void expect_classic_tables(oi_file *f, const oi_fits &oi) {
  struct Kind {
    const char *extname;
    int count;
    GList *list;
    const char *channels;  // the column whose repeat is the channel count
  };
  const Kind kinds[] = {{"OI_ARRAY", oi.numArray, oi.arrayList, nullptr},
                        {"OI_WAVELENGTH", oi.numWavelength, oi.wavelengthList, nullptr},
                        {"OI_VIS", oi.numVis, oi.visList, "VISAMP"},
                        {"OI_VIS2", oi.numVis2, oi.vis2List, "VIS2DATA"},
                        {"OI_T3", oi.numT3, oi.t3List, "T3AMP"}};
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.extname);
    std::vector<oi_hdu *> hdus;
    for (int i = 1; i < oi_file_hdu_count(f); ++i) {
      oi_hdu *h = oi_file_hdu(f, i);
      if (oi_hdu_get_type(h) == OI_HDU_BINTABLE && std::strcmp(oi_hdu_extname(h), k.extname) == 0)
        hdus.push_back(h);
    }
    ASSERT_EQ(k.count, static_cast<int>(hdus.size()));
    ASSERT_EQ(g_list_length(k.list), hdus.size());
    GList *link = k.list;
    for (oi_hdu *h : hdus) {
      // The leading fields of oi_vis, oi_vis2 and oi_t3 are alike.
      if (k.channels) {
        const auto *t = static_cast<const oi_vis2 *>(link->data);
        ASSERT_EQ(t->numrec, oi_table_nrows(h));
        oi_column *c = oi_table_find_column(h, k.channels);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(t->nwave, oi_column_repeat(c));
        STATUS status = 0;
        const double *v = oi_column_as_double(c, &status);
        ASSERT_EQ(status, 0);
        for (int64_t r = 0; r < t->numrec; ++r) {
          // VISAMP, VIS2DATA and T3AMP are each the first array of a row.
          const DATA *got = t->record[r].vis2data;
          if (std::strcmp(k.extname, "OI_VIS") == 0)
            got = static_cast<const oi_vis *>(link->data)->record[r].visamp;
          else if (std::strcmp(k.extname, "OI_T3") == 0)
            got = static_cast<const oi_t3 *>(link->data)->record[r].t3amp;
          for (int w = 0; w < t->nwave; ++w)
            ASSERT_TRUE(std::memcmp(&got[w], &v[r * t->nwave + w], sizeof(double)) == 0 ||
                        (std::isnan(got[w]) && std::isnan(v[r * t->nwave + w])))
                << "row " << r + 1 << " channel " << w + 1;
        }
      }
      link = link->next;
    }
  }
  // (The target table may be one the model does not know by its EXTNAME:
  // 'oi_target' in lower case, or named by HDUNAME.)
  if (oi_hdu *target = oi_file_find(f, OI_KIND_TARGET, nullptr))
    EXPECT_EQ(oi.targets.ntarget, oi_table_nrows(target));
}

// Every file the model reads, whatever read_oi_fits makes of it: the
// classic tables, and a dataset the checks and the summary run on.
TEST(ModelBridge, EveryFileTheModelReadsGivesItsClassicTables) {
  int bridged = 0, revision2 = 0;
  for (const std::string &path : every_file()) {
    STATUS status = 0;
    File f;
    {
      oimt::Hushed quiet;
      f = oimt::read(path, &status);
    }
    if (status) continue;
    SCOPED_TRACE(path);
    Dataset got;
    // Billions of rows that hold no bytes (tests/data/fx_rowless.py) have
    // no records: refused, as RecordsFarLargerThanTheTableAreRefused says.
    bool billions = false;
    for (int i = 1; i < oi_file_hdu_count(f.get()); ++i) {
      const oi_hdu *h = oi_file_hdu(f.get(), i);
      billions = billions || (oi_hdu_data_size(h) == 0 && oi_table_nrows(h) > INT32_MAX);
    }
    if (billions) {
      oimt::Hushed quiet;
      EXPECT_NE(bridge(f.get(), &got), 0);
      continue;
    }
    ASSERT_EQ(bridge(f.get(), &got), 0);
    expect_classic_tables(f.get(), got.oi);
    run_everything(&got.oi);
    ++bridged;
    revision2 += oi_file_revision(f.get()) == 2;
  }
  // The fixtures of revision 2 alone are some thirty files.
  EXPECT_GE(revision2, 25);
  EXPECT_GT(bridged, revision2);
}

// Files read_oi_fits refuses (what it needs is missing) bridge with the
// gaps left empty.
TEST(ModelBridge, WhatReadOiFitsWouldMissIsLeftEmpty) {
  struct Case {
    const char *file;
    void (*expect)(const oi_fits &);
  };
  const Case cases[] = {
      {"tools_no_target.fits",
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.targets.ntarget, 0);
         EXPECT_EQ(oi.targets.revision, 0);
         EXPECT_GT(oi.numVis2, 0);
       }},
      {"o2_no_target.fits",
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.targets.ntarget, 0);
         EXPECT_EQ(oi.numArray + oi.numWavelength + oi.numVis + oi.numVis2 + oi.numT3, 0);
       }},
      {"rd_primary_only.fits",
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.targets.ntarget, 0);
         EXPECT_EQ(oi.numArray + oi.numWavelength + oi.numVis + oi.numVis2 + oi.numT3, 0);
         EXPECT_EQ(g_hash_table_size(oi.arrayHash), 0u);
       }},
      {"rd_missing_key.fits",  // OI_TARGET without OI_REVN, OI_ARRAY without
                               // FRAME, OI_WAVELENGTH without INSNAME
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.targets.revision, 0);
         EXPECT_EQ(oi.targets.ntarget, 3);
         ASSERT_EQ(oi.numArray, 1);
         EXPECT_STREQ(static_cast<oi_array *>(oi.arrayList->data)->frame, "");
         EXPECT_STREQ(static_cast<oi_array *>(oi.arrayList->data)->arrname, "A");
         ASSERT_EQ(oi.numWavelength, 1);
         EXPECT_STREQ(static_cast<oi_wavelength *>(oi.wavelengthList->data)->insname, "");
       }},
      {"rd_missing_column.fits",  // OI_VIS without VISPHIERR
       [](const oi_fits &oi) {
         ASSERT_EQ(oi.numVis, 1);
         const oi_vis &vis = *static_cast<oi_vis *>(oi.visList->data);
         ASSERT_EQ(vis.numrec, 2);
         for (int64_t r = 0; r < vis.numrec; ++r)
           for (int w = 0; w < vis.nwave; ++w) {
             EXPECT_EQ(vis.record[r].visphierr[w], 0.0);
             // The column before it is there: 600 + 10 r + w / 8.
             EXPECT_EQ(vis.record[r].visphi[w], 700 + 10.0 * r + w / 8.0);
           }
       }},
      {"rd_no_extname.fits",  // a table without EXTNAME between the others
       [](const oi_fits &oi) {
         EXPECT_EQ(oi.numArray, 1);
         EXPECT_EQ(oi.numVis, 1);
       }},
      {"br_bits.fits",  // FLAG of 5 bits a row, each row in a byte of its own
       [](const oi_fits &oi) {
         ASSERT_EQ(oi.numVis2, 1);
         const oi_vis2 &vis2 = *static_cast<oi_vis2 *>(oi.vis2List->data);
         ASSERT_EQ(vis2.numrec, 3);
         const char *rows[] = {"10110", "01001", "11011"};
         for (int r = 0; r < 3; ++r)
           for (int w = 0; w < 5; ++w)
             EXPECT_EQ(vis2.record[r].flag[w], rows[r][w] - '0') << r << " " << w;
       }},
      {"br_lengths.fits",  // VIS2ERR 7D and FLAG 3L in a table of 5 channels
       [](const oi_fits &oi) {
         ASSERT_EQ(oi.numVis2, 1);
         const oi_vis2 &vis2 = *static_cast<oi_vis2 *>(oi.vis2List->data);
         ASSERT_EQ(vis2.numrec, 2);
         ASSERT_EQ(vis2.nwave, 5);
         const BOOL flags[2][5] = {{1, 0, 1, 0, 0}, {0, 1, 0, 0, 0}};
         for (int r = 0; r < 2; ++r)
           for (int w = 0; w < 5; ++w) {
             EXPECT_EQ(vis2.record[r].vis2err[w], 7.0 * r + w);
             EXPECT_EQ(vis2.record[r].flag[w], flags[r][w]);
           }
       }},
      {"blocks_short_cell.fits",  // one row's variable-length VISAMPERR one
                                  // element short: zero in its place
       [](const oi_fits &oi) {
         const oi_vis &vis = *static_cast<oi_vis *>(oi.visList->data);
         int shortRows = 0;
         for (int64_t r = 0; r < vis.numrec; ++r) {
           const DATA *err = vis.record[r].visamperr;
           if (err[vis.nwave - 1] != 0.0) continue;
           ++shortRows;
           EXPECT_NE(err[vis.nwave - 2], 0.0);
         }
         EXPECT_EQ(shortRows, 1);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Dataset refused;
    ASSERT_NE(read_records(oitest::fixture(c.file), &refused), 0);
    STATUS status = 0;
    File f = oimt::read(oitest::fixture(c.file), &status);
    ASSERT_EQ(status, 0);
    Dataset got;
    ASSERT_EQ(bridge(f.get(), &got), 0);
    c.expect(got.oi);
  }
}

// Rows that hold no bytes cost nothing in the model but a record each (a
// million of them some hundred megabytes, which malloc would give):
// such a table is refused as read_oi_fits refuses it, before the records
// are allocated, and the dataset read so far still releases.
TEST(ModelBridge, RecordsFarLargerThanTheTableAreRefused) {
  for (const char *extname : {"OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS"}) {
    SCOPED_TRACE(extname);
    oimt::Hushed quiet;
    STATUS status = 0;
    File f(oi_file_new(&status));
    ASSERT_NE(oi_file_add_table(f.get(), extname, int64_t(1) << 20, -1, &status), nullptr);
    ASSERT_EQ(status, 0);
    Dataset got;
    EXPECT_EQ(bridge(f.get(), &got), MEMORY_ALLOCATION);
  }
}

TEST(ModelBridge, StatusConventions) {
  oimt::Hushed quiet;
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("ds_basic.fits"), &status);
  ASSERT_EQ(status, 0);
  // A status already set: nothing is done, the dataset is not touched.
  oi_fits untouched;
  std::memset(&untouched, 0x5a, sizeof untouched);
  status = READ_ERROR;
  EXPECT_EQ(oi_file_to_oi_fits(f.get(), &untouched, &status), READ_ERROR);
  EXPECT_EQ(untouched.numVis, 0x5a5a5a5a);
  // No file: a dataset that releases, and the status.
  Dataset none;
  status = 0;
  EXPECT_EQ(oi_file_to_oi_fits(nullptr, &none.oi, &status), NULL_INPUT_PTR);
  EXPECT_EQ(none.oi.targets.ntarget, 0);
  status = 0;
  EXPECT_EQ(oi_file_from_oi_fits(nullptr, &status), nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
}

// ---- From the records ----

// Every report the library gives while alive, in order, each after its
// kind.
class Reports {
 public:
  Reports() { old_ = oi_set_report_handler(collect, this, &oldContext_); }
  ~Reports() { oi_set_report_handler(old_, oldContext_, nullptr); }
  Reports(const Reports &) = delete;
  Reports &operator=(const Reports &) = delete;
  std::string text;

 private:
  static void collect(oi_report_kind kind, const char *line, void *self) {
    static_cast<Reports *>(self)->text += std::to_string(kind) + " " + line;
  }
  oi_report_handler old_;
  void *oldContext_ = nullptr;
};

std::string model_bytes(const oi_file *f) {
  void *bytes = nullptr;
  size_t size = 0;
  STATUS status = 0;
  EXPECT_EQ(oi_file_write_memory(f, &bytes, &size, &status), 0);
  std::string out(static_cast<const char *>(bytes), size);
  std::free(bytes);
  return out;
}

// Where two files first differ: the byte, and the card or data block it
// lies in, for a failure's message.
std::string first_difference(const std::string &expected, const std::string &got) {
  std::size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  const std::size_t card = i / 80 * 80;
  auto line = [&](const std::string &s) {
    return card < s.size() ? s.substr(card, std::min<std::size_t>(80, s.size() - card)) : "";
  };
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(got.size()) +
         ", first difference at byte " + std::to_string(i) + ":\n  [" + line(expected) +
         "]\n  [" + line(got) + "]";
}

std::string notes_of(const oi_file *f) {
  std::string out;
  for (int i = 0; i < oi_file_note_count(f); ++i) {
    const char *column = oi_file_note_column(f, i);
    out += std::to_string(oi_file_note_hdu(f, i)) + " " + oi_file_note_id(f, i) + " " +
           (column ? column : "-") + ": " + oi_file_note_text(f, i) + "\n";
  }
  return out;
}

// Every HDU of the two models alike, and every column's values in memory,
// which the bytes written need not show (a logical cell written 'T' from
// any byte but 0 reads as 1).
void expect_same_values(const oi_file *expected, const oi_file *got) {
  ASSERT_EQ(oi_file_hdu_count(got), oi_file_hdu_count(expected));
  for (int i = 0; i < oi_file_hdu_count(expected); ++i) {
    SCOPED_TRACE("HDU " + std::to_string(i + 1));
    oi_hdu *e = oi_file_hdu(expected, i), *g = oi_file_hdu(got, i);
    EXPECT_EQ(oi_hdu_get_type(g), oi_hdu_get_type(e));
    EXPECT_EQ(oi_hdu_kind(g), oi_hdu_kind(e));
    EXPECT_EQ(oi_hdu_revision(g), oi_hdu_revision(e));
    EXPECT_EQ(oi_hdu_extver(g), oi_hdu_extver(e));
    if (oi_hdu_get_type(e) != OI_HDU_BINTABLE) continue;
    ASSERT_EQ(oi_table_nrows(g), oi_table_nrows(e));
    ASSERT_EQ(oi_table_ncols(g), oi_table_ncols(e));
    for (int k = 0; k < oi_table_ncols(e); ++k) {
      oi_column *ce = oi_table_column(e, k), *cg = oi_table_column(g, k);
      SCOPED_TRACE(oi_column_name(ce));
      ASSERT_EQ(oi_column_type(cg), oi_column_type(ce));
      ASSERT_EQ(oi_column_repeat(cg), oi_column_repeat(ce));
      ASSERT_EQ(oi_column_row_bytes(cg), oi_column_row_bytes(ce));
      const std::size_t n = oi_column_row_bytes(ce) * static_cast<std::size_t>(oi_table_nrows(e));
      EXPECT_TRUE(n == 0 || std::memcmp(oi_column_data(cg), oi_column_data(ce), n) == 0);
    }
  }
}

// oi_file_from_oi_fits of a dataset is the model of the file write_oi_fits
// writes of it: that file's bytes, the reports of writing it and of the
// model's reader reading it (revision warnings, notes) and the reader's
// notes; and its revision-1 view is what read_oi_fits reads from the
// file, where read_oi_fits reads it.  A dataset write_oi_fits refuses
// gives no model, and the same status.  Returns whether the dataset was
// written.
bool expect_written_alike(const oi_fits &oi, const oitest::TempDir &dir) {
  const std::string path = dir.file("direct.fits");
  unlink(path.c_str());
  STATUS expectedStatus = 0, status = 0;
  File read;
  std::string expectedReports;
  {
    Reports reports;
    write_oi_fits(path.c_str(), oi, &expectedStatus);
    if (expectedStatus == 0) read = File(oi_file_read(path.c_str(), 0, &status));
    EXPECT_EQ(status, 0);
    expectedReports = reports.text;
  }
  File f;
  std::string gotReports;
  {
    Reports reports;
    f = File(oi_file_from_oi_fits(&oi, &status));
    gotReports = reports.text;
  }
  EXPECT_EQ(status, expectedStatus);
  if (expectedStatus) {
    EXPECT_EQ(f.get(), nullptr);
    return false;
  }
  if (!f || !read) return false;
  const std::string expected = oitest::read_file(path), got = model_bytes(f.get());
  EXPECT_TRUE(got == expected) << first_difference(expected, got);
  EXPECT_EQ(gotReports, expectedReports);
  EXPECT_EQ(notes_of(f.get()), notes_of(read.get()));
  expect_same_values(read.get(), f.get());
  Dataset records;
  if (read_records(path, &records) != 0) return true;
  Dataset back;
  EXPECT_EQ(bridge(f.get(), &back), 0);
  oitest::expect_same_dataset(records.oi, back.oi);
  return true;
}

TEST(ModelBridge, DatasetsWriteThroughTheModelAsWriteOiFitsWritesThem) {
  oitest::TempDir dir;
  int written = 0;
  for (const std::string &path : every_file()) {
    Dataset data;
    if (read_records(path, &data) != 0) continue;
    SCOPED_TRACE(path);
    written += expect_written_alike(data.oi, dir);
  }
  // The fixtures made for the readers, and the corpus when it is there.
  EXPECT_GE(written, 30);
  // A dataset of nothing: an empty OI_TARGET table.
  Dataset empty;
  init_oi_fits(&empty.oi);
  expect_written_alike(empty.oi, dir);
}

// Lets go of a data table's rows, as free_oi_vis2 would, keeping the table.
void drop_rows(oi_vis2 *t) {
  for (long r = 0; r < t->numrec; ++r) {
    std::free(t->record[r].vis2data);
    std::free(t->record[r].vis2err);
    std::free(t->record[r].flag);
  }
  t->numrec = 0;
}

oi_array &first_array(oi_fits *oi) { return *static_cast<oi_array *>(oi->arrayList->data); }
oi_vis2 &first_vis2(oi_fits *oi) { return *static_cast<oi_vis2 *>(oi->vis2List->data); }

// Records whose fields the writers have to encode or cut: the model's
// file is still write_oi_fits's, byte for byte.
TEST(ModelBridge, AwkwardRecordsWriteThroughTheModelAsWriteOiFitsWritesThem) {
  struct Case {
    const char *name;
    void (*spoil)(oi_fits *);
  };
  const Case cases[] = {
      {"keyword texts of every byte, which the header turns to blanks",
       [](oi_fits *oi) {
         char *frame = first_array(oi).frame;
         for (int b = 1; b <= 0x26; ++b) frame[b - 1] = static_cast<char>(b);
         std::strcpy(frame + 0x26, "\x7f" "ab'c");
         char *date = first_vis2(oi).date_obs;
         for (int i = 0; i < 68; ++i) date[i] = static_cast<char>(0x80 + i);
         date[68] = '\0';
       }},
      {"texts that fill their card or their cell",
       [](oi_fits *oi) {
         std::memset(first_array(oi).frame, 'F', 68);
         first_array(oi).frame[68] = '\0';
         std::memset(first_vis2(oi).date_obs, '\'', 34);
         first_vis2(oi).date_obs[34] = '\0';
         std::memcpy(oi->targets.targ[0].target, "ABCDEFGHIJKLMNOP", 17);
         std::strcpy(oi->targets.targ[0].veltyp, "  12345");
         std::strcpy(oi->targets.targ[1].spectyp, "");
       }},
      {"cells of bytes beyond ASCII, and blanks",
       [](oi_fits *oi) {
         std::strcpy(oi->targets.targ[0].target, "\x01\x7f\xff a ");
         std::strcpy(first_array(oi).elem[0].sta_name, "  ");
         std::strcpy(first_array(oi).frame, "  padded  ");
       }},
      {"reals that take 17 digits, the smallest, -0.0",
       [](oi_fits *oi) {
         first_array(oi).arrayx = 0.1 + 0.2;
         first_array(oi).arrayy = 5e-324;
         first_array(oi).arrayz = -0.0;
         static_cast<oi_wavelength *>(oi->wavelengthList->data)->eff_wave[0] = 1.7e38f;
       }},
      {"flags other than 0 and 1, NaN payloads, -0.0 in the cells",
       [](oi_fits *oi) {
         oi_vis2_record &row = first_vis2(oi).record[0];
         row.flag[0] = 2;
         row.flag[1] = -1;
         const std::uint64_t bits = 0x7ff80000deadbeef;
         std::memcpy(&row.vis2data[0], &bits, sizeof bits);
         row.ucoord = -0.0;
         row.sta_index[0] = -32768;
         row.sta_index[1] = 32767;
       }},
      {"records of other revisions, which the writers warn about",
       [](oi_fits *oi) {
         oi->targets.revision = 2;
         first_vis2(oi).revision = 0;
       }},
      {"DATE-OBS with a time and empty, which the reader notes",
       [](oi_fits *oi) {
         std::strcpy(first_vis2(oi).date_obs, "2024-01-01T10:00:00");
         std::strcpy(static_cast<oi_vis *>(oi->visList->data)->date_obs, "");
       }},
      {"a data table without ARRNAME, of no channels, one of no rows",
       [](oi_fits *oi) {
         static_cast<oi_vis *>(oi->visList->data)->arrname[0] = '\0';
         static_cast<oi_t3 *>(oi->t3List->data)->nwave = 0;
         drop_rows(&first_vis2(oi));
         oi->targets.ntarget = 0;
       }},
  };
  oitest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dataset data;
    ASSERT_EQ(read_records(oitest::fixture("rd_layout.fits"), &data), 0);
    ASSERT_TRUE(data.oi.arrayList && data.oi.wavelengthList && data.oi.visList &&
                data.oi.vis2List && data.oi.t3List && data.oi.targets.ntarget > 1);
    c.spoil(&data.oi);
    EXPECT_TRUE(expect_written_alike(data.oi, dir));
  }
}

// What write_oi_fits refuses, the bridge refuses with the same status, and
// makes no file; where a dataset holds several faults, the one the
// writers meet first decides.
TEST(ModelBridge, WhatWriteOiFitsRefusesGivesNoModel) {
  struct Case {
    const char *name;
    void (*spoil)(oi_fits *);
    void (*mend)(oi_fits *);  // before the dataset is released
  };
  static DATA *keptValues = nullptr;
  static oi_vis2_record *keptRows = nullptr;
  const Case cases[] = {
      {"a station index beyond 16 bits",
       [](oi_fits *oi) { first_vis2(oi).record[0].sta_index[1] = 40000; }, nullptr},
      {"an array centre that is not finite",
       [](oi_fits *oi) { first_array(oi).arrayx = NAN; }, nullptr},
      {"a target name without its terminator",
       [](oi_fits *oi) { std::memset(oi->targets.targ[0].target, 'A', 17); }, nullptr},
      {"a row without its values",
       [](oi_fits *oi) {
         oi_vis2_record &row = first_vis2(oi).record[0];
         std::free(row.vis2data);
         row.vis2data = nullptr;
       },
       nullptr},
      {"a negative channel count",
       [](oi_fits *oi) { first_vis2(oi).nwave = -3; }, nullptr},
      {"a keyword text beyond its card",
       [](oi_fits *oi) {
         std::memset(first_array(oi).frame, 'F', 69);
         first_array(oi).frame[69] = '\0';
       },
       nullptr},
      {"a keyword text whose quotes take more than its card",
       [](oi_fits *oi) {
         std::memset(first_vis2(oi).date_obs, '\'', 35);
         first_vis2(oi).date_obs[35] = '\0';
       },
       nullptr},
      {"a wavelength table without its bandwidths",
       [](oi_fits *oi) {
         oi_wavelength &w = *static_cast<oi_wavelength *>(oi->wavelengthList->data);
         std::free(w.eff_band);
         w.eff_band = nullptr;
       },
       nullptr},
      {"a data table without its rows",
       [](oi_fits *oi) {
         keptRows = first_vis2(oi).record;
         first_vis2(oi).record = nullptr;
       },
       [](oi_fits *oi) { first_vis2(oi).record = keptRows; }},
      {"a keyword and a cell of the same table: the keyword first",
       [](oi_fits *oi) {
         first_array(oi).arrayz = INFINITY;
         first_array(oi).elem[0].sta_index = 70000;
       },
       nullptr},
      {"an earlier table's fault first",
       [](oi_fits *oi) {
         first_array(oi).arrayy = NAN;
         std::memset(first_vis2(oi).date_obs, 'D', 70);
       },
       nullptr},
      {"a row's earlier column first",
       [](oi_fits *oi) {
         oi_vis2_record &row = first_vis2(oi).record[0];
         keptValues = row.vis2err;
         row.vis2err = nullptr;
         row.sta_index[0] = 40000;
       },
       [](oi_fits *oi) { first_vis2(oi).record[0].vis2err = keptValues; }},
      {"an earlier row first",
       [](oi_fits *oi) {
         first_vis2(oi).record[0].sta_index[0] = 40000;
         oi_vis2_record &row = first_vis2(oi).record[1];
         keptValues = row.vis2data;
         row.vis2data = nullptr;
       },
       [](oi_fits *oi) { first_vis2(oi).record[1].vis2data = keptValues; }},
  };
  oimt::Hushed quiet;
  oitest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dataset data;
    ASSERT_EQ(read_records(oitest::fixture("rd_layout.fits"), &data), 0);
    ASSERT_TRUE(data.oi.arrayList && data.oi.vis2List && first_vis2(&data.oi).numrec > 1 &&
                first_array(&data.oi).nelement > 1 && data.oi.targets.ntarget > 0);
    c.spoil(&data.oi);
    const std::string direct = dir.file("direct.fits");
    unlink(direct.c_str());
    STATUS expected = 0, status = 0;
    write_oi_fits(direct.c_str(), data.oi, &expected);
    EXPECT_NE(expected, 0);
    std::string report;
    {
      Reports reports;
      EXPECT_EQ(oi_file_from_oi_fits(&data.oi, &status), nullptr);
      report = reports.text;
    }
    EXPECT_EQ(status, expected);
    // One line, under the function's name.
    EXPECT_EQ(report.rfind("0 oi_file_from_oi_fits: ", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    if (c.mend) c.mend(&data.oi);
  }
}

}  // namespace
