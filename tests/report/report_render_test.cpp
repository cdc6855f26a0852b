// report_render_test.cpp -- the error report handed to a handler is, byte
// for byte, what the library printed before handlers existed: the line
// "CFITSIO error in <function>:" and then fits_report_error's output.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/report.h"
#include "test_support.h"

namespace {

void record(oi_report_kind kind, const char *text, void *context) {
  auto *got = static_cast<std::vector<std::pair<int, std::string>> *>(context);
  got->emplace_back(kind, text);
}

void push_all(const std::vector<std::string> &messages) {
  fits_clear_errmsg();
  for (const std::string &m : messages) ffpmsg(m.c_str());
}

// What fits_report_error itself prints for status after messages.
std::string cfitsio_text(STATUS status,
                         const std::vector<std::string> &messages) {
  push_all(messages);
  FILE *f = std::tmpfile();
  fits_report_error(f, status);
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

struct Case {
  const char *name;
  STATUS status;
  std::vector<std::string> messages;
};

std::vector<Case> cases() {
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("message " + std::to_string(i));
  return {
      {"status alone", FILE_NOT_OPENED, {}},
      {"one message", BAD_HDU_NUM, {"no OI_TARGET table"}},
      {"several", READ_ERROR, {"first", "second", "third"}},
      {"longest message", KEY_NO_EXIST, {std::string(80, 'x')}},
      {"beyond the stack", END_OF_FILE, many},
      {"unknown status", 999, {"odd"}},
  };
}

TEST(ReportText, IsWhatFitsReportErrorPrints) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string expected =
        "CFITSIO error in read_oi_fits:\n" + cfitsio_text(c.status, c.messages);

    // The default handler, on standard error.
    push_all(c.messages);
    oitest::Capture err(2);
    oi::report_cfitsio_error("read_oi_fits", c.status);
    EXPECT_EQ(err.text(), expected);

    // An installed handler gets the same text as one message.
    std::vector<std::pair<int, std::string>> got;
    push_all(c.messages);
    oi_set_report_handler(record, &got, nullptr);
    oi::report_cfitsio_error("read_oi_fits", c.status);
    oi_set_report_handler(nullptr, nullptr, nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, OI_REPORT_ERROR);
    EXPECT_EQ(got[0].second, expected);

    // Both emptied the message stack, as fits_report_error does.
    char left[FLEN_ERRMSG];
    EXPECT_EQ(fits_read_errmsg(left), 0);
  }
}

// Hushed, the default handler prints nothing and the stack stays as it was
// for the caller to read; a handler of the caller's still hears the report.
TEST(ReportText, HushSilencesOnlyTheDefaultHandler) {
  oi_hush_errors = 1;
  push_all({"kept"});
  {
    oitest::Capture err(2);
    oi::report_cfitsio_error("read_oi_fits", FILE_NOT_OPENED);
    EXPECT_EQ(err.text(), "");
  }
  char left[FLEN_ERRMSG];
  ASSERT_NE(fits_read_errmsg(left), 0);
  EXPECT_STREQ(left, "kept");

  std::vector<std::pair<int, std::string>> got;
  oi_set_report_handler(record, &got, nullptr);
  oi::report_cfitsio_error("read_oi_fits", FILE_NOT_OPENED);
  oi_set_report_handler(nullptr, nullptr, nullptr);
  oi_hush_errors = 0;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, "CFITSIO error in read_oi_fits:\n" +
                               cfitsio_text(FILE_NOT_OPENED, {}));
}

TEST(ReportText, StatusZeroIsNoReport) {
  std::vector<std::pair<int, std::string>> got;
  oi_set_report_handler(record, &got, nullptr);
  oi::report_cfitsio_error("read_oi_fits", 0);
  oi_set_report_handler(nullptr, nullptr, nullptr);
  EXPECT_TRUE(got.empty());
}

}  // namespace
