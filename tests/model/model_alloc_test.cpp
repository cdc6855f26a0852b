// model_alloc_test.cpp -- the memory a model read takes, against the size
// of the file: hostile files (counts far beyond their bytes) must fail
// without first taking what they claim, and files that read take a small
// factor of their size (the model holds each table once, as columns).
//
// This program replaces malloc, calloc, realloc and free for the whole
// process with thin wrappers around glibc's allocator that track the bytes
// in use (malloc_usable_size) and their peak while a probe is active.  It
// is its own executable so that no other test runs with them, and counts
// nothing under AddressSanitizer, which brings its own allocator.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "hostile_cases.h"
#include "model_support.h"

#include "sanitizer.h"

#define OI_COUNT_ALLOCATIONS (!OI_UNDER_ASAN)

namespace {
bool g_probing = false;
std::size_t g_live = 0, g_peak = 0;

inline void taken(void *p) {
  if (!g_probing || !p) return;
  g_live += malloc_usable_size(p);
  if (g_live > g_peak) g_peak = g_live;
}
inline void given_back(void *p) {
  if (!g_probing || !p) return;
  const std::size_t n = malloc_usable_size(p);
  g_live = n > g_live ? 0 : g_live - n;
}
}  // namespace

#if OI_COUNT_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  taken(p);
  return p;
}
void *calloc(size_t count, size_t size) {
  void *p = __libc_calloc(count, size);
  taken(p);
  return p;
}
void *realloc(void *p, size_t n) {
  given_back(p);
  void *q = __libc_realloc(p, n);
  taken(q ? q : p);
  return q;
}
void free(void *p) {
  given_back(p);
  __libc_free(p);
}
}
#endif

namespace {

using oifx::card;

// The peak of the bytes in use while alive, above what was in use before.
class PeakProbe {
 public:
  PeakProbe() {
    g_live = g_peak = 0;
    g_probing = true;
  }
  ~PeakProbe() { g_probing = false; }
  PeakProbe(const PeakProbe &) = delete;
  PeakProbe &operator=(const PeakProbe &) = delete;
  std::size_t peak() const { return g_peak; }
};

#define OI_SKIP_WITHOUT_PROBE()                                            \
  do {                                                                     \
    if (!OI_COUNT_ALLOCATIONS)                                             \
      GTEST_SKIP() << "allocation counting is off under AddressSanitizer"; \
  } while (0)

// Reads bytes into a model and releases it; returns the peak.
std::size_t peak_of_read(const std::string &bytes, STATUS *pStatus) {
  PeakProbe probe;
  oi_file *f = oi_file_read_memory(bytes.data(), bytes.size(), 0, pStatus);
  oi_file_free(f);
  return probe.peak();
}

// A model takes its tables once and its header cards a few times over
// (each card parsed into its parts), plus a little for the reader itself.
std::size_t bound(std::size_t fileBytes) { return 6 * fileBytes + (256u << 10); }

TEST(ModelAllocation, ProbeSeesTheModelsAllocations) {
  OI_SKIP_WITHOUT_PROBE();
  const std::string bytes = oifx::file_bytes({oifx::vis2_table(2000, 50)});
  STATUS status = 0;
  EXPECT_GE(peak_of_read(bytes, &status), 2000u * 50 * 9);
  EXPECT_EQ(status, 0);
}

TEST(ModelAllocation, HostileFilesTakeNoMoreThanTheirSize) {
  OI_SKIP_WITHOUT_PROBE();
  oimt::Hushed hush;
  for (const oimt::Case &c : oimt::cases()) {
    SCOPED_TRACE(c.name);
    STATUS status = 0;
    const std::size_t peak = peak_of_read(c.bytes, &status);
    EXPECT_EQ(status, c.expected);
    // A compressed file may inflate to its bound before it is refused.
    const bool packed = c.bytes.size() >= 2 && c.bytes[0] == '\x1f';
    EXPECT_LE(peak, packed ? (OI_MAX_INFLATE_FACTOR + 6) * c.bytes.size() + (256u << 10)
                           : bound(c.bytes.size()));
  }
}

TEST(ModelAllocation, FilesThatReadTakeASmallFactorOfTheirSize) {
  OI_SKIP_WITHOUT_PROBE();
  // Many header cards, many small tables, one wide table, a heap.
  oifx::Table primary;
  std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")};
  for (int i = 0; i < 1000; ++i)
    cards.push_back("HIERARCH ESO INS CARD" + std::to_string(i) + " = 'value number " +
                    std::to_string(i) + "' / a comment");
  for (std::string &c : cards) c.resize(80, ' ');
  std::vector<oifx::Table> small;
  for (int i = 0; i < 500; ++i) small.push_back(oifx::wavelength_table("I" + std::to_string(i), 2));
  const std::string files[] = {
      oifx::header_bytes(cards),
      oifx::file_bytes(small),
      oifx::file_bytes({oifx::vis_table(20, 2000)}),
      oifx::file_bytes({oimt::heap_table({{4, 0}, {4, 32}}, 64)}),
  };
  for (const std::string &bytes : files) {
    STATUS status = 0;
    const std::size_t peak = peak_of_read(bytes, &status);
    EXPECT_EQ(status, 0);
    EXPECT_LE(peak, bound(bytes.size())) << bytes.size() << " bytes";
  }
}

}  // namespace
