// oix_rowless_test.cpp -- every command of oix on files whose tables claim
// 2^40 rows that hold no bytes (tests/data/fx_rowless.py), run with a cap
// on CPU time and memory: each ends at once with its usual status, and
// check gives its report instead of "could not allocate memory".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oix_support.h"
#include "sanitizer.h"
#include "test_support.h"

namespace {

// A hang burns CPU until SIGXCPU; beyond the memory cap an allocation
// fails.  AddressSanitizer's shadow counts against RLIMIT_DATA from the
// start, so under it the runtime's own RSS limit stands in.
std::string limits() {
  std::string prefix = "ulimit -t 20; ";
  if (OI_UNDER_ASAN)
    prefix += "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=768\"; ";
  else
    prefix += "ulimit -d 524288; ";
  return prefix;
}

TEST(OixRowless, EveryCommandEndsAtOnce) {
  struct Case {
    std::vector<std::string> args;  // "IN", "OUT" stand for the files
    int status;
    const char *said;  // on standard output, or null
  };
  const Case cases[] = {
      {{"info", "IN"}, 0, "1099511627776 rows"},
      {{"check", "IN"}, 1, "COLUMN_"},
      {{"copy", "IN", "OUT"}, 0, nullptr},
      {{"filter", "--insname", "SPECTRO_K", "IN", "OUT"}, 0, nullptr},
      {{"filter", "--exclude-target", "HD 999", "IN", "OUT"}, 0, nullptr},
      {{"filter", "--drop-flagged", "IN", "OUT"}, 0, nullptr},
      {{"merge", "-o", "OUT", "IN", "IN"}, 0, nullptr},
      {{"convert", "--revision", "1", "--lossy", "IN", "OUT"}, 0, nullptr},
      // What the tables lack is named (status 1); nothing is widened.
      {{"fix", "IN", "OUT"}, 1, nullptr},
  };
  for (const char *fixture : {"rl_nocols.fits", "rl_zero.fits"})
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(fixture) + ": oix " + c.args[0]);
      oitest::TempDir dir;
      std::vector<std::string> args;
      for (const std::string &a : c.args)
        args.push_back(a == "IN" ? oitest::fixture(fixture) : a == "OUT" ? dir.file("out.fits") : a);
      const oixt::Outcome got = oixt::oix(args, "", limits());
      EXPECT_EQ(got.status, c.status) << got.err;
      EXPECT_EQ(got.err.find("memory"), std::string::npos) << got.err;
      if (c.said) EXPECT_NE(got.out.find(c.said), std::string::npos) << got.out;
    }
  // A TARGET of no characters in 2^40 rows is left narrow, and said so.
  oitest::TempDir dir;
  const oixt::Outcome got =
      oixt::oix({"fix", oitest::fixture("rl_target.fits"), dir.file("out.fits")}, "", limits());
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("LEFT_VALUE: HDU 2 (OI_TARGET) column TARGET: TFORM '0A' left as it is"),
            std::string::npos)
      << got.err;
}

}  // namespace
