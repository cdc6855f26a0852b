// validate_cases_test.cpp -- every rule on the small files that break it
// and keep it (tests/data/fx_validate.py: each file with every breach it
// must give, rule, severity and location), of revisions 1 and 2, and the
// model's own fixtures of revision 2.  A file must give exactly its
// breaches: one missing is a rule that misses its fault, one more is a
// rule that fires where it should not.
#include "validate_support.h"

namespace {

TEST(ValidateCases, EachFileGivesExactlyItsBreaches) {
  const auto cases = oivt::expectations();
  ASSERT_GT(cases.size(), 0u) << "no expectations: vd_expected.tsv missing";
  oivt::Quiet quiet;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    oivt::File f = oivt::read(oitest::fixture(c.first));
    ASSERT_TRUE(f);
    oivt::Report r = oivt::validate(f.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(oivt::breaches(r.get()), c.second);
  }
}

// Every rule of the table has a case that breaks it, so a rule added
// without one is noticed.  READER_NOTE takes the notes a later model may
// add; every note the model has now is a rule of its own (and no case
// expects READER_NOTE, so a fixture that gives one fails above).
TEST(ValidateCases, EveryRuleIsBrokenByACase) {
  std::set<std::string> broken = {"READER_NOTE"};
  for (const auto &c : oivt::expectations())
    for (const oivt::Located &b : c.second) broken.insert(b.rule);
  for (int i = 0; i < oi_rule_count(); ++i)
    EXPECT_TRUE(broken.count(oi_rule_id(i))) << oi_rule_id(i) << ": no case breaks it";
}

}  // namespace
