// Block reading must give exactly what reading every cell with
// fits_read_col, row by row, gives: the same records, the same status and
// the same error report, across block boundaries, for columns decoded from
// raw bytes and for columns CFITSIO has to convert.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "columns.h"
#include "oifile.h"
#include "readers.h"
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

std::size_t field_bytes(const oi::Column &column, int nwave) {
  if (column.datatype == TSTRING) return column.capacity;
  const int count = column.store == oi::Store::PerChannel ? nwave : column.count;
  return count * oi::value_size(column.datatype);
}

// Compares rows field by field through the layout: inline values byte for
// byte (texts over their whole capacity, which the readers zero-fill), and
// the arrays per-channel pointers lead to.
void expect_rows_equal(const oi::TableLayout &layout, const void *a,
                       const void *b, int64_t nrows, int nwave) {
  for (int64_t r = 0; r < nrows; ++r) {
    const char *ra = static_cast<const char *>(a) + r * layout.rowSize;
    const char *rb = static_cast<const char *>(b) + r * layout.rowSize;
    for (int c = 0; c < layout.ncolumns; ++c) {
      const oi::Column &column = layout.columns[c];
      const std::size_t n = field_bytes(column, nwave);
      const void *fa = ra + column.offset, *fb = rb + column.offset;
      if (column.store == oi::Store::PerChannel) {
        fa = oi::channel_array(ra, column);
        fb = oi::channel_array(rb, column);
      }
      ASSERT_EQ(0, std::memcmp(fa, fb, n))
          << layout.extname << " row " << r + 1 << " column " << column.ttype;
    }
  }
}

template <class Table>
void expect_data_equal(GList *a, GList *b) {
  const oi::TableLayout &layout = oi::DataTable<Table>::layout;
  ASSERT_EQ(g_list_length(a), g_list_length(b));
  for (; a && b; a = a->next, b = b->next) {
    auto *ta = static_cast<Table *>(a->data);
    auto *tb = static_cast<Table *>(b->data);
    EXPECT_EQ(ta->revision, tb->revision);
    EXPECT_STREQ(ta->date_obs, tb->date_obs);
    EXPECT_STREQ(ta->arrname, tb->arrname);
    EXPECT_STREQ(ta->insname, tb->insname);
    ASSERT_EQ(ta->numrec, tb->numrec);
    ASSERT_EQ(ta->nwave, tb->nwave);
    expect_rows_equal(layout, ta->record, tb->record, ta->numrec, ta->nwave);
  }
}

void expect_same_dataset(const oi_fits &a, const oi_fits &b) {
  ASSERT_EQ(a.targets.ntarget, b.targets.ntarget);
  expect_rows_equal(oi::kTargetLayout, a.targets.targ, b.targets.targ,
                    a.targets.ntarget, 0);
  ASSERT_EQ(g_list_length(a.arrayList), g_list_length(b.arrayList));
  for (GList *la = a.arrayList, *lb = b.arrayList; la; la = la->next, lb = lb->next) {
    auto *pa = static_cast<oi_array *>(la->data);
    auto *pb = static_cast<oi_array *>(lb->data);
    EXPECT_STREQ(pa->arrname, pb->arrname);
    EXPECT_STREQ(pa->frame, pb->frame);
    ASSERT_EQ(pa->nelement, pb->nelement);
    expect_rows_equal(oi::kArrayLayout, pa->elem, pb->elem, pa->nelement, 0);
  }
  ASSERT_EQ(g_list_length(a.wavelengthList), g_list_length(b.wavelengthList));
  for (GList *la = a.wavelengthList, *lb = b.wavelengthList; la;
       la = la->next, lb = lb->next) {
    auto *pa = static_cast<oi_wavelength *>(la->data);
    auto *pb = static_cast<oi_wavelength *>(lb->data);
    ASSERT_EQ(pa->nwave, pb->nwave);
    EXPECT_EQ(0, std::memcmp(pa->eff_wave, pb->eff_wave, pa->nwave * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(pa->eff_band, pb->eff_band, pa->nwave * sizeof(float)));
  }
  expect_data_equal<oi_vis>(a.visList, b.visList);
  expect_data_equal<oi_vis2>(a.vis2List, b.vis2List);
  expect_data_equal<oi_t3>(a.t3List, b.t3List);
}

void expect_same_reading(const std::string &path, STATUS expected) {
  SCOPED_TRACE(path);
  Outcome blocks = read_file(path, false);
  Outcome cells = read_file(path, true);
  EXPECT_EQ(expected, blocks.status) << blocks.report;
  EXPECT_EQ(cells.status, blocks.status);
  EXPECT_EQ(cells.report, blocks.report);
  if (blocks.status == 0 && cells.status == 0)
    expect_same_dataset(blocks.data, cells.data);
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
