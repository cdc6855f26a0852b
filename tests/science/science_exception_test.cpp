// science_exception_test.cpp -- the points and granules when the heap runs
// out.  Making a frame, and then each of its columns, is done with
// operator new made to throw at its first allocation, then its second, and
// so on until the work completes untouched.  A call that could not
// complete returns NULL with MEMORY_ALLOCATION (never aborts: the
// functions are noexcept); a column that could not be made can be asked
// for again and is then whole.  The sanitizer build finds leaks on the
// way.
//
// This program replaces operator new and delete for the whole process; it
// is its own executable so that no other test runs with them.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange.h"
#include "science_support.h"
#include "throwing_new.h"

using oitest::gInjection;

namespace {

struct Hushed {
  Hushed() : saved(oi_hush_errors) { oi_hush_errors = 1; }
  ~Hushed() { oi_hush_errors = saved; }
  int saved;
};

// Makes every column of t, allocating nothing itself (it runs while the
// injection is armed).
void make_columns(oi_frame *t, STATUS *pStatus) {
  for (int c = 0; !*pStatus && c < oi_frame_ncols(t); ++c) {
    switch (oi_frame_column_type(t, c)) {
      case OI_FRAME_DOUBLE: oi_frame_double(t, c, pStatus); break;
      case OI_FRAME_INT64: oi_frame_int64(t, c, pStatus); break;
      case OI_FRAME_BOOL: oi_frame_bool(t, c, pStatus); break;
      case OI_FRAME_STRING: oi_frame_codes(t, c, pStatus); break;
    }
  }
}

// The bytes of every column of t (made already), for comparison.
std::string all_columns(oi_frame *t) {
  std::string out;
  STATUS status = 0;
  const auto n = static_cast<size_t>(oi_frame_nrows(t));
  for (int c = 0; c < oi_frame_ncols(t); ++c) {
    const void *p = nullptr;
    size_t size = 0;
    switch (oi_frame_column_type(t, c)) {
      case OI_FRAME_DOUBLE: p = oi_frame_double(t, c, &status); size = 8; break;
      case OI_FRAME_INT64: p = oi_frame_int64(t, c, &status); size = 8; break;
      case OI_FRAME_BOOL: p = oi_frame_bool(t, c, &status); size = 1; break;
      case OI_FRAME_STRING: p = oi_frame_codes(t, c, &status); size = 4; break;
    }
    EXPECT_EQ(status, 0);
    if (p) out.append(static_cast<const char *>(p), n * size);
  }
  return out;
}

struct Entry {
  const char *name;
  const char *fixture;
  std::function<oi_frame *(const oi_file *, STATUS *)> make;
};

TEST(ScienceExceptions, EveryCallFailsCleanlyAtEveryAllocation) {
  Hushed hush;
  const Entry entries[] = {
      {"oi_points_new", "xs_odd.fits",
       [](const oi_file *f, STATUS *s) { return oi_points_new(f, nullptr, s); }},
      {"oi_points_new with criteria", "xs_odd.fits",
       [](const oi_file *f, STATUS *s) {
         oi_filter_criteria *c = oi_filter_criteria_new();
         if (!c) {
           *s = MEMORY_ALLOCATION;
           return static_cast<oi_frame *>(nullptr);
         }
         oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "hd 100546", s);
         oi_filter_criteria_set_flagged(c, 1);
         oi_frame *t = oi_points_new(f, c, s);
         oi_filter_criteria_free(c);
         return t;
       }},
      {"oi_granules_new", "xs_odd.fits",
       [](const oi_file *f, STATUS *s) {
         return oi_granules_new(f, OI_GRANULES_LOCAL_NOON, s);
       }},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.name);
    oist::File f = oist::read(oitest::fixture(e.fixture));
    STATUS status = 0;
    oist::Frame expected(e.make(f.get(), &status));
    ASSERT_EQ(status, 0);
    make_columns(expected.get(), &status);
    ASSERT_EQ(status, 0);
    const std::string bytes = all_columns(expected.get());
    bool completed = false;
    for (long at = 1; !completed && at < 100000; ++at) {
      SCOPED_TRACE("throwing at allocation " + std::to_string(at));
      STATUS s = 0;
      gInjection = oitest::Injection{};
      gInjection.throwAt = at;
      gInjection.armed = true;
      oist::Frame made(e.make(f.get(), &s));
      if (made) make_columns(made.get(), &s);
      completed = gInjection.calls < at;
      gInjection.armed = false;
      if (!made) {
        EXPECT_EQ(s, MEMORY_ALLOCATION);
        continue;
      }
      if (s) {
        // A column refused: asked again, it is made whole.
        EXPECT_EQ(s, MEMORY_ALLOCATION);
        s = 0;
        make_columns(made.get(), &s);
        EXPECT_EQ(s, 0);
      }
      // A call that got by without what it was refused (a look-up of the
      // model answers "none" when its index cannot be built) has made its
      // frame, perhaps otherwise; one never refused makes an unhindered
      // call's.
      if (completed) {
        EXPECT_TRUE(all_columns(made.get()) == bytes)
            << "the columns differ from an unhindered call's";
        EXPECT_EQ(oi_frame_note_count(made.get()), oi_frame_note_count(expected.get()));
      }
    }
    EXPECT_TRUE(completed) << "never completed";
  }
}

}  // namespace
