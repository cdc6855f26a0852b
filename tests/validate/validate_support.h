// validate_support.h -- what the validator tests share: owning handles, a
// breach as a comparable tuple, and the expectations that fx_validate.py
// writes beside the fixtures.
#ifndef OIEXCHANGE_VALIDATE_SUPPORT_H
#define OIEXCHANGE_VALIDATE_SUPPORT_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "oivalidate.h"
#include "test_support.h"

namespace oivt {

struct FileFree {
  void operator()(oi_file *f) const { oi_file_free(f); }
};
struct ReportFree {
  void operator()(oi_report *r) const { oi_report_free(r); }
};
struct ProfileFree {
  void operator()(oi_profile *p) const { oi_profile_free(p); }
};
struct TextFree {
  void operator()(char *p) const { std::free(p); }
};
using File = std::unique_ptr<oi_file, FileFree>;
using Report = std::unique_ptr<oi_report, ReportFree>;
using Profile = std::unique_ptr<oi_profile, ProfileFree>;
using Text = std::unique_ptr<char, TextFree>;

// Where and what a breach is, as the expectations give it.
struct Located {
  std::string rule, severity;
  int hdu;
  std::string column;  // "-" when none
  long long row;
  int channel;
  int card;            // 0 when none
  bool operator<(const Located &o) const {
    return std::tie(rule, severity, hdu, column, row, channel, card) <
           std::tie(o.rule, o.severity, o.hdu, o.column, o.row, o.channel, o.card);
  }
  bool operator==(const Located &o) const {
    return !(*this < o) && !(o < *this);
  }
};

inline std::ostream &operator<<(std::ostream &out, const Located &b) {
  return out << b.rule << " " << b.severity << " HDU " << b.hdu << " " << b.column
             << " row " << b.row << " channel " << b.channel << " card " << b.card;
}

inline File read(const std::string &path) {
  STATUS status = 0;
  File f(oi_file_read(path.c_str(), 0, &status));
  EXPECT_EQ(status, 0) << path;
  return f;
}

inline Report validate(const oi_file *f, const oi_profile *p = nullptr) {
  STATUS status = 0;
  Report r(oi_validate(f, p, &status));
  EXPECT_EQ(status, 0);
  return r;
}

inline Located located(const oi_breach *b) {
  return Located{oi_breach_rule(b),
                 oi_severity_name(oi_breach_severity(b)),
                 oi_breach_hdu(b),
                 oi_breach_column(b) ? oi_breach_column(b) : "-",
                 static_cast<long long>(oi_breach_row(b)),
                 oi_breach_channel(b),
                 oi_breach_card(b)};
}

// Every kept breach, sorted.
inline std::vector<Located> breaches(const oi_report *r) {
  std::vector<Located> out;
  for (int64_t i = 0; i < oi_report_breach_count(r); ++i)
    out.push_back(located(oi_report_breach(r, i)));
  std::sort(out.begin(), out.end());
  return out;
}

// The expectations of fx_validate.py, by fixture name, sorted.
inline std::map<std::string, std::vector<Located>> expectations() {
  std::map<std::string, std::vector<Located>> out;
  std::ifstream in(oitest::fixture("vd_expected.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
    if (f.size() == 2) {
      out[f[0]];
    } else if (f.size() == 8) {
      out[f[0]].push_back(Located{f[1], f[2], std::stoi(f[3]), f[4], std::stoll(f[5]),
                                  std::stoi(f[6]), std::stoi(f[7])});
    } else {
      ADD_FAILURE() << "a line of vd_expected.tsv that is no expectation: " << line;
    }
  }
  for (auto &kv : out) std::sort(kv.second.begin(), kv.second.end());
  return out;
}

// A text from a report or a format call, or "" after a failure.
inline std::string format(const oi_report *r, int format, const char *name) {
  STATUS status = 0;
  Text t(oi_report_format(r, format, name, &status));
  EXPECT_EQ(status, 0);
  return t ? std::string(t.get()) : std::string();
}

// Silences the library's reports for a scope (the model's notes, GLib's
// warnings of the revision-1 view about names that resolve nowhere).
class Quiet {
 public:
  Quiet() {
    old_ = oi_set_report_handler(
        [](oi_report_kind, const char *, void *) {}, nullptr, &oldContext_);
    glib_ = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING,
                              [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {},
                              nullptr);
  }
  ~Quiet() {
    oi_set_report_handler(old_, oldContext_, nullptr);
    g_log_remove_handler(nullptr, glib_);
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;

 private:
  oi_report_handler old_;
  void *oldContext_ = nullptr;
  guint glib_;
};

}  // namespace oivt

#endif  // OIEXCHANGE_VALIDATE_SUPPORT_H
