// The walks that check_targets_present, check_elements_present and
// check_flagging share with the validator's revision-2 rules: which
// numbers a set holds (dense and sparse, up to the ends of 64 bits), which
// references are missing and in what order, which error bars breach.
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "records/check_walks.h"

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(CheckWalks, NumberSetsHoldTheirNumbersOnly) {
  const struct {
    const char *what;
    std::vector<std::int64_t> numbers;
    std::vector<std::int64_t> absent;
  } cases[] = {
      {"dense", {3, 1, 2, 5}, {0, 4, 6, -1, kMin, kMax}},
      {"dense, negative", {-7, -3, 0}, {-8, -2, 1, kMax}},
      {"sparse", {1, 1000000, 70000}, {0, 2, 999999, 1000001, 69999}},
      {"the ends of 64 bits", {kMin, kMax, 0}, {kMin + 1, kMax - 1, 1, -1}},
      {"one", {kMax}, {kMax - 1, kMin}},
      {"none", {}, {0, 1, kMin}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const oi::NumberSet set(static_cast<std::int64_t>(c.numbers.size()),
                            [&](std::int64_t i) { return c.numbers[i]; });
    for (std::int64_t v : c.numbers) EXPECT_TRUE(set.contains(v)) << v;
    for (std::int64_t v : c.absent) EXPECT_FALSE(set.contains(v)) << v;
  }
}

TEST(CheckWalks, MissingNumbersInRowOrderThenPlace) {
  const std::int64_t sta[3][2] = {{1, 2}, {9, 1}, {8, 7}};
  const oi::NumberSet known(2, [](std::int64_t i) { return i + 1; });
  using Found = std::vector<std::pair<std::int64_t, std::int64_t>>;
  Found found;
  auto number = [&](std::int64_t r, std::int64_t k) { return sta[r][k]; };
  auto missing = [&](std::int64_t r, std::int64_t v) { found.emplace_back(r, v); };
  oi::walk_missing_numbers(&known, 3, 2, number, missing);
  EXPECT_EQ(found, (Found{{1, 9}, {2, 8}, {2, 7}}));
  // No table to refer to: every number is missing.
  found.clear();
  oi::walk_missing_numbers(nullptr, 2, 2, number, missing);
  EXPECT_EQ(found, (Found{{0, 1}, {0, 2}, {1, 9}, {1, 1}}));
}

TEST(CheckWalks, NegativeErrorsOfUnflaggedChannels) {
  const double nan = std::nan("");
  // Two rows of four channels and two error columns.
  const double amp[2][4] = {{-1.0, 0.5, -0.0, nan}, {0.1, -2.0, 0.1, -3.0}};
  const double phi[2][4] = {{-5.0, -6.0, -7.0, -8.0}, {0.0, -9.0, 0.2, 0.3}};
  // Flags of fewer channels than the row has leave the rest unflagged.
  const unsigned char flag[2][4] = {{0, 0, 0, 1}, {1, 0, 0, 0}};
  const struct {
    const char *what;
    std::int64_t nflag;
    bool secondRow;  // false: row 2 has nothing to examine
    std::vector<std::tuple<std::int64_t, std::int64_t, int, double>> expected;
  } cases[] = {
      {"flags of every channel", 4, true,
       {{0, 0, 0, -1.0}, {0, 1, 1, -6.0}, {0, 2, 1, -7.0},
        {1, 1, 0, -2.0}, {1, 3, 0, -3.0}}},
      {"flags of the first channels", 2, true,
       {{0, 0, 0, -1.0}, {0, 1, 1, -6.0}, {0, 2, 1, -7.0}, {0, 3, 1, -8.0},
        {1, 1, 0, -2.0}, {1, 3, 0, -3.0}}},
      {"a row with nothing to examine", 4, false,
       {{0, 0, 0, -1.0}, {0, 1, 1, -6.0}, {0, 2, 1, -7.0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::tuple<std::int64_t, std::int64_t, int, double>> found;
    oi::walk_negative_errors(
        2, 4,
        [&](std::int64_t r, oi::ErrorRow *pRow) {
          if (r == 1 && !c.secondRow) return false;
          pRow->flag = flag[r];
          pRow->nflag = c.nflag;
          pRow->error[0] = amp[r];
          pRow->error[1] = phi[r];
          pRow->ncolumns = 2;
          return true;
        },
        [&](std::int64_t r, std::int64_t j, int column, double value) {
          found.emplace_back(r, j, column, value);
        });
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace
