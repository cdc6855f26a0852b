// Counting what a compressed file inflates to: exact for each form CFITSIO
// inflates, stopped soon after the limit, and never blocking on a file
// that is not a regular one.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/call_frame.h"
#include "fits/byte_source.h"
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

std::string gzip(const std::string &bytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, bytes.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// What a model reader's source gives of the bytes: how many, or the status
// it fails with.
struct Reading {
  STATUS status = 0;
  std::uint64_t size = 0;
};

Reading reading(const std::function<std::unique_ptr<oi::ByteSource>()> &open) {
  Reading r;
  try {
    std::unique_ptr<oi::ByteSource> source = open();
    r.size = source->reach(static_cast<std::uint64_t>(OI_MAX_INFLATED_BYTES));
  } catch (const oi::Error &e) {
    r.status = e.status;
  }
  return r;
}

// Counting (before CFITSIO may open a file) and reading (the model, from a
// file, bytes in memory or a stream) inflate gzip alike: where reading
// succeeds it has the bytes counted, and where counting stops short of
// the end, at bytes that make no member or at the bound, every source of
// the reader fails.
TEST(CompressedInput, CountingAndReadingStopAlike) {
  std::string a, b;
  for (int i = 0; i < 40000; ++i) a += "row " + std::to_string(i * 7919 % 100003) + ";";
  for (int i = 0; i < 3000; ++i) b += std::to_string(i) + " ";
  const std::string one = gzip(a);
  std::string corrupt = one;
  for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] ^= 0x5a;
  const struct {
    const char *what;
    std::string bytes;
    STATUS status;
    std::uint64_t count;  // for the whole and the trailed: exactly; else at most
  } cases[] = {
      {"one member", one, 0, a.size()},
      {"two members", one + gzip(b), 0, a.size() + b.size()},
      {"a member, then zeros", one + std::string(512, '\0'), DATA_DECOMPRESSION_ERR, a.size()},
      {"a member, then half a magic", one + "\x1f", DATA_DECOMPRESSION_ERR, a.size()},
      {"a member, then text", one + "garbage", DATA_DECOMPRESSION_ERR, a.size()},
      {"cut short", one.substr(0, one.size() / 2), DATA_DECOMPRESSION_ERR, a.size() - 1},
      {"corrupt inside", corrupt, DATA_DECOMPRESSION_ERR, a.size() - 1},
      {"a bomb", gzip(std::string(8u << 20, '\0')), MEMORY_ALLOCATION, 0},
  };
  oitest::TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("case.gz");
    std::FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
    std::fclose(out);

    const std::uint64_t limit = oi::inflate_limit(c.bytes.size());
    bool compressed = false;
    const std::uint64_t count = oi::inflated_size(path.c_str(), limit, &compressed);
    EXPECT_TRUE(compressed);
    if (c.status == MEMORY_ALLOCATION)
      EXPECT_GT(count, limit);
    else if (c.count == a.size() - 1)
      EXPECT_LT(count, a.size());
    else
      EXPECT_EQ(count, c.count);

    const Reading byPath = reading([&] { return oi::open_path(path.c_str()); });
    const Reading inMemory =
        reading([&] { return oi::open_memory(c.bytes.data(), c.bytes.size()); });
    std::FILE *stream = fmemopen(const_cast<char *>(c.bytes.data()), c.bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    const Reading streamed = reading([&] { return oi::open_stream(stream); });
    std::fclose(stream);
    for (const Reading &r : {byPath, inMemory, streamed}) {
      EXPECT_EQ(r.status, c.status);
      if (c.status == 0) EXPECT_EQ(r.size, count);
    }
  }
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
