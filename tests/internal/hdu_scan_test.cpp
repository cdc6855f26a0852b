// The index of a file's HDUs: a header the scan refused stays refused, so
// that every search step either moves on or fails.
#include <string>

#include <gtest/gtest.h>

#include "fits_builder.h"
#include "records/decoders.h"
#include "test_support.h"

namespace {

// OI_TARGET, then an OI_ARRAY whose first column name is given raw.
std::string file_with_ttype1(const std::string &value) {
  oifx::Table array = oifx::array_table();
  array.override_card("TTYPE1", value);
  return oifx::file_bytes({oifx::target_table(), array});
}

// A search must not look at a refused header's bytes again: CFITSIO's
// buffers of a block the file holds only in part differ from one load to
// the next, and a second look that passed made the search return without
// moving, so the whole-file read decoded the same table forever.  Here the
// bytes do change under the index, with CFITSIO's buffers dropped.
TEST(HduScan, ARefusedHeaderStaysRefused) {
  oi_hush_errors = 1;
  oitest::TempDir dir;
  const std::string path = dir.file("changing.fits");
  const std::string refused = file_with_ttype1(std::string(70, '@'));
  const std::string harmless = file_with_ttype1(oifx::str(std::string(60, '@')));
  ASSERT_EQ(refused.size(), harmless.size());
  ASSERT_TRUE(oifx::write_bytes(path, refused));

  fitsfile *fptr = nullptr;
  STATUS status = 0;
  fits_open_file(&fptr, path.c_str(), READONLY, &status);
  ASSERT_EQ(status, 0);
  {
    oi::HduIndex index(fptr, true);
    EXPECT_EQ(index.count(), 2);
    ASSERT_TRUE(oifx::write_bytes(path, harmless));
    fits_flush_buffer(fptr, 1, &status);
    ASSERT_EQ(status, 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE("search " + std::to_string(attempt + 1));
      int hdu = 1;
      void *ahead = nullptr;
      status = 0;
      index.next(fptr, &hdu, "OI_ARRAY", &ahead, &status);
      EXPECT_EQ(status, BAD_KEYCHAR);
      EXPECT_EQ(ahead, nullptr);
      status = 0;
      EXPECT_EQ(index.move_to_target(fptr, &status), 0) << "OI_TARGET comes first";
    }
  }
  fits_clear_errmsg();
  status = 0;
  fits_close_file(fptr, &status);
  oi_hush_errors = 0;
}

}  // namespace
