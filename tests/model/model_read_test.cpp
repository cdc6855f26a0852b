// model_read_test.cpp -- reading whole files into the model: every storage
// type of a binary table in its stored form, header cards and typed
// look-ups, images and other HDUs kept as bytes, the byte sources (path,
// gzip, stream, memory), what is refused without blocking, the tolerance
// notes and the index of OI tables by name.
//
// The fixtures are made by tests/data/fx_model.py (astropy), whose
// docstring gives every value checked here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "model_support.h"

namespace {

using oimt::File;

// A failed read is recorded under the fixture's name but does not end the test, because gtest's
// ASSERT macros cannot be used in a function that returns a value. The handle may then be empty,
// so a caller has to test it before passing it on.
File read_fixture(const std::string &name) {
  STATUS status = 0;
  File f = oimt::read(oitest::fixture(name), &status);
  EXPECT_EQ(status, 0) << name;
  return f;
}

// The column's data as nrows x (row bytes / sizeof T) values.
template <class T>
std::vector<T> cells(const oi_hdu *h, const char *name) {
  // The lookup failure is recorded and an empty vector returned, so the caller's comparison fails
  // instead of following a null pointer.
  const oi_column *c = oi_table_find_column(h, name);
  EXPECT_NE(c, nullptr) << name;
  if (!c) return {};
  // T need not be the column's own type, since the count comes from bytes. CPLX read as float
  // gives 3 rows * 16 bytes / 4 = 12 values, and MATRIX read as double gives 3 * 48 / 8 = 18.
  const std::size_t n =
      static_cast<std::size_t>(oi_table_nrows(h)) * oi_column_row_bytes(c) / sizeof(T);
  std::vector<T> out(n);
  // With no cells the vector's pointer may be null, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (n) std::memcpy(out.data(), oi_column_data(c), n * sizeof(T));
  return out;
}

template <class T>
std::uint64_t bits(T v) {
  // Comparing bit patterns tells -0.0 from 0.0 and one NaN from another, which == cannot do. The
  // word starts at zero because a float fills four of its eight bytes; the rest must be known for
  // the comparison with a literal to hold.
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}

// Checks the layout of each column first, then the cells as held in memory, before TSCAL, TZERO or
// TNULL are applied. The converted values are the subject of the next test.
TEST(ModelRead, EveryStorageTypeInItsStoredForm) {
  File f = read_fixture("md_types.fits");
  ASSERT_TRUE(f);
  oi_hdu *t = oi_file_hdu(f.get(), 1);
  ASSERT_EQ(oi_hdu_get_type(t), OI_HDU_BINTABLE);
  EXPECT_STREQ(oi_hdu_extname(t), "TYPES");
  EXPECT_EQ(oi_table_nrows(t), 3);
  EXPECT_EQ(oi_table_ncols(t), 15);

  // For every column but BITS, row equals repeat * element. Bits are packed, so 11 of them take
  // (11 + 7) / 8 = 2 bytes. A variable-length cell counts as one element of 16 bytes, its
  // descriptor of two 64-bit integers.
  struct Shape {
    const char *name;
    oi_type type;
    int64_t repeat;
    size_t element, row;
  };
  const Shape shapes[] = {
      {"FLAGS", OI_TYPE_LOGICAL, 3, 1, 3},   {"BITS", OI_TYPE_BIT, 11, 1, 2},
      {"BYTE", OI_TYPE_UINT8, 1, 1, 1},      {"SHORT", OI_TYPE_INT16, 2, 2, 4},
      {"USHORT", OI_TYPE_INT16, 1, 2, 2},    {"INT", OI_TYPE_INT32, 1, 4, 4},
      {"LONG", OI_TYPE_INT64, 1, 8, 8},      {"NAME", OI_TYPE_STRING, 8, 1, 8},
      {"FLOAT", OI_TYPE_FLOAT, 2, 4, 8},     {"DCPLX", OI_TYPE_DBLCOMPLEX, 1, 16, 16},
      {"CPLX", OI_TYPE_COMPLEX, 2, 8, 16},   {"MATRIX", OI_TYPE_DOUBLE, 6, 8, 48},
      {"VARD", OI_TYPE_VARLEN, 1, 16, 16},   {"VARJ", OI_TYPE_VARLEN, 1, 16, 16},
      {"DOUBLE", OI_TYPE_DOUBLE, 1, 8, 8},
  };
  for (const Shape &s : shapes) {
    SCOPED_TRACE(s.name);
    const oi_column *c = oi_table_find_column(t, s.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(oi_column_type(c), s.type);
    EXPECT_EQ(oi_column_repeat(c), s.repeat);
    EXPECT_EQ(oi_column_element_size(c), s.element);
    EXPECT_EQ(oi_column_row_bytes(c), s.row);
  }

  // Logical cells are held as 1 and 0, not as the letters T and F that FITS stores. The eighth
  // byte is neither letter in the fixture and is held as 0.
  EXPECT_EQ(cells<uint8_t>(t, "FLAGS"), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 0}));
  // Bits as packed on disk: 11 bits, most significant first.
  EXPECT_EQ(cells<uint8_t>(t, "BITS"),
            (std::vector<uint8_t>{0xB0, 0xE0, 0x00, 0x20, 0xFF, 0xE0}));
  EXPECT_EQ(cells<uint8_t>(t, "BYTE"), (std::vector<uint8_t>{7, 200, 255}));
  // The -1 is this column's TNULL, yet it stays -1 here; the conversion to double is what turns it
  // into NaN.
  EXPECT_EQ(cells<int16_t>(t, "SHORT"),
            (std::vector<int16_t>{1, -1, 300, -300, -32768, 32767}));
  // Stored values: the unsigned 40000 is stored as 40000 - 32768.
  EXPECT_EQ(cells<int16_t>(t, "USHORT"), (std::vector<int16_t>{-32768, 7232, 32767}));
  EXPECT_EQ(cells<int32_t>(t, "INT"), (std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}));
  EXPECT_EQ(cells<int64_t>(t, "LONG"), (std::vector<int64_t>{INT64_MIN, 1, INT64_MAX}));
  const std::vector<float> fl = cells<float>(t, "FLOAT");
  ASSERT_EQ(fl.size(), 6u);
  EXPECT_EQ(bits(fl[1]), bits(-0.0f));
  EXPECT_EQ(bits(fl[2]), 0x7FC00123u) << "a NaN keeps its payload";
  EXPECT_TRUE(std::isinf(fl[3]));
  // This column has TSCAL 2 and TZERO 0.5. The stored -0.0 shows that neither has been applied:
  // scaled, it would read 0.5.
  const std::vector<double> dbl = cells<double>(t, "DOUBLE");
  ASSERT_EQ(dbl.size(), 3u);
  EXPECT_EQ(bits(dbl[0]), 0x7FF8000000000ABCull);
  EXPECT_EQ(bits(dbl[1]), bits(-0.0));
  // Each complex value is a real part followed by an imaginary part, so two values in each of
  // three rows make twelve floats.
  EXPECT_EQ(cells<float>(t, "CPLX"), (std::vector<float>{1, 2, 3, -4, 0, 0.5f, -1, 0, 0, 0, 1, 1}));
  EXPECT_EQ(cells<double>(t, "DCPLX"), (std::vector<double>{1e-300, 1, 0, -1, 2, 0}));
  // The cells follow one another row by row, six values to a row. Index 7 is therefore row 1,
  // element 1 (value 11), and index 17 is row 2, element 5 (value 25).
  const std::vector<double> m = cells<double>(t, "MATRIX");
  ASSERT_EQ(m.size(), 18u);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[7], 11);
  EXPECT_EQ(m[17], 25);

  // The field is 8 characters wide, so 16 bytes leave room for the terminator. The returned length
  // leaves out the padding: "alpha" gives 5. "12345678" fills its field completely, so its end
  // must come from the width.
  char text[16];
  const oi_column *name = oi_table_find_column(t, "NAME");
  const char *expected[] = {"alpha", "b", "12345678"};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(oi_column_string(name, r, text, sizeof text), std::strlen(expected[r]));
    EXPECT_STREQ(text, expected[r]);
  }
  // A buffer too small gets what fits; the full length is still returned.
  EXPECT_EQ(oi_column_string(name, 2, text, 4), 8u);
  // One of the four bytes goes to the terminator, which leaves room for three characters.
  EXPECT_STREQ(text, "123");
}

TEST(ModelRead, ColumnKeywordsAndConversions) {
  File f = read_fixture("md_types.fits");
  ASSERT_TRUE(f);
  oi_hdu *t = oi_file_hdu(f.get(), 1);
  // This status is shared by the conversions below. A status already set makes a call return null
  // without converting, so each result is checked before its values are used.
  STATUS status = 0;

  oi_column *matrix = oi_table_find_column(t, "matrix");  // any letter case
  ASSERT_NE(matrix, nullptr);
  EXPECT_STREQ(oi_column_unit(matrix), "m");
  int64_t dims[4] = {0, 0, 0, 0};
  // The return value is the number of axes, and the sizes come in TDIM order, so "(3,2)" gives 3
  // and then 2. Their product is the column's repeat of 6.
  EXPECT_EQ(oi_column_dims(matrix, dims, 4), 2);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 2);
  EXPECT_STREQ(oi_column_keyword(matrix, "TDIM"), "(3,2)");
  EXPECT_EQ(oi_column_has_tdim(matrix), 1);
  EXPECT_EQ(oi_column_keyword(matrix, "TDISP"), nullptr);
  EXPECT_EQ(oi_column_index(matrix), 11);

  oi_column *shortc = oi_table_find_column(t, "SHORT");
  int64_t tnull = 0;
  EXPECT_EQ(oi_column_tnull(shortc, &tnull), 1);
  EXPECT_EQ(oi_column_has_tdim(shortc), 0);
  EXPECT_EQ(tnull, -1);
  // The array is flat, two values to a row: index 1 is the second value of row 0, the stored -1,
  // and index 5 is the last value of row 2.
  const double *sd = oi_column_as_double(shortc, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(sd[0], 1);
  EXPECT_TRUE(std::isnan(sd[1])) << "TNULL reads as NaN";
  EXPECT_EQ(sd[5], 32767);

  oi_column *ushort = oi_table_find_column(t, "USHORT");
  double scale = 0, zero = 0;
  EXPECT_EQ(oi_column_scaling(ushort, &scale, &zero), 1);
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(zero, 32768);
  // Both conversions apply TZERO, so the stored 7232 becomes 7232 + 32768 = 40000 and the stored
  // 32767 becomes 65535. Neither result fits the 16-bit type the column is stored in.
  const double *ud = oi_column_as_double(ushort, &status);
  const int64_t *ui = oi_column_as_int64(ushort, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ud[1], 40000);
  EXPECT_EQ(ui[2], 65535);

  const double *dd = oi_table_column_double(t, "DOUBLE", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(std::isnan(dd[0]));
  EXPECT_EQ(dd[1], 0.5) << "TSCAL = 2, TZERO = 0.5 applied";
  // The 0.5 is far below the precision of a double of this size and is lost in rounding, so this
  // value tests the scale, while the one before it tests the offset.
  EXPECT_EQ(dd[2], 2e300 + 0.5);

  const double *flags = oi_table_column_double(t, "FLAGS", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[7], 0) << "a byte that is neither T nor F reads false";

  // Conversions that make no sense fail with a status, and a failed call
  // leaves later ones alone once the status is cleared.
  struct Refused {
    const char *name;
    bool asInt;
    STATUS expected;
  };
  // Strings, complex values, variable-length cells and packed bits have no conversion to double,
  // and floating-point columns are not cut down to integers. NOSUCH goes through the look-up by
  // name, which reports the absent column itself.
  const Refused refused[] = {{"NAME", false, BAD_DATATYPE},  {"CPLX", false, BAD_DATATYPE},
                             {"VARD", false, BAD_DATATYPE},  {"BITS", false, BAD_DATATYPE},
                             {"FLOAT", true, BAD_DATATYPE},  {"DOUBLE", true, BAD_DATATYPE},
                             {"NOSUCH", false, COL_NOT_FOUND}};
  // Silenced from here on, so that an unexpected error report from the conversions above would
  // still be seen.
  oimt::Hushed hush;
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    // Each case needs a fresh status; one left over from the case before would stop the next call
    // from doing its work.
    STATUS s = 0;
    if (r.asInt)
      EXPECT_EQ(oi_column_as_int64(oi_table_find_column(t, r.name), &s), nullptr);
    else
      EXPECT_EQ(oi_table_column_double(t, r.name, &s), nullptr);
    EXPECT_EQ(s, r.expected);
  }
  // SHORT converts without trouble above, so the null result here can come from nothing but the
  // status that was set on entry.
  STATUS already = KEY_NO_EXIST;
  EXPECT_EQ(oi_table_column_double(t, "SHORT", &already), nullptr);
  EXPECT_EQ(already, KEY_NO_EXIST) << "a set status is left as it was";
}

TEST(ModelRead, VariableLengthCells) {
  File f = read_fixture("md_types.fits");
  ASSERT_TRUE(f);
  oi_hdu *t = oi_file_hdu(f.get(), 1);
  oi_column *vard = oi_table_find_column(t, "VARD");
  oi_column *varj = oi_table_find_column(t, "VARJ");
  EXPECT_EQ(oi_column_varlen_type(vard), OI_TYPE_DOUBLE);
  EXPECT_EQ(oi_column_varlen_type(varj), OI_TYPE_INT32);
  // The number in brackets is the longest cell, here the three values of row 0. FITS stores a P
  // descriptor as two 32-bit integers, while the model holds it as two 64-bit ones, hence the 16
  // bytes per row.
  EXPECT_STREQ(oi_column_tform(vard), "PD(3)");

  const std::vector<std::vector<double>> d = {{1, 2, 3}, {}, {4.5}};
  const std::vector<std::vector<int32_t>> j = {{7}, {8, 9}, {-1, -2, -3}};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    STATUS status = 0;
    // Starts at -1 so that a call which forgets to set the count is not mistaken for one that
    // found an empty cell.
    int64_t n = -1;
    const void *p = oi_column_varlen_cell(vard, r, &n, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(n, static_cast<int64_t>(d[r].size()));
    // Row 1 of VARD is empty. Its count of 0 is all that is checked, and nothing is assumed about
    // the pointer.
    if (n) EXPECT_EQ(std::vector<double>(static_cast<const double *>(p),
                                          static_cast<const double *>(p) + n),
                     d[r]);
    p = oi_column_varlen_cell(varj, r, &n, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(n, static_cast<int64_t>(j[r].size()));
    EXPECT_EQ(std::vector<int32_t>(static_cast<const int32_t *>(p),
                                   static_cast<const int32_t *>(p) + n),
              j[r]);
  }
  oimt::Hushed hush;
  STATUS status = 0;
  int64_t n = 0;
  // Rows count from 0, so row 3 is the first one past the end of a table of three.
  EXPECT_EQ(oi_column_varlen_cell(varj, 3, &n, &status), nullptr);
  EXPECT_EQ(status, BAD_ROW_NUM);
  status = 0;
  EXPECT_EQ(oi_column_varlen_cell(oi_table_find_column(t, "INT"), 0, &n, &status), nullptr);
  EXPECT_EQ(status, NOT_VARI_LEN);
  // A descriptor edited to point outside the heap is caught on use.
  int64_t *desc = static_cast<int64_t *>(oi_column_data_mut(varj));
  // VARJ holds 4-byte integers. An offset of -4 is one integer before the heap, and 1 << 20 lies
  // far beyond it. A count of 1 << 62 makes 2^64 bytes, which wraps to 0 in 64 bits, so a size
  // check done after the multiplication would let it pass.
  const struct {
    const char *name;
    int64_t count, offset;
  } outside[] = {
      {"past the heap", 1, 1 << 20},
      {"a negative count", -1, 0},
      {"a negative offset", 1, -4},
      {"a count whose bytes pass 64 bits", INT64_C(1) << 62, 0},
  };
  for (const auto &o : outside) {
    SCOPED_TRACE(o.name);
    // The data are pairs of count and offset, so row r has its count at 2 * r and its offset at 2
    // * r + 1. Both are written for each case, which leaves nothing of the one before.
    desc[1 * 2] = o.count;
    desc[1 * 2 + 1] = o.offset;
    status = 0;
    EXPECT_EQ(oi_column_varlen_cell(varj, 1, &n, &status), nullptr);
    EXPECT_EQ(status, BAD_HEAP_PTR);
  }
}

TEST(ModelRead, HeaderCardsVerbatimAndTyped) {
  File f = read_fixture("md_types.fits");
  ASSERT_TRUE(f);
  oi_hdu *p = oi_file_hdu(f.get(), 0);
  ASSERT_EQ(oi_hdu_get_type(p), OI_HDU_PRIMARY);
  EXPECT_EQ(oi_hdu_card_count(p), 15);  // astropy's 14, and the CONTINUE card
  for (int i = 0; i < oi_hdu_card_count(p); ++i)
    EXPECT_EQ(std::strlen(oi_hdu_card(p, i)), 80u);
  EXPECT_EQ(std::string(oi_hdu_card(p, 0), 10), "SIMPLE  = ");

  // The name is given without its HIERARCH prefix, although the card kept in the model still
  // begins with it. The index found here serves the calls that return parts of the card.
  const int dit = oi_hdu_find_key(p, "ESO DET DIT");
  ASSERT_GE(dit, 0);
  EXPECT_EQ(std::string(oi_hdu_card(p, dit)).substr(0, 22), "HIERARCH ESO DET DIT =");
  EXPECT_EQ(oi_hdu_card_type(p, dit), OI_VALUE_FLOAT);
  EXPECT_STREQ(oi_hdu_card_value(p, dit), "1.5");
  EXPECT_STREQ(oi_hdu_card_comment(p, dit), "integration time");
  // A COMMENT card is found by its keyword like others, but it has no value: its text is returned
  // as the comment.
  const int comment = oi_hdu_find_key(p, "COMMENT");
  EXPECT_EQ(oi_hdu_card_type(p, comment), OI_VALUE_NONE);
  EXPECT_STREQ(oi_hdu_card_comment(p, comment), "a comment card");
  EXPECT_STREQ(oi_hdu_card_keyword(p, oi_hdu_card_count(p) - 1), "");
  EXPECT_EQ(oi_hdu_find_key(p, "NOSUCH"), -1);
  // Indices run from 0 to the count less one, and the first index past the end gives null.
  EXPECT_EQ(oi_hdu_card(p, oi_hdu_card_count(p)), nullptr);

  STATUS status = 0;
  // The value has 100 characters, while one card has room for 68 between the quotes of a string.
  // The look-up must therefore join the pieces and drop the mark that says more follows.
  EXPECT_STREQ(oi_hdu_key_string(p, "ANOTE", &status),
               (std::string(60, 'x') + std::string(40, 'y')).c_str())
      << "a long string joins its CONTINUE cards";
  EXPECT_STREQ(oi_hdu_key_string(p, "ESO OBS NAME", &status), "night one");
  EXPECT_EQ(oi_hdu_key_int(p, "NAXIS1", &status), 3);
  EXPECT_EQ(oi_hdu_key_double(p, "BITPIX", &status), 16.0) << "an integer reads as a double";
  EXPECT_EQ(oi_hdu_key_logical(p, "SIMPLE", &status), 1);
  // One check covers the look-ups above, because an error stays in the status once it is set.
  EXPECT_EQ(status, 0);

  oimt::Hushed hush;
  struct Bad {
    const char *key;
    char kind;  // i, d, l
    STATUS expected;
  };
  // The look-ups widen but do not narrow: the integer BITPIX reads as a double above, while 1.5 is
  // refused as an integer and not truncated. COMMENT is present but has no value, which gives a
  // different error from an absent key.
  const Bad bad[] = {{"NOSUCH", 'd', KEY_NO_EXIST},     {"ESO OBS NAME", 'i', BAD_INTKEY},
                     {"ESO OBS NAME", 'd', BAD_DOUBLEKEY}, {"BITPIX", 'l', BAD_LOGICALKEY},
                     {"ESO DET DIT", 'i', BAD_INTKEY},  {"COMMENT", 'i', VALUE_UNDEFINED}};
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.key);
    STATUS s = 0;
    if (b.kind == 'i') oi_hdu_key_int(p, b.key, &s);
    if (b.kind == 'd') oi_hdu_key_double(p, b.key, &s);
    if (b.kind == 'l') oi_hdu_key_logical(p, b.key, &s);
    EXPECT_EQ(s, b.expected);
  }
}

TEST(ModelRead, OtherHdusKeepTheirBytes) {
  File f = read_fixture("md_types.fits");
  ASSERT_TRUE(f);
  oi_hdu *p = oi_file_hdu(f.get(), 0);
  EXPECT_EQ(oi_hdu_bitpix(p), 16);
  EXPECT_EQ(oi_hdu_naxis(p), 2);
  EXPECT_EQ(oi_hdu_axis(p, 1), 3);
  EXPECT_EQ(oi_hdu_axis(p, 2), 2);
  // An axis beyond NAXIS has size 0 and is not an error.
  EXPECT_EQ(oi_hdu_axis(p, 3), 0);
  // The size is that of the data alone, 3 * 2 values of 2 bytes, without the padding that fills
  // the FITS block.
  ASSERT_EQ(oi_hdu_data_size(p), 12);
  const auto *raw = static_cast<const unsigned char *>(oi_hdu_raw_data(p));
  EXPECT_EQ(std::vector<unsigned char>(raw, raw + 4), (std::vector<unsigned char>{0, 1, 0, 2}))
      << "image data stay big-endian, as stored";

  oi_hdu *sci = oi_file_hdu(f.get(), 2);
  EXPECT_EQ(oi_hdu_get_type(sci), OI_HDU_IMAGE);
  EXPECT_STREQ(oi_hdu_extname(sci), "SCI");
  EXPECT_EQ(oi_hdu_bitpix(sci), -32);
  EXPECT_EQ(oi_hdu_data_size(sci), 16);
  oi_hdu *ascii = oi_file_hdu(f.get(), 3);
  EXPECT_EQ(oi_hdu_get_type(ascii), OI_HDU_ASCII_TABLE);
  EXPECT_EQ(oi_hdu_data_size(ascii), oi_hdu_axis(ascii, 1) * 2);
  EXPECT_EQ(oi_table_ncols(ascii), 0) << "an ASCII table is kept whole, not as columns";
  // A binary table offers no raw bytes; its data are reached through its columns.
  EXPECT_EQ(oi_hdu_raw_data(oi_file_hdu(f.get(), 1)), nullptr);

  File g = read_fixture("md_groups.fits");
  ASSERT_TRUE(g);
  ASSERT_EQ(oi_file_hdu_count(g.get()), 1);
  // 2 groups of 2 parameters and 3 x 2 values, float32.
  EXPECT_EQ(oi_hdu_data_size(oi_file_hdu(g.get(), 0)), 2 * (2 + 6) * 4);
}

// Wraps the shared helper with a status of its own, so a failed write is recorded as such and does
// not show merely as an empty string that differs.
std::string serialise(const oi_file *f) {
  STATUS status = 0;
  const std::string bytes = oimt::serialise(f, &status);
  EXPECT_EQ(status, 0);
  return bytes;
}

// Two models are compared through the bytes they write. This works because the fixture comes back
// byte for byte when written unedited, so the file itself is the reference for every source.
TEST(ModelRead, EverySourceGivesTheSameModel) {
  const std::string path = oitest::fixture("md_types.fits");
  const std::string bytes = oitest::read_file(path);
  File byPath = read_fixture("md_types.fits");
  ASSERT_TRUE(byPath);
  EXPECT_EQ(serialise(byPath.get()), bytes);

  File gz = read_fixture("md_types.fits.gz");
  ASSERT_TRUE(gz);
  EXPECT_EQ(serialise(gz.get()), bytes);

  STATUS status = 0;
  File mem(oi_file_read_memory(bytes.data(), bytes.size(), 0, &status));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(serialise(mem.get()), bytes);

  const std::string packed = oitest::read_file(path + ".gz");
  // A block of memory has no name to show that it is compressed, and the flags are the same as for
  // plain bytes, so gzip must be recognised from the content.
  File memgz(oi_file_read_memory(packed.data(), packed.size(), 0, &status));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(serialise(memgz.get()), bytes);

  // A pipe: a stream that cannot seek, as it is and compressed (in two
  // members).
  for (const std::string command :
       {"cat " + oimt::shell_quote(path),
        "(head -c 5000 " + oimt::shell_quote(path) + " | gzip; tail -c +5001 " +
            oimt::shell_quote(path) + " | gzip)"}) {
    SCOPED_TRACE(command);
    // The second command cuts the file after byte 5000 and compresses the halves separately. The
    // reader has to go on after the first gzip member ends, and the cut falls inside a 2880-byte
    // FITS block, so one block is put together from both.
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    File stream(oi_file_read_stream(pipe, 0, &status));
    // The pipe is closed before the model is used, so the model must by then hold all its data and
    // not read from the stream later.
    pclose(pipe);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(serialise(stream.get()), bytes);
  }
}

TEST(ModelRead, NamesAreLiteralAndOnlyRegularFilesAreRead) {
  oitest::TempDir dir;
  // A name CFITSIO would take apart reads as the file of that name.
  const std::string odd = dir.file("copy.fits[1]");
  const std::string bytes = oitest::read_file(oitest::fixture("md_groups.fits"));
  FILE *out = std::fopen(odd.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  STATUS status = 0;
  File f = oimt::read(odd, &status);
  EXPECT_EQ(status, 0);

  const std::string fifo = dir.file("fifo");
  // The FIFO has no writer, so an ordinary open for reading would wait for one and hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  oimt::Hushed hush;
  // None of these may block or be read: each fails at once.
  for (const std::string &path : {fifo, dir.path(), std::string("/dev/null"),
                                  dir.file("missing.fits"), std::string("mem://x")}) {
    SCOPED_TRACE(path);
    status = 0;
    EXPECT_FALSE(oimt::read(path, &status));
    EXPECT_EQ(status, FILE_NOT_OPENED);
  }
}

TEST(ModelRead, AFailureIsReportedOnceNamingTheFile) {
  oitest::TempDir dir;
  const std::string path = dir.file("text.fits");
  FILE *out = std::fopen(path.c_str(), "w");
  // The text is longer than one 2880-byte FITS block, so it is refused for what it contains and
  // not for being too short.
  std::fputs(std::string(4000, 'x').c_str(), out);
  std::fclose(out);
  STATUS status = 0;
  // Captures standard error, and so has to be in place before the read. Reports are not hushed
  // here, and the whole text is compared, so a second report would fail the test.
  oitest::Capture err(2);
  File f = oimt::read(path, &status);
  const std::string text = err.text();
  EXPECT_EQ(status, NO_SIMPLE);
  EXPECT_EQ(text, "oi_file_read: " + path +
                      ": not a FITS file: it does not begin with SIMPLE\n");
}

TEST(ModelRead, ToleranceNotes) {
  File f = read_fixture("md_tolerant.fits");
  ASSERT_TRUE(f);
  // (id, HDU, column) of every note.
  std::multiset<std::tuple<std::string, int, std::string>> notes;
  for (int i = 0; i < oi_file_note_count(f.get()); ++i) {
    const char *column = oi_file_note_column(f.get(), i);
    // A note about a whole HDU has a null column. It becomes "" because a std::string cannot be
    // made from a null pointer.
    notes.emplace(oi_file_note_id(f.get(), i), oi_file_note_hdu(f.get(), i),
                  column ? column : "");
    EXPECT_GT(std::strlen(oi_file_note_text(f.get(), i)), 10u);
  }
  const std::multiset<std::tuple<std::string, int, std::string>> expected = {
      {"STRING_NARROW", 1, "TARGET"},  {"DATE_OBS_TIME", 5, ""},
      {"OIFITS2_REVN1", 2, ""},     {"OIFITS2_REVN1", 3, ""},
      {"OIFITS2_REVN1", 4, ""},     {"DATE_OBS_EMPTY", 4, ""},
      {"TDIM_MISMATCH", 4, "VIS2DATA"}, {"SPECTRUM_EXTNAME", 5, ""},
      {"REVN_MISSING", 5, ""},      {"FLUX_COLUMN_NAME", 5, "FLUX"},
  };
  EXPECT_EQ(notes, expected);

  oi_hdu *flux = oi_file_hdu(f.get(), 5);
  // The table is recognised as a flux table in spite of its EXTNAME, which is kept as the file has
  // it. Its revision is 0 because the card is absent.
  EXPECT_EQ(oi_hdu_kind(flux), OI_KIND_FLUX);
  EXPECT_STREQ(oi_hdu_extname(flux), "OI_SPECTRUM");
  EXPECT_EQ(oi_hdu_revision(flux), 0);
  EXPECT_STREQ(oi_column_name(oi_table_standard_column(flux, "FLUXDATA")), "FLUX");
  STATUS status = 0;
  // The look-up by name accepts the standard name too: FLUXDATA leads to the column that the file
  // calls FLUX.
  const double *v = oi_table_column_double(flux, "FLUXDATA", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(v[5], 1.0);
  // The TDIM that disagrees is set aside: the cell is a plain vector.
  int64_t dims[2];
  const oi_column *setAside = oi_table_find_column(oi_file_hdu(f.get(), 4), "VIS2DATA");
  EXPECT_EQ(oi_column_dims(setAside, dims, 2), 1);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(oi_column_has_tdim(setAside), 1) << "the card is still there";
  // The file counts as revision 2 even though its flux table, without a revision card, reports 0.
  EXPECT_EQ(oi_file_revision(f.get()), 2);
  EXPECT_EQ(oi_file_note_id(f.get(), oi_file_note_count(f.get())), nullptr);
}

TEST(ModelRead, TablesByKindAndNameWithoutTarget) {
  File f = read_fixture("md_no_target.fits");
  ASSERT_TRUE(f);
  EXPECT_EQ(oi_file_note_count(f.get()), 0);
  EXPECT_EQ(oi_file_revision(f.get()), 2) << "it holds an OI_CORR";
  EXPECT_EQ(oi_file_kind_count(f.get(), OI_KIND_TARGET), 0);
  EXPECT_EQ(oi_file_kind_count(f.get(), OI_KIND_VIS2), 1);
  oi_hdu *vis2 = oi_file_kind_hdu(f.get(), OI_KIND_VIS2, 0);
  ASSERT_NE(vis2, nullptr);
  EXPECT_EQ(oi_hdu_index(vis2), 3);
  // Pointers are compared, so a link must be the file's own HDU and not a copy of it.
  EXPECT_EQ(oi_hdu_link(vis2, OI_KIND_ARRAY), oi_file_hdu(f.get(), 1));
  EXPECT_EQ(oi_hdu_link(vis2, OI_KIND_WAVELENGTH), oi_file_hdu(f.get(), 2));
  // The file has no target table. The link is then null, and the note count of 0 above shows that
  // this is not reported as a tolerance.
  EXPECT_EQ(oi_hdu_link(vis2, OI_KIND_TARGET), nullptr);
  EXPECT_EQ(oi_hdu_link(vis2, OI_KIND_CORR), nullptr) << "it names no CORRNAME";
  EXPECT_EQ(oi_file_find(f.get(), OI_KIND_CORR, "C"), oi_file_hdu(f.get(), 4));
  EXPECT_EQ(oi_file_find(f.get(), OI_KIND_WAVELENGTH, "I"), oi_file_hdu(f.get(), 2));
  EXPECT_EQ(oi_file_find(f.get(), OI_KIND_WAVELENGTH, "i"), nullptr) << "names are exact";
  // A null name asks for a table by its kind alone.
  EXPECT_EQ(oi_file_find(f.get(), OI_KIND_ARRAY, nullptr), oi_file_hdu(f.get(), 1));
  EXPECT_EQ(oi_hdu_get_type(oi_file_hdu(f.get(), 5)), OI_HDU_IMAGE);
  EXPECT_EQ(oi_hdu_kind(oi_file_hdu(f.get(), 5)), OI_KIND_NONE);

  File types = read_fixture("md_types.fits");
  EXPECT_EQ(oi_file_revision(types.get()), 0) << "no OI table at all";
}

}  // namespace
