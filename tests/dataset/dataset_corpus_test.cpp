// Every real observation file reads whole: status 0, one list entry per
// table that astropy finds under each EXTNAME, and indexes that agree with
// the lists.  Read in place; skipped when the corpus folder is absent.
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dataset_support.h"
#include "oifile.h"
#include "test_support.h"

namespace {

using dstest::nth;

// EXTNAME (and OI_TARGET_ROWS) -> count, as astropy sees the file.
std::map<std::string, int> astropy_counts(const std::string &path) {
  std::string out;
  const int rc = oitest::run(std::string(OI_ASTROPY_PYTHON) + " " +
                                 OI_DATASET_TEST_DIR "/count_tables.py '" +
                                 path + "'",
                             &out);
  std::map<std::string, int> counts;
  if (rc != 0) return counts;
  std::istringstream in(out);
  std::string name;
  int n;
  while (in >> name >> n) counts[name] = n;
  return counts;
}

// The first record of list whose name field equals name, as the index
// should hold it.
template <class T>
const T *first_named(GList *list, const char *name, char (T::*field)[71]) {
  for (GList *link = list; link; link = link->next) {
    auto *p = static_cast<const T *>(link->data);
    if (std::strcmp(p->*field, name) == 0) return p;
  }
  return nullptr;
}

template <class Table>
void check_indexes(const oi_fits &oi, GList *dataList) {
  for (GList *link = dataList; link; link = link->next) {
    auto *p = static_cast<const Table *>(link->data);
    SCOPED_TRACE(std::string("INSNAME=") + p->insname + " ARRNAME=" +
                 p->arrname);
    EXPECT_EQ(oi_fits_lookup_wavelength(&oi, p->insname),
              first_named(oi.wavelengthList, p->insname,
                          &oi_wavelength::insname));
    if (p->arrname[0] != '\0')
      EXPECT_EQ(oi_fits_lookup_array(&oi, p->arrname),
                first_named(oi.arrayList, p->arrname, &oi_array::arrname));
  }
}

TEST(Corpus, EveryFileReadsWithTheTablesAstropySees) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files()) {
    SCOPED_TRACE(path);
    const auto expected = astropy_counts(path);
    ASSERT_EQ(expected.count("OI_ARRAY"), 1u)
        << "astropy could not list the tables of the file";

    oi_fits oi = dstest::canary_dataset();
    STATUS status = 0;
    std::string err;
    {
      // Revision-2 files print revision warnings on standard output.
      oitest::Capture out(1);
      oitest::Capture capErr(2);
      read_oi_fits(path.c_str(), &oi, &status);
      err = capErr.text();
    }
    ASSERT_EQ(status, 0) << err;

    EXPECT_EQ(oi.targets.ntarget, expected.at("OI_TARGET_ROWS"));
    const struct {
      const char *extname;
      int count;
      GList *list;
    } kinds[] = {
        {"OI_ARRAY", oi.numArray, oi.arrayList},
        {"OI_WAVELENGTH", oi.numWavelength, oi.wavelengthList},
        {"OI_VIS", oi.numVis, oi.visList},
        {"OI_VIS2", oi.numVis2, oi.vis2List},
        {"OI_T3", oi.numT3, oi.t3List},
    };
    for (const auto &k : kinds) {
      SCOPED_TRACE(k.extname);
      EXPECT_EQ(k.count, expected.at(k.extname));
      EXPECT_EQ(static_cast<int>(g_list_length(k.list)), k.count);
    }
    check_indexes<oi_vis>(oi, oi.visList);
    check_indexes<oi_vis2>(oi, oi.vis2List);
    check_indexes<oi_t3>(oi, oi.t3List);
    free_oi_fits(&oi);
  }
}

// The summary of every file is what astropy's reading of it gives,
// computed without CFITSIO or the library (tests/data/records_summary.py).
TEST(Corpus, SummaryAgreesWithAstropy) {
  OI_SKIP_WITHOUT_CORPUS();
  for (const std::string &path : oitest::corpus_files()) {
    SCOPED_TRACE(path);
    std::string expected;
    ASSERT_EQ(oitest::run_astropy("records_summary.py", "'" + path + "'", &expected), 0);
    oi_fits oi = dstest::canary_dataset();
    STATUS status = 0;
    {
      oitest::Capture out(1);
      read_oi_fits(path.c_str(), &oi, &status);
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(format_oi_fits_summary(&oi), expected);
    free_oi_fits(&oi);
  }
}

}  // namespace
