// transform_support.h -- what the transform tests share: owning handles,
// a log read back as ids, the reports of a call, files written into a
// temporary folder, and the astropy checks of tests/data
// (model_check.py: expressions over the output and its inputs;
// transform_points.py: the data as measurements).
#ifndef OIEXCHANGE_TRANSFORM_SUPPORT_H
#define OIEXCHANGE_TRANSFORM_SUPPORT_H

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oitransform.h"
#include "test_support.h"

namespace oixt {

struct Free {
  void operator()(oi_file *f) const { oi_file_free(f); }
  void operator()(oi_transform_log *l) const { oi_transform_log_free(l); }
  void operator()(oi_merge_options *o) const { oi_merge_options_free(o); }
  void operator()(oi_convert_options *o) const { oi_convert_options_free(o); }
  void operator()(oi_filter_criteria *c) const { oi_filter_criteria_free(c); }
};
using File = std::unique_ptr<oi_file, Free>;
using LogPtr = std::unique_ptr<oi_transform_log, Free>;
using MergeOptions = std::unique_ptr<oi_merge_options, Free>;
using ConvertOptions = std::unique_ptr<oi_convert_options, Free>;
using Criteria = std::unique_ptr<oi_filter_criteria, Free>;

inline File read(const std::string &path) {
  STATUS status = 0;
  File f(oi_file_read(path.c_str(), 0, &status));
  EXPECT_EQ(status, 0) << path;
  return f;
}

inline File fixture(const std::string &name) { return read(oitest::fixture(name)); }

// The ids of a log's entries, in order.
inline std::vector<std::string> ids(const oi_transform_log *log) {
  std::vector<std::string> out;
  for (int i = 0; i < oi_transform_log_count(log); ++i) out.push_back(oi_transform_log_id(log, i));
  return out;
}

inline bool has_id(const oi_transform_log *log, const std::string &id) {
  const std::vector<std::string> v = ids(log);
  return std::find(v.begin(), v.end(), id) != v.end();
}

// The texts of the entries with one id, joined by newlines.
inline std::string texts(const oi_transform_log *log, const std::string &id) {
  std::string out;
  for (int i = 0; i < oi_transform_log_count(log); ++i)
    if (id == oi_transform_log_id(log, i)) out += std::string(oi_transform_log_text(log, i)) + "\n";
  return out;
}

// Every report the library makes while alive, as text.
class Reports {
 public:
  Reports() { old_ = oi_set_report_handler(&Reports::take, this, &oldContext_); }
  ~Reports() { oi_set_report_handler(old_, oldContext_, nullptr); }
  Reports(const Reports &) = delete;
  Reports &operator=(const Reports &) = delete;
  const std::string &text() const { return text_; }

 private:
  static void take(oi_report_kind, const char *text, void *context) {
    static_cast<Reports *>(context)->text_ += text;
  }
  oi_report_handler old_;
  void *oldContext_ = nullptr;
  std::string text_;
};

// Writes f as dir/name (replacing), and returns the path.
inline std::string write(const oi_file *f, const oitest::TempDir &dir, const std::string &name) {
  const std::string path = dir.file(name);
  STATUS status = 0;
  oi_file_write(f, path.c_str(), OI_WRITE_REPLACE, &status);
  EXPECT_EQ(status, 0) << name;
  return path;
}

// Runs tests/data/model_check.py: every expression must hold for astropy,
// with h the output and src the inputs.  What failed, or "".
inline std::string check(const std::string &out, const std::vector<std::string> &inputs,
                         const std::vector<std::string> &exprs) {
  std::string args = oitest::shell_quote(out);
  for (const std::string &in : inputs) args += " --in " + oitest::shell_quote(in);
  args += " --";
  for (const std::string &e : exprs) args += " " + oitest::shell_quote(e);
  std::string text;
  const int rc = oitest::run_astropy("model_check.py", args + " 2>&1", &text);
  return rc == 0 ? std::string() : text.empty() ? "model_check.py failed" : text;
}

// Runs tests/data/transform_points.py on the checks given (words of its
// command line, ";" between checks).  What failed, or "".
inline std::string points(const std::vector<std::string> &words) {
  std::string args;
  for (const std::string &w : words) args += " " + oitest::shell_quote(w);
  std::string text;
  const int rc = oitest::run_astropy("transform_points.py", args + " 2>&1", &text);
  return rc == 0 ? std::string() : text.empty() ? "transform_points.py failed" : text;
}

}  // namespace oixt

#endif  // OIEXCHANGE_TRANSFORM_SUPPORT_H
