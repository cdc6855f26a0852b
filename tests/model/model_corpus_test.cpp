// model_corpus_test.cpp -- every real-observation file of the corpus, and
// every fixture of the model tests, through the model: read, compared with
// astropy's own reading column by column, written back, and the copy
// compared with the input as astropy sees it and by fitsverify.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_support.h"

namespace {

using oimt::File;

std::uint64_t fnv1a64(const void *data, std::size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// The lines model_digest.py prints, from the model's columns.
std::string model_digest(const oi_file *f, const std::string &astropyLines) {
  std::istringstream in(astropyLines);
  std::string out;
  int hdu;
  std::string name;
  std::uint64_t hash;
  while (in >> hdu >> name >> hash) {
    const oi_hdu *h = oi_file_hdu(f, hdu);
    const oi_column *c = oi_table_find_column(h, name.c_str());
    const std::size_t n = c ? static_cast<std::size_t>(oi_table_nrows(h)) * oi_column_row_bytes(c) : 0;
    out += std::to_string(hdu) + " " + name + " " +
           std::to_string(c ? fnv1a64(oi_column_data(c), n) : 0) + "\n";
  }
  return out;
}

void through_the_model(const std::string &path) {
  SCOPED_TRACE(path);
  STATUS status = 0;
  File f = oimt::read(path, &status);
  ASSERT_EQ(status, 0);
  std::string digest;
  ASSERT_EQ(oitest::run_astropy("model_digest.py", oimt::quote(path), &digest), 0);
  EXPECT_FALSE(digest.empty());
  EXPECT_EQ(model_digest(f.get(), digest), digest);

  oitest::TempDir dir;
  const std::string copy = dir.file("copy.fits");
  ASSERT_EQ(oi_file_write(f.get(), copy.c_str(), 0, &status), 0);
  EXPECT_EQ(oimt::astropy_differences(path, copy), "");
  EXPECT_EQ(oimt::new_findings(path, copy), "");
}

TEST(ModelCorpus, EveryFileReadsAsAstropyReadsItAndCopiesWhole) {
  OI_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(oimt::have_fitsverify());
  for (const std::string &path : oitest::corpus_files()) through_the_model(path);
}

TEST(ModelCorpus, EveryModelFixtureToo) {
  ASSERT_TRUE(oimt::have_fitsverify());
  for (const char *name : {"md_types.fits", "md_tolerant.fits", "md_no_target.fits"})
    through_the_model(oitest::fixture(name));
}

}  // namespace
