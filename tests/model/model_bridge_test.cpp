// model_bridge_test.cpp -- the bridges between the file model and the
// revision-1 records: the model's view of a file is the dataset
// read_oi_fits reads from it, field for field, on every file both read; a
// file read_oi_fits refuses still gives a dataset the checks and the
// summary run on; and a dataset taken into the model and written is the
// file write_oi_fits writes, as astropy sees it.
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset_equal.h"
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

// The file write_oi_fits writes, and the model of the dataset written by
// the model's writer: equal as astropy sees them, comments included.
void expect_written_alike(const oi_fits &oi, const oitest::TempDir &dir) {
  const std::string direct = dir.file("direct.fits"), model = dir.file("model.fits");
  unlink(direct.c_str());
  unlink(model.c_str());
  STATUS status = 0;
  {
    oitest::Capture out(1);  // warnings about other revisions
    write_oi_fits(direct.c_str(), oi, &status);
  }
  ASSERT_EQ(status, 0);
  File f;
  {
    oitest::Capture out(1);
    f = File(oi_file_from_oi_fits(&oi, &status));
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(oi_file_write(f.get(), model.c_str(), 0, &status), 0);
  EXPECT_EQ(oimt::astropy_differences(direct, model), "");
  // And the model's view of it is what read_oi_fits reads from the file.
  Dataset expected, back;
  ASSERT_EQ(read_records(direct, &expected), 0);
  ASSERT_EQ(bridge(f.get(), &back), 0);
  oitest::expect_same_dataset(expected.oi, back.oi);
}

TEST(ModelBridge, DatasetsWriteThroughTheModelAsWriteOiFitsWritesThem) {
  std::vector<std::string> files = {"ds_basic.fits", "rd_layout.fits", "rd_empty.fits",
                                    "rd_revn2.fits", "br_keywords.fits", "o2_long_names.fits"};
  for (std::string &f : files) f = oitest::fixture(f);
  for (const std::string &p : oitest::corpus_files()) files.push_back(p);
  oitest::TempDir dir;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    Dataset data;
    ASSERT_EQ(read_records(path, &data), 0);
    expect_written_alike(data.oi, dir);
  }
  // A dataset of nothing: an empty OI_TARGET table.
  Dataset empty;
  init_oi_fits(&empty.oi);
  expect_written_alike(empty.oi, dir);
}

// What write_oi_fits refuses, the bridge refuses with the same status, and
// makes no file.
TEST(ModelBridge, WhatWriteOiFitsRefusesGivesNoModel) {
  struct Case {
    const char *name;
    void (*spoil)(oi_fits *);
  };
  const Case cases[] = {
      {"a station index beyond 16 bits",
       [](oi_fits *oi) {
         static_cast<oi_vis2 *>(oi->vis2List->data)->record[0].sta_index[1] = 40000;
       }},
      {"an array centre that is not finite",
       [](oi_fits *oi) { static_cast<oi_array *>(oi->arrayList->data)->arrayx = NAN; }},
      {"a target name without its terminator",
       [](oi_fits *oi) { std::memset(oi->targets.targ[0].target, 'A', 17); }},
      {"a row without its values",
       [](oi_fits *oi) {
         oi_vis2_record &row = static_cast<oi_vis2 *>(oi->vis2List->data)->record[0];
         std::free(row.vis2data);
         row.vis2data = nullptr;
       }},
  };
  oimt::Hushed quiet;
  oitest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dataset data;
    ASSERT_EQ(read_records(oitest::fixture("rd_layout.fits"), &data), 0);
    ASSERT_TRUE(data.oi.arrayList && data.oi.vis2List && data.oi.targets.ntarget > 0);
    c.spoil(&data.oi);
    const std::string direct = dir.file("direct.fits");
    unlink(direct.c_str());
    STATUS expected = 0, status = 0;
    write_oi_fits(direct.c_str(), data.oi, &expected);
    EXPECT_NE(expected, 0);
    EXPECT_EQ(oi_file_from_oi_fits(&data.oi, &status), nullptr);
    EXPECT_EQ(status, expected);
  }
}

}  // namespace
