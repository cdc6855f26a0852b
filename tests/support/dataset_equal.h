// dataset_equal.h -- two datasets compared field by field through the
// table layouts (internal records/layouts.h, so for INTERNAL tests only): every
// keyword field, every row's inline values byte for byte (texts over their
// whole capacity, which the readers zero-fill), every per-channel array,
// the list order, and what the two name indexes map each name to.
#ifndef OIEXCHANGE_TESTS_DATASET_EQUAL_H
#define OIEXCHANGE_TESTS_DATASET_EQUAL_H

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "records/layouts.h"
#include "oifile.h"

namespace oitest {

inline std::size_t field_bytes(const oi::Column &column, int nwave) {
  if (column.datatype == TSTRING) return column.capacity;
  const int count = column.store == oi::Store::PerChannel ? nwave : column.count;
  return count * oi::value_size(column.datatype);
}

inline void expect_rows_equal(const oi::TableLayout &layout, const void *a,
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

// The keyword fields of a table record, through its layout: texts up to
// their terminator (the rest of the field is whatever the reader left).
inline void expect_keywords_equal(const oi::TableLayout &layout, const void *a,
                                  const void *b) {
  for (int k = 0; k < layout.nkeywords; ++k) {
    const oi::Keyword &key = layout.keywords[k];
    if (key.role == oi::KeyRole::ExtVer) continue;
    const char *fa = static_cast<const char *>(a) + key.offset;
    const char *fb = static_cast<const char *>(b) + key.offset;
    if (key.datatype == TSTRING)
      EXPECT_STREQ(fa, fb) << layout.extname << " " << key.name;
    else
      EXPECT_EQ(0, std::memcmp(fa, fb, key.datatype == TDOUBLE ? sizeof(double)
                                                               : sizeof(int)))
          << layout.extname << " " << key.name;
  }
}

template <class Table>
void expect_data_equal(GList *a, GList *b) {
  const oi::TableLayout &layout = oi::DataTable<Table>::layout;
  ASSERT_EQ(g_list_length(a), g_list_length(b)) << layout.extname << " tables";
  for (int n = 1; a && b; a = a->next, b = b->next, ++n) {
    SCOPED_TRACE(std::string(layout.extname) + " table " + std::to_string(n));
    auto *ta = static_cast<Table *>(a->data);
    auto *tb = static_cast<Table *>(b->data);
    expect_keywords_equal(layout, ta, tb);
    ASSERT_EQ(ta->numrec, tb->numrec);
    ASSERT_EQ(ta->nwave, tb->nwave);
    expect_rows_equal(layout, ta->record, tb->record, ta->numrec, ta->nwave);
  }
}

// The position of data in list, or -1 when data is null.
inline int list_position(GList *list, const void *data) {
  return data ? g_list_index(list, data) : -1;
}

// Each name of index a maps to the table at the same place of its list in
// b (or to null in both).
inline void expect_index_equal(GHashTable *a, GList *listA, GHashTable *b,
                               GList *listB, const char *what) {
  ASSERT_EQ(g_hash_table_size(a), g_hash_table_size(b)) << what;
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, a);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    const char *name = static_cast<const char *>(key);
    gpointer other = nullptr;
    EXPECT_TRUE(g_hash_table_lookup_extended(b, name, nullptr, &other))
        << what << " " << name;
    EXPECT_EQ(list_position(listA, value), list_position(listB, other))
        << what << " " << name;
  }
}

inline void expect_same_dataset(const oi_fits &a, const oi_fits &b) {
  EXPECT_EQ(a.targets.revision, b.targets.revision);
  ASSERT_EQ(a.targets.ntarget, b.targets.ntarget);
  expect_rows_equal(oi::kTargetLayout, a.targets.targ, b.targets.targ,
                    a.targets.ntarget, 0);
  EXPECT_EQ(a.numArray, b.numArray);
  ASSERT_EQ(g_list_length(a.arrayList), g_list_length(b.arrayList));
  for (GList *la = a.arrayList, *lb = b.arrayList; la; la = la->next, lb = lb->next) {
    auto *pa = static_cast<oi_array *>(la->data);
    auto *pb = static_cast<oi_array *>(lb->data);
    expect_keywords_equal(oi::kArrayLayout, pa, pb);
    ASSERT_EQ(pa->nelement, pb->nelement);
    expect_rows_equal(oi::kArrayLayout, pa->elem, pb->elem, pa->nelement, 0);
  }
  EXPECT_EQ(a.numWavelength, b.numWavelength);
  ASSERT_EQ(g_list_length(a.wavelengthList), g_list_length(b.wavelengthList));
  for (GList *la = a.wavelengthList, *lb = b.wavelengthList; la;
       la = la->next, lb = lb->next) {
    auto *pa = static_cast<oi_wavelength *>(la->data);
    auto *pb = static_cast<oi_wavelength *>(lb->data);
    expect_keywords_equal(oi::kWavelengthLayout, pa, pb);
    ASSERT_EQ(pa->nwave, pb->nwave);
    EXPECT_EQ(0, std::memcmp(pa->eff_wave, pb->eff_wave, pa->nwave * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(pa->eff_band, pb->eff_band, pa->nwave * sizeof(float)));
  }
  EXPECT_EQ(a.numVis, b.numVis);
  EXPECT_EQ(a.numVis2, b.numVis2);
  EXPECT_EQ(a.numT3, b.numT3);
  expect_data_equal<oi_vis>(a.visList, b.visList);
  expect_data_equal<oi_vis2>(a.vis2List, b.vis2List);
  expect_data_equal<oi_t3>(a.t3List, b.t3List);
  expect_index_equal(a.arrayHash, a.arrayList, b.arrayHash, b.arrayList, "arrayHash");
  expect_index_equal(a.wavelengthHash, a.wavelengthList, b.wavelengthHash,
                     b.wavelengthList, "wavelengthHash");
}

}  // namespace oitest

#endif  // OIEXCHANGE_TESTS_DATASET_EQUAL_H
