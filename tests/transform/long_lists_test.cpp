// long_lists_test.cpp -- what a transform logs of thousands of targets or
// tables stays a line: the first few named, the rest counted.  (A filter
// of 100,000 targets down to one wrote them all into one entry.)
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transform_support.h"

namespace {

using oixt::File;

// Large enough that naming each one would fill tens of thousands of characters, yet the highest
// TARGET_ID made from it, 5001, still fits an int16_t.
constexpr int kMany = 5000;

// A revision-2 file (rev 2) or revision-1 one: an OI_TARGET of `targets`
// rows 'STAR 1'.., an OI_ARRAY, an OI_WAVELENGTH and `tables` OI_VIS2 of
// one row each naming target 1.
File many(int revision, int targets, int tables) {
  STATUS s = 0;
  File f(oi_file_new(&s));
  oi_hdu *p = oi_file_hdu(f.get(), 0);
  // A revision-1 file gets none of these primary keywords, so the conversion case below has to
  // supply some itself.
  if (revision == 2) {
    for (const char *k : {"ORIGIN", "TELESCOP", "INSTRUME", "OBSERVER", "OBJECT", "INSMODE"})
      oi_hdu_set_key_string(p, k, "X", nullptr, &s);
    oi_hdu_set_key_string(p, "CONTENT", "OIFITS2", nullptr, &s);
  }
  oi_hdu *t = oi_file_add_oi_table(f.get(), OI_KIND_TARGET, revision, targets, 0, -1, &s);
  auto *id = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(t, "TARGET_ID")));
  for (int r = 0; r < targets; ++r) {
    // Starting at 2 puts every id one off the merge's own numbering from 1, so all 5000 rows count
    // as renumbered.
    id[r] = static_cast<int16_t>(r + 2);  // renumbered from 1 by a merge
    oi_column_set_string(oi_table_find_column(t, "TARGET"), r, ("STAR " + std::to_string(r + 1)).c_str(), &s);
  }
  oi_hdu *a = oi_file_add_oi_table(f.get(), OI_KIND_ARRAY, revision, 1, 0, -1, &s);
  oi_hdu_set_key_string(a, "ARRNAME", "ARR", nullptr, &s);
  oi_hdu *w = oi_file_add_oi_table(f.get(), OI_KIND_WAVELENGTH, revision, 2, 0, -1, &s);
  oi_hdu_set_key_string(w, "INSNAME", "INS", nullptr, &s);
  for (int k = 0; k < tables; ++k) {
    // Two channels, to match the two rows of the OI_WAVELENGTH that INSNAME refers to.
    oi_hdu *v = oi_file_add_oi_table(f.get(), OI_KIND_VIS2, revision, 1, 2, -1, &s);
    oi_hdu_set_key_string(v, "INSNAME", "INS", nullptr, &s);
    oi_hdu_set_key_string(v, "ARRNAME", "ARR", nullptr, &s);
    // 2 is the TARGET_ID of the first row, 'STAR 1', the one target the filter case keeps.
    static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(v, "TARGET_ID")))[0] = 2;
  }
  // One status runs through all the calls above and is checked here; ASSERT_EQ would not compile
  // in a function that returns a value.
  EXPECT_EQ(s, 0);
  return f;
}

TEST(LongLists, LogEntriesNameAFewAndCountTheRest) {
  struct Case {
    const char *name, *id, *said;
    std::function<oi_file *(oi_transform_log *, STATUS *)> run;
  };
  File targets = many(2, kMany, 1), tables = many(1, 2, kMany);
  // The counts follow from kMany: 5000 targets less the one kept gives 4999 dropped, and 4992 more
  // leaves 8 renumberings spelled out.
  const Case cases[] = {
      {"filter to one of many targets", "TARGET_DROPPED", "4999 targets dropped",
       [&](oi_transform_log *log, STATUS *s) {
         oixt::Criteria c(oi_filter_criteria_new());
         oi_filter_criteria_add_name(c.get(), OI_FILTER_TARGET, "STAR 1", s);
         oi_filter_criteria_set_log(c.get(), log);
         return oi_filter(targets.get(), c.get(), s);
       }},
      {"merge renumbering many targets", "TARGET_RENUMBERED", "and 4992 more",
       [&](oi_transform_log *log, STATUS *s) {
         oixt::MergeOptions o(oi_merge_options_new());
         oi_merge_options_set_log(o.get(), log);
         const oi_file *one[] = {targets.get()};
         return oi_merge(one, 1, o.get(), s);
       }},
      {"conversion of many tables", "REVN_CHANGED", "and 4993 more",
       [&](oi_transform_log *log, STATUS *s) {
         oixt::ConvertOptions o(oi_convert_options_new());
         // Revision 2 requires these; merge_test.cpp shows a revision-1 input refused with
         // KEY_NO_EXIST when they are not given.
         for (const char *k : {"ORIGIN", "OBSERVER", "INSMODE"}) oi_convert_options_set_key(o.get(), k, "X", s);
         oi_convert_options_set_log(o.get(), log);
         return oi_convert(tables.get(), 2, o.get(), s);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oixt::LogPtr log(oi_transform_log_new());
    STATUS status = 0;
    // Owned before the assertion, which leaves the whole test on failure, not just this case.
    File out(c.run(log.get(), &status));
    ASSERT_EQ(status, 0);
    const std::string text = oixt::texts(log.get(), c.id);
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    // The bound covers every entry of the log, not only those of c.id, so a long list under
    // another id fails too.
    for (int i = 0; i < oi_transform_log_count(log.get()); ++i)
      EXPECT_LT(std::strlen(oi_transform_log_text(log.get(), i)), 400u) << oi_transform_log_id(log.get(), i);
  }
}

}  // namespace
