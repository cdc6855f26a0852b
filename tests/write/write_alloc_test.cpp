// An exhausted heap while writing: every malloc in turn is made to fail
// once, and each outcome must be one of two: the call succeeds as if
// nothing happened, or it fails cleanly (make_tform: NULL with everything
// it allocated freed; a writer: MEMORY_ALLOCATION and its report).
//
// The failures are injected by defining malloc and free in this program,
// which the dynamic linker then binds the library (and CFITSIO) to.  That
// cannot work beside a sanitizer's own allocator, so the tests skip there.
#include <cstddef>
#include <string>

#include "record_builders.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define WT_NO_INJECTION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define WT_NO_INJECTION 1
#endif
#endif

namespace {

// While armed, the failAt-th call of malloc returns NULL (once); calls and
// frees are counted so that leaks show.
struct Injection {
  bool armed = false;
  long calls = 0;
  long failAt = 0;
  long granted = 0;  // successful mallocs while armed
  long freed = 0;    // non-null frees while armed
};
Injection gInjection;

void arm(long failAt) {
  gInjection = Injection{};
  gInjection.failAt = failAt;
  gInjection.armed = true;
}

Injection disarm() {
  gInjection.armed = false;
  return gInjection;
}

}  // namespace

#ifndef WT_NO_INJECTION
extern "C" {
void *__libc_malloc(std::size_t);
void __libc_free(void *);

void *malloc(std::size_t size) {
  if (gInjection.armed) {
    if (++gInjection.calls == gInjection.failAt) return nullptr;
    void *p = __libc_malloc(size);
    if (p) ++gInjection.granted;
    return p;
  }
  return __libc_malloc(size);
}

void free(void *p) {
  if (gInjection.armed && p) ++gInjection.freed;
  __libc_free(p);
}
}  // extern "C"
#endif

namespace {

#ifdef WT_NO_INJECTION
#define WT_SKIP_WITHOUT_INJECTION() \
  GTEST_SKIP() << "malloc cannot be replaced under a sanitizer"
#else
#define WT_SKIP_WITHOUT_INJECTION() \
  do {                              \
  } while (0)
#endif

TEST(AllocationFailure, MakeTformGivesNullAndFreesWhatItHad) {
  WT_SKIP_WITHOUT_INJECTION();
  const char *templates[] = {"I", "?D", "1D", "2I", "?L"};
  long firstSuccess = 0;
  for (long failAt = 1; failAt < 50 && !firstSuccess; ++failAt) {
    SCOPED_TRACE("malloc number " + std::to_string(failAt) + " fails");
    arm(failAt);
    char **tform = make_tform(templates, 5, 12345);
    const Injection seen = disarm();
    if (seen.calls < failAt) {
      // Nothing failed: the whole expansion must be there.
      ASSERT_NE(tform, nullptr);
      EXPECT_STREQ(tform[1], "12345D");
      EXPECT_STREQ(tform[4], "12345L");
      firstSuccess = failAt;
    } else {
      EXPECT_EQ(tform, nullptr);
      EXPECT_EQ(seen.granted, seen.freed) << "blocks left behind";
    }
    free_tform(tform, 5);
  }
  // The array and its five strings: each of the six could fail.
  EXPECT_EQ(firstSuccess, 7);
}

TEST(AllocationFailure, WriterFailsWithMemoryAllocation) {
  WT_SKIP_WITHOUT_INJECTION();
  wtest::PlainGen g;
  oi_vis vis = wtest::vis_table("ARR", "INS", 20, 4, g);
  bool succeeded = false;
  bool sawMemoryAllocation = false;
  for (long failAt = 1; failAt < 500 && !succeeded; ++failAt) {
    SCOPED_TRACE("malloc number " + std::to_string(failAt) + " fails");
    oitest::TempDir dir;
    fitsfile *f = nullptr;
    STATUS status = 0;
    fits_create_file(&f, dir.file("out.fits").c_str(), &status);
    ASSERT_EQ(status, 0);
    std::string err;
    Injection seen;
    {
      oitest::Capture errCapture(2);
      arm(failAt);
      write_oi_vis(f, vis, 1, &status);
      seen = disarm();
      err = errCapture.text();
    }
    STATUS closeStatus = 0;
    fits_close_file(f, &closeStatus);
    if (seen.calls < failAt) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err, "");
      succeeded = true;
      continue;
    }
    EXPECT_EQ(status, MEMORY_ALLOCATION) << err;
    EXPECT_EQ(err.rfind("CFITSIO error in write_oi_vis:\n", 0), 0u) << err;
    sawMemoryAllocation = true;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(sawMemoryAllocation);
  free_oi_vis(&vis);
}

}  // namespace
