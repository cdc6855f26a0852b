// model_hostile_test.cpp -- files made to break the model reader: cut
// anywhere, counts beyond their bytes, headers FITS forbids, heaps and
// variable-length arrays pointing outside the file, compressed files that
// inflate without end, thousands of HDUs.  Each must end in the expected
// status and a report, never a crash, a hang or an allocation beyond the
// file (the sanitizer build and model_alloc_tests watch for those); what
// reads must write back as it was.
//
// The files are laid out byte by byte (tests/support/fits_builder.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_cases.h"
#include "model_support.h"

namespace {

using oifx::str;
using oifx::Table;
using oimt::Case;
using oimt::File;
using oimt::heap_table;
using oimt::padded_rows;

File read_bytes(const std::string &bytes, STATUS *pStatus) {
  return File(oi_file_read_memory(bytes.data(), bytes.size(), 0, pStatus));
}

std::string written(const oi_file *f) {
  STATUS status = 0;
  const std::string bytes = oimt::serialise(f, &status);
  EXPECT_EQ(status, 0);
  return bytes;
}

TEST(ModelHostile, RefusedWithAStatusAndAReport) {
  for (const Case &c : oimt::cases()) {
    SCOPED_TRACE(c.name);
    STATUS status = 0;
    oitest::Capture err(2);
    File f = read_bytes(c.bytes, &status);
    const std::string report = err.text();
    EXPECT_EQ(status, c.expected);
    EXPECT_FALSE(f);
    // One line, naming the entry point.
    EXPECT_EQ(report.rfind("oi_file_read_memory: memory: ", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  }
}

// A control character in a header says where it is: the card, its
// keyword, the part of the card, the byte.
TEST(ModelHostile, AControlCharacterIsNamedWithItsKeyword) {
  using oifx::card;
  struct Where {
    const char *name;
    std::string card;
    const char *said;
  };
  const Where cases[] = {
      {"in a value", card("OBJECT", "'Ve\x01ga'"),
       "HDU 1, card 5, keyword OBJECT: its value holds the control character 0x01, "
       "which a header cannot hold"},
      {"in a value after a '/'", card("OBJECT", "'a/b\tc'", "the star"),
       "keyword OBJECT: its value holds the control character 0x09"},
      {"in a comment", card("OBJECT", "'Vega'", "the\x1b star"),
       "keyword OBJECT: its comment holds the control character 0x1B"},
      {"in a number's comment", card("EQUINOX", "2000.0", "yr\x7f"),
       "keyword EQUINOX: its comment holds the control character 0x7F"},
      {"in a HISTORY card", card("HISTORY", "made\x02 here"),
       "keyword HISTORY: its text holds the control character 0x02"},
      {"in a CONTINUE card", card("CONTINUE", "'rest\x03'"),
       "keyword CONTINUE: its value holds the control character 0x03"},
  };
  for (const Where &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes =
        oifx::header_bytes({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"),
                            card("EXTEND", "T"), c.card});
    STATUS status = 0;
    oitest::Capture err(2);
    File f = read_bytes(bytes, &status);
    EXPECT_EQ(status, BAD_KEYCHAR);
    EXPECT_NE(err.text().find(c.said), std::string::npos) << err.text();
  }
}

TEST(ModelHostile, ACutAnywhereFailsUnlessItFallsBetweenHdus) {
  const std::vector<Table> tables = {oifx::target_table(4), oifx::wavelength_table("INS", 5),
                                     oifx::vis2_table(40, 5), heap_table({{2, 0}, {1, 8}}, 24)};
  const std::string whole = oifx::file_bytes(tables);
  std::vector<std::size_t> boundaries = {oifx::primary_hdu().size()};
  for (const Table &t : tables) boundaries.push_back(boundaries.back() + t.bytes().size());
  ASSERT_EQ(boundaries.back(), whole.size());
  oimt::Hushed hush;
  for (std::size_t cut = 1; cut < whole.size(); cut += cut < 3000 ? 79 : 997) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    STATUS status = 0;
    File f = read_bytes(whole.substr(0, cut), &status);
    const auto at = std::find(boundaries.begin(), boundaries.end(), cut);
    if (at == boundaries.end()) {
      EXPECT_EQ(status, READ_ERROR);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(oi_file_hdu_count(f.get()), 1 + (at - boundaries.begin()));
    }
  }
  // The last block itself: inside the rows (24 bytes), the heap (24 more)
  // and the fill.
  const std::size_t data = whole.size() - oifx::kBlock;
  for (std::size_t cut : {data + 10, data + 30, data + 80, whole.size() - 1}) {
    STATUS status = 0;
    read_bytes(whole.substr(0, cut), &status);
    EXPECT_EQ(status, READ_ERROR) << "cut " << cut - data << " bytes into the last block";
  }
}

TEST(ModelHostile, ToleratedOddities) {
  // What reads, with a note, and writes back as it was.
  Table tdim = oifx::vis2_table(2, 4);
  tdim.set_key("TDIM5", str("(3,2)"));
  tdim.set_key("TDIM6", str("(0,4)"));
  Table zero;
  zero.extname = "EMPTY";
  zero.override_card("NAXIS2", "1099511627776");  // 2^40 rows of no bytes
  struct Tolerated {
    const char *name;
    std::string bytes;
    std::vector<std::string> notes;
  };
  Table emptyQ;  // an empty array whose offset is no offset at all
  emptyQ.extname = "EMPTYQ";
  emptyQ.cols = {{"VAR", "1QD(0)", ""}};
  emptyQ.nrows = 1;
  emptyQ.customRows = true;
  oifx::put64(&emptyQ.rows, 0);
  oifx::put64(&emptyQ.rows, ~0ull - 4);
  Table lower = oifx::wavelength_table("I", 2);
  lower.override_card("TFORM1", str("1e"));
  std::string trailing = oifx::file_bytes({oifx::target_table(1)}) + std::string(100, 'z');
  std::string wide = oifx::file_bytes({padded_rows(oifx::target_table(2), 3)});
  const Tolerated tolerated[] = {
      {"TDIMs that disagree or are malformed", oifx::file_bytes({tdim}),
       {"TDIM_MISMATCH", "TDIM_MISMATCH"}},
      {"bytes after the last HDU", trailing, {"TRAILING_BYTES"}},
      {"rows wider than their columns", wide, {"ROW_PADDING"}},
      {"2^40 rows of no bytes", oifx::file_bytes({zero}), {}},
      {"a TFORM in lower case", oifx::file_bytes({lower}), {"TFORM_CASE"}},
      {"an empty array pointing nowhere", oifx::file_bytes({emptyQ}), {}},
  };
  for (const Tolerated &t : tolerated) {
    SCOPED_TRACE(t.name);
    STATUS status = 0;
    File f = read_bytes(t.bytes, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> notes;
    for (int i = 0; i < oi_file_note_count(f.get()); ++i)
      if (std::string(oi_file_note_id(f.get(), i)) != "OIFITS2_REVN1")
        notes.push_back(oi_file_note_id(f.get(), i));
    EXPECT_EQ(notes, t.notes);
    const std::string out = written(f.get());
    if (t.notes == std::vector<std::string>{"TRAILING_BYTES"})
      EXPECT_TRUE(out == t.bytes.substr(0, t.bytes.size() - 100));
    else
      EXPECT_TRUE(out == t.bytes);
  }
}

TEST(ModelHostile, ThousandsOfHdus) {
  std::vector<Table> tables;
  for (int i = 0; i < 3000; ++i) tables.push_back(oifx::wavelength_table("I" + std::to_string(i), 1));
  const std::string bytes = oifx::file_bytes(tables);
  STATUS status = 0;
  File f = read_bytes(bytes, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_file_hdu_count(f.get()), 3001);
  EXPECT_EQ(oi_file_kind_count(f.get(), OI_KIND_WAVELENGTH), 3000);
  EXPECT_EQ(oi_file_find(f.get(), OI_KIND_WAVELENGTH, "I2999"), oi_file_hdu(f.get(), 3000));
  EXPECT_TRUE(written(f.get()) == bytes);
}

}  // namespace
