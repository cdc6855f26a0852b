// checks_test.cpp -- the six conformity checks on datasets built in memory:
// which rows, stations and channels breach, in which order, with which
// location texts, severity and description.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_builders.h"

namespace {

using checktest::Dataset;
using checktest::Result;
using Check = oi_breach_level (*)(oi_fits *, oi_check_result *);

// Drives the checks from tables of cases, where a builder fills an empty dataset and a list gives
// the location texts the check must produce. The tests hand their tables to run_cases, which gives
// every case its own dataset and result, so nothing leaks from one case to the next. Severity and
// description are fixed per check and passed once for the whole table. Two closing tests call all
// six checks on one shared dataset, to pin down the empty case and the promise not to modify the
// input.
struct Case {
  const char *name;
  // Receives a dataset with no tables and no targets; it runs inside run_cases, not when the case
  // table is built.
  std::function<void(Dataset &)> build;
  // Holds the full list even past ten entries; run_cases does the shortening. An empty list means
  // the check must pass.
  std::vector<std::string> locations;  // every breach, in the order found
};

// Runs one check over every case.  A case lists all its breaches; the
// result must count them all and keep the first nine (then the truncation
// text).
void run_cases(Check check, oi_breach_level level, const char *description,
               const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    // Puts the case name into failure messages, since all cases share the same assertion lines.
    SCOPED_TRACE(c.name);
    Dataset ds;
    c.build(ds);
    Result res;
    const oi_breach_level got = check(ds.get(), &res.r);
    // Checks the slots against numBreach before the texts are compared, because kept() stops at
    // the first empty slot and would not notice a text stored after a gap.
    checktest::expect_consistent(res.r);
    const int count = static_cast<int>(c.locations.size());
    EXPECT_EQ(res.r.numBreach, count);
    // With 12 breaches the first nine texts are copied and the truncation text becomes the tenth.
    // With exactly ten, the tenth location also gives way to that text; with nine, all are kept
    // and no marker follows.
    std::vector<std::string> expected(
        c.locations.begin(), c.locations.begin() + (count < 9 ? count : 9));
    if (count >= 10) expected.push_back("[List truncated]");
    EXPECT_EQ(checktest::kept(res.r), expected);
    // A passing case has no description to compare; expect_consistent has already required it to
    // be null.
    if (count == 0) {
      EXPECT_EQ(got, OI_BREACH_NONE);
      EXPECT_EQ(res.r.level, OI_BREACH_NONE);
    } else {
      EXPECT_EQ(got, level);
      EXPECT_EQ(res.r.level, level);
      EXPECT_STREQ(res.r.description, description);
    }
  }
}

// For rows that breach once per station: the location text names no station, so the same text is
// expected several times in a row.
std::vector<std::string> repeat(const std::string &text, int n) {
  return std::vector<std::string>(n, text);
}

// Joins the parts in the order given, which matters because locations are compared as an ordered
// list.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The double goes into per-channel data and error values, the float into wavelengths.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The first row with a name passes and each later row with that name breaches, identified by its
// own TARGET_ID. This is a warning, unlike the reference checks below.
TEST(CheckUniqueTargets, Cases) {
  const std::string sixteen = "ABCDEFGHIJKLMNOP";
  run_cases(
      check_unique_targets, OI_BREACH_WARNING,
      "Duplicate value of TARGET keyword in OI_TARGET",
      {
          {"no targets", [](Dataset &) {}, {}},
          {"distinct names",
           [](Dataset &ds) { ds.set_targets({{1, "alpha"}, {2, "beta"}}); },
           {}},
          {"three rows named alike: the later two breach",
           [](Dataset &ds) {
             // Row 1 introduces the name, so three equal rows give two breaches, not three.
             ds.set_targets({{1, "alpha"}, {2, "alpha"}, {3, "alpha"}});
           },
           {"TARGET_ID=2  TARGET='alpha'", "TARGET_ID=3  TARGET='alpha'"}},
          {"repeats of several names, in row order",
           [](Dataset &ds) {
             // Rows 1, 2 and 5 introduce a, b and c; rows 3, 4 and 6 repeat one of them. The order
             // is that of the rows, not grouped by name.
             ds.set_targets({{1, "a"}, {2, "b"}, {3, "a"}, {4, "b"}, {5, "c"},
                             {6, "a"}});
           },
           {"TARGET_ID=3  TARGET='a'", "TARGET_ID=4  TARGET='b'",
            "TARGET_ID=6  TARGET='a'"}},
          {"names differing only in letter case are distinct",
           [](Dataset &ds) {
             ds.set_targets({{1, "Vega"}, {2, "VEGA"}, {3, "vega"}});
           },
           {}},
          {"a shared TARGET_ID under different names is not a duplicate",
           [](Dataset &ds) { ds.set_targets({{7, "x"}, {7, "y"}}); },
           {}},
          {"names filling all 16 characters",
           [sixteen](Dataset &ds) {
             // The third name differs from the others in its last character alone, so a comparison
             // that stopped at 15 characters would report a breach too many.
             ds.set_targets(
                 {{1, sixteen}, {2, sixteen}, {3, "ABCDEFGHIJKLMNOQ"}});
           },
           {"TARGET_ID=2  TARGET='" + sixteen + "'"}},
          {"empty names are names too",
           [](Dataset &ds) { ds.set_targets({{1, ""}, {2, ""}}); },
           {"TARGET_ID=2  TARGET=''"}},
          {"many repeats: all counted, nine kept",
           [](Dataset &ds) {
             // Thirteen equal rows give twelve breaches, for ids 2 to 13. The result keeps ids 2
             // to 10 and then the truncation text.
             std::vector<std::pair<int, std::string>> rows;
             for (int id = 1; id <= 13; ++id) rows.push_back({id, "same"});
             ds.set_targets(rows);
           },
           [] {
             // This lambda is called on the spot to produce the expected list, whereas the build
             // lambda is stored and called later.
             std::vector<std::string> out;
             for (int id = 2; id <= 13; ++id)
               out.push_back("TARGET_ID=" + std::to_string(id) +
                             "  TARGET='same'");
             return out;
           }()},
      });
}

// Data rows start out with target 1, so a case needs to change target_id just where it wants a
// different reference.
TEST(CheckTargetsPresent, Cases) {
  run_cases(
      check_targets_present, OI_BREACH_NOT_OIFITS,
      "Reference to missing target record",
      {
          {"empty dataset", [](Dataset &) {}, {}},
          {"every reference resolves",
           [](Dataset &ds) {
             // Target 2 is referenced from the second VIS row and the VIS2 row, the others keep
             // target 1, and both ids exist.
             ds.set_targets({{1, "a"}, {2, "b"}});
             ds.add_vis("", 2, 1)->record[1].target_id = 2;
             ds.add_vis2("", 1, 1)->record[0].target_id = 2;
             ds.add_t3("", 1, 1);
           },
           {}},
          {"empty OI_TARGET: every data row breaches, VIS then VIS2 then T3",
           [](Dataset &ds) {
             // Tables are added in the reverse of the expected order, which shows that the order
             // of reporting depends on the kind of table and not on when it was added. No targets
             // are set, so the default target 1 is missing too.
             ds.add_t3("", 2, 1);
             ds.add_vis2("", 1, 1);
             ds.add_vis("", 2, 1);
           },
           {"OI_VIS #1 record 1", "OI_VIS #1 record 2", "OI_VIS2 #1 record 1",
            "OI_T3 #1 record 1", "OI_T3 #1 record 2"}},
          {"a breach in the second OI_VIS2 table carries ordinal 2",
           [](Dataset &ds) {
             ds.set_targets({{1, "a"}});
             // This first table resolves throughout, yet it still takes ordinal 1. In the next one
             // just the third row points to the absent target 9.
             ds.add_vis2("", 2, 1);
             ds.add_vis2("", 3, 1)->record[2].target_id = 9;
           },
           {"OI_VIS2 #2 record 3"}},
          {"target numbers zero and negative",
           [](Dataset &ds) {
             // Zero and negative ids are ordinary values here, not markers for "no target". Rows 1
             // and 2 match 0 and -5; rows 3 and 4 ask for -1 and 5, which are absent, and 5 must
             // not match -5.
             ds.set_targets({{0, "zero"}, {-5, "neg"}});
             oi_vis *pVis = ds.add_vis("", 4, 0);
             const int ids[] = {0, -5, -1, 5};
             for (int i = 0; i < 4; ++i) pVis->record[i].target_id = ids[i];
           },
           {"OI_VIS #1 record 3", "OI_VIS #1 record 4"}},
          {"a TARGET_ID shared by two targets resolves",
           [](Dataset &ds) {
             ds.set_targets({{1, "a"}, {1, "b"}});
             ds.add_vis("", 1, 1);
           },
           {}},
          {"rows of a missing target across many rows: all counted",
           [](Dataset &ds) {
             // The one target has id 2 while all twelve rows keep target 1. They have no channels,
             // so the reference must be checked per row regardless of channel count.
             ds.set_targets({{2, "b"}});
             ds.add_t3("", 12, 0);
           },
           [] {
             std::vector<std::string> out;
             for (int r = 1; r <= 12; ++r)
               out.push_back("OI_T3 #1 record " + std::to_string(r));
             return out;
           }()},
      });
}

// Each station reference that fails is a breach of its own, so one row can give two in VIS and
// VIS2 or three in T3. The array is looked up through the dataset's index by ARRNAME.
TEST(CheckElementsPresent, Cases) {
  run_cases(
      check_elements_present, OI_BREACH_NOT_OIFITS,
      "Reference to missing array element",
      {
          {"empty dataset", [](Dataset &) {}, {}},
          {"empty ARRNAME is never looked up, even with no OI_ARRAY",
           [](Dataset &ds) {
             // Station 99 would fail against any array used in this test, but the empty ARRNAME
             // means no station of this table is looked up.
             ds.add_vis("", 2, 1)->record[0].sta_index[0] = 99;
             ds.add_vis2("", 2, 1);
             ds.add_t3("", 2, 1);
           },
           {}},
          {"missing array: two breaches per VIS row, three per T3 row",
           [](Dataset &ds) {
             // Two VIS rows of two stations and one T3 row of three give 7 breaches, below the
             // limit where the list is shortened.
             ds.add_vis("VLTI", 2, 1);
             ds.add_t3("VLTI", 1, 1);
           },
           concat({repeat("OI_VIS #1 record 1", 2),
                   repeat("OI_VIS #1 record 2", 2),
                   repeat("OI_T3 #1 record 1", 3)})},
          {"missing array named by an OI_VIS2 table",
           [](Dataset &ds) { ds.add_vis2("VLTI", 1, 1); },
           repeat("OI_VIS2 #1 record 1", 2)},
          {"a table without ARRNAME still counts in the ordinal",
           [](Dataset &ds) {
             ds.add_vis("", 1, 1);
             ds.add_vis("VLTI", 1, 1);
           },
           repeat("OI_VIS #2 record 1", 2)},
          {"array in the list but not in the index (built in memory)",
           [](Dataset &ds) {
             // Stations 1 and 2 exist in this array, but index_array is not called, so the name
             // leads nowhere and both references breach.
             ds.add_array("VLTI", {1, 2, 3});
             ds.add_vis("VLTI", 1, 1);
           },
           repeat("OI_VIS #1 record 1", 2)},
          {"index maps the name to no array, as for a missing OI_ARRAY",
           [](Dataset &ds) {
             // The index stores the pointer to the table's own arrname field as key, so the table
             // has to outlive the index entry.
             oi_vis *pVis = ds.add_vis("VLTI", 1, 1);
             ds.index_array(pVis->arrname, nullptr);
           },
           repeat("OI_VIS #1 record 1", 2)},
          {"indexed array: only the stations it lacks breach",
           [](Dataset &ds) {
             // With stations 1, 2, 3 available, VIS row 2 becomes (1, 5) and breaches once, VIS2
             // (5, 6) breaches twice, and T3 row 2 becomes (1, 4, 3) and breaches once.
             oi_array *pArray = ds.add_array("A", {1, 2, 3});
             oi_vis *pVis = ds.add_vis("A", 2, 1);
             pVis->record[1].sta_index[1] = 5;
             // One entry serves all three tables: the VIS2 and T3 names are separate buffers with
             // the same text, so the lookup must compare text and not addresses. Otherwise all six
             // T3 references would breach.
             ds.index_array(pVis->arrname, pArray);
             oi_vis2 *pVis2 = ds.add_vis2("A", 1, 1);
             pVis2->record[0].sta_index[0] = 5;
             pVis2->record[0].sta_index[1] = 6;
             oi_t3 *pT3 = ds.add_t3("A", 2, 1);
             pT3->record[1].sta_index[1] = 4;
           },
           {"OI_VIS #1 record 2", "OI_VIS2 #1 record 1", "OI_VIS2 #1 record 1",
            "OI_T3 #1 record 2"}},
          {"each table is checked against its own array",
           [](Dataset &ds) {
             // VIS A holds (1, 2) then (3, 4), VIS B holds (3, 4) then (1, 2), so the second row
             // of each fails twice. A check that pooled the stations of both arrays would find
             // nothing.
             oi_array *pA = ds.add_array("A", {1, 2});
             oi_array *pB = ds.add_array("B", {3, 4});
             oi_vis *pVisA = ds.add_vis("A", 2, 1);
             oi_vis *pVisB = ds.add_vis("B", 2, 1);
             ds.index_array(pVisA->arrname, pA);
             ds.index_array(pVisB->arrname, pB);
             pVisA->record[1].sta_index[0] = 3;
             pVisA->record[1].sta_index[1] = 4;
             pVisB->record[0].sta_index[0] = 3;
             pVisB->record[0].sta_index[1] = 4;
           },
           concat({repeat("OI_VIS #1 record 2", 2),
                   repeat("OI_VIS #2 record 2", 2)})},
          {"the index, not the list, decides which array a name means",
           [](Dataset &ds) {
             // Both arrays are called A. The first has the stations the row uses, but the index
             // points to the one with 7 and 8, so both references breach.
             ds.add_array("A", {1, 2});
             oi_array *pOther = ds.add_array("A", {7, 8});
             oi_vis *pVis = ds.add_vis("A", 1, 1);
             ds.index_array(pVis->arrname, pOther);
           },
           repeat("OI_VIS #1 record 1", 2)},
          {"an array without elements",
           [](Dataset &ds) {
             // An array that is found but has no elements fails all three T3 stations, the same
             // outcome as a missing array.
             oi_array *pArray = ds.add_array("A", {});
             oi_t3 *pT3 = ds.add_t3("A", 1, 1);
             ds.index_array(pT3->arrname, pArray);
           },
           repeat("OI_T3 #1 record 1", 3)},
      });
}

// A channel breaches when it is unflagged and an error value is below zero. Locations count
// records and channels from 1, while the builders index from 0.
TEST(CheckFlagging, Cases) {
  run_cases(
      check_flagging, OI_BREACH_NOT_OIFITS,
      "Data table contains negative error bar",
      {
          {"empty dataset", [](Dataset &) {}, {}},
          {"unflagged VISAMPERR of -0.1",
           [](Dataset &ds) { ds.add_vis("", 1, 1)->record[0].visamperr[0] = -0.1; },
           {"OI_VIS #1 record 1 channel 1"}},
          {"the same channel flagged",
           [](Dataset &ds) {
             oi_vis_record &row = ds.add_vis("", 1, 1)->record[0];
             row.visamperr[0] = -0.1;
             row.flag[0] = 1;
           },
           {}},
          {"any nonzero flag byte flags the channel",
           [](Dataset &ds) {
             // The character 'T' is stored instead of 1, so a test for equality with 1 would miss
             // this flag.
             oi_vis2_record &row = ds.add_vis2("", 1, 1)->record[0];
             row.vis2err[0] = -1.0;
             row.flag[0] = 'T';
           },
           {}},
          {"negative VISPHIERR alone, at row 2 channel 3",
           [](Dataset &ds) {
             // Index [1] and [2] become record 2 and channel 3 in the text. The amplitude error
             // stays zero, so the phase error has to be tested separately.
             ds.add_vis("", 2, 3)->record[1].visphierr[2] = -1.0;
           },
           {"OI_VIS #1 record 2 channel 3"}},
          {"both errors of a channel negative count once",
           [](Dataset &ds) {
             // The breach belongs to the channel, not to the error value, so two negative errors
             // in one channel give one location.
             oi_vis_record &row = ds.add_vis("", 1, 2)->record[0];
             row.visamperr[1] = -1.0;
             row.visphierr[1] = -2.0;
             oi_t3_record &t3 = ds.add_t3("", 1, 1)->record[0];
             t3.t3amperr[0] = -1.0;
             t3.t3phierr[0] = -1.0;
           },
           {"OI_VIS #1 record 1 channel 2", "OI_T3 #1 record 1 channel 1"}},
          {"-0.0 and NaN errors are not negative",
           [](Dataset &ds) {
             // Neither -0.0 nor NaN compares as less than zero. The two are swapped between the
             // error fields so that each field sees both values.
             oi_vis_record &vis = ds.add_vis("", 1, 2)->record[0];
             vis.visamperr[0] = -0.0;
             vis.visphierr[0] = kNaN;
             vis.visamperr[1] = kNaN;
             vis.visphierr[1] = -0.0;
             oi_vis2_record &vis2 = ds.add_vis2("", 1, 2)->record[0];
             vis2.vis2err[0] = -0.0;
             // Negating NaN typically sets its sign bit, so a test of the sign bit instead of a
             // comparison with zero would report this channel.
             vis2.vis2err[1] = -kNaN;
             oi_t3_record &t3 = ds.add_t3("", 1, 1)->record[0];
             t3.t3amperr[0] = -0.0;
             t3.t3phierr[0] = kNaN;
           },
           {}},
          {"negative data values are no error bars",
           [](Dataset &ds) {
             oi_vis_record &vis = ds.add_vis("", 1, 1)->record[0];
             vis.visamp[0] = -1.0;
             vis.visphi[0] = -180.0;
             ds.add_vis2("", 1, 1)->record[0].vis2data[0] = -0.5;
             oi_t3_record &t3 = ds.add_t3("", 1, 1)->record[0];
             t3.t3amp[0] = -1.0;
             t3.t3phi[0] = -10.0;
           },
           {}},
          {"VIS, then VIS2, then T3; ordinals within each list",
           [](Dataset &ds) {
             // The first T3 table is clean but uses up ordinal 1, so the breaches carry ordinal 2.
             // One comes from the amplitude error and one from the phase error.
             ds.add_t3("", 1, 1);
             oi_t3 *pT3 = ds.add_t3("", 2, 1);
             pT3->record[0].t3amperr[0] = -1.0;
             pT3->record[1].t3phierr[0] = -1.0;
             ds.add_vis2("", 1, 2)->record[0].vis2err[1] = -1.0;
             ds.add_vis("", 1, 1)->record[0].visamperr[0] = -1.0;
           },
           {"OI_VIS #1 record 1 channel 1", "OI_VIS2 #1 record 1 channel 2",
            "OI_T3 #2 record 1 channel 1", "OI_T3 #2 record 2 channel 1"}},
          {"tables without channels",
           [](Dataset &ds) {
             // Rows exist but have no channels, so there is no error value to read, and the check
             // must not touch channel 0.
             ds.add_vis("", 3, 0);
             ds.add_vis2("", 3, 0);
             ds.add_t3("", 3, 0);
           },
           {}},
      });
}

// A breach needs an unflagged amplitude that lies above 1 by more than its error.
TEST(CheckT3amp, Cases) {
  // Builds a one-channel T3 case from three values. The inner lambda copies them, because it is
  // called after this one has returned and references would dangle. For 1.5 the margin over 1 is
  // 0.5: error 0.4 breaches, while 0.5 and 0.6 do not.
  auto one = [](double amp, double err, BOOL flag) {
    return [=](Dataset &ds) {
      oi_t3_record &row = ds.add_t3("", 1, 1)->record[0];
      row.t3amp[0] = amp;
      row.t3amperr[0] = err;
      row.flag[0] = flag;
    };
  };
  run_cases(
      check_t3amp, OI_BREACH_NOT_OIFITS,
      "OI_T3 table may contain unnormalised triple product amplitude",
      {
          {"empty dataset", [](Dataset &) {}, {}},
          {"1.5 with error 0.4", one(1.5, 0.4, 0),
           {"OI_T3 #1 record 1 channel 1"}},
          {"1.5 with error 0.5: exactly at the bound", one(1.5, 0.5, 0), {}},
          {"1.5 with error 0.6", one(1.5, 0.6, 0), {}},
          {"1.5 with error 0.4, flagged", one(1.5, 0.4, 1), {}},
          {"NaN amplitude", one(kNaN, 0.1, 0), {}},
          {"NaN error", one(2.0, kNaN, 0), {}},
          {"second table, later row and channel",
           [](Dataset &ds) {
             // A clean first table with amplitudes of zero, there to move the faulty one to
             // ordinal 2.
             ds.add_t3("", 1, 3);
             oi_t3_record &row = ds.add_t3("", 2, 3)->record[1];
             row.t3amp[2] = 2.0;
             row.t3amperr[2] = 0.1;
           },
           {"OI_T3 #2 record 2 channel 3"}},
          {"only OI_T3 amplitudes are examined",
           [](Dataset &ds) {
             // Both values of 5 with zero error would breach if they stood in a T3 amplitude.
             ds.add_vis("", 1, 1)->record[0].visamp[0] = 5.0;
             ds.add_vis2("", 1, 1)->record[0].vis2data[0] = 5.0;
           },
           {}},
      });
}

// The expected lists fit a walk from channel 2 onwards that reports a channel lower than the one
// before it or higher than the one after it. So 1, 3, 2, 4 gives channels 2 and 3, while in 2, 1,
// 3 the first channel is not reported although it is higher than the second.
TEST(CheckWaveorder, Cases) {
  auto waves = [](std::vector<float> w) {
    // The vector is captured by copy since the builder runs long after the argument is gone.
    return [=](Dataset &ds) { ds.add_wavelength("INS", w); };
  };
  // The text before the name takes 22 characters, so 48 of the 70 letters fit and the channel
  // number is cut off entirely.
  const std::string longName(70, 'N');
  run_cases(
      check_waveorder, OI_BREACH_WARNING,
      "OI_WAVELENGTH has wavelengths not in ascending order",
      {
          {"empty dataset", [](Dataset &) {}, {}},
          {"2, 1, 3", waves({2, 1, 3}), {"OI_WAVELENGTH INSNAME=INS channel 2"}},
          {"1, 3, 2, 4", waves({1, 3, 2, 4}),
           {"OI_WAVELENGTH INSNAME=INS channel 2",
            "OI_WAVELENGTH INSNAME=INS channel 3"}},
          {"3, 2, 1", waves({3, 2, 1}),
           {"OI_WAVELENGTH INSNAME=INS channel 2",
            "OI_WAVELENGTH INSNAME=INS channel 3"}},
          {"1, 2, 4, 3: a drop at the end", waves({1, 2, 4, 3}),
           {"OI_WAVELENGTH INSNAME=INS channel 3",
            "OI_WAVELENGTH INSNAME=INS channel 4"}},
          {"1, 2, 2, 3: equal neighbours pass", waves({1, 2, 2, 3}), {}},
          {"one channel", waves({5}), {}},
          {"no channel", waves({}), {}},
          {"NaN never compares", waves({1, kNaNf, 0.5f}), {}},
          {"the table is named by its INSNAME, in list order",
           [](Dataset &ds) {
             // A is in order and leaves no trace; B and C each drop at channel 2. These locations
             // carry a name and no ordinal.
             ds.add_wavelength("A", {1, 2});
             ds.add_wavelength("B", {2e-6f, 1e-6f});
             ds.add_wavelength("C", {1, 0});
           },
           {"OI_WAVELENGTH INSNAME=B channel 2",
            "OI_WAVELENGTH INSNAME=C channel 2"}},
          {"a 70-character INSNAME is cut at 70 characters of location",
           [longName](Dataset &ds) { ds.add_wavelength(longName, {2, 1}); },
           {("OI_WAVELENGTH INSNAME=" + longName + " channel 2").substr(0, 70)}},
      });
}

// A dataset with nothing in it passes every check with an empty result.
TEST(Checks, EmptyDatasetPassesAll) {
  const Check checks[] = {check_unique_targets, check_targets_present,
                          check_elements_present, check_flagging,
                          check_t3amp, check_waveorder};
  Dataset ds;
  for (Check check : checks) {
    // A new result for each check, so that leftovers from one cannot satisfy or spoil the next.
    Result res;
    EXPECT_EQ(check(ds.get(), &res.r), OI_BREACH_NONE);
    EXPECT_EQ(res.r.numBreach, 0);
    EXPECT_EQ(res.r.description, nullptr);
    checktest::expect_consistent(res.r);
  }
}

// The checks only read: a dataset looks the same after all six ran, and
// its summary, which shows every table's names and sizes, is unchanged.
TEST(Checks, LeaveTheDatasetAlone) {
  Dataset ds;
  // The dataset is built so that all six checks find something: a repeated name here, then target
  // 9, station 2 absent from array A, a negative error, an amplitude of 3 with zero error, and
  // falling wavelengths. A check that passed early would prove little about leaving the data
  // alone.
  ds.set_targets({{1, "a"}, {2, "a"}});
  oi_array *pArray = ds.add_array("A", {1});
  oi_vis *pVis = ds.add_vis("A", 2, 2);
  pVis->record[1].target_id = 9;
  ds.index_array(pVis->arrname, pArray);
  pVis->record[0].visamperr[0] = -1.0;
  ds.add_t3("A", 1, 1)->record[0].t3amp[0] = 3.0;
  ds.add_wavelength("W", {2, 1});
  // Taken after the last change to the dataset and before the first check, or the comparison at
  // the end would mean nothing.
  const std::string before = format_oi_fits_summary(ds.get());
  const Check checks[] = {check_unique_targets, check_targets_present,
                          check_elements_present, check_flagging,
                          check_t3amp, check_waveorder};
  // The loop variable must be a reference: subtracting the array's start from its address gives
  // the index for the trace, which a copy would not.
  for (const Check &check : checks) {
    SCOPED_TRACE("check " + std::to_string(&check - checks));
    Result res;
    EXPECT_NE(check(ds.get(), &res.r), OI_BREACH_NONE);
  }
  EXPECT_EQ(format_oi_fits_summary(ds.get()), before);
  // Looks at a channel value directly, because the summary covers names and sizes and would not
  // show a changed error.
  EXPECT_EQ(pVis->record[0].visamperr[0], -1.0);
  // One name was entered, so a lookup that added entries of its own would raise this above 1.
  EXPECT_EQ(g_hash_table_size(ds.get()->arrayHash), 1u);
  EXPECT_EQ(ds.get()->targets.ntarget, 2);
}

}  // namespace
