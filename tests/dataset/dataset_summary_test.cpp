// The text summary of a dataset, byte for byte, on datasets built in
// memory: the section order, the field widths of the wavelength range and
// of the record counts, the empty and unordered channel lists, and the
// counters printed in place of the list lengths.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oifile.h"
#include "test_support.h"

namespace {

// Records are malloc blocks, as free_oi_fits expects.
template <class T>
T *new_zeroed(std::size_t n = 1) {
  // calloc(0) may return null, so at least one item is asked for. new_data depends on this: a
  // table with numrec 0 still gets a non-null record, and null is left to mean "rows not
  // allocated". The zero bytes also leave names terminated and nested pointers null.
  return static_cast<T *>(std::calloc(n ? n : 1, sizeof(T)));
}

// The append helpers copy names with strcpy and check no length, so a name and its terminator must
// fit the field. Each helper adds one list link and raises the matching counter by one, so the two
// agree until a case changes a counter itself.
void append_array(oi_fits *pOi, const char *arrname, int nelement) {
  auto *p = new_zeroed<oi_array>();
  std::strcpy(p->arrname, arrname);
  p->nelement = nelement;
  p->elem = new_zeroed<element>(nelement);
  // g_list_append returns the head of the list, which changes when the list was empty, so the
  // result has to be stored back.
  pOi->arrayList = g_list_append(pOi->arrayList, p);
  ++pOi->numArray;
}

// An empty channel list keeps null arrays.
void append_wavelength(oi_fits *pOi, const char *insname,
                       const std::vector<float> &waves) {
  auto *p = new_zeroed<oi_wavelength>();
  std::strcpy(p->insname, insname);
  p->nwave = static_cast<int>(waves.size());
  if (!waves.empty()) {
    p->eff_wave = new_zeroed<float>(waves.size());
    p->eff_band = new_zeroed<float>(waves.size());
    // Only the wavelengths are copied; eff_band stays zero.
    std::memcpy(p->eff_wave, waves.data(), waves.size() * sizeof(float));
  }
  pOi->wavelengthList = g_list_append(pOi->wavelengthList, p);
  ++pOi->numWavelength;
}

// Rows are allocated (their per-channel pointers null) up to a small
// count; a larger numrec gets no rows and is reset before release.
template <class Table, class Row>
Table *new_data(const char *insname, const char *arrname, const char *date,
                int64_t numrec, int nwave) {
  auto *p = new_zeroed<Table>();
  std::strcpy(p->insname, insname);
  std::strcpy(p->arrname, arrname);
  std::strcpy(p->date_obs, date);
  p->numrec = numrec;
  p->nwave = nwave;
  // With numrec 7 this allocates seven zeroed rows and with 0 a single spare one; with 5000000000
  // record stays null while numrec keeps the large value for the summary to print.
  p->record = numrec <= 1000 ? new_zeroed<Row>(numrec) : nullptr;
  return p;
}

void append_vis(oi_fits *pOi, const char *insname, const char *arrname,
                const char *date, int64_t numrec, int nwave) {
  pOi->visList = g_list_append(
      pOi->visList,
      new_data<oi_vis, oi_vis_record>(insname, arrname, date, numrec, nwave));
  ++pOi->numVis;
}
void append_vis2(oi_fits *pOi, const char *insname, const char *arrname,
                 const char *date, int64_t numrec, int nwave) {
  pOi->vis2List = g_list_append(
      pOi->vis2List,
      new_data<oi_vis2, oi_vis2_record>(insname, arrname, date, numrec, nwave));
  ++pOi->numVis2;
}
void append_t3(oi_fits *pOi, const char *insname, const char *arrname,
               const char *date, int64_t numrec, int nwave) {
  pOi->t3List = g_list_append(
      pOi->t3List,
      new_data<oi_t3, oi_t3_record>(insname, arrname, date, numrec, nwave));
  ++pOi->numT3;
}

// Brings numrec back in line with a null record, so that nothing walks rows that do not exist.
// Tables that own rows keep their count. It must run after the summary has been checked, as it
// changes the number printed.
template <class Table>
void drop_unallocated_rows(GList *list) {
  for (GList *link = list; link; link = link->next) {
    auto *p = static_cast<Table *>(link->data);
    if (!p->record) p->numrec = 0;
  }
}

// The summary of a dataset holding one OI_WAVELENGTH table and nothing
// else, around that table's line.
std::string with_wavelength_line(const std::string &line) {
  // The line is inserted as it is, so it must end with its own newline.
  return "OIFITS data:\n"
         "  0 OI_ARRAY tables:\n"
         "  1 OI_WAVELENGTH tables:\n" +
         line +
         "  0 OI_VIS tables:\n"
         "  0 OI_VIS2 tables:\n"
         "  0 OI_T3 tables:\n";
}

struct SummaryCase {
  const char *name;
  // Runs in the test body on a dataset that init_oi_fits has already emptied, so it only needs to
  // add tables or change counters.
  std::function<void(oi_fits *)> fill;
  std::string expected;
};

const float kNaN = std::nanf("");

// In no_channels no value replaces the starting limits of the range, so these are printed: the low
// one is 99999997952 m, the float nearest to 1e11, times 1e9 for nanometres, and the high one is
// 0.
const SummaryCase kCases[] = {
    {"empty", [](oi_fits *) {},
     "OIFITS data:\n"
     "  0 OI_ARRAY tables:\n"
     "  0 OI_WAVELENGTH tables:\n"
     "  0 OI_VIS tables:\n"
     "  0 OI_VIS2 tables:\n"
     "  0 OI_T3 tables:\n"},
    {"one_of_each",
     [](oi_fits *p) {
       append_array(p, "A1", 3);
       // Unordered, so the range is a scan and not the first/last entry.
       append_wavelength(p, "I1", {2.0e-6f, 1.65e-6f, 2.4e-6f, 2.2e-6f});
       // I2, I3 and A2 have no table in this dataset; the summary prints names as the data tables
       // hold them. Records are padded to five columns after five spaces and wavebands to three,
       // so 12 gains three blanks and 171 fills its field.
       append_vis(p, "I1", "A1", "2024-01-02", 12, 5);
       append_vis2(p, "I2", "A1", "2024-01-03", 7, 5);
       append_t3(p, "I3", "A2", "2024-01-04T01:02:03", 3, 171);
     },
     "OIFITS data:\n"
     "  1 OI_ARRAY tables:\n"
     "    ARRNAME='A1'  3 elements\n"
     "  1 OI_WAVELENGTH tables:\n"
     "    INSNAME='I1'  4 channels   1650.0- 2400.0nm\n"
     "  1 OI_VIS tables:\n"
     "    INSNAME='I1'  ARRNAME='A1'  DATE_OBS=2024-01-02\n"
     "        12 records x   5 wavebands\n"
     "  1 OI_VIS2 tables:\n"
     "    INSNAME='I2'  ARRNAME='A1'  DATE_OBS=2024-01-03\n"
     "         7 records x   5 wavebands\n"
     "  1 OI_T3 tables:\n"
     "    INSNAME='I3'  ARRNAME='A2'  DATE_OBS=2024-01-04T01:02:03\n"
     "         3 records x 171 wavebands\n"},
    {"lists_in_order",
     [](oi_fits *p) {
       append_array(p, "FIRST", 1);
       append_array(p, "SECOND", 0);
       append_vis(p, "V1", "FIRST", "2024-02-01", 1, 1);
       append_vis(p, "V2", "SECOND", "2024-02-02", 2, 2);
     },
     "OIFITS data:\n"
     "  2 OI_ARRAY tables:\n"
     "    ARRNAME='FIRST'  1 elements\n"
     "    ARRNAME='SECOND'  0 elements\n"
     "  0 OI_WAVELENGTH tables:\n"
     "  2 OI_VIS tables:\n"
     "    INSNAME='V1'  ARRNAME='FIRST'  DATE_OBS=2024-02-01\n"
     "         1 records x   1 wavebands\n"
     "    INSNAME='V2'  ARRNAME='SECOND'  DATE_OBS=2024-02-02\n"
     "         2 records x   2 wavebands\n"
     "  0 OI_VIS2 tables:\n"
     "  0 OI_T3 tables:\n"},
    {"no_channels",
     [](oi_fits *p) { append_wavelength(p, "E", {}); },
     with_wavelength_line(
         "    INSNAME='E'  0 channels  99999997952000000000.0-    0.0nm\n")},
    {"no_positive_wavelength",
     [](oi_fits *p) { append_wavelength(p, "N", {-1e-6f, 0.0f, -2e-6f}); },
     with_wavelength_line("    INSNAME='N'  3 channels  -2000.0-    0.0nm\n")},
    {"not_a_number_never_taken",
     [](oi_fits *p) {
       // Ordered comparisons with NaN are false. Putting NaN first, between and last shows that it
       // neither starts the range nor ends it: 1.25e-6 and 2.5e-6 m give 1250.0 and 2500.0.
       append_wavelength(p, "Q", {kNaN, 1.25e-6f, kNaN, 2.5e-6f, kNaN});
     },
     with_wavelength_line("    INSNAME='Q'  5 channels   1250.0- 2500.0nm\n")},
    {"empty_names",
     [](oi_fits *p) { append_vis2(p, "", "", "", 0, 0); },
     "OIFITS data:\n"
     "  0 OI_ARRAY tables:\n"
     "  0 OI_WAVELENGTH tables:\n"
     "  0 OI_VIS tables:\n"
     "  1 OI_VIS2 tables:\n"
     "    INSNAME=''  ARRNAME=''  DATE_OBS=\n"
     "         0 records x   0 wavebands\n"
     "  0 OI_T3 tables:\n"},
    {"wide_counts",
     [](oi_fits *p) {
       // The count needs more than 32 bits (at most 4294967295), so a narrowed value would show.
       // Its ten digits and the four of 1234 outgrow their fields, which widen instead of cutting
       // the number.
       append_vis(p, "I1", "A1", "2024-01-02", INT64_C(5000000000), 1234);
     },
     "OIFITS data:\n"
     "  0 OI_ARRAY tables:\n"
     "  0 OI_WAVELENGTH tables:\n"
     "  1 OI_VIS tables:\n"
     "    INSNAME='I1'  ARRNAME='A1'  DATE_OBS=2024-01-02\n"
     "     5000000000 records x 1234 wavebands\n"
     "  0 OI_VIS2 tables:\n"
     "  0 OI_T3 tables:\n"},
    {"counters_not_list_lengths",
     [](oi_fits *p) {
       append_array(p, "A1", 2);
       // Set after the append, which had raised the counter to 1. The heading then says 4 above a
       // single line, and OI_T3 says 0 yet still lists its table.
       p->numArray = 4;
       append_t3(p, "I1", "A1", "2024-01-05", 1, 1);
       p->numT3 = 0;
       p->numVis2 = 9;  // with an empty list
     },
     "OIFITS data:\n"
     "  4 OI_ARRAY tables:\n"
     "    ARRNAME='A1'  2 elements\n"
     "  0 OI_WAVELENGTH tables:\n"
     "  0 OI_VIS tables:\n"
     "  9 OI_VIS2 tables:\n"
     "  0 OI_T3 tables:\n"
     "    INSNAME='I1'  ARRNAME='A1'  DATE_OBS=2024-01-05\n"
     "         1 records x   1 wavebands\n"},
};

// Keeps the parameter dump out of the test names.
void PrintTo(const SummaryCase &c, std::ostream *os) { *os << c.name; }

class Summary : public ::testing::TestWithParam<SummaryCase> {};

// Checks one case through both routes, the returned string and the text printed on standard
// output, against the same expected bytes.
TEST_P(Summary, TextByteForByte) {
  const SummaryCase &c = GetParam();
  oi_fits oi;
  init_oi_fits(&oi);
  // init_oi_fits does not write targets, and oi is an uninitialised local, so without these lines
  // the release would meet an indeterminate pointer.
  oi.targets.revision = 1;
  oi.targets.ntarget = 0;
  oi.targets.targ = nullptr;
  c.fill(&oi);

  const char *text = format_oi_fits_summary(&oi);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), c.expected);
  ASSERT_NE(pGStr, nullptr);
  // Compares addresses, not characters: the caller gets the buffer inside pGStr and must not free
  // it.
  EXPECT_EQ(text, pGStr->str) << "the text is not the shared buffer's";

  std::string printed;
  {
    // Descriptor 1 is standard output. The text is taken while the capture is alive, and the inner
    // scope ends the capture before the assertions report anything.
    oitest::Capture out(1);
    print_oi_fits_summary(&oi);
    printed = out.text();
  }
  EXPECT_EQ(printed, c.expected);

  drop_unallocated_rows<oi_vis>(oi.visList);
  drop_unallocated_rows<oi_vis2>(oi.vis2List);
  drop_unallocated_rows<oi_t3>(oi.t3List);
  free_oi_fits(&oi);
}

INSTANTIATE_TEST_SUITE_P(
    Datasets, Summary, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<SummaryCase> &info) {
      // GoogleTest accepts only letters, digits and underscores here and needs the names to be
      // unique, which binds the name of any new case.
      return std::string(info.param.name);
    });

// Each call replaces the whole text: a shorter summary after a longer one
// leaves nothing of the first behind.
TEST(SummaryBuffer, EachCallReplacesTheText) {
  oi_fits big;
  init_oi_fits(&big);
  big.targets = oi_target{1, 0, nullptr};
  // Each line takes over 40 characters, so 40 tables give more than 1600, well above the bound
  // checked below.
  for (int i = 0; i < 40; ++i) append_array(&big, "LONG_ARRAY_NAME", 100);
  // Copied into a string, because the returned pointer leads to the shared buffer that the next
  // call rewrites.
  const std::string first = format_oi_fits_summary(&big);
  EXPECT_GT(first.size(), 512u);

  oi_fits empty;
  init_oi_fits(&empty);
  empty.targets = oi_target{1, 0, nullptr};
  // Equality over the whole string also catches leftovers of the longer text after the last
  // heading.
  EXPECT_EQ(std::string(format_oi_fits_summary(&empty)),
            "OIFITS data:\n"
            "  0 OI_ARRAY tables:\n"
            "  0 OI_WAVELENGTH tables:\n"
            "  0 OI_VIS tables:\n"
            "  0 OI_VIS2 tables:\n"
            "  0 OI_T3 tables:\n");
  free_oi_fits(&big);
  free_oi_fits(&empty);
}

}  // namespace
