// validate_docs_test.cpp -- docs/rules.md is the rule table as the library
// renders it, so the page cannot drift from the code.  After a change of
// the table, regenerate it:
//   oix check --list-rules --format markdown > docs/rules.md
#include "validate_support.h"

namespace {

TEST(ValidateDocs, TheCommittedPageIsTheRuleTable) {
  STATUS status = 0;
  oivt::Text page(oi_rules_format(OI_FORMAT_MARKDOWN, &status));
  ASSERT_EQ(status, 0);
  const std::string committed = oitest::read_file(OI_SOURCE_DIR "/docs/rules.md");
  ASSERT_FALSE(committed.empty()) << "docs/rules.md is missing";
  EXPECT_TRUE(committed == page.get())
      << "docs/rules.md differs from the rule table: regenerate it with\n"
         "  oix check --list-rules --format markdown > docs/rules.md";
}

// Every rule is on the page under a heading of its id, with its why, and
// in the text list with its default severity.
TEST(ValidateDocs, EveryRuleIsListedWithItsWhy) {
  STATUS status = 0;
  oivt::Text page(oi_rules_format(OI_FORMAT_MARKDOWN, &status));
  oivt::Text list(oi_rules_format(OI_FORMAT_TEXT, &status));
  ASSERT_EQ(status, 0);
  const std::string md = page.get(), text = list.get();
  for (int i = 0; i < oi_rule_count(); ++i) {
    SCOPED_TRACE(oi_rule_id(i));
    const std::string heading = std::string("\n## ") + oi_rule_id(i) + "\n";
    const std::size_t at = md.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(md.find(oi_rule_why(i), at), std::string::npos);
    const std::size_t line = text.find(std::string("\n") + oi_rule_id(i) + " ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(text.substr(line, text.find('\n', line + 1) - line)
                  .find(oi_severity_name(oi_rule_severity(i))),
              std::string::npos);
  }
  status = 0;
  oivt::Quiet quiet;
  EXPECT_EQ(oi_rules_format(OI_FORMAT_JSON, &status), nullptr);
  EXPECT_EQ(status, BAD_OPTION);
}

}  // namespace
