// validate_hostile_test.cpp -- files the model reads but no writer of
// the standard would make, laid out byte by byte (fits_builder.h): every
// standard column in another type, empty and huge tables, names and
// numbers at their limits.  The validator gives a report for each, never a
// failure, and names the fault where a rule covers it.
#include <cstdint>
#include <functional>

#include "fits_builder.h"
#include "validate_support.h"

namespace {

using oifx::num;
using oifx::str;
using oifx::Table;

// The six classic tables (fits_builder's standard layout) as a vector to
// change: 0 OI_TARGET, 1 OI_ARRAY, 2 OI_WAVELENGTH, 3 OI_VIS, 4 OI_VIS2,
// 5 OI_T3 (HDUs 1 to 6).
using Change = std::function<void(std::vector<Table> &)>;

// Changes the declared format alone; the column keeps its name, unit and place. The column must
// exist under exactly this name, since the result of the lookup is used unchecked.
void retype(Table &t, const char *ttype, const char *tform) { t.col(ttype)->tform = tform; }

// A two-row OI_CORR named "C", the name a data table's CORRNAME must give to refer to it. NDATA is
// passed as the text of the card's value, so a case can write any number there.
Table corr_table(const std::string &ndata) {
  Table t;
  t.extname = "OI_CORR";
  // A row is 16 bytes: two 32-bit integers, then a double. A case that writes its own rows must
  // keep to this order and these widths.
  t.cols = {{"IINDX", "J", ""}, {"JINDX", "J", ""}, {"CORR", "D", ""}};
  t.keys = {{"OI_REVN", "1"}, {"CORRNAME", str("C")}, {"NDATA", ndata}};
  t.nrows = 2;
  return t;
}

// One way to spoil the standard file, and the rule that must notice it.
struct Case {
  const char *name;
  // Receives tables built afresh for each case, so it may change them freely.
  Change change;
  const char *rule;  // a rule the report must hold, or null
};

// Where the rule is null, the case asserts only that a report comes and can be formatted, not that
// it is free of breaches.
const Case kCases[] = {
    {"STA_INDEX of strings", [](auto &t) { retype(t[4], "STA_INDEX", "4A"); }, "COLUMN_FORMAT"},
    {"OI_ARRAY STA_INDEX of doubles", [](auto &t) { retype(t[1], "STA_INDEX", "D"); },
     "COLUMN_FORMAT"},
    {"TARGET_ID of doubles", [](auto &t) { retype(t[0], "TARGET_ID", "D"); }, "COLUMN_FORMAT"},
    {"FLAG of doubles", [](auto &t) { retype(t[4], "FLAG", "3D"); }, "COLUMN_FORMAT"},
    {"VIS2DATA of strings", [](auto &t) { retype(t[4], "VIS2DATA", "3A"); }, "COLUMN_FORMAT"},
    {"VIS2DATA of bits", [](auto &t) { retype(t[4], "VIS2DATA", "3X"); }, "COLUMN_FORMAT"},
    {"VIS2DATA of variable length (empty arrays)",
     [](auto &t) {
       Table &v = t[4];
       // A P column holds a descriptor in the row, two 32-bit integers for length and offset. That
       // is why each cell below is 8 bytes, whatever the element type.
       retype(v, "VIS2DATA", "1PD(3)");
       // The rows are written here by hand: zero descriptors for this column and the builder's
       // default cell for the others, so nothing else in the table is odd.
       v.customRows = true;
       for (long long r = 0; r < v.nrows; ++r)
         for (const oifx::Col &col : v.cols)
           if (col.ttype == "VIS2DATA")
             v.rows.append(8, '\0');  // no elements, at offset 0
           else
             oifx::default_cell(&v.rows, col, r);
     },
     "COLUMN_FORMAT"},
    {"MJD of strings", [](auto &t) { retype(t[3], "MJD", "8A"); }, "COLUMN_FORMAT"},
    {"EFF_WAVE of int64", [](auto &t) { retype(t[2], "EFF_WAVE", "K"); }, "COLUMN_FORMAT"},
    {"VELTYP of integers", [](auto &t) { retype(t[0], "VELTYP", "J"); }, "COLUMN_FORMAT"},
    {"per-channel columns of no values",
     [](auto &t) {
       // FITS allows a repeat count of 0. All three columns change together, so they agree with
       // one another and disagree only with the channels of OI_WAVELENGTH.
       retype(t[4], "VIS2DATA", "0D");
       retype(t[4], "VIS2ERR", "0D");
       retype(t[4], "FLAG", "0L");
     },
     "CHANNEL_COUNT"},
    {"an OI_WAVELENGTH of no rows", [](auto &t) { t[2].nrows = 0; }, "CHANNEL_COUNT"},
    {"tables of no rows",
     [](auto &t) {
       for (Table &x : t) x.nrows = 0;
     },
     nullptr},
    {"STA_INDEX of no stations", [](auto &t) { retype(t[5], "STA_INDEX", "0I"); },
     "COLUMN_FORMAT"},
    {"two TARGET_ID columns",
     [](auto &t) { t[0].cols.push_back({"TARGET_ID", "I", ""}); }, nullptr},
    {"column names in lower case",
     [](auto &t) {
       t[4].col("VIS2DATA")->ttype = "vis2data";
       t[4].col("FLAG")->ttype = "flag";
     },
     nullptr},
    {"OI_REVN of 2^62", [](auto &t) { t[4].set_key("OI_REVN", "4611686018427387904"); },
     "REVN_MISSING"},
    {"DATE-OBS an integer", [](auto &t) { t[4].set_key("DATE-OBS", "20070409"); },
     "DATE_FORMAT"},
    {"INSNAME of 68 characters",
     [](auto &t) {
       // 68 is the longest string one card holds: 80 characters less 8 for the keyword, 2 for "= "
       // and 2 for the quotes.
       const std::string name(68, 'N');
       t[2].set_key("INSNAME", str(name));
       // The three data tables take the new name too, so their references to OI_WAVELENGTH still
       // resolve.
       for (int i = 3; i < 6; ++i) t[i].set_key("INSNAME", str(name));
     },
     nullptr},
    {"OI_CORR of NDATA 2^63 - 1 and indexes at the ends of int32",
     [](auto &t) {
       Table c = corr_table("9223372036854775807");
       c.customRows = true;
       // Row 0 holds (-2147483648, 2147483647) and row 1 the same pair swapped, so each row has an
       // index below 1. The difference of the pair, 2^32 - 1, does not fit in int32.
       for (int r = 0; r < 2; ++r) {
         oifx::put32(&c.rows, r ? 0x7fffffffu : 0x80000000u);
         oifx::put32(&c.rows, r ? 0x80000000u : 0x7fffffffu);
         oifx::putD(&c.rows, 0.5);
       }
       t.push_back(c);
       // OI_CORR came with revision 2 of the standard, so OI_TARGET is raised to OI_REVN 2; the
       // data tables keep theirs.
       t[0].set_key("OI_REVN", "2");
     },
     "CORR_INDEX"},
    {"CORRINDX at the largest int32",
     [](auto &t) {
       // The three channels of a row would take indexes 2147483647 to 2147483649, past both int32
       // and the NDATA of 4.
       Table &v = t[4];
       v.cols.push_back({"CORRINDX_VIS2DATA", "J", ""});
       v.set_key("CORRNAME", str("C"));
       v.customRows = true;
       for (long long r = 0; r < v.nrows; ++r)
         for (const oifx::Col &col : v.cols)
           if (col.ttype == "CORRINDX_VIS2DATA")
             oifx::put32(&v.rows, 0x7fffffffu);
           else
             oifx::default_cell(&v.rows, col, r);
       t.push_back(corr_table("4"));
       t[0].set_key("OI_REVN", "2");
     },
     "CORRINDX_RANGE"},
    {"OI_INSPOL with INSNAME of integers and no Jones matrices",
     [](auto &t) {
       // Two faults in one table: INSNAME is an integer column and the Jones matrix columns are
       // absent. Only the second is required of the report.
       Table p;
       p.extname = "OI_INSPOL";
       p.cols = {{"TARGET_ID", "I", ""}, {"INSNAME", "J", ""}, {"MJD_OBS", "D", "day"},
                 {"MJD_END", "D", "day"}, {"STA_INDEX", "I", ""}};
       p.keys = {{"OI_REVN", "1"}, {"ARRNAME", str("ARR")}};
       p.nrows = 2;
       t.push_back(p);
       t[0].set_key("OI_REVN", "2");
     },
     "COLUMN_MISSING"},
    {"OI_TARGET of no columns", [](auto &t) { t[0].cols.clear(); }, "COLUMN_MISSING"},
};

// Runs every case through reading, validation in three profiles and both formatters.
TEST(ValidateHostile, EveryOddFileGivesAReport) {
  oivt::Quiet quiet;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Table> tables = oifx::standard_tables();
    c.change(tables);
    // Declared before the file handle and therefore destroyed after it, so the buffer outlives
    // whatever the reader keeps.
    const std::string bytes = oifx::file_bytes(tables);
    STATUS status = 0;
    oivt::File f(oi_file_read_memory(bytes.data(), bytes.size(), 0, &status));
    ASSERT_EQ(status, 0) << "the model reads every case";
    // One file serves all three profiles, and the rule must appear under each, so a case can only
    // name a rule that no profile turns off. COLUMN_FORMAT, for one, is still a warning in
    // lenient.
    for (const char *profile : {"default", "strict", "lenient"}) {
      status = 0;
      oivt::Profile p(oi_profile_new(profile, &status));
      oivt::Report r(oi_validate(f.get(), p.get(), &status));
      ASSERT_EQ(status, 0) << profile;
      ASSERT_TRUE(r);
      // Formatting is part of the check, because the odd names and numbers pass through both
      // writers.
      EXPECT_FALSE(oivt::format(r.get(), OI_FORMAT_TEXT, "x").empty());
      EXPECT_FALSE(oivt::format(r.get(), OI_FORMAT_JSON, "x").empty());
      if (!c.rule) continue;
      bool found = false;
      for (int64_t i = 0; i < oi_report_breach_count(r.get()); ++i)
        found |= std::string(oi_breach_rule(oi_report_breach(r.get(), i))) == c.rule;
      EXPECT_TRUE(found) << c.rule << " in\n" << oivt::format(r.get(), OI_FORMAT_TEXT, nullptr);
    }
  }
}

}  // namespace
