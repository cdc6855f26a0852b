// validate_stream_test.cpp -- breaches handed on as they are found
// (oi_validate_to), reports written as the validation goes
// (oi_validate_write) and the limit of breaches a rule: the same breaches
// and counts as the report of oi_validate, a sink that stops the run, and
// a validation of many breaches that holds one at a time.
#include <malloc.h>

#include <algorithm>
#include <cstring>

#include "sanitizer.h"
#include "validate_support.h"

#if OI_UNDER_ASAN
// The sanitizer's count of the bytes allocated and not freed (its
// interface header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using oivt::File;
using oivt::Profile;
using oivt::Report;

File fixture(const std::string &name) { return oivt::read(oitest::fixture(name)); }

std::string text(const char *s) { return s ? s : "-"; }

// Every field of a breach, as one line.
std::string line(const oi_breach *b) {
  return text(oi_breach_rule(b)) + "\t" + oi_severity_name(oi_breach_severity(b)) + "\t" +
         std::to_string(oi_breach_hdu(b)) + "\t" + text(oi_breach_extname(b)) + "\t" +
         std::to_string(oi_breach_extver(b)) + "\t" + text(oi_breach_column(b)) + "\t" +
         std::to_string(oi_breach_row(b)) + "\t" + std::to_string(oi_breach_channel(b)) + "\t" +
         text(oi_breach_found(b)) + "\t" + text(oi_breach_expected(b)) + "\t" +
         oi_breach_message(b);
}

std::vector<std::string> report_lines(const oi_report *r) {
  std::vector<std::string> out;
  for (int64_t i = 0; i < oi_report_breach_count(r); ++i) out.push_back(line(oi_report_breach(r, i)));
  return out;
}

// What a sink was handed, in order; it stops with `stop` at breach
// `stopAt` (1-based; 0: never).
struct Collected {
  std::vector<std::string> lines;
  int stopAt = 0;
  int stop = 0;
};

int collect(const oi_breach *b, void *context) {
  auto *c = static_cast<Collected *>(context);
  c->lines.push_back(line(b));
  return static_cast<int>(c->lines.size()) == c->stopAt ? c->stop : 0;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

Profile profile(int64_t limit, int64_t ruleLimit) {
  STATUS status = 0;
  Profile p(oi_profile_new(nullptr, &status));
  EXPECT_EQ(status, 0);
  oi_profile_set_limit(p.get(), limit);
  oi_profile_set_rule_limit(p.get(), ruleLimit);
  return p;
}

struct Limits {
  const char *name;
  int64_t limit, ruleLimit;
};
const Limits kLimits[] = {{"none", 0, 0}, {"two in all", 2, 0}, {"one a rule", 0, 1}};

// Handed on one by one, the breaches are those a report keeps, field for
// field, with the same counts; the report returned keeps none.
TEST(ValidateStream, HandsOnWhatAReportKeeps) {
  oivt::Quiet quiet;
  for (const auto &c : oivt::expectations()) {
    File f = fixture(c.first);
    for (const Limits &l : kLimits) {
      SCOPED_TRACE(c.first + ", limits " + l.name);
      Profile p = profile(l.limit, l.ruleLimit);
      Report kept = oivt::validate(f.get(), p.get());
      Collected got;
      STATUS status = 0;
      Report streamed(oi_validate_to(f.get(), p.get(), collect, &got, &status));
      ASSERT_EQ(status, 0);
      EXPECT_EQ(sorted(got.lines), sorted(report_lines(kept.get())));
      EXPECT_EQ(oi_report_breach_count(streamed.get()), 0);
      EXPECT_EQ(oi_report_revision(streamed.get()), oi_report_revision(kept.get()));
      for (int s = OI_SEVERITY_NOTE; s <= OI_SEVERITY_NOT_FITS; ++s)
        EXPECT_EQ(oi_report_count(streamed.get(), static_cast<oi_severity>(s)),
                  oi_report_count(kept.get(), static_cast<oi_severity>(s)));
      for (int i = 0; i < oi_rule_count(); ++i)
        EXPECT_EQ(oi_report_rule_count(streamed.get(), i), oi_report_rule_count(kept.get(), i));
      // Without a sink: the counts alone.
      Report counted(oi_validate_to(f.get(), p.get(), nullptr, nullptr, &status));
      ASSERT_EQ(status, 0);
      EXPECT_EQ(oi_report_worst(counted.get()), oi_report_worst(kept.get()));
      EXPECT_EQ(oi_report_count(counted.get(), OI_SEVERITY_NOT_OIFITS),
                oi_report_count(kept.get(), OI_SEVERITY_NOT_OIFITS));
    }
  }
}

// A sink's nonzero return stops the run at once, as its status.
TEST(ValidateStream, ASinkThatStopsEndsTheValidation) {
  oitest::Capture err(2);
  File f = fixture("o2_no_target.fits");  // more than two breaches
  Collected got;
  got.stopAt = 2;
  got.stop = WRITE_ERROR;
  STATUS status = 0;
  EXPECT_EQ(oi_validate_to(f.get(), nullptr, collect, &got, &status), nullptr);
  EXPECT_EQ(status, WRITE_ERROR);
  EXPECT_EQ(got.lines.size(), 2u);
  // A status set already: nothing is done.
  got.lines.clear();
  EXPECT_EQ(oi_validate_to(f.get(), nullptr, collect, &got, &status), nullptr);
  EXPECT_TRUE(got.lines.empty());
  status = 0;
  EXPECT_EQ(oi_validate_to(nullptr, nullptr, collect, &got, &status), nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
}

// The first N of each rule are kept, the rest counted: the text lists N
// and says how many more, the JSON lines name what was only counted.
TEST(ValidateReport, RuleLimitKeepsTheFirstOfEachRule) {
  File f = fixture("o2_no_target.fits");
  Report all = oivt::validate(f.get());
  std::map<std::string, std::vector<std::string>> byRule;
  for (const std::string &l : report_lines(all.get()))
    byRule[l.substr(0, l.find('\t'))].push_back(l);
  ASSERT_GE(byRule["INSNAME_REFERENCE"].size(), 3u);
  Profile p = profile(0, 2);
  Report r = oivt::validate(f.get(), p.get());
  std::vector<std::string> expected;
  for (const auto &kv : byRule)
    expected.insert(expected.end(), kv.second.begin(),
                    kv.second.begin() + std::min<std::size_t>(2, kv.second.size()));
  EXPECT_EQ(sorted(report_lines(r.get())), sorted(expected));
  const int insname = oi_rule_find("INSNAME_REFERENCE");
  EXPECT_EQ(oi_report_rule_count(r.get(), insname),
            static_cast<int64_t>(byRule["INSNAME_REFERENCE"].size()));
  EXPECT_EQ(oi_report_count(r.get(), OI_SEVERITY_NOT_OIFITS),
            oi_report_count(all.get(), OI_SEVERITY_NOT_OIFITS));

  const std::string more = std::to_string(byRule["INSNAME_REFERENCE"].size() - 2);
  const std::string textOut = oivt::format(r.get(), OI_FORMAT_TEXT, "f.fits");
  EXPECT_NE(textOut.find("f.fits: not OIFITS INSNAME_REFERENCE: " + more + " more like these\n"),
            std::string::npos)
      << textOut;
  const std::string jsonl = oivt::format(r.get(), OI_FORMAT_JSONL, "f.fits");
  EXPECT_NE(jsonl.find("\"INSNAME_REFERENCE\":" + more), std::string::npos) << jsonl;
  // 0 keeps every one again.
  oi_profile_set_rule_limit(p.get(), 0);
  Report again = oivt::validate(f.get(), p.get());
  EXPECT_EQ(report_lines(again.get()), report_lines(all.get()));
}

// ---- Writing as the validation goes ----

std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = s.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(s.substr(at, end - at));
  EXPECT_EQ(at, s.size()) << "a last line without its newline";
  return out;
}

struct Written {
  std::string text;
  int pieces = 0;
  int stopAt = 0;
};

int take_piece(const char *piece, void *context) {
  auto *w = static_cast<Written *>(context);
  w->text += piece;
  return ++w->pieces == w->stopAt ? WRITE_ERROR : 0;
}

std::string written(const oi_file *f, const oi_profile *p, int format, const char *name,
                    STATUS *pStatus, int stopAt = 0) {
  Written w;
  w.stopAt = stopAt;
  Report r(oi_validate_write(f, p, format, name, take_piece, &w, pStatus));
  EXPECT_EQ(r != nullptr, *pStatus == 0);
  if (r) EXPECT_EQ(oi_report_breach_count(r.get()), 0);
  return w.text;
}

// Each format written says what the report's own format says: the text
// exactly (20 a rule), the JSON lines in another order, the JSON object
// with the breaches of the JSON lines, in their order.
TEST(ValidateWrite, EachFormatSaysWhatTheReportSays) {
  oivt::Quiet quiet;
  for (const auto &c : oivt::expectations()) {
    SCOPED_TRACE(c.first);
    File f = fixture(c.first);
    Report r = oivt::validate(f.get());
    STATUS status = 0;
    EXPECT_EQ(written(f.get(), nullptr, OI_FORMAT_TEXT, "x.fits", &status),
              oivt::format(r.get(), OI_FORMAT_TEXT, "x.fits"));
    const std::string jsonl = written(f.get(), nullptr, OI_FORMAT_JSONL, "x.fits", &status);
    std::vector<std::string> lines = split_lines(jsonl);
    EXPECT_EQ(sorted(lines), sorted(split_lines(oivt::format(r.get(), OI_FORMAT_JSONL, "x.fits"))));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("{\"file\":\"x.fits\",\"revision\":", 0), 0u) << lines.back();

    const std::string json = written(f.get(), nullptr, OI_FORMAT_JSON, nullptr, &status);
    const std::string own = oivt::format(r.get(), OI_FORMAT_JSON, nullptr);
    const std::size_t open = own.find("\"breaches\":[") + 12, close = own.rfind("],\"counts\":");
    std::string breaches;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string prefix = "{\"file\":\"x.fits\",";
      ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
      breaches += (i ? ",{" : "{") + lines[i].substr(prefix.size());
    }
    EXPECT_EQ(json, own.substr(0, open) + breaches + own.substr(close) + "\n");
    EXPECT_EQ(status, 0);
  }
}

TEST(ValidateWrite, FailuresAndASinkThatStops) {
  oitest::Capture err(2);
  oivt::Quiet quiet;
  File f = fixture("o2_no_target.fits");
  for (int format : {OI_FORMAT_TEXT, OI_FORMAT_JSON, OI_FORMAT_JSONL}) {
    SCOPED_TRACE(format);
    STATUS status = 0;
    written(f.get(), nullptr, format, "x.fits", &status, 1);
    EXPECT_EQ(status, WRITE_ERROR);
  }
  STATUS status = 0;
  EXPECT_EQ(written(f.get(), nullptr, OI_FORMAT_MARKDOWN, "x.fits", &status), "");
  EXPECT_EQ(status, BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_validate_write(f.get(), nullptr, OI_FORMAT_JSON, "x", nullptr, nullptr, &status),
            nullptr);
  EXPECT_EQ(status, NULL_INPUT_PTR);
}

// ---- Many breaches ----

// The bytes the program has allocated and not freed.
std::size_t heap_in_use() {
#if OI_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

constexpr int64_t kRows = 150000;  // of two channels: 300000 breaches

// The valid file of revision 1 with an OI_VIS2 of kRows rows whose every
// visibility exceeds 1 by far more than its error.
File many_breaches() {
  File f = fixture("vd_r1_valid.fits");
  oi_hdu *vis2 = oi_file_find(f.get(), OI_KIND_VIS2, nullptr);
  STATUS status = 0;
  oi_table_set_nrows(vis2, kRows, &status);
  EXPECT_EQ(status, 0);
  auto *target = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(vis2, "TARGET_ID")));
  auto *sta = static_cast<int16_t *>(oi_column_data_mut(oi_table_find_column(vis2, "STA_INDEX")));
  auto *mjd = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "MJD")));
  auto *data = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2DATA")));
  auto *error = static_cast<double *>(oi_column_data_mut(oi_table_find_column(vis2, "VIS2ERR")));
  for (int64_t r = 0; r < kRows; ++r) {
    target[r] = 1;
    sta[2 * r] = 1;
    sta[2 * r + 1] = 2;
    mjd[r] = 60000.5;
    for (int k = 0; k < 2; ++k) {
      data[2 * r + k] = 5.0;
      error[2 * r + k] = 0.01;
    }
  }
  return f;
}

struct Watch {
  int64_t seen = 0;
  std::size_t early = 0, peak = 0;
};

int watch(const oi_breach *, void *context) {
  auto *w = static_cast<Watch *>(context);
  if (++w->seen == 1000) w->early = heap_in_use();
  if (w->seen > 1000) w->peak = std::max(w->peak, heap_in_use());
  return 0;
}

int watch_piece(const char *, void *context) { return watch(nullptr, context); }

// However many breaches a file holds, a validation that hands them on (or
// writes them) holds one at a time: the heap at the last breach is what it
// was at the thousandth.  (A report of them all would keep some 60 MB.)
TEST(ValidateStream, ManyBreachesHoldOneAtATime) {
  File f = many_breaches();
  const int normalised = oi_rule_find("VISIBILITY_NORMALISED");
  const std::size_t kSlack = 4 << 20;
  Watch w;
  STATUS status = 0;
  Report r(oi_validate_to(f.get(), nullptr, watch, &w, &status));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_report_rule_count(r.get(), normalised), 2 * kRows);
  EXPECT_EQ(w.seen, oi_report_count(r.get(), OI_SEVERITY_WARNING) +
                        oi_report_count(r.get(), OI_SEVERITY_NOT_OIFITS) +
                        oi_report_count(r.get(), OI_SEVERITY_NOTE) +
                        oi_report_count(r.get(), OI_SEVERITY_NOT_FITS));
  EXPECT_LT(w.peak, w.early + kSlack) << "grew from " << w.early << " to " << w.peak;
  for (int format : {OI_FORMAT_JSON, OI_FORMAT_JSONL}) {
    SCOPED_TRACE(format);
    Watch pieces;
    Report written(oi_validate_write(f.get(), nullptr, format, "many.fits", watch_piece,
                                     &pieces, &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(pieces.seen, w.seen + 1);  // a piece a breach, and the last
    EXPECT_LT(pieces.peak, pieces.early + kSlack)
        << "grew from " << pieces.early << " to " << pieces.peak;
  }
}

}  // namespace
