// report_handler_test.cpp -- the report handler from a caller's side: what
// reaches an installed handler, that the default keeps printing what the
// library always printed (streams, bytes and order), and that handlers
// belong to threads.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oifile.h"
#include "oimodel.h"
#include "oireport.h"
#include "test_support.h"

namespace {

struct Message {
  oi_report_kind kind;
  std::string text;
};
using Messages = std::vector<Message>;

void record(oi_report_kind kind, const char *text, void *context) {
  static_cast<Messages *>(context)->push_back({kind, text});
}
void other(oi_report_kind, const char *, void *) {}

// Installs record for the scope of the object, then restores what was.
class Recorder {
 public:
  Recorder() { old_ = oi_set_report_handler(record, &got, &oldContext_); }
  ~Recorder() { oi_set_report_handler(old_, oldContext_, nullptr); }
  Messages got;

 private:
  oi_report_handler old_;
  void *oldContext_ = nullptr;
};

STATUS read_file(const std::string &path) {
  oi_fits oi = {};
  STATUS status = 0;
  read_oi_fits(path.c_str(), &oi, &status);
  if (oi.arrayHash) free_oi_fits(&oi);
  return status;
}

// What the default handler prints for a read, as (stdout, stderr).
std::pair<std::string, std::string> printed_by_read(const std::string &path) {
  oitest::Capture out(1), err(2);
  read_file(path);
  std::string o = out.text();
  return {o, err.text()};
}

const std::string kRevision2 = oitest::fixture("rd_revn2.fits");
const std::string kMissing = "/nonexistent/report_test.fits";

TEST(ReportHandler, InstallingReturnsThePreviousPair) {
  int a = 0, b = 0;
  void *context = &b;
  EXPECT_EQ(oi_set_report_handler(record, &a, &context),
            oi_default_report_handler);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(oi_set_report_handler(other, &b, &context), record);
  EXPECT_EQ(context, &a);
  EXPECT_EQ(oi_set_report_handler(nullptr, nullptr, nullptr), other);
  // The default installed by name is the default again.
  EXPECT_EQ(oi_set_report_handler(oi_default_report_handler, &a, &context),
            oi_default_report_handler);
  EXPECT_EQ(oi_set_report_handler(nullptr, nullptr, &context),
            oi_default_report_handler);
  EXPECT_EQ(context, nullptr);
}

// An installed handler gets exactly what the default would print, one
// message per report, and nothing is printed meanwhile.
TEST(ReportHandler, GetsWhatTheDefaultPrints) {
  struct Case {
    const char *name;
    std::string path;
    oi_report_kind kind;
    size_t count;
  };
  const Case cases[] = {
      // One warning per table of revision 2.
      {"revision warnings", kRevision2, OI_REPORT_WARNING, 6},
      // read_oi_fits alone: opening failed before any table reader ran.
      {"failed read", kMissing, OI_REPORT_ERROR, 1},
      {"failed read in a table reader", oitest::fixture("tools_no_target.fits"),
       OI_REPORT_ERROR, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto printed = printed_by_read(c.path);
    const std::string &expected =
        c.kind == OI_REPORT_WARNING ? printed.first : printed.second;
    EXPECT_EQ((c.kind == OI_REPORT_WARNING ? printed.second : printed.first),
              "");
    oitest::Capture out(1), err(2);
    std::string joined;
    {
      Recorder recorder;
      read_file(c.path);
      EXPECT_EQ(recorder.got.size(), c.count);
      for (const Message &m : recorder.got) {
        EXPECT_EQ(m.kind, c.kind);
        ASSERT_FALSE(m.text.empty());
        EXPECT_EQ(m.text.back(), '\n');
        joined += m.text;
      }
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(joined, expected);
  }
}

TEST(ReportHandler, WritersWarnThroughIt) {
  oi_fits oi;
  init_oi_fits(&oi);
  oi.targets.revision = 2;
  oi.targets.ntarget = 0;
  oi.targets.targ = nullptr;
  oitest::TempDir dir;
  STATUS status = 0;
  Messages got;
  {
    Recorder recorder;
    write_oi_fits(dir.file("w.fits").c_str(), oi, &status);
    got = recorder.got;
  }
  free_oi_fits(&oi);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, OI_REPORT_WARNING);
  EXPECT_EQ(got[0].text,
            "WARNING! targets.revision != 1 on entry to write_oi_target. "
            "Writing revision 1 table\n");
}

// Hushing silences the default handler only: a caller that installed its
// own asked for the reports.
TEST(ReportHandler, HearsErrorsWhenHushed) {
  oi_hush_errors = 1;
  Messages got;
  {
    Recorder recorder;
    EXPECT_EQ(read_file(kMissing), FILE_NOT_OPENED);
    got = recorder.got;
  }
  const auto hushed = printed_by_read(kMissing);
  oi_hush_errors = 0;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text.rfind("CFITSIO error in read_oi_fits:\n", 0), 0u);
  EXPECT_EQ(hushed.second, "");
}

// An error of the model is one line, whatever it quotes: a control
// character of a name (here a path's line feed and tab) comes as \xHH, so
// a handler that prints each line as one cannot be made to print another.
TEST(ReportHandler, AnErrorOfTheModelIsOneLine) {
  Recorder recorder;
  STATUS status = 0;
  EXPECT_EQ(oi_file_read("/nonexistent/a\nFORGED: passed\t.fits", 0, &status), nullptr);
  EXPECT_NE(status, 0);
  ASSERT_EQ(recorder.got.size(), 1u);
  const std::string &text = recorder.got[0].text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_NE(text.find("a\\x0AFORGED: passed\\x09.fits"), std::string::npos) << text;
}

TEST(ReportHandler, BelongsToTheThreadThatInstalledIt) {
  const std::string warnings = printed_by_read(kRevision2).first;
  Recorder main;
  Messages inThread;
  std::string printedInThread;
  std::thread worker([&] {
    // A new thread starts with the default handler...
    oitest::Capture out(1);
    read_file(kRevision2);
    printedInThread = out.text();
    // ...and its own handler hears only its own messages.
    oi_set_report_handler(record, &inThread, nullptr);
    read_file(kMissing);
    oi_set_report_handler(nullptr, nullptr, nullptr);
  });
  worker.join();
  EXPECT_TRUE(main.got.empty());
  EXPECT_EQ(printedInThread, warnings);
  ASSERT_EQ(inThread.size(), 1u);
  EXPECT_EQ(inThread[0].kind, OI_REPORT_ERROR);
}

// A C++ handler that throws does not take the caller down: the exception
// stops at the library, and the status comes back as usual.
TEST(ReportHandler, AThrowingHandlerIsContained) {
  oi_set_report_handler(
      [](oi_report_kind, const char *, void *) {
        throw std::runtime_error("handler");
      },
      nullptr, nullptr);
  const STATUS status = read_file(kMissing);
  oi_set_report_handler(nullptr, nullptr, nullptr);
  EXPECT_EQ(status, FILE_NOT_OPENED);
}

// The default handler does not flush: with standard output fully buffered
// (a pipe) and standard error on the same pipe, the unbuffered error report
// comes out first, and the warning keeps its place among the caller's own
// lines, as the library's printf always did.
TEST(ReportHandler, DefaultKeepsTheOrderOfTheStreams) {
  std::string out;
  ASSERT_EQ(oitest::run(std::string(OI_REPORT_ORDER) + " '" + kRevision2 +
                            "' 2>&1",
                        &out),
            0);
  const std::string warnings = printed_by_read(kRevision2).first;
  const std::string error = printed_by_read(kMissing).second;
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(out, error + "caller before\n" + warnings + "caller after\n");
}

}  // namespace
