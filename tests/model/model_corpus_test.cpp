// model_corpus_test.cpp -- every real-observation file of the corpus, the
// revision-2 fixtures and the model's own, through the model: read, compared with
// astropy's own reading column by column, written back, and the copy
// compared with the input as astropy sees it and by fitsverify.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <map>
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
  ASSERT_EQ(oitest::run_astropy("model_digest.py", oimt::shell_quote(path), &digest), 0);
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

// The revision-2 fixtures (tests/data/fx_oifits2.py), by their names.
std::vector<std::string> revision2_fixtures() {
  std::vector<std::string> names;
  DIR *dir = opendir(OI_FIXTURE_DIR);
  while (dirent *e = dir ? readdir(dir) : nullptr) {
    const std::string name = e->d_name;
    if (name.rfind("o2_", 0) == 0 && name.size() > 5 &&
        name.compare(name.size() - 5, 5, ".fits") == 0)
      names.push_back(name);
  }
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ModelCorpus, EveryRevision2FixtureToo) {
  ASSERT_TRUE(oimt::have_fitsverify());
  const std::vector<std::string> names = revision2_fixtures();
  ASSERT_GE(names.size(), 20u) << "the revision-2 fixtures were not made";
  for (const std::string &name : names) through_the_model(oitest::fixture(name));
}

// Each tolerance of real files gives its note, and only it; every other
// revision-2 fixture is a valid file and gives none.
TEST(ModelCorpus, TolerancesOfRealFilesAreNoted) {
  // The id each tolerance fixture gives, and how many times (a table each).
  const std::map<std::string, std::pair<std::string, int>> expected = {
      {"o2_tol_revn1.fits", {"OIFITS2_REVN1", 6}},
      {"o2_tol_flux_no_revn.fits", {"REVN_MISSING", 1}},
      {"o2_tol_flux_column.fits", {"FLUX_COLUMN_NAME", 1}},
      {"o2_tol_flux_time.fits", {"FLUX_TIME_COLUMN", 1}},
      {"o2_tol_spectrum.fits", {"SPECTRUM_EXTNAME", 1}},
      {"o2_tol_dateobs_time.fits", {"DATE_OBS_TIME", 5}},
      {"o2_tol_dateobs_empty.fits", {"DATE_OBS_EMPTY", 5}},
      {"o2_tol_narrow.fits", {"STRING_NARROW", 4}},
  };
  for (const std::string &name : revision2_fixtures()) {
    SCOPED_TRACE(name);
    STATUS status = 0;
    File f = oimt::read(oitest::fixture(name), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> ids;
    for (int i = 0; i < oi_file_note_count(f.get()); ++i) ids.push_back(oi_file_note_id(f.get(), i));
    const auto it = expected.find(name);
    EXPECT_EQ(ids, it == expected.end()
                       ? std::vector<std::string>()
                       : std::vector<std::string>(static_cast<std::size_t>(it->second.second),
                                                  it->second.first));
    EXPECT_EQ(oi_file_revision(f.get()), 2);
  }
}

TEST(ModelCorpus, EveryModelFixtureToo) {
  ASSERT_TRUE(oimt::have_fitsverify());
  for (const char *name : {"md_types.fits", "md_tolerant.fits", "md_no_target.fits"})
    through_the_model(oitest::fixture(name));
}

}  // namespace
