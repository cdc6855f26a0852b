// model_support.h -- what the file-model tests share: an owning handle,
// a quiet scope, and the outside checks of a written file (astropy
// expressions, astropy equality, what fitsverify finds).
#ifndef OIEXCHANGE_MODEL_SUPPORT_H
#define OIEXCHANGE_MODEL_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange.h"
#include "oimodel.h"
#include "test_support.h"

namespace oimt {

struct FileFree {
  void operator()(oi_file *f) const { oi_file_free(f); }
};
using File = std::unique_ptr<oi_file, FileFree>;

inline File read(const std::string &path, STATUS *pStatus) {
  return File(oi_file_read(path.c_str(), 0, pStatus));
}

// The file as written, its bytes ("" on failure).
inline std::string serialise(const oi_file *f, STATUS *pStatus) {
  void *block = nullptr;
  size_t size = 0;
  if (oi_file_write_memory(f, &block, &size, pStatus)) return std::string();
  std::string bytes(static_cast<char *>(block), size);
  std::free(block);
  return bytes;
}

// Silences the error reports for a scope.
struct Hushed {
  Hushed() : saved(oi_hush_errors) { oi_hush_errors = 1; }
  ~Hushed() { oi_hush_errors = saved; }
  int saved;
};

using oitest::shell_quote;

// Runs tests/data/model_check.py: every expression must hold for astropy
// (h is the HDUList).  Returns what failed, empty when all hold.
inline std::string astropy_check(const std::string &path,
                                 const std::vector<std::string> &exprs) {
  std::string args = shell_quote(path);
  for (const std::string &e : exprs) args += " " + shell_quote(e);
  std::string out;
  const int rc = oitest::run_astropy("model_check.py", args + " 2>&1", &out);
  return rc == 0 ? std::string() : out.empty() ? "model_check.py failed" : out;
}

// Differences between two files as astropy sees them (tests/data/
// fits_equal.py: cards with their comments, column definitions, data bit
// for bit; CHECKSUM and DATASUM only in place), empty when none.
inline std::string astropy_differences(const std::string &a, const std::string &b) {
  std::string out;
  const int rc = oitest::run_astropy(
      "fits_equal.py", "--comments --ignore-checksums " + shell_quote(a) + " " + shell_quote(b) + " 2>&1",
      &out);
  return rc == 0 ? std::string() : out.empty() ? "fits_equal.py failed" : out;
}

// What fitsverify finds in copy and not in input, empty when nothing.
inline std::string new_findings(const std::string &input, const std::string &copy) {
  std::string out;
  const int rc =
      oitest::run_astropy("fits_equal.py", "--no-worse " + shell_quote(input) + " " + shell_quote(copy) + " 2>&1", &out);
  return rc == 0 ? std::string() : out.empty() ? "fits_equal.py --no-worse failed" : out;
}

inline bool have_fitsverify() { return oitest::run("command -v fitsverify >/dev/null") == 0; }

}  // namespace oimt

#endif  // OIEXCHANGE_MODEL_SUPPORT_H
