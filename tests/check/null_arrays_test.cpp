// Records whose counts say there are values while an array is null (a
// caller's record, half built): the summary, the six checks, the lookups
// and the release of the dataset take a missing array as holding nothing.
// Several of them read through the null array before.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_builders.h"

namespace {

using checktest::Dataset;
using checktest::Result;

// Frees the array *pField points to and leaves it null.
template <class T>
void drop(T **pField) {
  std::free(*pField);
  *pField = nullptr;
}

// The first table of a list of the dataset.
template <class Table>
Table *first(Dataset &ds, GList *oi_fits::*list) {
  return static_cast<Table *>((ds.get()->*list)->data);
}

// Drops one per-channel array from every row of the first table of a list.
template <class Table, class Row, class T>
std::function<void(Dataset &)> in_rows(GList *oi_fits::*list,
                                       T *Row::*field) {
  return [list, field](Dataset &ds) {
    Table *pTable = first<Table>(ds, list);
    for (int64_t i = 0; i < pTable->numrec; ++i)
      drop(&(pTable->record[i].*field));
  };
}

void release(oi_vis *p) { free_oi_vis(p); }
void release(oi_vis2 *p) { free_oi_vis2(p); }
void release(oi_t3 *p) { free_oi_t3(p); }

// Drops the row array of the first table of a list, with the per-channel
// arrays it holds; the row count stays.
template <class Table>
std::function<void(Dataset &)> rows(GList *oi_fits::*list) {
  return [list](Dataset &ds) {
    Table *pTable = first<Table>(ds, list);
    release(pTable);
    pTable->record = nullptr;
  };
}

struct Case {
  const char *name;
  std::function<void(Dataset &)> build;
};

std::vector<Case> cases() {
  using V = oi_vis_record;
  using V2 = oi_vis2_record;
  using T3 = oi_t3_record;
  const auto vis = &oi_fits::visList;
  const auto vis2 = &oi_fits::vis2List;
  const auto t3 = &oi_fits::t3List;
  return {
      {"targets", [](Dataset &ds) { drop(&ds.get()->targets.targ); }},
      {"elements",
       [](Dataset &ds) {
         drop(&first<oi_array>(ds, &oi_fits::arrayList)->elem);
       }},
      {"eff_wave",
       [](Dataset &ds) {
         drop(&first<oi_wavelength>(ds, &oi_fits::wavelengthList)->eff_wave);
       }},
      {"eff_band",
       [](Dataset &ds) {
         drop(&first<oi_wavelength>(ds, &oi_fits::wavelengthList)->eff_band);
       }},
      {"vis_rows", rows<oi_vis>(vis)},
      {"vis2_rows", rows<oi_vis2>(vis2)},
      {"t3_rows", rows<oi_t3>(t3)},
      {"visamp", in_rows<oi_vis>(vis, &V::visamp)},
      {"visamperr", in_rows<oi_vis>(vis, &V::visamperr)},
      {"visphi", in_rows<oi_vis>(vis, &V::visphi)},
      {"visphierr", in_rows<oi_vis>(vis, &V::visphierr)},
      {"vis_flag", in_rows<oi_vis>(vis, &V::flag)},
      {"vis2data", in_rows<oi_vis2>(vis2, &V2::vis2data)},
      {"vis2err", in_rows<oi_vis2>(vis2, &V2::vis2err)},
      {"vis2_flag", in_rows<oi_vis2>(vis2, &V2::flag)},
      {"t3amp", in_rows<oi_t3>(t3, &T3::t3amp)},
      {"t3amperr", in_rows<oi_t3>(t3, &T3::t3amperr)},
      {"t3phi", in_rows<oi_t3>(t3, &T3::t3phi)},
      {"t3phierr", in_rows<oi_t3>(t3, &T3::t3phierr)},
      {"t3_flag", in_rows<oi_t3>(t3, &T3::flag)},
  };
}

TEST(NullArrays, SummaryChecksLookupsAndReleaseCope) {
  using Check = oi_breach_level (*)(oi_fits *, oi_check_result *);
  const Check checks[] = {check_unique_targets, check_targets_present,
                          check_elements_present, check_flagging,
                          check_t3amp, check_waveorder};
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    Dataset ds;
    ds.set_targets({{1, "a"}, {2, "a"}});
    oi_array *pArray = ds.add_array("A", {1, 2, 3});
    ds.add_wavelength("W", {3e-6f, 2e-6f, 1e-6f});
    ds.index_array(ds.add_vis("A", 2, 3)->arrname, pArray);
    ds.index_array(ds.add_vis2("A", 2, 3)->arrname, pArray);
    ds.index_array(ds.add_t3("A", 2, 3)->arrname, pArray);
    c.build(ds);

    const std::string summary = format_oi_fits_summary(ds.get());
    EXPECT_NE(summary.find("INSNAME='W'  3 channels"), std::string::npos)
        << summary;
    for (Check check : checks) {
      Result res;
      check(ds.get(), &res.r);
      checktest::expect_consistent(res.r);
    }
    oi_fits_lookup_element(ds.get(), "A", 2);
    oi_fits_lookup_target(ds.get(), 2);
  }  // and the dataset is released
}

}  // namespace
