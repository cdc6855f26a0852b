// Real observation files, read in place from the shared corpus: every
// table must read with status 0 and every value must equal what astropy
// reads from the same file (see TableCheck in read_support.h for how texts
// and numbers are compared).  The revision-2 file must give exactly the
// revision warnings of its tables and still status 0.
#include <string>

#include <gtest/gtest.h>

#include "exchange.h"
#include "oifile.h"
#include "read_support.h"
#include "test_support.h"

using namespace rdtest;

namespace {

TEST(ReadCorpus, WholeFileReadEqualsAstropy) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files()) {
    SCOPED_TRACE(path);
    const auto &dump = dump_file(path);
    ASSERT_FALSE(dump.empty());
    Hush h(0);
    oi_fits oi;
    STATUS status = 0;
    oitest::Capture err(2);
    oitest::Capture out(1);
    read_oi_fits(path.c_str(), &oi, &status);
    const std::string warnings = out.text();
    const std::string report = err.text();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report.find("CFITSIO error"), std::string::npos) << report;
    EXPECT_EQ(warnings, expected_warnings(dump));
    if (status == 0) {
      EXPECT_EQ(oi.numArray, int(tables_named(dump, "OI_ARRAY").size()));
      EXPECT_EQ(oi.numWavelength,
                int(tables_named(dump, "OI_WAVELENGTH").size()));
      EXPECT_EQ(oi.numVis, int(tables_named(dump, "OI_VIS").size()));
      EXPECT_EQ(oi.numVis2, int(tables_named(dump, "OI_VIS2").size()));
      EXPECT_EQ(oi.numT3, int(tables_named(dump, "OI_T3").size()));
      expect_tables_match(dump, tables_of(oi));
    }
    free_oi_fits(&oi);
  }
}

TEST(ReadCorpus, ExportedReadersEqualAstropy) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files()) {
    SCOPED_TRACE(path);
    const auto &dump = dump_file(path);
    ASSERT_FALSE(dump.empty());
    Hush h(0);
    oitest::Capture err(2);
    oitest::Capture out(1);
    ReadByReaders read(path);
    const std::string warnings = out.text();
    const std::string report = err.text();
    EXPECT_EQ(read.status(), 0);
    EXPECT_EQ(report, "");
    EXPECT_EQ(warnings, expected_warnings(dump));
    if (read.status() == 0) expect_tables_match(dump, read.tables());
  }
}

}  // namespace
