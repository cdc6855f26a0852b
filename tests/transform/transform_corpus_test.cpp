// transform_corpus_test.cpp -- the properties merge and filter keep on every
// file of the real-observation corpus and on the valid revision-2
// fixtures:
//  - criteria that keep everything give the file back, byte for byte (and
//    as astropy sees it);
//  - a criterion and its negation split the data in two, and merging the
//    two gives back the data (as measurements: tests/data/
//    transform_points.py), the correlations of each part intact;
//  - a file merged with itself keeps one of each array, instrument and
//    target, and holds every measurement and correlation twice;
//  - the merged files are no worse for fitsverify than the input;
//  - every output (the parts that hold data, the merges, the conversions
//    to the other revision) breaks no rule of the validator more often
//    than its inputs do together, but for the two rules a conversion may
//    break more often (docs/transform.md).
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../model/model_support.h"
#include "oivalidate.h"
#include "transform_support.h"

namespace {

using oixt::Criteria;
using oixt::File;

File filter(const oi_file *f, const oi_filter_criteria *c) {
  STATUS status = 0;
  File out(oi_filter(f, c, &status));
  EXPECT_EQ(status, 0);
  return out;
}

// The validator's breaches of a file, counted by rule and severity.
using Tally = std::map<std::pair<std::string, std::string>, int64_t>;

Tally tally(const oi_file *f) {
  STATUS status = 0;
  oi_report *r = oi_validate(f, nullptr, &status);
  EXPECT_EQ(status, 0);
  Tally t;
  for (int64_t i = 0; r && i < oi_report_breach_count(r); ++i) {
    const oi_breach *b = oi_report_breach(r, i);
    ++t[{oi_breach_rule(b), oi_severity_name(oi_breach_severity(b))}];
  }
  oi_report_free(r);
  return t;
}

// Each rule and severity the validator finds in out more often than in
// the inputs together, "RULE severity: N, inputs M" a line; "" when none.
// A merge may repeat a breach of each of its inputs; no transform may
// add one that none of them has.
std::string new_breaches(const oi_file *out, const std::vector<const oi_file *> &inputs,
                         const std::map<std::string, int64_t> &allowed = {}) {
  Tally before;
  for (const oi_file *in : inputs)
    for (const auto &kv : tally(in)) before[kv.first] += kv.second;
  std::string text;
  for (const auto &kv : tally(out)) {
    const int64_t had = before.count(kv.first) ? before[kv.first] : 0;
    const auto more = allowed.find(kv.first.first);
    if (kv.second - had > (more == allowed.end() ? 0 : more->second))
      text += kv.first.first + " " + kv.first.second + ": " + std::to_string(kv.second) +
              ", inputs " + std::to_string(had) + "\n";
  }
  return text;
}

bool holds_data(const oi_file *f) {
  for (oi_kind kind : {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX})
    if (oi_file_kind_count(f, kind)) return true;
  return false;
}

File merge(const oi_file *a, const oi_file *b) {
  STATUS status = 0;
  const oi_file *both[] = {a, b};
  File out(oi_merge(both, 2, nullptr, &status));
  EXPECT_EQ(status, 0);
  return out;
}

std::string key(const oi_hdu *h, const char *k) {
  STATUS status = 0;
  const char *v = oi_hdu_find_key(h, k) >= 0 ? oi_hdu_key_string(h, k, &status) : nullptr;
  return v && !status ? v : "";
}

double median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The values of a column over every table of the kinds given.
std::vector<double> values(const oi_file *f, std::vector<oi_kind> kinds, const char *column) {
  std::vector<double> out;
  for (oi_kind kind : kinds)
    for (int i = 0; i < oi_file_kind_count(f, kind); ++i) {
      oi_hdu *h = oi_file_kind_hdu(f, kind, i);
      if (!oi_table_standard_column(h, column)) continue;
      STATUS status = 0;
      const double *v = oi_table_column_double(h, column, &status);
      const int64_t n = oi_table_nrows(h) * oi_column_repeat(oi_table_standard_column(h, column));
      if (!status) out.insert(out.end(), v, v + n);
    }
  return out;
}

std::vector<double> baselines(const oi_file *f) {
  const std::vector<double> u = values(f, {OI_KIND_VIS, OI_KIND_VIS2}, "UCOORD");
  const std::vector<double> v = values(f, {OI_KIND_VIS, OI_KIND_VIS2}, "VCOORD");
  std::vector<double> b;
  for (std::size_t i = 0; i < u.size() && i < v.size(); ++i) b.push_back(std::hypot(u[i], v[i]));
  return b;
}

struct Split {
  const char *name;
  oi_filter_criterion which;
  std::function<bool(const oi_file *, oi_filter_criteria *)> set;  // false: not for this file
};

bool add_name(oi_filter_criteria *c, oi_filter_criterion which, const std::string &n) {
  STATUS status = 0;
  return oi_filter_criteria_add_name(c, which, n.c_str(), &status) == 0;
}

bool up_to(oi_filter_criteria *c, oi_filter_criterion which, double x) {
  STATUS status = 0;
  return oi_filter_criteria_set_range(c, which, -INFINITY, x, &status) == 0;
}

const Split kSplits[] = {
    {"target", OI_FILTER_TARGET,
     [](const oi_file *f, oi_filter_criteria *c) {
       oi_hdu *t = oi_file_find(f, OI_KIND_TARGET, nullptr);
       oi_column *name = t ? oi_table_standard_column(t, "TARGET") : nullptr;
       char buf[80];
       return name && oi_table_nrows(t) > 0 && oi_column_string(name, 0, buf, sizeof buf) < sizeof buf &&
              add_name(c, OI_FILTER_TARGET, buf);
     }},
    {"insname", OI_FILTER_INSNAME,
     [](const oi_file *f, oi_filter_criteria *c) {
       oi_hdu *w = oi_file_find(f, OI_KIND_WAVELENGTH, nullptr);
       return w && add_name(c, OI_FILTER_INSNAME, key(w, "INSNAME"));
     }},
    {"arrname", OI_FILTER_ARRNAME,
     [](const oi_file *f, oi_filter_criteria *c) {
       oi_hdu *a = oi_file_find(f, OI_KIND_ARRAY, nullptr);
       return a && add_name(c, OI_FILTER_ARRNAME, key(a, "ARRNAME"));
     }},
    {"mjd", OI_FILTER_MJD,
     [](const oi_file *f, oi_filter_criteria *c) {
       return up_to(c, OI_FILTER_MJD,
                    median(values(f, {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX}, "MJD")));
     }},
    {"wavelength", OI_FILTER_WAVELENGTH,
     [](const oi_file *f, oi_filter_criteria *c) {
       oi_hdu *w = oi_file_find(f, OI_KIND_WAVELENGTH, nullptr);
       return w && up_to(c, OI_FILTER_WAVELENGTH, median(values(f, {OI_KIND_WAVELENGTH}, "EFF_WAVE")));
     }},
    {"baseline", OI_FILTER_BASELINE,
     [](const oi_file *f, oi_filter_criteria *c) {
       const std::vector<double> b = baselines(f);
       return up_to(c, OI_FILTER_BASELINE, b.empty() ? 50.0 : median(b));
     }},
    {"flagged", OI_FILTER_FLAGGED,
     [](const oi_file *, oi_filter_criteria *c) {
       oi_filter_criteria_set_flagged(c, 1);
       return true;
     }},
};

// Criteria that keep every row, channel and table of f.
std::vector<Criteria> keep_everything(const oi_file *f) {
  std::vector<Criteria> all;
  const auto make = [&](const std::function<void(oi_filter_criteria *)> &set) {
    all.emplace_back(oi_filter_criteria_new());
    set(all.back().get());
  };
  STATUS status = 0;
  const auto every_name = [&](oi_filter_criteria *c) {
    if (oi_hdu *t = oi_file_find(f, OI_KIND_TARGET, nullptr)) {
      oi_column *name = oi_table_standard_column(t, "TARGET");
      char buf[80];
      for (int64_t r = 0; name && r < oi_table_nrows(t); ++r) {
        oi_column_string(name, r, buf, sizeof buf);
        oi_filter_criteria_add_name(c, OI_FILTER_TARGET, buf, &status);
      }
    }
  };
  const auto every_instrument = [&](oi_filter_criteria *c) {
    for (int i = 0; i < oi_file_kind_count(f, OI_KIND_WAVELENGTH); ++i)
      oi_filter_criteria_add_name(c, OI_FILTER_INSNAME,
                                  key(oi_file_kind_hdu(f, OI_KIND_WAVELENGTH, i), "INSNAME").c_str(),
                                  &status);
  };
  // Negated ranges that hold nothing also keep what has no value (NaN).
  const auto outside = [&](oi_filter_criteria *c, oi_filter_criterion which) {
    oi_filter_criteria_set_range(c, which, -2.0, -1.0, &status);
    oi_filter_criteria_negate(c, which, 1, &status);
  };
  const auto no_array = [&](oi_filter_criteria *c) {
    oi_filter_criteria_add_name(c, OI_FILTER_ARRNAME, "no such array", &status);
    oi_filter_criteria_negate(c, OI_FILTER_ARRNAME, 1, &status);
  };
  if (oi_file_find(f, OI_KIND_TARGET, nullptr)) make(every_name);
  if (oi_file_find(f, OI_KIND_WAVELENGTH, nullptr)) make(every_instrument);
  make(no_array);
  make([&](oi_filter_criteria *c) { outside(c, OI_FILTER_MJD); });
  make([&](oi_filter_criteria *c) { outside(c, OI_FILTER_WAVELENGTH); });
  make([&](oi_filter_criteria *c) { outside(c, OI_FILTER_BASELINE); });
  make([&](oi_filter_criteria *c) {
    if (oi_file_find(f, OI_KIND_TARGET, nullptr)) every_name(c);
    if (oi_file_find(f, OI_KIND_WAVELENGTH, nullptr)) every_instrument(c);
    no_array(c);
    outside(c, OI_FILTER_MJD);
    outside(c, OI_FILTER_WAVELENGTH);
    outside(c, OI_FILTER_BASELINE);
  });
  EXPECT_EQ(status, 0);
  return all;
}

// The distinct values of a naming keyword over the tables of a kind.
std::vector<std::string> names(const oi_file *f, oi_kind kind, const char *k) {
  std::vector<std::string> out;
  for (int i = 0; i < oi_file_kind_count(f, kind); ++i) {
    const std::string n = key(oi_file_kind_hdu(f, kind, i), k);
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

void properties(const std::string &path) {
  SCOPED_TRACE(path);
  File f = oixt::read(path);
  ASSERT_TRUE(f);
  oitest::TempDir dir;
  STATUS status = 0;
  const std::string bytes = oimt::serialise(f.get(), &status);

  // Identity.
  std::vector<Criteria> keep = keep_everything(f.get());
  for (std::size_t i = 0; i < keep.size(); ++i) {
    SCOPED_TRACE("keep-everything criteria " + std::to_string(i));
    File same = filter(f.get(), keep[i].get());
    ASSERT_TRUE(same);
    EXPECT_TRUE(oimt::serialise(same.get(), &status) == bytes);
    if (i + 1 == keep.size())
      EXPECT_EQ(oimt::astropy_differences(path, oixt::write(same.get(), dir, "same.fits")), "");
  }

  // Split and merge back.
  std::vector<std::string> checks;
  for (const Split &s : kSplits) {
    SCOPED_TRACE(s.name);
    Criteria yes(oi_filter_criteria_new()), no(oi_filter_criteria_new());
    if (!s.set(f.get(), yes.get())) continue;
    s.set(f.get(), no.get());
    oi_filter_criteria_negate(no.get(), s.which, 1, &status);
    File a = filter(f.get(), yes.get()), b = filter(f.get(), no.get());
    ASSERT_TRUE(a && b);
    File m = merge(a.get(), b.get());
    ASSERT_TRUE(m);
    // A part that selects no data is no OIFITS file, whatever the
    // filter does (the tables a file must have would be empty); the
    // merge holds the tables of both parts, each breach of theirs once.
    for (const oi_file *part : {a.get(), b.get()})
      if (holds_data(part)) EXPECT_EQ(new_breaches(part, {f.get()}), "");
    EXPECT_EQ(new_breaches(m.get(), {a.get(), b.get()}), "");
    const std::string pa = oixt::write(a.get(), dir, std::string(s.name) + "_a.fits");
    const std::string pb = oixt::write(b.get(), dir, std::string(s.name) + "_b.fits");
    const std::string pm = oixt::write(m.get(), dir, std::string(s.name) + "_m.fits");
    checks.insert(checks.end(), {"--points", path, "=", pa, "+", pb, ";", "--subset", path, pa, ";",
                                 "--subset", path, pb, ";", "--as", path, pm, "=", pa, "+", pb, ";",
                                 "--points",
                                 path, "=", pm, ";"});
    if (s.which == OI_FILTER_WAVELENGTH) EXPECT_EQ(oimt::new_findings(path, pm), "");
  }

  // Merged with itself.
  File twice = merge(f.get(), f.get());
  ASSERT_TRUE(twice);
  for (oi_kind kind : {OI_KIND_ARRAY, OI_KIND_WAVELENGTH})
    EXPECT_EQ(oi_file_kind_count(twice.get(), kind), static_cast<int>(names(f.get(), kind, kind == OI_KIND_ARRAY ? "ARRNAME" : "INSNAME").size()))
        << kind;
  oi_hdu *t = oi_file_find(f.get(), OI_KIND_TARGET, nullptr);
  oi_hdu *t2 = oi_file_find(twice.get(), OI_KIND_TARGET, nullptr);
  EXPECT_EQ(oi_table_nrows(t2), oi_table_nrows(t));
  EXPECT_EQ(oi_file_kind_count(twice.get(), OI_KIND_TARGET), t ? 1 : 0);
  EXPECT_EQ(new_breaches(twice.get(), {f.get(), f.get()}), "");
  // Converted to the other revision (to revision 1 losing what it cannot
  // hold, to revision 2 given what cannot be derived).
  oixt::ConvertOptions o(oi_convert_options_new());
  for (const char *k : {"ORIGIN", "OBSERVER", "INSMODE"})
    oi_convert_options_set_key(o.get(), k, "given", &status);
  oi_convert_options_set_lossy(o.get(), 1);
  File other(oi_convert(f.get(), 3 - oi_file_revision(f.get()), o.get(), &status));
  ASSERT_TRUE(other) << status;
  // Two rules may rise, as docs/transform.md says: to revision 1,
  // VISIBILITY_NORMALISED where an AMPTYP other than 'absolute' goes (a
  // correlated flux is then read as a visibility); to revision 2,
  // DATE_RANGE once where a data table's DATE-OBS is out of range (the
  // primary DATE-OBS repeats it).
  std::map<std::string, int64_t> allowed;
  if (oi_file_revision(f.get()) == 2) {
    for (int i = 0; i < oi_file_kind_count(f.get(), OI_KIND_VIS); ++i) {
      const std::string amptyp = key(oi_file_kind_hdu(f.get(), OI_KIND_VIS, i), "AMPTYP");
      if (!amptyp.empty() && amptyp != "absolute") allowed["VISIBILITY_NORMALISED"] = INT64_MAX;
    }
  } else if (tally(f.get()).count({"DATE_RANGE", "warning"})) {
    allowed["DATE_RANGE"] = 1;
  }
  EXPECT_EQ(new_breaches(other.get(), {f.get()}, allowed), "");
  const std::string pt = oixt::write(twice.get(), dir, "twice.fits");
  checks.insert(checks.end(), {pt, "=", path, "+", path});
  EXPECT_EQ(oimt::new_findings(path, pt), "");
  EXPECT_EQ(oixt::points(checks), "");
}

TEST(TransformCorpus, EveryFileKeepsItsData) {
  OI_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(oimt::have_fitsverify());
  for (const std::string &path : oitest::corpus_files()) properties(path);
}

class TransformFixtures : public ::testing::TestWithParam<const char *> {};

TEST_P(TransformFixtures, KeepsItsData) {
  ASSERT_TRUE(oimt::have_fitsverify());
  properties(oitest::fixture(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Revision2, TransformFixtures,
                         ::testing::Values("o2_full.fits", "o2_corrindx.fits", "o2_visrefmap.fits",
                                           "o2_extras.fits", "o2_images.fits", "xf_rows.fits",
                                           "xm_corr_a.fits"));

}  // namespace
