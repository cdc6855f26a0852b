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

// Drops one per-channel array from every row of a data table.
template <class Row, class T>
std::function<void(Row &)> member(T *Row::*field) {
  return [field](Row &row) { drop(&(row.*field)); };
}

template <class Table, class Row>
void drop_in_rows(Table *pTable, const std::function<void(Row &)> &edit) {
  for (int64_t i = 0; i < pTable->numrec; ++i) edit(pTable->record[i]);
}

void release(oi_vis *p) { free_oi_vis(p); }
void release(oi_vis2 *p) { free_oi_vis2(p); }
void release(oi_t3 *p) { free_oi_t3(p); }

// Drops the row array, with the per-channel arrays it holds; the row count
// stays.
template <class Table>
void drop_rows(Table *pTable) {
  release(pTable);
  pTable->record = nullptr;
}

struct Case {
  const char *name;
  std::function<void(Dataset &)> build;
};

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"targets", [](Dataset &ds) { drop(&ds.get()->targets.targ); }},
      {"elements", [](Dataset &ds) {
         drop(&static_cast<oi_array *>(ds.get()->arrayList->data)->elem);
       }},
      {"eff_wave", [](Dataset &ds) {
         drop(&static_cast<oi_wavelength *>(ds.get()->wavelengthList->data)->eff_wave);
       }},
      {"eff_band", [](Dataset &ds) {
         drop(&static_cast<oi_wavelength *>(ds.get()->wavelengthList->data)->eff_band);
       }},
      {"vis_rows", [](Dataset &ds) {
         drop_rows(static_cast<oi_vis *>(ds.get()->visList->data));
       }},
      {"vis2_rows", [](Dataset &ds) {
         drop_rows(static_cast<oi_vis2 *>(ds.get()->vis2List->data));
       }},
      {"t3_rows", [](Dataset &ds) {
         drop_rows(static_cast<oi_t3 *>(ds.get()->t3List->data));
       }},
  };
  const auto vis = [](auto field) {
    return [field](Dataset &ds) {
      drop_in_rows(static_cast<oi_vis *>(ds.get()->visList->data),
                   member<oi_vis_record>(field));
    };
  };
  const auto vis2 = [](auto field) {
    return [field](Dataset &ds) {
      drop_in_rows(static_cast<oi_vis2 *>(ds.get()->vis2List->data),
                   member<oi_vis2_record>(field));
    };
  };
  const auto t3 = [](auto field) {
    return [field](Dataset &ds) {
      drop_in_rows(static_cast<oi_t3 *>(ds.get()->t3List->data),
                   member<oi_t3_record>(field));
    };
  };
  all.push_back({"visamp", vis(&oi_vis_record::visamp)});
  all.push_back({"visamperr", vis(&oi_vis_record::visamperr)});
  all.push_back({"visphi", vis(&oi_vis_record::visphi)});
  all.push_back({"visphierr", vis(&oi_vis_record::visphierr)});
  all.push_back({"vis_flag", vis(&oi_vis_record::flag)});
  all.push_back({"vis2data", vis2(&oi_vis2_record::vis2data)});
  all.push_back({"vis2err", vis2(&oi_vis2_record::vis2err)});
  all.push_back({"vis2_flag", vis2(&oi_vis2_record::flag)});
  all.push_back({"t3amp", t3(&oi_t3_record::t3amp)});
  all.push_back({"t3amperr", t3(&oi_t3_record::t3amperr)});
  all.push_back({"t3phi", t3(&oi_t3_record::t3phi)});
  all.push_back({"t3phierr", t3(&oi_t3_record::t3phierr)});
  all.push_back({"t3_flag", t3(&oi_t3_record::flag)});
  return all;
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
