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
#include "record_builders.h"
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
      {"largest subnormal", 2.2250738585072009e-308, "2.225073858507201E-308"},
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

// ---- Texts that must not be cut ----

// A small dataset of every table kind, with names short enough to spoil.
void fill_small_dataset(Dataset &ds) {
  PlainGen g;
  ds.oi.targets = wtest::target_table(2, g);
  ds.add(wtest::array_table("ARR", 2, g));
  ds.add(wtest::wavelength_table("INS", 2, g));
  ds.add(wtest::vis_table("ARR", "INS", 2, 2, g));
  ds.add(wtest::vis2_table("ARR", "INS", 2, 2, g));
  ds.add(wtest::t3_table("ARR", "INS", 2, 2, g));
}

template <class T>
T &first(GList *list) {
  return *static_cast<T *>(list->data);
}

template <std::size_t N>
void fill_text(char (&field)[N], const std::string &text) {
  ASSERT_LE(text.size(), N);
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());  // no terminator when full
}

// A text longer than a header card holds (68 characters, a quote counting
// twice) or than its cell, or a real a header cannot hold, fails the
// writer with a status and its report; it was cut to fit before, so that
// two instruments of 69 and 70 characters read back as one.
TEST(WholeValues, WhatCannotBeWrittenWholeFails) {
  struct Case {
    const char *name;
    void (*spoil)(Dataset &);
    const char *writer;
    STATUS status;
    const char *named;  // the keyword or column the report names
  };
  const Case cases[] = {
      {"INSNAME of 69 characters",
       [](Dataset &ds) {
         fill_text(first<oi_wavelength>(ds.oi.wavelengthList).insname,
                   std::string(69, 'W'));
       },
       "write_oi_wavelength", NUM_OVERFLOW, "INSNAME"},
      {"INSNAME of 70 characters in a data table",
       [](Dataset &ds) {
         fill_text(first<oi_vis2>(ds.oi.vis2List).insname,
                   std::string(70, 'W'));
       },
       "write_oi_vis2", NUM_OVERFLOW, "INSNAME"},
      {"INSNAME filling its field without a terminator",
       [](Dataset &ds) {
         fill_text(first<oi_wavelength>(ds.oi.wavelengthList).insname,
                   std::string(FLEN_VALUE, 'W'));
       },
       "write_oi_wavelength", NUM_OVERFLOW, "INSNAME"},
      {"ARRNAME of 69 characters",
       [](Dataset &ds) {
         fill_text(first<oi_array>(ds.oi.arrayList).arrname,
                   std::string(69, 'A'));
       },
       "write_oi_array", NUM_OVERFLOW, "ARRNAME"},
      {"ARRNAME of 70 characters in a data table",
       [](Dataset &ds) {
         fill_text(first<oi_t3>(ds.oi.t3List).arrname, std::string(70, 'A'));
       },
       "write_oi_t3", NUM_OVERFLOW, "ARRNAME"},
      {"DATE-OBS of 69 characters",
       [](Dataset &ds) {
         fill_text(first<oi_vis>(ds.oi.visList).date_obs, std::string(69, '1'));
       },
       "write_oi_vis", NUM_OVERFLOW, "DATE-OBS"},
      {"FRAME of 35 quotes, 70 characters on the card",
       [](Dataset &ds) {
         fill_text(first<oi_array>(ds.oi.arrayList).frame,
                   std::string(35, '\''));
       },
       "write_oi_array", NUM_OVERFLOW, "FRAME"},
      {"TARGET of 17 characters",
       [](Dataset &ds) {
         fill_text(ds.oi.targets.targ[1].target, "T234567890123456Z");
       },
       "write_oi_target", NUM_OVERFLOW, "TARGET"},
      {"VELTYP of 9 characters",
       [](Dataset &ds) {
         fill_text(ds.oi.targets.targ[0].veltyp, "OPTICALXX");
       },
       "write_oi_target", NUM_OVERFLOW, "VELTYP"},
      {"TEL_NAME of 17 characters",
       [](Dataset &ds) {
         fill_text(first<oi_array>(ds.oi.arrayList).elem[1].tel_name,
                   std::string(17, 'T'));
       },
       "write_oi_array", NUM_OVERFLOW, "TEL_NAME"},
      {"ARRAYX NaN",
       [](Dataset &ds) {
         first<oi_array>(ds.oi.arrayList).arrayx =
             std::numeric_limits<double>::quiet_NaN();
       },
       "write_oi_array", BAD_F2C, "ARRAYX"},
      {"ARRAYZ infinite",
       [](Dataset &ds) {
         first<oi_array>(ds.oi.arrayList).arrayz =
             -std::numeric_limits<double>::infinity();
       },
       "write_oi_array", BAD_F2C, "ARRAYZ"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dataset ds;
    fill_small_dataset(ds);
    c.spoil(ds);
    oitest::TempDir dir;
    const std::string path = dir.file("out.fits");
    STATUS status = 0;
    std::string err;
    {
      oitest::Capture errCapture(2);
      write_oi_fits(path.c_str(), ds.oi, &status);
      err = errCapture.text();
    }
    EXPECT_EQ(status, c.status) << err;
    EXPECT_EQ(err.rfind(std::string("CFITSIO error in ") + c.writer + ":\n", 0),
              0u)
        << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_NE(err.find("CFITSIO error in write_oi_fits:\n"), std::string::npos)
        << err;
  }
}

// Right at the limits everything is written whole: two instruments whose
// 68-character names differ only in the last one stay two, a FRAME of 34
// quotes fills its card exactly, and TARGET and VELTYP fill their cells.
TEST(WholeValues, LongestTextsReadBackWhole) {
  Dataset ds;
  fill_small_dataset(ds);
  PlainGen g;
  const std::string ins1 = std::string(67, 'I') + "1";
  const std::string ins2 = std::string(67, 'I') + "2";
  const std::string frame(34, '\'');
  oi_wavelength &w1 = first<oi_wavelength>(ds.oi.wavelengthList);
  fill_text(w1.insname, ins1);
  oi_wavelength *w2 = ds.add(wtest::wavelength_table(ins2, 3, g));
  fill_text(first<oi_vis>(ds.oi.visList).insname, ins1);
  fill_text(first<oi_vis2>(ds.oi.vis2List).insname, ins2);
  fill_text(first<oi_t3>(ds.oi.t3List).insname, ins2);
  fill_text(first<oi_array>(ds.oi.arrayList).frame, frame);
  fill_text(ds.oi.targets.targ[0].target, "T234567890123456");
  fill_text(ds.oi.targets.targ[0].veltyp, "OPTICALX");

  oitest::TempDir dir;
  const std::string path = dir.file("longest.fits");
  STATUS status = 0;
  {
    oitest::Capture err(2);
    write_oi_fits(path.c_str(), ds.oi, &status);
    ASSERT_EQ(status, 0) << err.text();
  }
  const auto &tables = rdtest::dump_file(path);
  const auto waves = rdtest::tables_named(tables, "OI_WAVELENGTH");
  ASSERT_EQ(waves.size(), 2u);
  EXPECT_EQ(rdtest::hex_to_bytes(waves[0]->keys.at("INSNAME").second), ins1);
  EXPECT_EQ(rdtest::hex_to_bytes(waves[1]->keys.at("INSNAME").second), ins2);
  const auto arrays = rdtest::tables_named(tables, "OI_ARRAY");
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(rdtest::hex_to_bytes(arrays[0]->keys.at("FRAME").second), frame);

  oi_fits back{};
  read_oi_fits(path.c_str(), &back, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(back.numWavelength, 2);
  EXPECT_EQ(oi_fits_lookup_wavelength(&back, ins1.c_str())->nwave, w1.nwave);
  EXPECT_EQ(oi_fits_lookup_wavelength(&back, ins2.c_str())->nwave, w2->nwave);
  EXPECT_STREQ(first<oi_vis2>(back.vis2List).insname, ins2.c_str());
  EXPECT_STREQ(first<oi_array>(back.arrayList).frame, frame.c_str());
  EXPECT_STREQ(back.targets.targ[0].target, "T234567890123456");
  EXPECT_STREQ(back.targets.targ[0].veltyp, "OPTICALX");
  free_oi_fits(&back);
}

}  // namespace
