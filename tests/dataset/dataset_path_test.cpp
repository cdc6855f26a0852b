// dataset_path_test.cpp -- oi_fits_read takes its path literally: names
// that CFITSIO would interpret read the file of exactly that name, what is
// not a regular file is refused at once, and nothing the name might mean
// to CFITSIO (a sibling ".gz", an output copy, a URL) is ever opened or
// created.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset_support.h"
#include "oifile.h"
#include "oireport.h"
#include "test_support.h"

namespace {

const std::string kClean = oitest::fixture("tools_clean.fits");

void copy_file(const std::string &from, const std::string &to) {
  const std::string bytes = oitest::read_file(from);
  FILE *f = std::fopen(to.c_str(), "wb");
  ASSERT_NE(f, nullptr) << to;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct Read {
  STATUS status;
  std::string summary;  // empty unless the read succeeded
  std::string report;   // the error reports, joined
};

void keep(oi_report_kind kind, const char *text, void *context) {
  if (kind == OI_REPORT_ERROR) *static_cast<std::string *>(context) += text;
}

// Reads path into *pOi (a zeroed dataset of its own when null), releasing
// what the read filled.
Read read_path(const std::string &path, oi_fits *pOi = nullptr) {
  Read r{0, "", ""};
  oi_fits own = {};
  if (!pOi) pOi = &own;
  oi_set_report_handler(keep, &r.report, nullptr);
  oi_fits_read(path.c_str(), pOi, &r.status);
  oi_set_report_handler(nullptr, nullptr, nullptr);
  if (r.status == 0) r.summary = format_oi_fits_summary(pOi);
  if (r.status == 0 || pOi == &own) {
    if (pOi->arrayHash) free_oi_fits(pOi);
  }
  return r;
}

std::string summary_of(const std::string &path) {
  oi_fits oi = {};
  STATUS status = 0;
  read_oi_fits(path.c_str(), &oi, &status);
  EXPECT_EQ(status, 0);
  std::string text = status ? "" : format_oi_fits_summary(&oi);
  if (oi.arrayHash) free_oi_fits(&oi);
  return text;
}

// Each name means something to CFITSIO; here it is just a file.
TEST(LiteralPath, NamesCfitsioWouldInterpretReadTheirFile) {
  const std::vector<std::string> names = {
      "!bang.fits", "select.fits[1]", "-", "stdin", "tmpl(x).fits",
      "mem:x.fits", "http:x.fits", "image.imh", "hdu.fits+1", " spaced.fits",
      "trailing.fits ", "caf\xc3\xa9.fits"};
  oitest::TempDir dir;
  const std::string expected = summary_of(kClean);
  ASSERT_FALSE(expected.empty());
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    copy_file(kClean, dir.file(name));
    const Read r = read_path(dir.file(name));
    EXPECT_EQ(r.status, 0) << r.report;
    EXPECT_EQ(r.summary, expected);
  }
  // Longer than CFITSIO's file names can be.
  std::string deep = dir.path();
  while (deep.size() < 1200) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  copy_file(kClean, deep + "/x.fits");
  const Read r = read_path(deep + "/x.fits");
  EXPECT_EQ(r.status, 0) << r.report;
  EXPECT_EQ(r.summary, expected);
}

// What the name would make CFITSIO open or create instead is left alone,
// and the read fails as for any missing file.
TEST(LiteralPath, NothingButTheNamedFileIsTouched) {
  oitest::TempDir dir;
  copy_file(kClean, dir.file("ok.fits"));
  ASSERT_EQ(oitest::run("gzip -c '" + kClean + "' > '" +
                        dir.file("sib.fits.gz") + "'"),
            0);
  struct Case {
    const char *name;
    std::string path;
  };
  const Case cases[] = {
      {"compressed sibling", dir.file("sib.fits")},
      {"HDU selection of an existing file", dir.file("ok.fits[1]")},
      {"output copy", dir.file("ok.fits(" + dir.file("made.fits") + ")")},
      {"URL", "http://127.0.0.1:9/x.fits"},
      {"standard input", "-"},
      {"empty name", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oi_fits oi = dstest::canary_dataset();
    const oi_fits before = oi;
    const Read r = read_path(c.path, &oi);
    EXPECT_EQ(r.status, FILE_NOT_OPENED);
    EXPECT_NE(r.report.find("CFITSIO error in oi_fits_read:\n"),
              std::string::npos);
    // Not opened: the dataset is untouched.
    EXPECT_EQ(std::memcmp(&oi, &before, sizeof oi), 0);
  }
  EXPECT_NE(access(dir.file("made.fits").c_str(), F_OK), 0);
}

// A FIFO would block CFITSIO's open until a writer came; a directory or a
// device is no file to read.  Each is refused at once, saying why.
TEST(LiteralPath, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  oitest::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  struct Case {
    std::string path;
    const char *why;
  };
  const Case cases[] = {
      {dir.file("pipe"), "not a regular file"},
      {dir.file("folder"), "a directory"},
      {"/dev/null", "not a regular file"},
      {dir.file("missing.fits"), "No such file or directory"},
  };
  alarm(20);  // a read that blocks ends the test program instead of hanging
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const Read r = read_path(c.path);
    EXPECT_EQ(r.status, FILE_NOT_OPENED);
    EXPECT_NE(r.report.find(std::string("cannot open (") + c.why + ")"),
              std::string::npos)
        << r.report;
  }
  alarm(0);
}

TEST(LiteralPath, ACompressedFileIsReadInflated) {
  oitest::TempDir dir;
  ASSERT_EQ(oitest::run("gzip -c '" + kClean + "' > '" +
                        dir.file("c.fits.gz") + "'"),
            0);
  const Read r = read_path(dir.file("c.fits.gz"));
  EXPECT_EQ(r.status, 0) << r.report;
  EXPECT_EQ(r.summary, summary_of(kClean));
}

// The same outcomes as read_oi_fits after the open: a failure past it
// leaves a dataset to release, and the descriptor is closed either way.
TEST(LiteralPath, FailuresAfterTheOpenAreThoseOfTheReader) {
  const int before = dstest::open_descriptors();
  const Read r = read_path(oitest::fixture("tools_no_target.fits"));
  EXPECT_EQ(r.status, BAD_HDU_NUM);
  EXPECT_NE(r.report.find("CFITSIO error in read_oi_target:\n"),
            std::string::npos);
  EXPECT_NE(r.report.find("CFITSIO error in oi_fits_read:\n"),
            std::string::npos);
  EXPECT_EQ(dstest::open_descriptors(), before);
  EXPECT_EQ(read_path(kClean).status, 0);
  EXPECT_EQ(dstest::open_descriptors(), before);
}

}  // namespace
