// Row counts that the file cannot hold.  A header may claim a billion rows
// over data that is not there, or 2**32 + 2 rows that look like 2 once
// narrowed to 32 bits: every reader must refuse such a table with an error
// status (never 0, never END_OF_FILE, which would mean "no such table"),
// and must not first allocate arrays for the claimed rows.
//
// This program replaces malloc, calloc and realloc for the whole process
// (the library and CFITSIO included) with thin wrappers around glibc's own
// allocator that remember the largest request made while a probe is
// active.  It is its own executable so that no other test runs with them.
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "exchange.h"
#include "oifile.h"
#include "read_support.h"
#include "test_support.h"

#include "sanitizer.h"

#define OI_COUNT_ALLOCATIONS (!OI_UNDER_ASAN)

namespace {
bool g_probing = false;
size_t g_largest = 0;
size_t g_total = 0;

inline void note(size_t n) {
  if (!g_probing) return;
  if (n > g_largest) g_largest = n;
  g_total += n;
}
}  // namespace

#if OI_COUNT_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t n) {
  note(n);
  return __libc_malloc(n);
}
void *calloc(size_t count, size_t size) {
  size_t n;
  note(__builtin_mul_overflow(count, size, &n) ? SIZE_MAX : n);
  return __libc_calloc(count, size);
}
void *realloc(void *p, size_t n) {
  note(n);
  return __libc_realloc(p, n);
}
}
#endif

namespace {

using namespace rdtest;

// Records the largest single request and the sum of all requests made
// while alive.
class AllocationProbe {
 public:
  AllocationProbe() {
    g_largest = g_total = 0;
    g_probing = true;
  }
  ~AllocationProbe() { g_probing = false; }
  AllocationProbe(const AllocationProbe &) = delete;
  AllocationProbe &operator=(const AllocationProbe &) = delete;
  size_t largest() const { return g_largest; }
  size_t total() const { return g_total; }
};

// Far more than reading any of these files needs (each is under 50 kB,
// and CFITSIO's own buffers take a few hundred kB), far less than the rows
// claimed would take.
constexpr size_t kBound = 64u << 20;

#define OI_SKIP_WITHOUT_PROBE()                                         \
  do {                                                                  \
    if (!OI_COUNT_ALLOCATIONS)                                          \
      GTEST_SKIP() << "allocation counting is off under AddressSanitizer"; \
  } while (0)

// The probe must see the library's own allocations, or the bounds below
// would prove nothing.
TEST(ReadAllocation, ProbeSeesTheLibrarysAllocations) {
  OI_SKIP_WITHOUT_PROBE();
  oi_target input;
  input.revision = 1;
  input.ntarget = 1000;
  input.targ = static_cast<target *>(std::calloc(1000, sizeof(target)));
  oi_target *copy;
  size_t largest;
  {
    AllocationProbe probe;
    copy = dup_oi_target(&input);
    largest = probe.largest();
  }
  EXPECT_GE(largest, 1000 * sizeof(target));
  free_oi_target(copy);
  std::free(copy);
  free_oi_target(&input);
}

struct Case {
  const char *file;
  Reader reader;
};

const Case kCases[] = {
    {"rd_huge_target.fits", kTarget},
    {"rd_huge_array.fits", kNextArray},
    {"rd_huge_wavelength.fits", kNextWavelength},
    {"rd_huge_vis.fits", kNextVis},
    {"rd_huge_vis2.fits", kNextVis2},
    {"rd_huge_t3.fits", kNextT3},
    {"rd_wrap_target.fits", kTarget},
    {"rd_wrap_array.fits", kNextArray},
    {"rd_wrap_wavelength.fits", kNextWavelength},
};

TEST(ReadAllocation, ImpossibleRowCountFailsWithoutHugeAllocation) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ", " + c.reader.function);
    Hush h(1);
    OpenFits file(oitest::fixture(c.file));
    ASSERT_TRUE(file);
    Records rec;
    STATUS status = 0;
    size_t largest, total;
    {
      AllocationProbe probe;
      call(c.reader, file.get(), &rec, &status);
      largest = probe.largest();
      total = probe.total();
    }
    EXPECT_NE(status, 0);
    EXPECT_NE(status, END_OF_FILE);
    if (OI_COUNT_ALLOCATIONS) {
      EXPECT_LT(largest, kBound);
      EXPECT_LT(total, kBound);
    }
    rec.release();
  }
}

TEST(ReadAllocation, WholeFileReadFailsWithoutHugeAllocation) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.file);
    Hush h(1);
    oi_fits oi;
    STATUS status = 0;
    size_t largest, total;
    {
      AllocationProbe probe;
      read_oi_fits(oitest::fixture(c.file).c_str(), &oi, &status);
      largest = probe.largest();
      total = probe.total();
    }
    EXPECT_NE(status, 0);
    EXPECT_NE(status, END_OF_FILE);
    if (OI_COUNT_ALLOCATIONS) {
      EXPECT_LT(largest, kBound);
      EXPECT_LT(total, kBound);
    }
    free_oi_fits(&oi);
  }
}

}  // namespace
