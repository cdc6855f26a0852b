// report_test.cpp -- result records and their text: the severity texts,
// the report byte for byte, the buffer shared with the dataset summary,
// records whose fields a caller wrote directly, and reuse of one record by
// several checks.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_builders.h"
#include "test_support.h"

namespace {

using checktest::Dataset;
using checktest::Result;

// Spelled out here instead of read from oi_breach_level_desc, so that a changed text in the table
// makes the comparisons fail.
const char *const kWarning =
    "Valid OIFITS, but may cause problems for some reading software";
const char *const kNotOifits = "Does not conform to the OIFITS standard";
const char *const kDuplicate = "Duplicate value of TARGET keyword in OI_TARGET";

// A dataset whose OI_TARGET repeats one name n + 1 times: n breaches, at
// TARGET_ID 2 to n + 1.
void repeat_target(Dataset &ds, int n) {
  std::vector<std::pair<int, std::string>> rows;
  for (int id = 1; id <= n + 1; ++id) rows.push_back({id, "HD 1234"});
  ds.set_targets(rows);
}

// The level is used directly as the index, so the order of the texts is tied to the enum values,
// from 0 for no error to 3 for a FITS breach.
TEST(BreachLevelDesc, TextsOfTheScale) {
  EXPECT_STREQ(oi_breach_level_desc[OI_BREACH_NONE], "No error");
  EXPECT_STREQ(oi_breach_level_desc[OI_BREACH_WARNING], kWarning);
  EXPECT_STREQ(oi_breach_level_desc[OI_BREACH_NOT_OIFITS], kNotOifits);
  EXPECT_STREQ(oi_breach_level_desc[OI_BREACH_NOT_FITS],
               "Does not conform to the FITS standard");
}

TEST(FormatCheckResult, TwoDuplicates) {
  Dataset ds;
  // The ids have gaps on purpose: the report must show TARGET_ID 3 and 5, not the row positions 2
  // and 3. The first alpha is not a breach, so three rows give two.
  ds.set_targets({{1, "alpha"}, {3, "alpha"}, {5, "alpha"}});
  Result res;
  ASSERT_EQ(check_unique_targets(ds.get(), &res.r), OI_BREACH_WARNING);
  EXPECT_STREQ(format_check_result(&res.r),
               "*** Valid OIFITS, but may cause problems for some reading "
               "software:\n"
               "Duplicate value of TARGET keyword in OI_TARGET, 2 "
               "occurrences:-\n"
               "    TARGET_ID=3  TARGET='alpha'\n"
               "    TARGET_ID=5  TARGET='alpha'\n");
}

// Nine breaches list nine locations; from ten on, nine and the truncation
// line, while the count stays complete.
TEST(FormatCheckResult, ListStopsAfterNine) {
  // 9 is the last count listed in full and 10 the first that is truncated; 11 and 25 show that the
  // list grows no further while the count does.
  for (int n : {1, 9, 10, 11, 25}) {
    SCOPED_TRACE("breaches: " + std::to_string(n));
    Dataset ds;
    repeat_target(ds, n);
    Result res;
    ASSERT_EQ(check_unique_targets(ds.get(), &res.r), OI_BREACH_WARNING);
    std::string expected = std::string("*** ") + kWarning + ":\n" +
                           kDuplicate + ", " + std::to_string(n) +
                           " occurrences:-\n";
    // Breaches start at id 2, so stopping at id 10 gives at most nine lines. With n = 1 only id 2
    // is listed; with n = 25 the ids would run to 26 but the loop ends at 10.
    for (int id = 2; id <= n + 1 && id <= 10; ++id)
      expected += "    TARGET_ID=" + std::to_string(id) + "  TARGET='HD 1234'\n";
    if (n >= 10) expected += "    [List truncated]\n";
    EXPECT_EQ(std::string(format_check_result(&res.r)), expected);
  }
}

TEST(FormatCheckResult, PassedCheckGivesNullAndLeavesBufferAlone) {
  Dataset ds;
  Result res;
  ASSERT_EQ(check_flagging(ds.get(), &res.r), OI_BREACH_NONE);
  // pGStr is global and outlives a test, so whether it is still null here depends on the tests
  // that ran earlier in the process.
  if (pGStr == nullptr) {
    // Only when nothing formatted before in this process.
    EXPECT_EQ(format_check_result(&res.r), nullptr);
    EXPECT_EQ(pGStr, nullptr);
  }
  // The summary is copied, while buffer and text below keep bare pointers. Together they show a
  // replaced GString, a moved character array and rewritten contents as separate failures.
  const std::string summary = format_oi_fits_summary(ds.get());
  GString *const buffer = pGStr;
  const char *const text = pGStr->str;
  EXPECT_EQ(format_check_result(&res.r), nullptr);
  EXPECT_EQ(pGStr, buffer);
  EXPECT_EQ(pGStr->str, text);
  EXPECT_EQ(std::string(pGStr->str), summary);
}

TEST(FormatCheckResult, SharesItsBufferWithTheSummary) {
  Dataset ds;
  repeat_target(ds, 1);
  Result res;
  ASSERT_EQ(check_unique_targets(ds.get(), &res.r), OI_BREACH_WARNING);
  const std::string report = std::string("*** ") + kWarning + ":\n" +
                             kDuplicate + ", 1 occurrences:-\n" +
                             "    TARGET_ID=2  TARGET='HD 1234'\n";

  const std::string summary = format_oi_fits_summary(ds.get());
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(summary.rfind("OIFITS data:\n", 0), 0u);
  const char *text = format_check_result(&res.r);
  EXPECT_EQ(text, pGStr->str);
  EXPECT_EQ(std::string(text), report);  // the summary is gone
  // From this call on, text must not be read: its characters have been overwritten, and the buffer
  // may have moved if it had to grow.
  const char *again = format_oi_fits_summary(ds.get());
  EXPECT_EQ(again, pGStr->str);
  EXPECT_EQ(std::string(again), summary);  // and the report in turn
}

TEST(PrintCheckResult, PrintsTheReportOrNothing) {
  Dataset ds;
  repeat_target(ds, 2);
  Result failed, passed;
  ASSERT_EQ(check_unique_targets(ds.get(), &failed.r), OI_BREACH_WARNING);
  ASSERT_EQ(check_t3amp(ds.get(), &passed.r), OI_BREACH_NONE);
  // Held as a std::string because the returned pointer leads into the shared buffer, which later
  // formatting rewrites.
  const std::string report = format_check_result(&failed.r);
  {
    // The capture lasts only for this block, so standard output is back to normal before the next
    // one begins.
    oitest::Capture out(1);
    print_check_result(&failed.r);
    EXPECT_EQ(out.text(), report);
  }
  {
    oitest::Capture out(1);
    print_check_result(&passed.r);
    EXPECT_EQ(out.text(), "");
  }
}

// Records whose fields were written directly, as the Python binding
// allows: the report never reads past the severity texts or through a
// null text.
TEST(FormatCheckResult, RecordsWrittenByHand) {
  // Writable arrays, because the record's fields are plain char pointers. They are static and
  // belong to no pool, so the records built from them are never released.
  static char loc0[] = "first";
  static char loc1[] = "second";
  static char loc2[] = "third";
  static char desc[] = "Something";
  struct Case {
    const char *name;
    // An int, so that the table can hold values outside the enum, such as 4, 1000 and -1; the cast
    // comes when the record is filled.
    int level;
    char *description;
    int numBreach;
    std::vector<char *> slots;  // from slot 0; the rest null
    std::string expected;
  };
  // The rule behind the cases: slots are visited from 0 up to the count, but never more than ten,
  // and null ones are skipped. A count of 3 with a hole at slot 1 prints two lines, a count of 40
  // prints ten, and -3 prints none. The heading shows the count as it was written, even where it
  // disagrees with the lines.
  const std::vector<Case> cases = {
      {"level above the scale", 4, desc, 1, {loc0},
       "*** Unknown breach level:\nSomething, 1 occurrences:-\n    first\n"},
      {"level far above the scale", 1000, desc, 0, {},
       "*** Unknown breach level:\nSomething, 0 occurrences:-\n"},
      {"negative level", -1, desc, 1, {loc0},
       "*** Unknown breach level:\nSomething, 1 occurrences:-\n    first\n"},
      {"highest level of the scale", 3, desc, 1, {loc0},
       "*** Does not conform to the FITS standard:\nSomething, 1 "
       "occurrences:-\n    first\n"},
      {"no description", 2, nullptr, 2, {loc0, loc1},
       std::string("*** ") + kNotOifits +
           ":\n, 2 occurrences:-\n    first\n    second\n"},
      {"count above the slots that are set", 2, desc, 5, {loc0, loc1},
       std::string("*** ") + kNotOifits +
           ":\nSomething, 5 occurrences:-\n    first\n    second\n"},
      {"count far above ten with every slot set", 1, desc, 40,
       {loc0, loc1, loc2, loc0, loc1, loc2, loc0, loc1, loc2, loc0},
       std::string("*** ") + kWarning +
           ":\nSomething, 40 occurrences:-\n" +
           "    first\n    second\n    third\n    first\n    second\n"
           "    third\n    first\n    second\n    third\n    first\n"},
      {"a hole among the slots", 1, desc, 3, {loc0, nullptr, loc2},
       std::string("*** ") + kWarning +
           ":\nSomething, 3 occurrences:-\n    first\n    third\n"},
      {"slots set beyond the count are not listed", 1, desc, 1,
       {loc0, loc1, loc2},
       std::string("*** ") + kWarning +
           ":\nSomething, 1 occurrences:-\n    first\n"},
      {"negative count", 1, desc, -3, {loc0},
       std::string("*** ") + kWarning + ":\nSomething, -3 occurrences:-\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed instead of passed to init_check_result, which would allocate a pool that this loop
    // does not release. Zeroing also makes every slot not set below null.
    oi_check_result r{};
    r.level = static_cast<oi_breach_level>(c.level);
    r.description = c.description;
    r.numBreach = c.numBreach;
    // A case may give ten slots at most, the size of the location array; an eleventh would be
    // written past its end.
    for (std::size_t i = 0; i < c.slots.size(); ++i) r.location[i] = c.slots[i];
    const char *text = format_check_result(&r);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.expected);
    oitest::Capture out(1);
    print_check_result(&r);
    EXPECT_EQ(out.text(), c.expected);
  }
}

// A check starts from an empty record whatever an earlier check left in
// it; the caller only has to release the pool in between.
TEST(CheckResult, ReusedRecordStartsAfresh) {
  Dataset ds;
  oi_vis *pVis = ds.add_vis("", 4, 3);
  // One negative error in each of the four rows, at the second of three channels, gives the four
  // breaches expected below.
  for (int i = 0; i < 4; ++i) pVis->record[i].visamperr[1] = -1.0;
  ds.add_wavelength("W", {1, 3, 2});
  ds.set_targets({{1, "a"}});

  Result res;
  ASSERT_EQ(check_flagging(ds.get(), &res.r), OI_BREACH_NOT_OIFITS);
  ASSERT_EQ(res.r.numBreach, 4);
  free_check_result(&res.r);

  // Going from four breaches to two and then to none makes leftovers visible. Without a fresh
  // start the level would stay at the worse NOT_OIFITS, the count would reach 6 and the first
  // description would remain.
  ASSERT_EQ(check_waveorder(ds.get(), &res.r), OI_BREACH_WARNING);
  EXPECT_EQ(res.r.level, OI_BREACH_WARNING);
  EXPECT_EQ(res.r.numBreach, 2);
  EXPECT_STREQ(res.r.description,
               "OI_WAVELENGTH has wavelengths not in ascending order");
  EXPECT_EQ(checktest::kept(res.r),
            (std::vector<std::string>{"OI_WAVELENGTH INSNAME=W channel 2",
                                      "OI_WAVELENGTH INSNAME=W channel 3"}));
  checktest::expect_consistent(res.r);
  free_check_result(&res.r);

  // A passing check records nothing, so only the reset at its start can bring the description back
  // to null.
  ASSERT_EQ(check_unique_targets(ds.get(), &res.r), OI_BREACH_NONE);
  EXPECT_EQ(res.r.numBreach, 0);
  EXPECT_EQ(res.r.description, nullptr);
  checktest::expect_consistent(res.r);
}

// Releasing twice, or releasing a record no check filled, does no harm.
TEST(CheckResult, ReleaseIsSafeToRepeat) {
  // A zeroed record has a null chunk, and the release below has to accept that.
  oi_check_result r{};
  free_check_result(&r);
  init_check_result(&r);
  EXPECT_EQ(r.level, OI_BREACH_NONE);
  EXPECT_EQ(r.numBreach, 0);
  // The pool exists as soon as the record is initialised, before any breach is recorded, so a
  // record whose check passed needs releasing too.
  EXPECT_NE(r.chunk, nullptr);
  free_check_result(&r);
  // Release sets chunk back to null, so the second call meets the same state as the zeroed record
  // did at the top.
  EXPECT_EQ(r.chunk, nullptr);
  free_check_result(&r);
}

// A null dataset (None from Python) or a null record is no crash.
TEST(CheckResult, NullArguments) {
  Result res;
  // NONE is also the answer of a check that passed, so the level alone does not tell a caller that
  // the dataset was null.
  EXPECT_EQ(check_targets_present(nullptr, &res.r), OI_BREACH_NONE);
  EXPECT_EQ(res.r.numBreach, 0);
  Dataset ds;
  EXPECT_EQ(check_waveorder(ds.get(), nullptr), OI_BREACH_NONE);
  EXPECT_EQ(format_check_result(nullptr), nullptr);
  // These two calls return nothing to compare; getting past them is the test.
  print_check_result(nullptr);
  free_check_result(nullptr);
}

}  // namespace
