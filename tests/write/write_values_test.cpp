// Values that must reach the file whole: a keyword real comes back as the
// same double, and a text that its card or cell cannot hold is refused,
// never cut.  Files are read back by astropy (tests/data/dump_oifits.py),
// by CFITSIO's keyword reader and by the library's own readers.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../read/read_support.h"
#include "records.h"
#include "test_support.h"

namespace {

using wtest::Dataset;
using wtest::PlainGen;

std::uint64_t bits_of(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The value text of a keyword of HDU `hdu`, as it stands on its card.
std::string card_value(const std::string &path, int hdu, const char *key) {
  fitsfile *f = nullptr;
  STATUS status = 0;
  char value[FLEN_VALUE] = "", comment[FLEN_COMMENT];
  fits_open_file(&f, path.c_str(), READONLY, &status);
  fits_movabs_hdu(f, hdu, nullptr, &status);
  fits_read_keyword(f, key, value, comment, &status);
  STATUS closeStatus = 0;
  if (f) fits_close_file(f, &closeStatus);
  EXPECT_EQ(status, 0) << key << " of HDU " << hdu;
  return value;
}

// ---- Keyword reals ----

// Each value goes out as ARRAYX (and its negative as ARRAYY) of an OI_ARRAY
// of its own; it must read back bit for bit, written in the shortest text
// that does so, with a decimal point and an upper-case exponent.  Fifteen
// significant digits, as before, turned the largest double into text that
// no longer reads (1.79769313486232E+308 is out of range) and changed the
// last digits of most others.
TEST(KeywordReals, ReadBackBitForBit) {
  struct Case {
    const char *name;
    double value;
    const char *text;
  };
  const Case cases[] = {
      {"largest double", std::numeric_limits<double>::max(),
       "1.7976931348623157E+308"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(),
       "5.0E-324"},
      {"largest subnormal", 2.2250738585072009e-308,
       "2.225073858507201E-308"},
      {"smallest normal", std::numeric_limits<double>::min(),
       "2.2250738585072014E-308"},
      {"seventeen digits", 1.2345678901234567, "1.2345678901234567"},
      {"one tenth", 0.1, "0.1"},
      {"negative zero", -0.0, "-0.0"},
      {"integral", 100.0, "100.0"},
      {"two to the 53", 9007199254740992.0, "9007199254740992.0"},
      {"exponent form", 1e22, "1.0E+22"},
      {"small", 1.5e-7, "1.5E-07"},
      {"station coordinate", -2225034.217398, "-2225034.217398"},
  };
  PlainGen g;
  Dataset ds;
  ds.oi.targets = wtest::target_table(1, g);
  for (const Case &c : cases) {
    oi_array a = wtest::array_table(c.name, 1, g);
    a.arrayx = c.value;
    a.arrayy = -c.value;
    ds.add(a);
  }
  oitest::TempDir dir;
  const std::string path = dir.file("reals.fits");
  STATUS status = 0;
  {
    oitest::Capture err(2);
    write_oi_fits(path.c_str(), ds.oi, &status);
    ASSERT_EQ(status, 0) << err.text();
  }

  const auto arrays = rdtest::tables_named(rdtest::dump_file(path), "OI_ARRAY");
  ASSERT_EQ(arrays.size(), sizeof cases / sizeof cases[0]);
  fitsfile *f = nullptr;
  fits_open_file(&f, path.c_str(), READONLY, &status);
  ASSERT_EQ(status, 0);
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    // HDU 1 is the primary array, 2 OI_TARGET.
    EXPECT_EQ(card_value(path, static_cast<int>(i) + 3, "ARRAYX"), c.text);
    const auto &keys = arrays[i]->keys;
    ASSERT_EQ(keys.count("ARRAYX"), 1u);
    ASSERT_EQ(keys.count("ARRAYY"), 1u);
    EXPECT_EQ(bits_of(rdtest::bits_to_double(keys.at("ARRAYX").second)),
              bits_of(c.value))
        << "astropy reads " << keys.at("ARRAYX").second;
    EXPECT_EQ(bits_of(rdtest::bits_to_double(keys.at("ARRAYY").second)),
              bits_of(-c.value))
        << "astropy reads " << keys.at("ARRAYY").second;

    oi_array back{};
    STATUS readStatus = 0;
    oi_hush_errors = 1;
    read_next_oi_array(f, &back, &readStatus);
    oi_hush_errors = 0;
    fits_clear_errmsg();
    // CFITSIO's keyword reader refuses every subnormal value, whatever its
    // text (its strtod reports ERANGE); astropy above has read those.
    if (std::fpclassify(c.value) != FP_SUBNORMAL) {
      EXPECT_EQ(readStatus, 0);
      EXPECT_EQ(bits_of(back.arrayx), bits_of(c.value));
      EXPECT_EQ(bits_of(back.arrayy), bits_of(-c.value));
    }
    free_oi_array(&back);
  }
  STATUS closeStatus = 0;
  fits_close_file(f, &closeStatus);
}

}  // namespace
