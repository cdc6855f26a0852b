// rowless_test.cpp -- tables whose rows hold no bytes (NAXIS1 = 0) while
// NAXIS2 claims 2^40 of them (tests/data/fx_rowless.py): a file of a few
// blocks whose headers describe a terabyte of rows.  Every entry point
// (reading, copying and writing, the validator and the revision-1 view,
// filter, merge, convert, fix, and the revision-1 reader) ends at once
// with a clean status, in a child capped in memory and time: a walk over
// the rows or an allocation per row fails the test instead of taking the
// machine.
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_child.h"
#include "oibridge.h"
#include "oitransform.h"
#include "oivalidate.h"
#include "test_support.h"

namespace {

constexpr int64_t kRows = int64_t(1) << 40;
constexpr long kCapMB = 256;
constexpr unsigned kSeconds = 20;

struct Free {
  void operator()(oi_file *f) const { oi_file_free(f); }
  void operator()(oi_filter_criteria *c) const { oi_filter_criteria_free(c); }
  void operator()(oi_convert_options *o) const { oi_convert_options_free(o); }
  void operator()(oi_fix_options *o) const { oi_fix_options_free(o); }
  void operator()(oi_report *r) const { oi_report_free(r); }
};
using File = std::unique_ptr<oi_file, Free>;

struct Quiet {
  Quiet() { old = oi_set_report_handler([](oi_report_kind, const char *, void *) {}, nullptr, &context); }
  ~Quiet() { oi_set_report_handler(old, context, nullptr); }
  oi_report_handler old;
  void *context = nullptr;
};

std::string status_text(const char *what, STATUS got, std::set<STATUS> allowed) {
  if (allowed.count(got)) return "";
  return std::string(what) + ": status " + std::to_string(got);
}

// Of every table of f whose rows hold no bytes: that it still has them all
// (or 2^41, two joined): kept whole, or dropped, never cut.
std::string whole(const oi_file *f) {
  for (int i = 1; i < oi_file_hdu_count(f); ++i) {
    const oi_hdu *h = oi_file_hdu(f, i);
    if (oi_hdu_get_type(h) != OI_HDU_BINTABLE) continue;
    bool bytes = false;
    for (int c = 0; c < oi_table_ncols(h); ++c)
      bytes = bytes || oi_column_row_bytes(oi_table_column(h, c)) > 0;
    const int64_t n = oi_table_nrows(h);
    if (!bytes && n > 100 && n != kRows && n != 2 * kRows)
      return "HDU " + std::to_string(i + 1) + " holds " + std::to_string(n) + " rows";
  }
  return "";
}

File read(const std::string &name, STATUS *pStatus) {
  return File(oi_file_read(oitest::fixture(name).c_str(), 0, pStatus));
}

using Operation = std::function<std::string(const std::string &)>;

std::string read_copy_write(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  if (status) return status_text("read", status, {});
  File copy(oi_file_copy(f.get(), &status));
  void *bytes = nullptr;
  size_t size = 0;
  oi_file_write_memory(copy.get(), &bytes, &size, &status);
  if (status) return status_text("copy and write", status, {});
  File back(oi_file_read_memory(bytes, size, 0, &status));
  std::free(bytes);
  if (status) return status_text("read back", status, {});
  if (oi_file_hdu_count(back.get()) != oi_file_hdu_count(f.get())) return "HDUs lost";
  return whole(back.get());
}

std::string validate(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  std::unique_ptr<oi_report, Free> r(oi_validate(f.get(), nullptr, &status));
  if (status) return status_text("validate", status, {});
  if (oi_report_breach_count(r.get()) > 200)
    return std::to_string(oi_report_breach_count(r.get())) + " breaches: rows walked one by one";
  char *text = oi_report_format(r.get(), OI_FORMAT_TEXT, name.c_str(), &status);
  const bool said = text && std::strstr(text, "COLUMN_");
  std::free(text);
  if (status || !said) return "no report naming the table's columns";
  return "";
}

// The records cannot hold such rows: refused, at once.
std::string records(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  oi_fits oi;
  std::memset(&oi, 0, sizeof oi);
  oi_file_to_oi_fits(f.get(), &oi, &status);
  free_oi_fits(&oi);
  std::string out = status_text("oi_file_to_oi_fits", status, {MEMORY_ALLOCATION, NUM_OVERFLOW});
  STATUS readStatus = 0;
  oi_fits direct;
  std::memset(&direct, 0, sizeof direct);
  read_oi_fits(oitest::fixture(name).c_str(), &direct, &readStatus);
  if (direct.arrayHash) free_oi_fits(&direct);
  return out;
}

std::string filters(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  const auto criteria = [](int which) {
    oi_filter_criteria *c = oi_filter_criteria_new();
    STATUS s = 0;
    switch (which) {
      case OI_FILTER_TARGET: oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "HD 999", &s); break;
      case OI_FILTER_INSNAME: oi_filter_criteria_add_name(c, OI_FILTER_INSNAME, "SPECTRO_K", &s); break;
      case OI_FILTER_ARRNAME: oi_filter_criteria_add_name(c, OI_FILTER_ARRNAME, "VLTI", &s); break;
      case OI_FILTER_MJD: oi_filter_criteria_set_range(c, OI_FILTER_MJD, 0, 1e9, &s); break;
      case OI_FILTER_WAVELENGTH:
        oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, 0, 2.05e-6, &s);
        break;
      case OI_FILTER_BASELINE: oi_filter_criteria_set_range(c, OI_FILTER_BASELINE, 0, 20, &s); break;
      default: oi_filter_criteria_set_flagged(c, 1); break;
    }
    return c;
  };
  for (int which = OI_FILTER_TARGET; which <= OI_FILTER_FLAGGED; ++which)
    for (int negate : {0, 1}) {
      std::unique_ptr<oi_filter_criteria, Free> c(criteria(which));
      oi_filter_criteria_negate(c.get(), static_cast<oi_filter_criterion>(which), negate, &status);
      File out(oi_filter(f.get(), c.get(), &status));
      // A column of no value a row (MJD "0D") cannot be filtered on; an
      // OI_WAVELENGTH without EFF_WAVE cannot be cut.
      const std::string what = "filter " + std::to_string(which) + (negate ? " negated" : "");
      const std::string bad = status_text(what.c_str(), status, {0, BAD_DIMEN, COL_NOT_FOUND});
      if (!bad.empty()) return bad;
      if (out && !whole(out.get()).empty()) return what + ": " + whole(out.get());
      status = 0;
    }
  return "";
}

std::string merge(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  const oi_file *both[] = {f.get(), f.get()};
  File out(oi_merge(both, 2, nullptr, &status));
  // An OI_TARGET without a TARGET_ID of one value a row cannot be merged.
  const std::string bad = status_text("merge", status, {0, BAD_DIMEN});
  return !bad.empty() ? bad : out ? whole(out.get()) : "";
}

std::string convert(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  std::unique_ptr<oi_convert_options, Free> o(oi_convert_options_new());
  for (const char *k : {"ORIGIN", "OBSERVER", "INSMODE"})
    oi_convert_options_set_key(o.get(), k, "given", &status);
  oi_convert_options_set_key(o.get(), "ARRNAME", "VLTI", &status);
  oi_convert_options_set_lossy(o.get(), 1);
  File out(oi_convert(f.get(), 3 - oi_file_revision(f.get()), o.get(), &status));
  std::string bad = status_text("convert", status, {0});
  if (!bad.empty() || !whole(out.get()).empty()) return bad + whole(out.get());
  // FOV and FOVTYPE would give every row of no bytes 14 of them: refused.
  oi_convert_options_set_fov(o.get(), 1.0, "FWHM", &status);
  File fov(oi_convert(f.get(), 3 - oi_file_revision(f.get()), o.get(), &status));
  return status_text("convert with FOV", status, {0, BAD_DIMEN});
}

std::string fix(const std::string &name) {
  STATUS status = 0;
  File f = read(name, &status);
  std::unique_ptr<oi_fix_options, Free> o(oi_fix_options_new());
  File out(oi_fix(f.get(), o.get(), &status));
  // What such tables lack is named in the log, not made up row by row.
  const std::string bad = status_text("fix", status, {0});
  return !bad.empty() ? bad : out ? whole(out.get()) : "";
}

struct Case {
  const char *name;
  Operation run;
};

const Case kOperations[] = {
    {"ReadCopyWrite", read_copy_write}, {"Validate", validate}, {"Records", records},
    {"Filter", filters},                {"Merge", merge},       {"Convert", convert},
    {"Fix", fix},
};

// Test names and failure messages show the operation's name.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RowlessTable : public testing::TestWithParam<Case> {};

TEST_P(RowlessTable, EndsAtOnceOnEveryFile) {
  Quiet quiet;
  for (const char *fixture : {"rl_nocols.fits", "rl_zero.fits", "rl_target.fits", "rl_rev1.fits"}) {
    SCOPED_TRACE(fixture);
    const Operation &run = GetParam().run;
    EXPECT_EQ(oitest::in_bounded_child([&] { return run(fixture); }, kCapMB, kSeconds), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, RowlessTable, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

// The validator judges such a table by its first row, and leaves its rows
// out of the six checks: a table without TARGET_ID names no target 2^40
// times over.
TEST(RowlessTable, ValidatorReportsTheColumnsOnce) {
  Quiet quiet;
  EXPECT_EQ(oitest::in_bounded_child(
                [] {
                  STATUS status = 0;
                  File f = read("rl_zero.fits", &status);
                  std::unique_ptr<oi_report, Free> r(oi_validate(f.get(), nullptr, &status));
                  if (status) return std::string("validate failed");
                  int insname = 0, present = 0;
                  for (int64_t i = 0; i < oi_report_breach_count(r.get()); ++i) {
                    const std::string rule = oi_breach_rule(oi_report_breach(r.get(), i));
                    insname += rule == "INSNAME_REFERENCE";
                    present += rule == "TARGET_PRESENT" || rule == "STATION_PRESENT";
                  }
                  // The OI_INSPOL's INSNAME "0A" names no instrument: once.
                  if (insname != 1) return "INSNAME_REFERENCE " + std::to_string(insname) + " times";
                  if (present) return std::string("the six checks walked the rows");
                  return std::string();
                },
                kCapMB, kSeconds),
            "");
}

}  // namespace
