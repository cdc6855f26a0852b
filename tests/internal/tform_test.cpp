// Reading a TFORM: the letter, the count, a descriptor's heap type and
// maximum, the widths on disk and in memory; and what is no TFORM, with
// the status and the reason the model reports.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fits/tform.h"
#include "oimodel.h"
#include "test_support.h"

namespace {

struct Good {
  const char *text;
  char letter;
  std::uint64_t repeat;
  char heap;  // 0 for none
  std::int64_t heapMax;
  std::size_t disk, mem;
};

TEST(Tform, ReadsWhatEachFormSays) {
  const Good cases[] = {
      {"1D", 'D', 1, 0, -1, 8, 8},
      {"D", 'D', 1, 0, -1, 8, 8},
      {"  3E  ", 'E', 3, 0, -1, 12, 12},
      {"0J", 'J', 0, 0, -1, 0, 0},
      {"2M", 'M', 2, 0, -1, 32, 32},
      {"16A", 'A', 16, 0, -1, 16, 16},
      {"20A5", 'A', 20, 0, -1, 20, 20},  // five strings of four
      {"13X", 'X', 13, 0, -1, 2, 2},     // bits stay packed in memory
      {"8X", 'X', 8, 0, -1, 1, 1},
      {"1PD(10)", 'P', 1, 'D', 10, 8, 16},  // a P descriptor widens
      {"PE", 'P', 1, 'E', -1, 8, 16},
      {"1QJ(0)", 'Q', 1, 'J', 0, 16, 16},
      {"1qe(3)", 'Q', 1, 'E', 3, 16, 16},  // lower case reads as upper
      {"4l", 'L', 4, 0, -1, 4, 4},
  };
  for (const Good &c : cases) {
    SCOPED_TRACE(c.text);
    oi::Tform t;
    const char *why = nullptr;
    ASSERT_EQ(oi::parse_tform(c.text, &t, &why), 0) << why;
    EXPECT_EQ(t.code->letter, c.letter);
    EXPECT_EQ(t.repeat, c.repeat);
    EXPECT_EQ(t.heapCode ? t.heapCode->letter : 0, c.heap);
    EXPECT_EQ(t.heapMax, c.heapMax);
    EXPECT_EQ(t.diskBytes, c.disk);
    EXPECT_EQ(t.memBytes, c.mem);
  }
}

struct Bad {
  const char *text;
  STATUS status;
  const char *why;
};

const Bad kBad[] = {
    {"", BAD_TFORM_DTYPE, "no such data type"},
    {"3Z", BAD_TFORM_DTYPE, "no such data type"},
    {"12", BAD_TFORM_DTYPE, "no such data type"},
    {"3D4", BAD_TFORM, "unexpected text after the type"},
    {"1E 1", BAD_TFORM, "unexpected text after the type"},
    {"99999999999999999999D", BAD_TFORM, "repeat count too large"},
    {"2PD", BAD_TFORM, "a variable-length column holds one descriptor"},
    {"0PD", BAD_TFORM, "a variable-length column holds one descriptor"},
    {"1P", BAD_TFORM, "no element type for the heap"},
    {"1PQ", BAD_TFORM, "no element type for the heap"},
    {"1PD(", BAD_TFORM, "malformed maximum"},
    {"1PD()", BAD_TFORM, "malformed maximum"},
    {"1PD(5", BAD_TFORM, "malformed maximum"},
    {"1PD(99999999999999999999)", BAD_TFORM, "maximum too large"},
};

TEST(Tform, RefusesWhatIsNoTform) {
  for (const Bad &c : kBad) {
    SCOPED_TRACE(c.text);
    oi::Tform t;
    const char *why = nullptr;
    EXPECT_EQ(oi::parse_tform(c.text, &t, &why), c.status);
    EXPECT_STREQ(why, c.why);
    EXPECT_EQ(t.code, nullptr) << "nothing is filled in";
  }
}

// The model refuses a column of such a TFORM with the reader's status, and
// one line that names the TFORM.
TEST(Tform, TheModelReportsTheReason) {
  STATUS status = 0;
  std::unique_ptr<oi_file, decltype(&oi_file_free)> f(oi_file_new(&status), oi_file_free);
  oi_hdu *t = oi_file_add_table(f.get(), "T", 1, -1, &status);
  ASSERT_EQ(status, 0);
  for (const Bad &c : kBad) {
    SCOPED_TRACE(c.text);
    status = 0;
    oitest::Capture err(2);
    EXPECT_EQ(oi_table_add_column(t, "X", c.text, nullptr, -1, &status), nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err.text(), std::string("oi_table_add_column: TFORM '") + c.text + "': " +
                              c.why + "\n");
  }
  EXPECT_EQ(oi_table_ncols(t), 0);
}

}  // namespace
