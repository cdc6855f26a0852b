// The table writers and write_oi_fits, seen from outside: the files they
// write are read back by astropy (no CFITSIO) and checked by fitsverify,
// their failures are checked for status, reports and what stays on disk,
// and datasets round-trip through the library's own readers.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "oifile.h"
#include "record_builders.h"
#include "records_equal.h"
#include "test_support.h"

namespace {

using wtest::Dataset;
using wtest::PlainGen;

// ---- make_tform ----

TEST(MakeTform, ExpandsLeadingQuestionMark) {
  struct Case {
    const char *name;
    std::vector<const char *> templates;
    int value;
    std::vector<std::string> expected;
  };
  const std::vector<const char *> mixed = {"I", "?D", "1D", "2I", "?L"};
  const Case cases[] = {
      {"seven channels", mixed, 7, {"I", "7D", "1D", "2I", "7L"}},
      {"no channels", mixed, 0, {"I", "0D", "1D", "2I", "0L"}},
      {"largest four-digit count", {"?D"}, 9999, {"9999D"}},
      {"five digits are not cut", {"?D", "?L"}, 10000, {"10000D", "10000L"}},
      {"six digits", {"?D"}, 123456, {"123456D"}},
      {"below -999", {"?D"}, -1000, {"-1000D"}},
      {"INT_MIN", {"?L"}, INT_MIN, {"-2147483648L"}},
      {"INT_MAX", {"?D"}, INT_MAX, {"2147483647D"}},
      {"only a leading mark, only once", {"??D", "D?", "?"}, 5,
       {"5?D", "D?", "5"}},
      {"no templates", {}, 3, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.templates.size());
    char **tform = make_tform(const_cast<const char **>(c.templates.data()),
                              n, c.value);
    ASSERT_NE(tform, nullptr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::string(tform[i]), c.expected[i]);
    free_tform(tform, n);
  }
}

// ---- The layout of a written file ----

// A small dataset that touches every layout rule: tables of every kind
// with rows, tables without rows, a data table without ARRNAME and one
// without channels, empty DATE-OBS, INSNAME and FRAME, and records that
// say revision 2.
void fill_layout_dataset(Dataset &ds) {
  PlainGen g;
  ds.oi.targets = wtest::target_table(2, g);
  ds.oi.targets.revision = 2;
  oi_array *arr1 = ds.add(wtest::array_table("ARR1", 2, g));
  arr1->revision = 2;
  oi_array *arr2 = ds.add(wtest::array_table("ARR2", 0, g));
  arr2->frame[0] = '\0';
  ds.add(wtest::wavelength_table("INS3", 3, g))->revision = 2;
  ds.add(wtest::wavelength_table("", 0, g));
  ds.add(wtest::vis_table("", "INS3", 2, 3, g))->revision = 2;
  ds.add(wtest::vis_table("ARR1", "INS3", 0, 3, g));
  ds.add(wtest::vis2_table("ARR1", "INS3", 1, 3, g))->revision = 2;
  oi_t3 *t3 = ds.add(wtest::t3_table("ARR1", "INS3", 1, 3, g));
  t3->revision = 2;
  t3->date_obs[0] = '\0';
  ds.add(wtest::t3_table("ARR2", "", 2, 0, g));
}

// Tables of no channels at all: TFORMs 0D and 0L, cells never written.
void fill_no_channel_dataset(Dataset &ds) {
  PlainGen g;
  ds.oi.targets = wtest::target_table(1, g);
  ds.add(wtest::array_table("ARR", 3, g));
  ds.add(wtest::wavelength_table("NONE", 0, g));
  ds.add(wtest::vis_table("ARR", "NONE", 4, 0, g));
  ds.add(wtest::vis2_table("ARR", "NONE", 3, 0, g));
  ds.add(wtest::t3_table("ARR", "NONE", 2, 0, g));
}

STATUS write_dataset(const Dataset &ds, const std::string &path,
                     std::string *pStdout = nullptr,
                     std::string *pStderr = nullptr) {
  STATUS status = 0;
  oitest::Capture out(1);
  oitest::Capture err(2);
  write_oi_fits(path.c_str(), ds.oi, &status);
  const std::string errText = err.text();
  const std::string outText = out.text();
  if (pStdout) *pStdout = outText;
  if (pStderr) *pStderr = errText;
  return status;
}

// The whole file as astropy sees it: every header card in order (with the
// comments of the tables' own keywords) and every row.  The expected text
// was checked card by card against the OIFITS revision 1 layout.
TEST(WrittenLayout, AstropySeesTheExpectedFile) {
  Dataset ds;
  fill_layout_dataset(ds);
  oitest::TempDir dir;
  const std::string path = dir.file("layout.fits");
  std::string out, err;
  ASSERT_EQ(write_dataset(ds, path, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  // Every warning gives 1 in both places, in the order the tables are
  // written.
  EXPECT_EQ(out,
            "WARNING! targets.revision != 1 on entry to write_oi_target. "
            "Writing revision 1 table\n"
            "WARNING! array.revision != 1 on entry to write_oi_array. "
            "Writing revision 1 table\n"
            "WARNING! wave.revision != 1 on entry to write_oi_wavelength. "
            "Writing revision 1 table\n"
            "WARNING! vis.revision != 1 on entry to write_oi_vis. "
            "Writing revision 1 table\n"
            "WARNING! vis2.revision != 1 on entry to write_oi_vis2. "
            "Writing revision 1 table\n"
            "WARNING! t3.revision != 1 on entry to write_oi_t3. "
            "Writing revision 1 table\n");

  std::string dump;
  ASSERT_EQ(oitest::run_astropy("write_layout.py", "'" + path + "'", &dump), 0)
      << dump;
  const std::string expected = oitest::read_file(
      std::string(OI_SOURCE_DIR) + "/tests/write/layout_expected.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(dump, expected);
}

TEST(WrittenLayout, FitsverifyFindsNothing) {
  Dataset layout;
  fill_layout_dataset(layout);
  // An empty DATE-OBS is written as it is, and is no FITS date: that one
  // is fitsverify's complaint about the record, not about the writer.
  wtest::set_text(static_cast<oi_t3 *>(layout.oi.t3List->data)->date_obs,
                  "2024-03-03");
  Dataset noChannels;
  fill_no_channel_dataset(noChannels);
  Dataset empty;
  struct Case {
    const char *name;
    const Dataset *ds;
  } cases[] = {{"layout dataset", &layout},
               {"no channels", &noChannels},
               {"empty dataset", &empty}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    const std::string path = dir.file("out.fits");
    ASSERT_EQ(write_dataset(*c.ds, path), 0);
    std::string report;
    // fitsverify exits with the number of errors and warnings.
    EXPECT_EQ(oitest::run("fitsverify -q '" + path + "' 2>&1", &report), 0)
        << report;
    EXPECT_EQ(report.rfind("verification OK", 0), 0u) << report;
  }
}

// ---- Failures ----

// Counts the HDUs of a file on disk; -1 when it cannot be opened.
int hdu_count(const std::string &path) {
  fitsfile *f = nullptr;
  STATUS status = 0;
  int n = -1;
  fits_open_file(&f, path.c_str(), READONLY, &status);
  fits_get_num_hdus(f, &n, &status);
  STATUS closeStatus = 0;
  if (f) fits_close_file(f, &closeStatus);
  fits_clear_errmsg();
  return status ? -1 : n;
}

std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

// A TARGET_ID or STA_INDEX outside 16 bits: CFITSIO refuses it with
// NUM_OVERFLOW, the writer reports, write_oi_fits reports the same status
// after it, and the tables after the failing one are not written.
TEST(WriteFailures, SixteenBitOverflowReportedTwice) {
  struct Case {
    const char *name;
    const char *writer;
    void (*spoil)(Dataset &);
    int hdus;  // on disk afterwards: up to and including the failing table
  };
  const Case cases[] = {
      {"TARGET_ID 40000", "write_oi_target",
       [](Dataset &ds) { ds.oi.targets.targ[1].target_id = 40000; }, 2},
      {"OI_ARRAY STA_INDEX -32769", "write_oi_array",
       [](Dataset &ds) {
         static_cast<oi_array *>(ds.oi.arrayList->data)->elem[0].sta_index =
             -32769;
       },
       3},
      {"OI_VIS STA_INDEX 32768", "write_oi_vis",
       [](Dataset &ds) {
         static_cast<oi_vis *>(ds.oi.visList->data)->record[1].sta_index[1] =
             32768;
       },
       7},
      {"OI_T3 TARGET_ID -100000", "write_oi_t3",
       [](Dataset &ds) {
         static_cast<oi_t3 *>(ds.oi.t3List->data)->record[0].target_id =
             -100000;
       },
       10},
  };
  for (const Case &c : cases) {
    for (int hush : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (hush ? ", hushed" : ""));
      Dataset ds;
      fill_layout_dataset(ds);
      c.spoil(ds);
      oitest::TempDir dir;
      const std::string path = dir.file("out.fits");
      std::string err;
      oi_hush_errors = hush;
      const STATUS status = write_dataset(ds, path, nullptr, &err);
      oi_hush_errors = 0;
      fits_clear_errmsg();
      EXPECT_EQ(status, NUM_OVERFLOW);
      EXPECT_EQ(hdu_count(path), c.hdus);
      if (hush) {
        EXPECT_EQ(err, "");
        continue;
      }
      const std::string first = std::string("CFITSIO error in ") + c.writer +
                                ":\n";
      const std::string second = "CFITSIO error in write_oi_fits:\n";
      EXPECT_EQ(err.rfind(first, 0), 0u) << err;
      const std::size_t at = err.find(second);
      ASSERT_NE(at, std::string::npos) << err;
      EXPECT_EQ(count_of(err, "CFITSIO error in "), 2u) << err;
      // Each report gives CFITSIO's text of the status.
      EXPECT_EQ(count_of(err.substr(0, at), "412"), 1u) << err;
      EXPECT_NE(err.find("412", at), std::string::npos) << err;
    }
  }
}

// A nonzero status on entry: the writer returns it and does nothing at all,
// not even the revision warning.
TEST(WriteFailures, NonzeroStatusOnEntryDoesNothing) {
  PlainGen g;
  oi_target targets = wtest::target_table(1, g);
  oi_array array = wtest::array_table("A", 1, g);
  oi_wavelength wave = wtest::wavelength_table("W", 1, g);
  oi_vis vis = wtest::vis_table("A", "W", 1, 1, g);
  oi_vis2 vis2 = wtest::vis2_table("A", "W", 1, 1, g);
  oi_t3 t3 = wtest::t3_table("A", "W", 1, 1, g);
  targets.revision = array.revision = wave.revision = 2;
  vis.revision = vis2.revision = t3.revision = 2;
  struct Case {
    const char *name;
    std::function<STATUS(fitsfile *, STATUS *)> write;
  };
  const Case cases[] = {
      {"write_oi_target",
       [&](fitsfile *f, STATUS *s) { return write_oi_target(f, targets, s); }},
      {"write_oi_array",
       [&](fitsfile *f, STATUS *s) { return write_oi_array(f, array, 1, s); }},
      {"write_oi_wavelength",
       [&](fitsfile *f, STATUS *s) {
         return write_oi_wavelength(f, wave, 1, s);
       }},
      {"write_oi_vis",
       [&](fitsfile *f, STATUS *s) { return write_oi_vis(f, vis, 1, s); }},
      {"write_oi_vis2",
       [&](fitsfile *f, STATUS *s) { return write_oi_vis2(f, vis2, 1, s); }},
      {"write_oi_t3",
       [&](fitsfile *f, STATUS *s) { return write_oi_t3(f, t3, 1, s); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    fitsfile *f = nullptr;
    STATUS createStatus = 0;
    fits_create_file(&f, dir.file("out.fits").c_str(), &createStatus);
    ASSERT_EQ(createStatus, 0);
    STATUS status = KEY_NO_EXIST;
    std::string out, err;
    {
      oitest::Capture outCapture(1);
      oitest::Capture errCapture(2);
      EXPECT_EQ(c.write(f, &status), KEY_NO_EXIST);
      err = errCapture.text();
      out = outCapture.text();
    }
    EXPECT_EQ(status, KEY_NO_EXIST);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    int hdus = -1;
    STATUS probe = 0;
    fits_get_num_hdus(f, &hdus, &probe);
    EXPECT_EQ(hdus, 0) << "nothing was created in the file";
    STATUS closeStatus = 0;
    fits_close_file(f, &closeStatus);
    fits_clear_errmsg();
  }
  free_oi_target(&targets);
  free_oi_array(&array);
  free_oi_wavelength(&wave);
  free_oi_vis(&vis);
  free_oi_vis2(&vis2);
  free_oi_t3(&t3);
}

// fits_create_tbl refusing the table (a negative channel count gives the
// TFORM "-1D"): the warning about the record still comes, the TFORMs are
// still freed (a leak checker sees it), and the writer reports CFITSIO's
// status.
TEST(WriteFailures, RefusedTableStillWarnsAndReports) {
  PlainGen g;
  oi_t3 t3 = wtest::t3_table("A", "W", 0, 0, g);
  t3.nwave = -1;
  t3.revision = 2;
  oitest::TempDir dir;
  fitsfile *f = nullptr;
  STATUS status = 0;
  fits_create_file(&f, dir.file("out.fits").c_str(), &status);
  ASSERT_EQ(status, 0);
  std::string out, err;
  {
    oitest::Capture outCapture(1);
    oitest::Capture errCapture(2);
    write_oi_t3(f, t3, 1, &status);
    err = errCapture.text();
    out = outCapture.text();
  }
  STATUS closeStatus = 0;
  fits_close_file(f, &closeStatus);
  fits_clear_errmsg();
  EXPECT_EQ(status, BAD_TFORM_DTYPE);
  EXPECT_EQ(out,
            "WARNING! t3.revision != 1 on entry to write_oi_t3. "
            "Writing revision 1 table\n");
  EXPECT_EQ(err.rfind("CFITSIO error in write_oi_t3:\n", 0), 0u) << err;
  EXPECT_NE(err.find("-1D"), std::string::npos) << err;
  free_oi_t3(&t3);
}

TEST(WriteFailures, WriteOiFitsWithStatusSetCreatesNothing) {
  Dataset ds;
  fill_layout_dataset(ds);
  oitest::TempDir dir;
  const std::string path = dir.file("never.fits");
  STATUS status = BAD_HDU_NUM;
  std::string out, err;
  {
    oitest::Capture outCapture(1);
    oitest::Capture errCapture(2);
    EXPECT_EQ(write_oi_fits(path.c_str(), ds.oi, &status), BAD_HDU_NUM);
    err = errCapture.text();
    out = outCapture.text();
  }
  EXPECT_EQ(status, BAD_HDU_NUM);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file may be created";
}

// An existing name: CFITSIO will not create the file, the old one stays as
// it was, and only write_oi_fits reports (no writer ran).
TEST(WriteFailures, ExistingFileIsLeftAlone) {
  Dataset ds;
  fill_layout_dataset(ds);
  oitest::TempDir dir;
  const std::string path = dir.file("exists.fits");
  const std::string before = "not a FITS file, and it must stay so\n";
  {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(before.c_str(), f);
    std::fclose(f);
  }
  for (int hush : {0, 1}) {
    SCOPED_TRACE(hush ? "hushed" : "reported");
    std::string out, err;
    oi_hush_errors = hush;
    const STATUS status = write_dataset(ds, path, &out, &err);
    oi_hush_errors = 0;
    fits_clear_errmsg();
    EXPECT_EQ(status, FILE_NOT_CREATED);
    EXPECT_EQ(oitest::read_file(path), before);
    EXPECT_EQ(out, "") << "no writer may run";
    if (hush) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.rfind("CFITSIO error in write_oi_fits:\n", 0), 0u) << err;
      EXPECT_EQ(count_of(err, "CFITSIO error in "), 1u) << err;
      EXPECT_NE(err.find("105"), std::string::npos) << err;
    }
  }
}

// What a child process under a file-size limit of `limit` bytes (a full
// disk as far as the writer can tell: SIGXFSZ ignored, so a write past it
// fails with EFBIG) made of write_oi_fits: its status and what it printed
// on standard error.
struct LimitedWrite {
  STATUS status = -1;
  std::string err;
};

LimitedWrite write_under_limit(const Dataset &ds, const std::string &path,
                               rlim_t limit) {
  oitest::TempDir scratch;
  const std::string errPath = scratch.file("stderr.txt");
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errFd, 2);
    const int nullFd = open("/dev/null", O_WRONLY);
    dup2(nullFd, 1);  // the revision warnings of the layout dataset
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    STATUS status = 0;
    write_oi_fits(path.c_str(), ds.oi, &status);
    std::fflush(nullptr);
    if (write(pipeFds[1], &status, sizeof status) != sizeof status) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  LimitedWrite result;
  if (read(pipeFds[0], &result.status, sizeof result.status) !=
      sizeof result.status)
    result.status = -1;
  close(pipeFds[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  result.err = oitest::read_file(errPath);
  return result;
}

// A file that did not reach the disk whole is a failure, however far it
// got: cut inside the first table's header, inside the data, at a block
// boundary, and one byte short, where only the last buffered write fails
// (CFITSIO itself closes such a file with status 0).
TEST(WriteFailures, FileCutShortBySizeLimit) {
  Dataset ds;
  fill_layout_dataset(ds);
  oitest::TempDir dir;
  const std::string whole = dir.file("whole.fits");
  ASSERT_EQ(write_dataset(ds, whole), 0);
  struct stat sb {};
  ASSERT_EQ(stat(whole.c_str(), &sb), 0);
  const rlim_t size = static_cast<rlim_t>(sb.st_size);
  ASSERT_EQ(size % 2880, 0u);
  ASSERT_GT(size, 4 * 2880u);
  struct Case {
    const char *name;
    rlim_t limit;
  } cases[] = {
      {"inside the first table's header", 2880 + 100},
      {"inside the data", size / 2 + 7},
      {"a whole block short", size - 2880},
      {"one byte short", size - 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("cut.fits");
    std::remove(path.c_str());
    const LimitedWrite w = write_under_limit(ds, path, c.limit);
    EXPECT_EQ(w.status, WRITE_ERROR) << w.err;
    EXPECT_NE(w.err.find("CFITSIO error in write_oi_fits:\n"),
              std::string::npos)
        << w.err;
  }
  // The control: the same child with room to spare writes the whole file.
  const std::string path = dir.file("room.fits");
  const LimitedWrite w = write_under_limit(ds, path, size + 2880);
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.err, "");
  EXPECT_EQ(oitest::read_file(path), oitest::read_file(whole));
}

// ---- Round trips through the library's readers ----

// Reads a file into a dataset the test owns.
struct ReadBack {
  oi_fits oi{};
  STATUS status = 0;
  bool filled = false;
  explicit ReadBack(const std::string &path) {
    read_oi_fits(path.c_str(), &oi, &status);
    filled = status == 0;
  }
  ~ReadBack() {
    if (filled) free_oi_fits(&oi);
  }
  ReadBack(const ReadBack &) = delete;
  ReadBack &operator=(const ReadBack &) = delete;
};

// True when every table of the dataset says revision 1.
bool all_revision_one(const oi_fits &oi) {
  if (oi.targets.revision != 1) return false;
  for (GList *l : {oi.arrayList, oi.wavelengthList, oi.visList, oi.vis2List,
                   oi.t3List})
    for (; l; l = l->next)
      // Every record type begins with its revision.
      if (*static_cast<const int *>(l->data) != 1) return false;
  return true;
}

TEST(RoundTrip, BuiltDatasets) {
  PlainGen g;
  Dataset layout;
  fill_layout_dataset(layout);
  Dataset noChannels;
  fill_no_channel_dataset(noChannels);
  struct Case {
    const char *name;
    const Dataset *ds;
  } cases[] = {{"layout dataset", &layout}, {"no channels", &noChannels}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oitest::TempDir dir;
    const std::string path = dir.file("out.fits");
    std::string err;
    ASSERT_EQ(write_dataset(*c.ds, path, nullptr, &err), 0) << err;
    ReadBack back(path);
    ASSERT_EQ(back.status, 0);
    oitest::expect_same_dataset(c.ds->oi, back.oi, oitest::Compare::Written);
  }
}

TEST(RoundTrip, CorpusFilesOfRevisionOne) {
  OI_SKIP_WITHOUT_CORPUS();
  int compared = 0;
  for (const std::string &file : oitest::corpus_files()) {
    SCOPED_TRACE(file);
    oitest::Capture outCapture(1);
    ReadBack original(file);
    outCapture.text();  // drops the revision warnings of revision-2 files
    ASSERT_EQ(original.status, 0);
    if (!all_revision_one(original.oi)) continue;
    oitest::TempDir dir;
    const std::string path = dir.file("copy.fits");
    STATUS status = 0;
    write_oi_fits(path.c_str(), original.oi, &status);
    ASSERT_EQ(status, 0);
    ReadBack copy(path);
    ASSERT_EQ(copy.status, 0);
    oitest::expect_same_dataset(original.oi, copy.oi, oitest::Compare::Written);
    ++compared;
  }
  EXPECT_GT(compared, 0) << "no revision-1 file in the corpus";
}

// A copy of every real observation, the revision-2 one included (written
// as revision 1), is a FITS file that fitsverify finds nothing wrong with.
TEST(RoundTrip, CorpusCopiesPassFitsverify) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &file : oitest::corpus_files()) {
    SCOPED_TRACE(file);
    oitest::Capture outCapture(1);
    ReadBack original(file);
    outCapture.text();
    ASSERT_EQ(original.status, 0);
    oitest::TempDir dir;
    const std::string path = dir.file("copy.fits");
    STATUS status = 0;
    write_oi_fits(path.c_str(), original.oi, &status);
    ASSERT_EQ(status, 0);
    std::string report;
    EXPECT_EQ(oitest::run("fitsverify -q '" + path + "' 2>&1", &report), 0)
        << report;
    EXPECT_EQ(report.rfind("verification OK", 0), 0u) << report;
  }
}

}  // namespace
