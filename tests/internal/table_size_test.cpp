// Where a table's data must lie: within the file's bytes, with or without
// the fill of their last block, and never by a sum that wraps around.
#include <cstdint>

#include <gtest/gtest.h>

#include "fits/table_size.h"

namespace {

using oi::Fill;

constexpr std::uint64_t kMax = UINT64_MAX;

TEST(TableSize, DataAgainstTheFileBytes) {
  struct Case {
    const char *name;
    std::uint64_t start, bytes, file;
    Fill fill;
    bool fits;
  };
  const Case cases[] = {
      {"exactly to the end, no fill asked", 2880, 100, 2980, Fill::NotNeeded, true},
      {"one byte short", 2880, 100, 2979, Fill::NotNeeded, false},
      {"the fill asked and there", 2880, 100, 5760, Fill::Needed, true},
      {"the fill asked, one byte of it missing", 2880, 100, 5759, Fill::Needed, false},
      {"whole blocks need no fill", 2880, 2880, 5760, Fill::Needed, true},
      {"no data at the very end", 2880, 0, 2880, Fill::Needed, true},
      {"data starting past the end", 5760, 0, 2880, Fill::NotNeeded, false},
      {"a start and size that wrap", kMax - 10, 100, kMax, Fill::NotNeeded, false},
      {"a fill that wraps", 0, kMax - 5, kMax, Fill::Needed, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(oi::data_fits_file(c.start, c.bytes, c.file, c.fill), c.fits);
  }
}

TEST(TableSize, RowsAndHeapAgainstTheFileBytes) {
  // 3 rows of 40 bytes and a heap of 30 end at byte 2880 + 150.
  EXPECT_TRUE(oi::table_fits_file({2880, 40, 3, 30}, 3030));
  EXPECT_FALSE(oi::table_fits_file({2880, 40, 3, 30}, 3029));
  // Products and sums that pass 64 bits never fit, whatever they wrap to.
  EXPECT_FALSE(oi::table_fits_file({2880, 1ull << 32, (1ull << 32) + 1, 0}, kMax));
  EXPECT_FALSE(oi::table_fits_file({2880, 8, 1, kMax - 4}, kMax));
}

}  // namespace
