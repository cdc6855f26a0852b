// Block reading must give exactly what reading every cell with
// fits_read_col, row by row, gives: the same records, the same status and
// the same error report, across block boundaries, for columns decoded from
// raw bytes and for columns CFITSIO has to convert.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "records_equal.h"
#include "oifile.h"
#include "records/row_blocks.h"
#include "test_support.h"

namespace {

struct Outcome {
  STATUS status = 0;
  std::string report;
  oi_fits data;
};

Outcome read_file(const std::string &path, bool cellByCell) {
  Outcome out;
  oi::g_read_cell_by_cell = cellByCell;
  oitest::Capture err(2);
  read_oi_fits(path.c_str(), &out.data, &out.status);
  out.report = err.text();
  oi::g_read_cell_by_cell = false;
  return out;
}

void expect_same_reading(const std::string &path, STATUS expected) {
  SCOPED_TRACE(path);
  Outcome blocks = read_file(path, false);
  Outcome cells = read_file(path, true);
  EXPECT_EQ(expected, blocks.status) << blocks.report;
  EXPECT_EQ(cells.status, blocks.status);
  EXPECT_EQ(cells.report, blocks.report);
  if (blocks.status == 0 && cells.status == 0)
    oitest::expect_same_dataset(blocks.data, cells.data);
  free_oi_fits(&blocks.data);
  free_oi_fits(&cells.data);
}

TEST(ReadBlocks, StandardColumnsWithAwkwardBytes) {
  expect_same_reading(oitest::fixture("blocks_standard.fits"), 0);
}

TEST(ReadBlocks, ColumnsThatCfitsioConverts) {
  expect_same_reading(oitest::fixture("blocks_converted.fits"), 0);
}

TEST(ReadBlocks, FailureInsideALaterBlockReportsTheFirstFailingCell) {
  expect_same_reading(oitest::fixture("blocks_overflow.fits"), NUM_OVERFLOW);
  expect_same_reading(oitest::fixture("blocks_short_cell.fits"), BAD_TFORM);
}

TEST(ReadBlocks, Corpus) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files())
    expect_same_reading(path, 0);
}

// The converted fixture holds its values in other forms: check a few against
// the standard meaning, so that "same as cell by cell" is also "right".
TEST(ReadBlocks, ConvertedValuesAreTheStoredOnes) {
  Outcome out = read_file(oitest::fixture("blocks_converted.fits"), false);
  ASSERT_EQ(0, out.status) << out.report;
  auto *vis = static_cast<oi_vis *>(out.data.visList->data);
  // Stored as 1 - 100 with TZERO = 100: the reading adds the zero point.
  EXPECT_EQ(1, vis->record[0].target_id);
  auto *array = static_cast<oi_array *>(out.data.arrayList->data);
  EXPECT_STREQ("TEL0", array->elem[0].tel_name);  // first 8 of 16A8
  EXPECT_FLOAT_EQ(1.8f, array->elem[0].diameter);
  EXPECT_STREQ("T00000", out.data.targets.targ[0].target);
  EXPECT_EQ(1, out.data.targets.targ[0].target_id);
  free_oi_fits(&out.data);
}

}  // namespace
