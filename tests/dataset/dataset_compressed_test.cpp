// Compressed files through read_oi_fits and oi_fits_read: each form
// CFITSIO inflates reads as the plain file does, and a file that inflates
// far beyond its own size is refused before CFITSIO inflates it, with
// MEMORY_ALLOCATION and a line that says so.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "oifile.h"
#include "test_support.h"

namespace {

struct Case {
  const char *name;  // fixture name, as the readers are given it
  STATUS status;     // from read_oi_fits
  STATUS literal;    // from oi_fits_read, which takes the name literally
};

// Not refused by the bound; what else becomes of the file is CFITSIO's
// (it inflates .Z and .bz2 only under those names, which oi_fits_read
// does not hand it).
constexpr STATUS kNotRefused = -1;

using Reader = STATUS (*)(const char *, oi_fits *, STATUS *);

void expect_read(Reader reader, const char *label, const char *name,
                 STATUS expected) {
  SCOPED_TRACE(std::string(name) + " through " + label);
  oi_fits oi;
  std::memset(&oi, 0, sizeof oi);
  STATUS status = 0;
  std::string report;
  {
    oitest::Capture err(2);
    reader(oitest::fixture(name).c_str(), &oi, &status);
    report = err.text();
  }
  if (expected == kNotRefused)
    EXPECT_NE(status, MEMORY_ALLOCATION) << report;
  else
    EXPECT_EQ(status, expected) << report;
  if (expected == 0) {
    EXPECT_EQ(oi.numWavelength, 1);
    ASSERT_EQ(oi.numVis2, 1);
    EXPECT_EQ(static_cast<oi_vis2 *>(oi.vis2List->data)->numrec, 2000);
  } else if (expected == MEMORY_ALLOCATION) {
    // Refused before the file was opened: the dataset is untouched.
    EXPECT_EQ(oi.arrayHash, nullptr);
    EXPECT_NE(report.find("inflates beyond"), std::string::npos) << report;
  }
  if (oi.arrayHash) free_oi_fits(&oi);
}

TEST(DatasetCompressed, BoundedByTheCompressedSize) {
  const Case cases[] = {
      {"cz_plain.fits.gz", 0, 0},
      {"cz_plain.fits.bz2", 0, kNotRefused},
      {"cz_plain.fits.Z", 0, kNotRefused},
      {"cz_bomb_gzip.fits", MEMORY_ALLOCATION, MEMORY_ALLOCATION},
      {"cz_bomb.fits.bz2", MEMORY_ALLOCATION, MEMORY_ALLOCATION},
      {"cz_bomb.fits.Z", MEMORY_ALLOCATION, MEMORY_ALLOCATION},
      // Absent: CFITSIO would go on to cz_hidden.fits.gz.
      {"cz_hidden.fits", MEMORY_ALLOCATION, FILE_NOT_OPENED},
      // CFITSIO's extended syntax names the same file.
      {"cz_bomb_gzip.fits[0]", MEMORY_ALLOCATION, FILE_NOT_OPENED},
  };
  for (const Case &c : cases) {
    expect_read(read_oi_fits, "read_oi_fits", c.name, c.status);
    expect_read(oi_fits_read, "oi_fits_read", c.name, c.literal);
  }
}

}  // namespace
