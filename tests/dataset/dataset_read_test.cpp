// Whole-file reading into a dataset: counts and lists, the two name
// indexes and the warnings about missing tables, the lookups, the failures
// (what is set, what is reported, that the file is closed and the dataset
// can be released), and a dataset set up in memory.
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dataset_support.h"
#include "oifile.h"
#include "test_support.h"

namespace {

using dstest::entries;
using dstest::has_entry;
using dstest::kUnset;
using dstest::nth;
using dstest::WarningLog;

// The lines "CFITSIO error in <name>:" of a captured standard error, as
// the names in order.
std::vector<std::string> reported_functions(const std::string &err) {
  static const std::string prefix = "CFITSIO error in ";
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t end = err.find('\n', pos);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(pos, end - pos);
    if (line.compare(0, prefix.size(), prefix) == 0 && line.back() == ':')
      names.push_back(line.substr(prefix.size(),
                                  line.size() - prefix.size() - 1));
    pos = end + 1;
  }
  return names;
}

// A read of a good file, with its warnings and output recorded.
struct Read {
  explicit Read(const std::string &name) : oi(dstest::canary_dataset()) {
    WarningLog log;
    oitest::Capture err(2);
    returned = read_oi_fits(oitest::fixture(name).c_str(), &oi, &status);
    stderrText = err.text();
    warnings = log.texts;
    anyDomain = log.anyDomain;
  }
  ~Read() {
    if (status == 0) free_oi_fits(&oi);
  }
  oi_fits oi;
  STATUS status = 0;
  STATUS returned = -1;
  std::string stderrText;
  std::vector<std::string> warnings;
  bool anyDomain = false;
};

// ---- Files that read --------------------------------------------------

class WholeFile : public ::testing::TestWithParam<const char *> {};

// One array A1 and one instrument I1 named by two OI_VIS tables, in two
// table orders: the passes find every table wherever it stands and keep
// file order within a type.
TEST_P(WholeFile, CountsListsAndIndexKeys) {
  Read r(GetParam());
  ASSERT_EQ(r.status, 0) << r.stderrText;
  EXPECT_EQ(r.returned, 0);
  EXPECT_EQ(r.stderrText, "");
  EXPECT_TRUE(r.warnings.empty());
  const oi_fits &oi = r.oi;

  EXPECT_EQ(oi.numArray, 1);
  EXPECT_EQ(oi.numWavelength, 1);
  EXPECT_EQ(oi.numVis, 2);
  EXPECT_EQ(oi.numVis2, 0);
  EXPECT_EQ(oi.numT3, 0);
  EXPECT_EQ(g_list_length(oi.arrayList), 1u);
  EXPECT_EQ(g_list_length(oi.wavelengthList), 1u);
  ASSERT_EQ(g_list_length(oi.visList), 2u);
  EXPECT_EQ(oi.vis2List, nullptr);
  EXPECT_EQ(oi.t3List, nullptr);
  EXPECT_EQ(oi.targets.ntarget, 3);

  auto *array = nth<oi_array>(oi.arrayList, 0);
  auto *wave = nth<oi_wavelength>(oi.wavelengthList, 0);
  auto *vis1 = nth<oi_vis>(oi.visList, 0);
  auto *vis2 = nth<oi_vis>(oi.visList, 1);
  EXPECT_STREQ(array->arrname, "A1");
  EXPECT_EQ(array->nelement, 3);
  EXPECT_STREQ(wave->insname, "I1");
  EXPECT_EQ(wave->nwave, 2);
  EXPECT_STREQ(vis1->date_obs, "2024-01-01");
  EXPECT_EQ(vis1->numrec, 2);
  EXPECT_STREQ(vis2->date_obs, "2024-01-02");
  EXPECT_EQ(vis2->numrec, 3);

  EXPECT_EQ(oi_fits_lookup_array(&oi, "A1"), array);
  EXPECT_EQ(oi_fits_lookup_wavelength(&oi, "I1"), wave);

  // Each index has one entry, keyed by the name field of the first OI_VIS
  // record (the second table finds the name present and adds nothing).
  auto arrays = entries(oi.arrayHash);
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].first, static_cast<const void *>(vis1->arrname));
  EXPECT_EQ(arrays[0].second, array);
  auto waves = entries(oi.wavelengthHash);
  ASSERT_EQ(waves.size(), 1u);
  EXPECT_EQ(waves[0].first, static_cast<const void *>(vis1->insname));
  EXPECT_EQ(waves[0].second, wave);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WholeFile,
    ::testing::Values("ds_basic.fits", "ds_basic_reordered.fits"),
    [](const ::testing::TestParamInfo<const char *> &info) {
      return std::string(info.index == 0 ? "writer_order"
                                         : "data_tables_first");
    });

// Element and target lookups: pointers into the dataset, the first of two
// rows sharing a number, null for a number no row has or an array that is
// not in the index.
TEST(Lookups, ElementsAndTargetsGiveTheFirstMatch) {
  Read r("ds_basic.fits");
  ASSERT_EQ(r.status, 0) << r.stderrText;
  const oi_fits &oi = r.oi;
  auto *array = nth<oi_array>(oi.arrayList, 0);
  ASSERT_EQ(array->nelement, 3);

  struct ElementCase {
    const char *arrname;
    int staIndex;
    int row;  // -1: no element
  } elementCases[] = {
      {"A1", 1, 0}, {"A1", 2, 1}, {"A1", 3, -1}, {"A2", 1, -1}, {"", 1, -1},
  };
  for (const auto &c : elementCases) {
    SCOPED_TRACE(std::string(c.arrname) + " station " +
                 std::to_string(c.staIndex));
    element *e = oi_fits_lookup_element(&oi, c.arrname, c.staIndex);
    if (c.row < 0) {
      EXPECT_EQ(e, nullptr);
    } else {
      EXPECT_EQ(e, &array->elem[c.row]);
    }
  }
  EXPECT_STREQ(array->elem[1].sta_name, "S2A");

  struct TargetCase {
    int id;
    int row;
  } targetCases[] = {{1, 0}, {2, 1}, {3, -1}, {0, -1}};
  ASSERT_EQ(oi.targets.ntarget, 3);
  for (const auto &c : targetCases) {
    SCOPED_TRACE("target " + std::to_string(c.id));
    target *t = oi_fits_lookup_target(&oi, c.id);
    if (c.row < 0) {
      EXPECT_EQ(t, nullptr);
    } else {
      EXPECT_EQ(t, &oi.targets.targ[c.row]);
    }
  }
  EXPECT_STREQ(oi.targets.targ[0].target, "ALPHA");
}

// OI_VIS names the missing array X, OI_VIS2 names X again and the missing
// instrument J; array A1 is named by nobody.  Each data table that names a
// missing table warns again, the index keeps the first table's key, and
// nothing fails.
TEST(MissingTables, WarnPerTableAndIndexNull) {
  Read r("ds_missing_refs.fits");
  ASSERT_EQ(r.status, 0) << r.stderrText;
  EXPECT_EQ(r.stderrText, "");
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{"Missing OI_ARRAY with ARRNAME=X",
                                      "Missing OI_ARRAY with ARRNAME=X",
                                      "Missing OI_WAVELENGTH with INSNAME=J"}));
  EXPECT_FALSE(r.anyDomain);
  const oi_fits &oi = r.oi;
  ASSERT_EQ(oi.numVis, 1);
  ASSERT_EQ(oi.numVis2, 1);
  auto *vis = nth<oi_vis>(oi.visList, 0);
  auto *vis2 = nth<oi_vis2>(oi.vis2List, 0);

  EXPECT_EQ(oi_fits_lookup_array(&oi, "X"), nullptr);
  EXPECT_EQ(oi_fits_lookup_element(&oi, "X", 1), nullptr);
  EXPECT_EQ(oi_fits_lookup_wavelength(&oi, "J"), nullptr);
  EXPECT_EQ(oi_fits_lookup_wavelength(&oi, "I1"),
            nth<oi_wavelength>(oi.wavelengthList, 0));

  // A1 is listed and counted, but no data table named it.
  EXPECT_EQ(oi.numArray, 1);
  ASSERT_EQ(g_list_length(oi.arrayList), 1u);
  EXPECT_STREQ(nth<oi_array>(oi.arrayList, 0)->arrname, "A1");
  EXPECT_EQ(oi_fits_lookup_array(&oi, "A1"), nullptr);
  EXPECT_FALSE(has_entry(oi.arrayHash, "A1"));

  // X maps to null under the OI_VIS record's key, which the second lookup
  // of X did not replace.
  auto arrays = entries(oi.arrayHash);
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].first, static_cast<const void *>(vis->arrname));
  EXPECT_EQ(arrays[0].second, nullptr);

  const void *value = &value;
  ASSERT_TRUE(has_entry(oi.wavelengthHash, "J", &value));
  EXPECT_EQ(value, nullptr);
  for (const auto &e : entries(oi.wavelengthHash)) {
    if (e.second == nullptr)
      EXPECT_EQ(e.first, static_cast<const void *>(vis2->insname));
    else
      EXPECT_EQ(e.first, static_cast<const void *>(vis->insname));
  }
  EXPECT_EQ(g_hash_table_size(oi.wavelengthHash), 2u);
}

// A data table without ARRNAME names no array: no entry, and no lookup
// (which would warn, as the file has no OI_ARRAY at all).
TEST(MissingTables, NoArrnameMakesNoEntry) {
  Read r("ds_no_arrname.fits");
  ASSERT_EQ(r.status, 0) << r.stderrText;
  EXPECT_TRUE(r.warnings.empty());
  const oi_fits &oi = r.oi;
  ASSERT_EQ(oi.numVis, 1);
  EXPECT_EQ(oi.numArray, 0);
  EXPECT_STREQ(nth<oi_vis>(oi.visList, 0)->arrname, "");
  EXPECT_EQ(g_hash_table_size(oi.arrayHash), 0u);
  EXPECT_EQ(oi_fits_lookup_array(&oi, ""), nullptr);
  EXPECT_EQ(oi_fits_lookup_wavelength(&oi, "I1"),
            nth<oi_wavelength>(oi.wavelengthList, 0));
}

// Only OI_TARGET and three OI_T3 tables: the other passes find nothing and
// count 0; the instrument they name is missing, so each table warns.
TEST(WholeFileOnly, ThreeT3TablesInFileOrder) {
  Read r("ds_t3_only.fits");
  ASSERT_EQ(r.status, 0) << r.stderrText;
  const oi_fits &oi = r.oi;
  EXPECT_EQ(oi.numArray, 0);
  EXPECT_EQ(oi.numWavelength, 0);
  EXPECT_EQ(oi.numVis, 0);
  EXPECT_EQ(oi.numVis2, 0);
  EXPECT_EQ(oi.numT3, 3);
  EXPECT_EQ(oi.arrayList, nullptr);
  EXPECT_EQ(oi.wavelengthList, nullptr);
  EXPECT_EQ(oi.visList, nullptr);
  EXPECT_EQ(oi.vis2List, nullptr);
  ASSERT_EQ(g_list_length(oi.t3List), 3u);
  for (guint i = 0; i < 3; ++i) {
    SCOPED_TRACE("OI_T3 table " + std::to_string(i + 1));
    auto *t3 = nth<oi_t3>(oi.t3List, i);
    EXPECT_EQ(t3->numrec, static_cast<int64_t>(i + 1));
    EXPECT_EQ(std::string(t3->date_obs), "2024-03-0" + std::to_string(i + 1));
  }
  EXPECT_EQ(r.warnings, std::vector<std::string>(
                            3, "Missing OI_WAVELENGTH with INSNAME=I1"));
  auto waves = entries(oi.wavelengthHash);
  ASSERT_EQ(waves.size(), 1u);
  EXPECT_EQ(waves[0].first,
            static_cast<const void *>(nth<oi_t3>(oi.t3List, 0)->insname));
  EXPECT_EQ(g_hash_table_size(oi.arrayHash), 0u);
}

// ---- Files that fail --------------------------------------------------

struct FailureCase {
  const char *name;
  const char *file;  // in the fixture folder
  STATUS status;
  std::vector<std::string> reports;   // reporting functions, in order
  std::vector<std::string> warnings;  // GLib warnings, in order
  bool opened;                        // false: the dataset stays untouched
  int counts[5];  // numArray .. numT3 afterwards; kUnset: never set
};

// Keeps the parameter dump out of the test names.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"cannot_open", "ds_no_such_file.fits", FILE_NOT_OPENED,
     {"read_oi_fits"}, {}, false, {kUnset, kUnset, kUnset, kUnset, kUnset}},
    {"no_target", "ds_no_target.fits", BAD_HDU_NUM,
     {"read_oi_target", "read_oi_fits"}, {}, true,
     {kUnset, kUnset, kUnset, kUnset, kUnset}},
    {"nameless_table", "ds_nameless_table.fits", KEY_NO_EXIST,
     {"read_next_oi_array", "read_oi_fits"}, {}, true,
     {1, kUnset, kUnset, kUnset, kUnset}},
    {"bad_wavelength", "ds_bad_wavelength.fits", COL_NOT_FOUND,
     {"read_next_oi_wavelength", "read_oi_fits"}, {}, true,
     {1, 0, kUnset, kUnset, kUnset}},
    {"bad_second_vis", "ds_bad_second_vis.fits", COL_NOT_FOUND,
     {"read_next_oi_vis", "read_oi_fits"},
     {"Missing OI_ARRAY with ARRNAME=X"}, true, {1, 1, 1, kUnset, kUnset}},
};

// Each failure, with the error reports on and hushed.
class FailedRead
    : public ::testing::TestWithParam<std::tuple<FailureCase, bool>> {
 protected:
  void TearDown() override { oi_hush_errors = 0; }
};

TEST_P(FailedRead, StatusReportsCountsAndRelease) {
  const FailureCase &c = std::get<0>(GetParam());
  const bool hush = std::get<1>(GetParam());
  oi_hush_errors = hush ? 1 : 0;

  const oi_fits canary = dstest::canary_dataset();
  oi_fits oi = canary;
  STATUS status = 0;
  STATUS returned;
  int descriptorsBefore, descriptorsAfter;
  std::string out, err;
  WarningLog log;
  {
    oitest::Capture capOut(1);
    oitest::Capture capErr(2);
    descriptorsBefore = dstest::open_descriptors();
    returned = read_oi_fits(oitest::fixture(c.file).c_str(), &oi, &status);
    descriptorsAfter = dstest::open_descriptors();
    err = capErr.text();
    out = capOut.text();
  }
  oi_hush_errors = 0;

  EXPECT_EQ(status, c.status);
  EXPECT_EQ(returned, c.status);
  EXPECT_EQ(descriptorsAfter, descriptorsBefore) << "the file was not closed";
  EXPECT_EQ(out, "");
  EXPECT_EQ(log.texts, c.warnings) << "warnings are not hushed";
  if (hush) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(reported_functions(err), c.reports) << err;
    char text[FLEN_STATUS];
    fits_get_errstatus(c.status, text);
    EXPECT_NE(err.find(text), std::string::npos)
        << "no CFITSIO report of the status in:\n" << err;
  }

  if (!c.opened) {
    EXPECT_EQ(std::memcmp(&oi, &canary, sizeof oi), 0)
        << "the dataset was touched";
    return;
  }
  const int counts[5] = {oi.numArray, oi.numWavelength, oi.numVis,
                         oi.numVis2, oi.numT3};
  GList *lists[5] = {oi.arrayList, oi.wavelengthList, oi.visList,
                     oi.vis2List, oi.t3List};
  static const char *kinds[5] = {"OI_ARRAY", "OI_WAVELENGTH", "OI_VIS",
                                 "OI_VIS2", "OI_T3"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kinds[i]);
    EXPECT_EQ(counts[i], c.counts[i]);
    const guint expectLength = c.counts[i] == kUnset ? 0 : c.counts[i];
    EXPECT_EQ(g_list_length(lists[i]), expectLength);
  }
  EXPECT_NE(oi.arrayHash, nullptr);
  EXPECT_NE(oi.wavelengthHash, nullptr);
  if (c.counts[2] != kUnset && c.counts[2] > 0)
    EXPECT_STREQ(nth<oi_vis>(oi.visList, 0)->arrname, "X");
  // Whatever was read, with what the failed attempts left: released whole
  // (the leak check runs this under valgrind).
  free_oi_fits(&oi);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedRead,
    ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()),
    [](const ::testing::TestParamInfo<FailedRead::ParamType> &info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_hushed" : "_reported");
    });

// A status already set: nothing is opened, touched or printed.
TEST(ReadStatus, SetOnEntryChangesNothing) {
  const oi_fits canary = dstest::canary_dataset();
  oi_fits oi = canary;
  STATUS status = KEY_NO_EXIST;
  WarningLog log;
  oitest::Capture err(2);
  EXPECT_EQ(read_oi_fits(oitest::fixture("ds_missing_refs.fits").c_str(), &oi,
                         &status),
            KEY_NO_EXIST);
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(status, KEY_NO_EXIST);
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(std::memcmp(&oi, &canary, sizeof oi), 0);
}

// ---- A dataset set up in memory ----------------------------------------

TEST(InitDataset, EmptyIndexesAndTargetsUntouched) {
  const oi_fits canary = dstest::canary_dataset();
  oi_fits oi = canary;
  init_oi_fits(&oi);
  EXPECT_EQ(oi.numArray, 0);
  EXPECT_EQ(oi.numWavelength, 0);
  EXPECT_EQ(oi.numVis, 0);
  EXPECT_EQ(oi.numVis2, 0);
  EXPECT_EQ(oi.numT3, 0);
  EXPECT_EQ(oi.arrayList, nullptr);
  EXPECT_EQ(oi.wavelengthList, nullptr);
  EXPECT_EQ(oi.visList, nullptr);
  EXPECT_EQ(oi.vis2List, nullptr);
  EXPECT_EQ(oi.t3List, nullptr);
  ASSERT_NE(oi.arrayHash, nullptr);
  ASSERT_NE(oi.wavelengthHash, nullptr);
  EXPECT_EQ(g_hash_table_size(oi.arrayHash), 0u);
  EXPECT_EQ(g_hash_table_size(oi.wavelengthHash), 0u);
  EXPECT_EQ(std::memcmp(&oi.targets, &canary.targets, sizeof oi.targets), 0)
      << "init_oi_fits wrote targets";

  // An array appended by hand is not indexed: only reading fills indexes.
  auto *array = static_cast<oi_array *>(calloc(1, sizeof(oi_array)));
  std::strcpy(array->arrname, "A1");
  array->nelement = 1;
  array->elem = static_cast<element *>(calloc(1, sizeof(element)));
  array->elem[0].sta_index = 1;
  oi.arrayList = g_list_append(oi.arrayList, array);
  oi.numArray = 1;
  EXPECT_EQ(oi_fits_lookup_array(&oi, "A1"), nullptr);
  EXPECT_EQ(oi_fits_lookup_element(&oi, "A1", 1), nullptr);
  EXPECT_EQ(oi_fits_lookup_wavelength(&oi, "I1"), nullptr);

  // targets filled by hand; the lookup walks it without an index.
  oi.targets.revision = 1;
  oi.targets.ntarget = 2;
  oi.targets.targ = static_cast<target *>(calloc(2, sizeof(target)));
  oi.targets.targ[0].target_id = 7;
  oi.targets.targ[1].target_id = 7;
  EXPECT_EQ(oi_fits_lookup_target(&oi, 7), &oi.targets.targ[0]);
  EXPECT_EQ(oi_fits_lookup_target(&oi, 8), nullptr);
  free_oi_fits(&oi);
}

}  // namespace
