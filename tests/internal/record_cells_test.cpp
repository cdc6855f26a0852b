// The conversions of a stored element into a field of a revision-1 record
// (records/record_cells.h), which the table readers apply to raw rows and
// the bridge to the model's columns, are fits_read_col's: each stored
// type's awkward values are written raw into a one-column table of a file
// in memory and read back with fits_read_col into every kind of field;
// the shared conversion of the same elements, in the file's byte order
// and in the machine's, must give the same fields bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fitsio.h>

#include "records/record_cells.h"

namespace {

using oi::ByteOrder;

// A table of one column of TFORM letter, in a file in memory.
class OneColumn {
 public:
  OneColumn(const char *tform, const std::vector<unsigned char> &rows, std::size_t width) {
    size_ = 2880;
    buffer_ = std::malloc(size_);
    STATUS status = 0;
    fits_create_memfile(&fptr_, &buffer_, &size_, 2880, std::realloc, &status);
    char *ttype[] = {const_cast<char *>("X")};
    char *tforms[] = {const_cast<char *>(tform)};
    fits_create_tbl(fptr_, BINARY_TBL, 0, 1, ttype, tforms, nullptr, "T", &status);
    const LONGLONG n = static_cast<LONGLONG>(rows.size() / width);
    fits_write_tblbytes(fptr_, 1, 1, n * static_cast<LONGLONG>(width),
                        const_cast<unsigned char *>(rows.data()), &status);
    EXPECT_EQ(status, 0);
  }
  ~OneColumn() {
    STATUS status = 0;
    fits_close_file(fptr_, &status);
    std::free(buffer_);
  }
  // fits_read_col of every row into fields of datatype, with no null
  // value (a zero one asks for no check); a value out of range fails, its
  // field holding the bound.
  template <class F>
  std::vector<F> read(int datatype, std::size_t n) {
    std::vector<F> out(n);
    F none{};
    int anynul = 0;
    STATUS status = 0;
    fits_read_col(fptr_, datatype, 1, 1, 1, static_cast<LONGLONG>(n), &none, out.data(),
                  &anynul, &status);
    EXPECT_TRUE(status == 0 || status == NUM_OVERFLOW) << status;
    fits_clear_errmsg();
    return out;
  }

 private:
  fitsfile *fptr_ = nullptr;
  void *buffer_ = nullptr;
  std::size_t size_ = 0;
};

template <class S>
std::vector<unsigned char> big_endian(const std::vector<S> &values) {
  std::vector<unsigned char> bytes(values.size() * sizeof(S));
  for (std::size_t i = 0; i < values.size(); ++i) {
    unsigned char b[sizeof(S)];
    std::memcpy(b, &values[i], sizeof b);
    for (std::size_t k = 0; k < sizeof(S); ++k)
      bytes[i * sizeof(S) + k] = b[oi::kBigEndianHost ? k : sizeof(S) - 1 - k];
  }
  return bytes;
}

template <class F, class S>
void expect_fields(OneColumn &table, int datatype, const std::vector<S> &values,
                   const std::vector<unsigned char> &raw, const char *what) {
  SCOPED_TRACE(what);
  const std::size_t n = values.size();
  const std::vector<F> expected = table.read<F>(datatype, n);
  std::vector<F> fromFile(n), fromMachine(n);
  oi::elements_to_fields<F, S, ByteOrder::File>(raw.data(), n, fromFile.data());
  oi::elements_to_fields<F, S, ByteOrder::Machine>(
      reinterpret_cast<const unsigned char *>(values.data()), n, fromMachine.data());
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::memcmp(&expected[i], &fromFile[i], sizeof(F)), 0)
        << "stored " << +values[i] << ": fits_read_col " << +expected[i] << ", shared "
        << +fromFile[i];
    EXPECT_EQ(std::memcmp(&fromFile[i], &fromMachine[i], sizeof(F)), 0) << "stored " << +values[i];
  }
}

// Each stored value read into an int, a float, a double and a flag.
template <class S>
void expect_every_field(const char *tform, const std::vector<S> &values) {
  SCOPED_TRACE(tform);
  const std::vector<unsigned char> raw = big_endian(values);
  OneColumn table(tform, raw, sizeof(S));
  expect_fields<int, S>(table, TINT, values, raw, "into an int");
  expect_fields<float, S>(table, TFLOAT, values, raw, "into a float");
  expect_fields<double, S>(table, TDOUBLE, values, raw, "into a double");
}

TEST(RecordCells, StoredElementsBecomeTheFieldsFitsReadColGives) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  expect_every_field<std::uint8_t>("1B", {0, 1, 127, 128, 255});
  expect_every_field<std::int16_t>("1I", {0, 1, -1, 32767, -32768});
  expect_every_field<std::int32_t>("1J", {0, -7, 70000, INT32_MAX, INT32_MIN, 16777217});
  expect_every_field<std::int64_t>(
      "1K", {0, -7, INT64_C(2147483648), INT64_C(-2147483649), INT64_MAX, INT64_MIN,
             (INT64_C(1) << 53) + 1});
  float payload;
  const std::uint32_t payloadBits = 0x7fc0beef;
  std::memcpy(&payload, &payloadBits, sizeof payload);
  expect_every_field<float>("1E", {0.0f, -0.0f, 1.9f, -2.7f, 3e9f, -3e9f, 1e38f,
                                   static_cast<float>(nan), static_cast<float>(inf),
                                   payload, 1e-45f});
  double wide;
  const std::uint64_t wideBits = 0x7ff80000c0ffee00;
  std::memcpy(&wide, &wideBits, sizeof wide);
  expect_every_field<double>("1D", {0.0, -0.0, 1.9, -2.7, 2147483647.49, 2147483647.5,
                                    -2147483648.49, -2147483648.5, 1e300, -1e300, nan, -inf,
                                    wide, 4e-324, 3.4028235677973366e38});
}

// Every byte of a logical cell, as CFITSIO reads it into a flag.
TEST(RecordCells, EveryLogicalByteBecomesTheFlagFitsReadColGives) {
  std::vector<unsigned char> bytes(256);
  for (int b = 0; b < 256; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b);
  OneColumn table("1L", bytes, 1);
  const std::vector<BOOL> expected = table.read<BOOL>(TLOGICAL, bytes.size());
  std::vector<BOOL> got(bytes.size());
  oi::logicals_to_flags(bytes.data(), bytes.size(), got.data());
  for (std::size_t b = 0; b < bytes.size(); ++b)
    EXPECT_EQ(+got[b], +expected[b]) << "byte " << b;
}

}  // namespace
