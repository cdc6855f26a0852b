// Counting what a compressed file inflates to: exact for each form CFITSIO
// inflates, stopped soon after the limit, and never blocking on a file
// that is not a regular one.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "fits/compressed_input.h"
#include "records/compressed_open.h"
#include "test_support.h"

namespace {

std::uint64_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

const std::uint64_t kUnbounded = UINT64_MAX - 1;

TEST(CompressedInput, CountsWhatEachFormInflatesTo) {
  const std::string plain = oitest::fixture("cz_plain.fits");
  const std::uint64_t size = file_size(plain);
  ASSERT_GT(size, 400000u);
  for (const char *suffix : {".gz", ".bz2", ".Z"}) {
    SCOPED_TRACE(suffix);
    bool compressed = false;
    EXPECT_EQ(oi::inflated_size((plain + suffix).c_str(), kUnbounded, &compressed),
              size);
    EXPECT_TRUE(compressed);
  }
  bool compressed = true;
  EXPECT_EQ(oi::inflated_size(plain.c_str(), kUnbounded, &compressed), size);
  EXPECT_FALSE(compressed);
}

// A bomb is not inflated to its end: the count stops within a chunk of the
// limit.
TEST(CompressedInput, StopsSoonAfterTheLimit) {
  for (const char *name : {"cz_bomb_gzip.fits", "cz_bomb.fits.bz2", "cz_bomb.fits.Z"}) {
    SCOPED_TRACE(name);
    const std::string path = oitest::fixture(name);
    EXPECT_EQ(oi::inflated_size(path.c_str(), kUnbounded, nullptr),
              (4u << 20) + 2880u);
    const std::uint64_t got = oi::inflated_size(path.c_str(), 100000, nullptr);
    EXPECT_GT(got, 100000u);
    EXPECT_LT(got, 100000u + (1u << 17));
  }
}

// A stream cut short counts what it holds, as far as CFITSIO would get
// (bzip2 gives nothing of a block it does not hold whole, and this file
// is one block).
TEST(CompressedInput, CutStreamCountsWhatItHolds) {
  oitest::TempDir dir;
  const std::string plain = oitest::fixture("cz_plain.fits");
  const struct {
    const char *suffix;
    bool partly;  // a part of the stream inflates to something
  } forms[] = {{".gz", true}, {".bz2", false}, {".Z", true}};
  for (const auto &form : forms) {
    const char *suffix = form.suffix;
    SCOPED_TRACE(suffix);
    const std::string whole = oitest::read_file(plain + suffix);
    const std::string cut = dir.file(std::string("cut") + suffix);
    std::FILE *f = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(whole.data(), 1, whole.size() / 2, f);
    std::fclose(f);
    const std::uint64_t got = oi::inflated_size(cut.c_str(), kUnbounded, nullptr);
    EXPECT_EQ(got > 0, form.partly);
    EXPECT_LT(got, file_size(plain));
  }
}

TEST(CompressedInput, FifoIsNotReadAndDoesNotBlock) {
  oitest::TempDir dir;
  const std::string fifo = dir.file("pipe.fits");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bool compressed = true;
  EXPECT_EQ(oi::inflated_size(fifo.c_str(), kUnbounded, &compressed), 0u);
  EXPECT_FALSE(compressed);
  STATUS status = 0;
  EXPECT_EQ(oi::check_compressed_input(fifo.c_str(), &status), 0);
}

TEST(CompressedInput, LimitIsAFactorOfTheSizeWithinACap) {
  EXPECT_EQ(oi::inflate_limit(0), 0u);
  EXPECT_EQ(oi::inflate_limit(1000), 1000u * OI_MAX_INFLATE_FACTOR);
  EXPECT_EQ(oi::inflate_limit(std::uint64_t(1) << 40),
            static_cast<std::uint64_t>(OI_MAX_INFLATED_BYTES));
  EXPECT_EQ(oi::inflate_limit(UINT64_MAX),
            static_cast<std::uint64_t>(OI_MAX_INFLATED_BYTES));
}

}  // namespace
