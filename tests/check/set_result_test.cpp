// set_result_test.cpp -- how a result accumulates breaches of different
// levels and descriptions, which no single check produces: the worst level
// stays, the first description stays, the pool keeps its own copies.
// Linked against the static archive to reach the library's internal
// set_result.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/check_internal.h"
#include "oicheck.h"

namespace {

struct Record {
  oi_check_result r;
  Record() { init_check_result(&r); }
  ~Record() { free_check_result(&r); }
};

TEST(SetResult, LevelIsTheMaximum) {
  struct Case {
    const char *name;
    std::vector<int> levels;
    int expected;
  };
  const std::vector<Case> cases = {
      {"one warning", {1}, 1},
      {"warning after a worse breach", {2, 1}, 2},
      {"rising", {1, 2, 3}, 3},
      {"falling back", {3, 1, 2, 1}, 3},
      {"level none recorded still counts", {0, 0}, 0},
      // Compared as unsigned: a negative level is above every real one.
      {"negative level", {2, -1, 3}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Record rec;
    for (int level : c.levels)
      oi::set_result(&rec.r, static_cast<oi_breach_level>(level), "d", "l");
    // Read as the int it is: an enum holding -1 may not be loaded as one.
    int level;
    std::memcpy(&level, &rec.r.level, sizeof level);
    EXPECT_EQ(level, c.expected);
    EXPECT_EQ(rec.r.numBreach, static_cast<int>(c.levels.size()));
  }
}

TEST(SetResult, FirstDescriptionWinsAndTextsAreCopied) {
  Record rec;
  char description[] = "first kind";
  char location[71] = "place 1";
  oi::set_result(&rec.r, OI_BREACH_WARNING, description, location);
  // A check reuses its buffer for every breach.
  std::strcpy(description, "rewritten");
  std::strcpy(location, "place 2");
  oi::set_result(&rec.r, OI_BREACH_NOT_OIFITS, "second kind", location);
  EXPECT_STREQ(rec.r.description, "first kind");
  EXPECT_NE(rec.r.description, description);
  EXPECT_STREQ(rec.r.location[0], "place 1");
  EXPECT_STREQ(rec.r.location[1], "place 2");
  EXPECT_NE(rec.r.location[1], location);
  EXPECT_EQ(rec.r.level, OI_BREACH_NOT_OIFITS);
}

TEST(SetResult, KeepsNineThenTheTruncationText) {
  Record rec;
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE("breach " + std::to_string(n));
    const std::string location = "loc " + std::to_string(n);
    oi::set_result(&rec.r, OI_BREACH_WARNING, "d", location.c_str());
    EXPECT_EQ(rec.r.numBreach, n);
    for (int i = 0; i < 10; ++i) {
      if (i < n && i < 9)
        EXPECT_EQ(std::string(rec.r.location[i]), "loc " + std::to_string(i + 1));
      else if (i == 9 && n >= 10)
        EXPECT_STREQ(rec.r.location[i], "[List truncated]");
      else
        EXPECT_EQ(rec.r.location[i], nullptr);
    }
  }
  // Mixed levels and a later description show in the report as recorded.
  oi::set_result(&rec.r, OI_BREACH_NOT_FITS, "other", "loc 13");
  const std::string text = format_check_result(&rec.r);
  EXPECT_EQ(text.rfind("*** Does not conform to the FITS standard:\n"
                       "d, 13 occurrences:-\n    loc 1\n", 0),
            0u);
  const std::string tail = "    loc 9\n    [List truncated]\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// A negative level stored by the unsigned comparison formats without
// reading outside the table of severity texts.
TEST(SetResult, OutOfScaleLevelReportsUnknown) {
  Record rec;
  oi::set_result(&rec.r, static_cast<oi_breach_level>(7), "d", "here");
  EXPECT_STREQ(format_check_result(&rec.r),
               "*** Unknown breach level:\nd, 1 occurrences:-\n    here\n");
}

}  // namespace
