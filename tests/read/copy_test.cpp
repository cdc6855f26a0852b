// Deep copies and release of the six table records (dup_oi_*, free_oi_*),
// on records built in memory: a copy equals its input byte for byte
// (texts to their last character, padding aside), shares no array with it,
// outlives it, and records with no rows or no channels, whose arrays are
// null, copy and release as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange.h"

namespace {

struct Shape {
  int rows;
  int channels;  // data tables only
};

template <class T>
T *malloc_n(size_t n) {
  return n ? static_cast<T *>(std::malloc(n * sizeof(T))) : nullptr;
}

// Fills a text field completely: the text, its terminator, then a pattern
// up to the last byte, so that a copy that stops at the terminator shows.
void fill_text(char *field, size_t capacity, const std::string &text) {
  for (size_t i = 0; i < capacity; ++i)
    field[i] = static_cast<char>('a' + i % 26);
  std::snprintf(field, capacity, "%s", text.c_str());
}

// ---- Per-type knowledge: how to build, copy, release and compare ----

template <class T>
struct Traits;

template <>
struct Traits<oi_target> {
  static constexpr bool kRowsHoldArrays = false;
  static void make(oi_target *p, Shape s, int seed) {
    std::memset(p, 0, sizeof *p);
    p->revision = seed;
    p->ntarget = s.rows;
    p->targ = malloc_n<target>(s.rows);
    for (int r = 0; r < s.rows; ++r) {
      target &t = p->targ[r];
      std::memset(&t, seed + r, sizeof t);
      t.target_id = seed * 10 + r;
      fill_text(t.target, sizeof t.target, "T" + std::to_string(seed + r));
      fill_text(t.veltyp, sizeof t.veltyp, "OPTICAL");
      fill_text(t.veldef, sizeof t.veldef, "RADIO");
      fill_text(t.spectyp, sizeof t.spectyp, "K0III");
      t.raep0 = seed + r / 8.0;
      t.parallax = static_cast<float>(seed - r);
    }
  }
  static oi_target *dup(const oi_target *p) { return dup_oi_target(p); }
  static void release(oi_target *p) { free_oi_target(p); }
  static void expect_equal(const oi_target &a, const oi_target &b) {
    EXPECT_EQ(a.revision, b.revision);
    ASSERT_EQ(a.ntarget, b.ntarget);
    for (int r = 0; r < a.ntarget; ++r)
      EXPECT_EQ(std::memcmp(&a.targ[r], &b.targ[r], sizeof(target)), 0) << r;
  }
  static std::vector<const void *> arrays(const oi_target &p) {
    return {p.targ};
  }
  static std::vector<void **> slots(oi_target *p) {
    return {reinterpret_cast<void **>(&p->targ)};
  }
  static void mutate(oi_target *p) {
    if (p->ntarget == 0) return;
    p->targ[0].raep0 += 1.0;
    p->targ[0].target[0] = '#';
  }
  static void scribble(oi_target *p) {
    if (p->ntarget) std::memset(p->targ, 0xee, p->ntarget * sizeof(target));
  }
};

template <>
struct Traits<oi_array> {
  static constexpr bool kRowsHoldArrays = false;
  static void make(oi_array *p, Shape s, int seed) {
    std::memset(p, 0, sizeof *p);
    p->revision = seed;
    fill_text(p->arrname, sizeof p->arrname, "ARRAY" + std::to_string(seed));
    fill_text(p->frame, sizeof p->frame, "GEOCENTRIC");
    p->arrayx = seed;
    p->arrayy = -seed;
    p->arrayz = seed / 4.0;
    p->nelement = s.rows;
    p->elem = malloc_n<element>(s.rows);
    for (int r = 0; r < s.rows; ++r) {
      element &e = p->elem[r];
      std::memset(&e, seed + r, sizeof e);
      fill_text(e.tel_name, sizeof e.tel_name, "UT" + std::to_string(r));
      fill_text(e.sta_name, sizeof e.sta_name, "S" + std::to_string(r));
      e.sta_index = r + 1;
      e.diameter = 8.0f;
      for (int k = 0; k < 3; ++k) e.staxyz[k] = seed * 100.0 + r * 10 + k;
    }
  }
  static oi_array *dup(const oi_array *p) { return dup_oi_array(p); }
  static void release(oi_array *p) { free_oi_array(p); }
  static void expect_equal(const oi_array &a, const oi_array &b) {
    EXPECT_EQ(a.revision, b.revision);
    EXPECT_EQ(std::memcmp(a.arrname, b.arrname, sizeof a.arrname), 0);
    EXPECT_EQ(std::memcmp(a.frame, b.frame, sizeof a.frame), 0);
    EXPECT_EQ(a.arrayx, b.arrayx);
    EXPECT_EQ(a.arrayy, b.arrayy);
    EXPECT_EQ(a.arrayz, b.arrayz);
    ASSERT_EQ(a.nelement, b.nelement);
    for (int r = 0; r < a.nelement; ++r)
      EXPECT_EQ(std::memcmp(&a.elem[r], &b.elem[r], sizeof(element)), 0) << r;
  }
  static std::vector<const void *> arrays(const oi_array &p) {
    return {p.elem};
  }
  static std::vector<void **> slots(oi_array *p) {
    return {reinterpret_cast<void **>(&p->elem)};
  }
  static void mutate(oi_array *p) {
    p->arrname[0] = '#';
    if (p->nelement) p->elem[0].staxyz[2] += 1.0;
  }
  static void scribble(oi_array *p) {
    if (p->nelement) std::memset(p->elem, 0xee, p->nelement * sizeof(element));
  }
};

template <>
struct Traits<oi_wavelength> {
  static constexpr bool kRowsHoldArrays = false;
  static void make(oi_wavelength *p, Shape s, int seed) {
    std::memset(p, 0, sizeof *p);
    p->revision = seed;
    fill_text(p->insname, sizeof p->insname, "INS" + std::to_string(seed));
    p->nwave = s.rows;
    p->eff_wave = malloc_n<float>(s.rows);
    p->eff_band = malloc_n<float>(s.rows);
    for (int i = 0; i < s.rows; ++i) {
      p->eff_wave[i] = seed + i / 4.0f;
      p->eff_band[i] = seed - i / 8.0f;
    }
  }
  static oi_wavelength *dup(const oi_wavelength *p) {
    return dup_oi_wavelength(p);
  }
  static void release(oi_wavelength *p) { free_oi_wavelength(p); }
  static void expect_equal(const oi_wavelength &a, const oi_wavelength &b) {
    EXPECT_EQ(a.revision, b.revision);
    EXPECT_EQ(std::memcmp(a.insname, b.insname, sizeof a.insname), 0);
    ASSERT_EQ(a.nwave, b.nwave);
    for (int i = 0; i < a.nwave; ++i) {
      EXPECT_EQ(a.eff_wave[i], b.eff_wave[i]) << i;
      EXPECT_EQ(a.eff_band[i], b.eff_band[i]) << i;
    }
  }
  static std::vector<const void *> arrays(const oi_wavelength &p) {
    return {p.eff_wave, p.eff_band};
  }
  static std::vector<void **> slots(oi_wavelength *p) {
    return {reinterpret_cast<void **>(&p->eff_wave),
            reinterpret_cast<void **>(&p->eff_band)};
  }
  static void mutate(oi_wavelength *p) {
    p->insname[0] = '#';
    if (p->nwave) {
      p->eff_wave[0] += 1.0f;
      p->eff_band[p->nwave - 1] += 1.0f;
    }
  }
  static void scribble(oi_wavelength *p) {
    if (p->nwave) {
      std::memset(p->eff_wave, 0xee, p->nwave * sizeof(float));
      std::memset(p->eff_band, 0xee, p->nwave * sizeof(float));
    }
  }
};

// The three data tables share their header fields; only the row type and
// its per-channel members differ.
template <class Table, class Row, int NData>
struct DataTraits {
  // The row array holds every other array of the record.
  static constexpr bool kRowsHoldArrays = true;
  using DataMember = DATA *Row::*;

  static void make(Table *p, Shape s, int seed) {
    std::memset(p, 0, sizeof *p);
    p->revision = seed;
    fill_text(p->date_obs, sizeof p->date_obs,
              "2024-01-0" + std::to_string(seed % 10));
    fill_text(p->arrname, sizeof p->arrname, "ARR" + std::to_string(seed));
    fill_text(p->insname, sizeof p->insname, "INS" + std::to_string(seed));
    p->numrec = s.rows;
    p->nwave = s.channels;
    p->record = malloc_n<Row>(s.rows);
    for (int r = 0; r < s.rows; ++r) {
      Row &row = p->record[r];
      std::memset(&row, seed + r, sizeof row);
      row.target_id = seed + r;
      row.time = seed * 1000.0 + r;
      row.int_time = r / 4.0;
      row.sta_index[1] = r + 2;
      for (int m = 0; m < NData; ++m) {
        DATA *values = malloc_n<DATA>(s.channels);
        for (int k = 0; k < s.channels; ++k)
          values[k] = seed * 100.0 + m * 10.0 + r + k / 8.0;
        row.*(members()[m]) = values;
      }
      row.flag = malloc_n<BOOL>(s.channels);
      for (int k = 0; k < s.channels; ++k) row.flag[k] = (r + k) % 2;
    }
  }
  static void expect_equal(const Table &a, const Table &b) {
    EXPECT_EQ(a.revision, b.revision);
    EXPECT_EQ(std::memcmp(a.date_obs, b.date_obs, sizeof a.date_obs), 0);
    EXPECT_EQ(std::memcmp(a.arrname, b.arrname, sizeof a.arrname), 0);
    EXPECT_EQ(std::memcmp(a.insname, b.insname, sizeof a.insname), 0);
    ASSERT_EQ(a.numrec, b.numrec);
    ASSERT_EQ(a.nwave, b.nwave);
    for (int64_t r = 0; r < a.numrec; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      // The scalar fields, with the array pointers set aside.
      Row x = a.record[r], y = b.record[r];
      for (DataMember m : members()) x.*m = y.*m = nullptr;
      x.flag = y.flag = nullptr;
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
      for (DataMember m : members())
        for (int k = 0; k < a.nwave; ++k)
          EXPECT_EQ((a.record[r].*m)[k], (b.record[r].*m)[k]) << k;
      for (int k = 0; k < a.nwave; ++k)
        EXPECT_EQ(a.record[r].flag[k], b.record[r].flag[k]) << k;
    }
  }
  static std::vector<const void *> arrays(const Table &p) {
    std::vector<const void *> out = {p.record};
    for (int64_t r = 0; r < p.numrec; ++r) {
      for (DataMember m : members()) out.push_back(p.record[r].*m);
      out.push_back(p.record[r].flag);
    }
    return out;
  }
  // The row array first, then each row's per-channel arrays.
  static std::vector<void **> slots(Table *p) {
    std::vector<void **> out = {reinterpret_cast<void **>(&p->record)};
    for (int64_t r = 0; p->record && r < p->numrec; ++r) {
      for (DataMember m : members())
        out.push_back(reinterpret_cast<void **>(&(p->record[r].*m)));
      out.push_back(reinterpret_cast<void **>(&p->record[r].flag));
    }
    return out;
  }
  static void mutate(Table *p) {
    p->date_obs[0] = '#';
    for (int64_t r = 0; r < p->numrec; ++r) {
      p->record[r].time += 1.0;
      if (p->nwave == 0) continue;
      for (DataMember m : members()) (p->record[r].*m)[0] += 1.0;
      p->record[r].flag[p->nwave - 1] ^= 1;
    }
  }
  static void scribble(Table *p) {
    for (int64_t r = 0; r < p->numrec; ++r) {
      if (p->nwave) {
        for (DataMember m : members())
          std::memset(p->record[r].*m, 0xee, p->nwave * sizeof(DATA));
        std::memset(p->record[r].flag, 0xee, p->nwave);
      }
    }
    // The row array holds the pointers; scribbling it would lose them
    // before the release, so its scalars are changed instead.
    for (int64_t r = 0; r < p->numrec; ++r) p->record[r].time = -1.0;
  }
  static const std::vector<DataMember> &members();
};

template <>
const std::vector<DATA *oi_vis_record::*> &
DataTraits<oi_vis, oi_vis_record, 4>::members() {
  static const std::vector<DATA *oi_vis_record::*> m = {
      &oi_vis_record::visamp, &oi_vis_record::visamperr,
      &oi_vis_record::visphi, &oi_vis_record::visphierr};
  return m;
}
template <>
const std::vector<DATA *oi_vis2_record::*> &
DataTraits<oi_vis2, oi_vis2_record, 2>::members() {
  static const std::vector<DATA *oi_vis2_record::*> m = {
      &oi_vis2_record::vis2data, &oi_vis2_record::vis2err};
  return m;
}
template <>
const std::vector<DATA *oi_t3_record::*> &
DataTraits<oi_t3, oi_t3_record, 4>::members() {
  static const std::vector<DATA *oi_t3_record::*> m = {
      &oi_t3_record::t3amp, &oi_t3_record::t3amperr, &oi_t3_record::t3phi,
      &oi_t3_record::t3phierr};
  return m;
}

template <>
struct Traits<oi_vis> : DataTraits<oi_vis, oi_vis_record, 4> {
  static oi_vis *dup(const oi_vis *p) { return dup_oi_vis(p); }
  static void release(oi_vis *p) { free_oi_vis(p); }
};
template <>
struct Traits<oi_vis2> : DataTraits<oi_vis2, oi_vis2_record, 2> {
  static oi_vis2 *dup(const oi_vis2 *p) { return dup_oi_vis2(p); }
  static void release(oi_vis2 *p) { free_oi_vis2(p); }
};
template <>
struct Traits<oi_t3> : DataTraits<oi_t3, oi_t3_record, 4> {
  static oi_t3 *dup(const oi_t3 *p) { return dup_oi_t3(p); }
  static void release(oi_t3 *p) { free_oi_t3(p); }
};

// ---- The test, for every record type ----

template <class T>
class CopyTest : public ::testing::Test {};

using RecordTypes =
    ::testing::Types<oi_target, oi_array, oi_wavelength, oi_vis, oi_vis2,
                     oi_t3>;
TYPED_TEST_SUITE(CopyTest, RecordTypes);

TYPED_TEST(CopyTest, CopyIsDeepAndOutlivesItsInput) {
  using Tr = Traits<TypeParam>;
  // Rows and channels; zero counts come with null arrays.
  const Shape shapes[] = {{3, 5}, {1, 1}, {0, 4}, {2, 0}, {0, 0}};
  for (const Shape &shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + " rows, " +
                 std::to_string(shape.channels) + " channels");
    auto *input = static_cast<TypeParam *>(std::malloc(sizeof(TypeParam)));
    TypeParam reference;
    Tr::make(input, shape, 7);
    Tr::make(&reference, shape, 7);

    TypeParam *changed = Tr::dup(input);
    TypeParam *kept = Tr::dup(input);
    ASSERT_NE(changed, nullptr);
    ASSERT_NE(kept, nullptr);
    Tr::expect_equal(*changed, reference);
    Tr::expect_equal(*kept, reference);

    // No array of a copy is one of the input's (or of the other copy's).
    for (const void *mine : Tr::arrays(*changed)) {
      if (!mine) continue;
      for (const void *theirs : Tr::arrays(*input)) EXPECT_NE(mine, theirs);
      for (const void *theirs : Tr::arrays(*kept)) EXPECT_NE(mine, theirs);
    }

    // Changing a copy leaves the input as it was.
    Tr::mutate(changed);
    Tr::expect_equal(*input, reference);

    // Overwrite the input's arrays, release it and free it: the other copy
    // must still hold every value.
    Tr::scribble(input);
    Tr::release(input);
    std::free(input);
    Tr::expect_equal(*kept, reference);

    Tr::release(changed);
    std::free(changed);
    Tr::release(kept);
    std::free(kept);
    Tr::release(&reference);
  }
}

// A record whose count says there are values but whose array is null (a
// caller's record, half built): the copy keeps that array null and copies
// the others, and both release.  Copying the null array crashed.
TYPED_TEST(CopyTest, NullArrayWithValuesCopiesAsNull) {
  using Tr = Traits<TypeParam>;
  TypeParam probe;
  Tr::make(&probe, {2, 3}, 5);
  const std::size_t nslots = Tr::slots(&probe).size();
  Tr::release(&probe);
  for (std::size_t k = 0; k < nslots; ++k) {
    SCOPED_TRACE("array " + std::to_string(k));
    TypeParam input;
    Tr::make(&input, {2, 3}, 5);
    void **slot = Tr::slots(&input)[k];
    const bool noRows = Tr::kRowsHoldArrays && k == 0;
    if (noRows)
      Tr::release(&input);  // without its rows a record holds nothing else
    else
      std::free(*slot);
    *slot = nullptr;
    TypeParam *copy = Tr::dup(&input);
    ASSERT_NE(copy, nullptr);
    const std::vector<void **> copied = Tr::slots(copy);
    ASSERT_EQ(copied.size(), noRows ? 1 : nslots);
    for (std::size_t j = 0; j < copied.size(); ++j)
      EXPECT_EQ(*copied[j] == nullptr, j == k) << "array " << j;
    Tr::release(copy);
    std::free(copy);
    Tr::release(&input);
  }
}

// Release frees the arrays only: the record's own fields, counts and
// pointers included, keep their values.
TYPED_TEST(CopyTest, ReleaseChangesNoField) {
  using Tr = Traits<TypeParam>;
  TypeParam record;
  Tr::make(&record, {2, 3}, 3);
  TypeParam before;
  std::memcpy(&before, &record, sizeof record);
  Tr::release(&record);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

}  // namespace
