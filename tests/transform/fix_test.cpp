// fix_test.cpp -- oi_fix: each deviation alone repaired as it must be, or
// named for a person and left; and on every fixture and every file of the
// corpus, the properties a fix keeps:
//  - every measured value, error, flag, coordinate and time is what
//    astropy read in the input (tests/data/fix_values.py);
//  - under every profile, no breach of the validator's in the output that
//    the input lacked, unless the log names its HDU;
//  - no breach left of a rule the fix answers for (kFixRules) that the
//    log does not name as left or kept, once the values it asked for are
//    given;
//  - a fixed file fixed again is the same file, and a file with nothing
//    to repair comes back byte for byte.
#include <dirent.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../model/model_support.h"
#include "oivalidate.h"
#include "transform_support.h"

namespace {

using oixt::File;

struct FixOptionsFree {
  void operator()(oi_fix_options *o) const { oi_fix_options_free(o); }
};
using FixOptions = std::unique_ptr<oi_fix_options, FixOptionsFree>;

using Keys = std::vector<std::pair<std::string, std::string>>;

struct Fixed {
  File file;
  oixt::LogPtr log;
  STATUS status = 0;
  std::string reports;
};

Fixed fix(const oi_file *f, const Keys &keys = {}) {
  Fixed x;
  x.log.reset(oi_transform_log_new());
  oixt::ConvertOptions c(oi_convert_options_new());
  for (const auto &k : keys)
    EXPECT_EQ(oi_convert_options_set_key(c.get(), k.first.c_str(), k.second.c_str(), &x.status),
              0)
        << k.first;
  FixOptions o(oi_fix_options_new());
  oi_fix_options_set_convert(o.get(), c.get(), &x.status);
  oi_fix_options_set_log(o.get(), x.log.get());
  oixt::Reports reports;
  x.file.reset(oi_fix(f, o.get(), &x.status));
  x.reports = reports.text();
  return x;
}

bool is_left(const std::string &id) { return id.compare(0, 5, "LEFT_") == 0; }

// The ids of what a fix repaired, and of what it left, as sets.
std::set<std::string> ids_where(const oi_transform_log *log, bool left) {
  std::set<std::string> out;
  for (const std::string &id : oixt::ids(log))
    if (is_left(id) == left && id != "KEPT") out.insert(id);
  return out;
}

// The HDU numbers (1 the primary) an entry's text names: "HDU 5", "HDU 6, 7, 8".
std::set<int> hdus_named(const std::string &text) {
  std::set<int> out;
  for (std::size_t at = text.find("HDU "); at != std::string::npos; at = text.find("HDU ", at)) {
    at += 4;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      std::size_t end = at;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      out.insert(std::stoi(text.substr(at, end - at)));
      if (text.compare(end, 2, ", ") != 0) break;
      at = end + 2;
    }
  }
  return out;
}

// Whether an entry of the log (of the kinds kept: all, or only what was
// left and kept) names the HDU at index hdu; a breach of the primary
// header or of the file as a whole is named by an entry of no HDU.
bool named(const oi_transform_log *log, int hdu, bool anyEntry) {
  for (int i = 0; i < oi_transform_log_count(log); ++i) {
    const std::string id = oi_transform_log_id(log, i);
    if (!anyEntry && !is_left(id) && id != "KEPT") continue;
    const std::string text = oi_transform_log_text(log, i);
    const std::set<int> hdus = hdus_named(text);
    if (hdu <= 0 ? hdus.empty() || hdus.count(1) > 0 ||
                       text.find("primary header") != std::string::npos
                 : hdus.count(hdu + 1) > 0)
      return true;
  }
  return false;
}

// The rules whose breaches a fix answers for: it repairs them, or names
// what it leaves (a value only a person can give, a word none of the
// standard's) or keeps on purpose.  The others concern the data
// themselves or the links between tables (counts and types of columns,
// numbers and names that refer to nothing, values out of range, tables a
// file lacks or holds twice), which no fix can settle without a guess.
const std::set<std::string> kFixRules = {
    "PRIMARY_CONTENT",  "PRIMARY_KEYWORD",   "PRIMARY_MULTI",    "ARRAY_TABLE_MISSING",
    "TABLE_REVISION",   "TABLE_NOT_IN_REVISION", "KEYWORD_MISSING", "KEYWORD_TYPE",
    "KEYWORD_VALUE",    "COLUMN_MISSING",    "COLUMN_UNIT",      "UNIT_REQUIRED",
    "COLUMN_VALUE",     "TARGET_ID_VALID",   "STA_INDEX_VALID",  "DATE_OBS_FORMAT",
    "DATE_FORMAT",      "SPECTRUM_EXTNAME",  "REVN_MISSING",     "OIFITS2_REVN1",
    "FLUX_COLUMN_NAME", "FLUX_TIME_COLUMN",  "DATE_OBS_TIME",    "DATE_OBS_EMPTY",
    "STRING_NARROW",    "TFORM_CASE",
};

// A breach as what it is about, the same in a file and its fixed copy
// (FLUX is FLUXDATA once fixed).
struct Breach {
  std::string rule;
  int hdu;
  std::string column;
  int64_t row;
  int channel;
  bool operator<(const Breach &o) const {
    return std::tie(rule, hdu, column, row, channel) <
           std::tie(o.rule, o.hdu, o.column, o.row, o.channel);
  }
  std::string text() const {
    return rule + " HDU " + std::to_string(hdu + 1) + (column.empty() ? "" : " " + column) +
           (row ? " row " + std::to_string(row) : "");
  }
};

std::set<Breach> breaches(const oi_file *f, const char *profile) {
  STATUS status = 0;
  oi_profile *p = oi_profile_new(profile, &status);
  oi_report *r = oi_validate(f, p, &status);
  EXPECT_EQ(status, 0);
  std::set<Breach> out;
  for (int64_t i = 0; r && i < oi_report_breach_count(r); ++i) {
    const oi_breach *b = oi_report_breach(r, i);
    std::string column = oi_breach_column(b) ? oi_breach_column(b) : "";
    for (char &c : column) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (column == "FLUX") column = "FLUXDATA";
    out.insert({oi_breach_rule(b), oi_breach_hdu(b), column, oi_breach_row(b),
                oi_breach_channel(b)});
  }
  oi_report_free(r);
  oi_profile_free(p);
  return out;
}

// The values a first fix asked for (LEFT_KEY), as a person would give
// them: the file's first array for ARRNAME, a word for the rest.
Keys asked_for(const oi_file *f, const oi_transform_log *log) {
  Keys keys;
  for (int i = 0; i < oi_transform_log_count(log); ++i) {
    if (std::string(oi_transform_log_id(log, i)) != "LEFT_KEY") continue;
    const std::string text = oi_transform_log_text(log, i);
    const std::string key = text.substr(0, text.find(':'));
    if (std::find_if(keys.begin(), keys.end(), [&](const auto &k) { return k.first == key; }) !=
        keys.end())
      continue;
    STATUS status = 0;
    oi_hdu *array = oi_file_find(f, OI_KIND_ARRAY, nullptr);
    keys.emplace_back(key, key == "ARRNAME" ? oi_hdu_key_string(array, "ARRNAME", &status)
                                            : "Given by a person");
  }
  return keys;
}

// Fixes the file at path with the values the fix asks for, and checks
// every property but the values (which the caller compares, all files at
// once); the fixed file is written to out.  False when the file is none
// the model reads (a fixture of the reader's refusals).
bool fixes_as_promised(const std::string &path, const std::string &out) {
  SCOPED_TRACE(path);
  STATUS status = 0;
  oimt::Hushed hush;
  File in(oi_file_read(path.c_str(), 0, &status));
  if (status) return false;
  Fixed first = fix(in.get());
  EXPECT_EQ(first.status, 0) << first.reports;
  if (first.status) return false;
  const Keys keys = asked_for(in.get(), first.log.get());
  Fixed x = keys.empty() ? std::move(first) : fix(in.get(), keys);
  EXPECT_EQ(x.status, 0) << x.reports;
  if (x.status) return false;
  EXPECT_FALSE(oixt::has_id(x.log.get(), "LEFT_KEY")) << oixt::texts(x.log.get(), "LEFT_KEY");
  const std::string bytes = oimt::serialise(x.file.get(), &status);
  oitest::TempDir dir;
  oi_file_write(x.file.get(), out.c_str(), OI_WRITE_REPLACE, &status);
  File back(oi_file_read(out.c_str(), 0, &status));
  EXPECT_EQ(status, 0);
  if (!back) return false;

  // Nothing repaired: the same bytes as the input gives.
  if (ids_where(x.log.get(), false).empty())
    EXPECT_TRUE(bytes == oimt::serialise(in.get(), &status)) << "a file of nothing to repair changed";

  for (const char *profile : {"default", "strict", "lenient"}) {
    SCOPED_TRACE(profile);
    const std::set<Breach> before = breaches(in.get(), profile), after = breaches(back.get(), profile);
    std::string added, kept;
    for (const Breach &b : after) {
      if (!before.count(b) && !named(x.log.get(), b.hdu, true)) added += b.text() + "\n";
      if (kFixRules.count(b.rule) && !named(x.log.get(), b.hdu, false)) kept += b.text() + "\n";
    }
    EXPECT_EQ(added, "") << "breaches the input lacked, named by no entry of the log";
    EXPECT_EQ(kept, "") << "breaches a fix answers for, neither repaired nor named";
  }

  // Fixed again: nothing more to repair, the same bytes.
  Fixed again = fix(back.get(), keys);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(ids_where(again.log.get(), false), std::set<std::string>());
  EXPECT_TRUE(oimt::serialise(again.file.get(), &status) == oitest::read_file(out))
      << "a fixed file fixed again changed";
  return true;
}

// Runs fix_values.py over (input, fixed) pairs; what differs, or "".
std::string values_differ(const std::vector<std::pair<std::string, std::string>> &pairs) {
  std::string args;
  for (const auto &p : pairs) args += " " + oitest::shell_quote(p.first) + " " +
                                     oitest::shell_quote(p.second);
  std::string text;
  const int rc = oitest::run_astropy("fix_values.py", args + " 2>&1", &text);
  return rc == 0 ? std::string() : text.empty() ? "fix_values.py failed" : text;
}

std::vector<std::string> fixture_files() {
  std::vector<std::string> files;
  DIR *dir = opendir(OI_FIXTURE_DIR);
  if (!dir) return files;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0)
      files.push_back(oitest::fixture(name));
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// ---- Each deviation alone ----

struct Case {
  const char *fixture;
  Keys keys;
  std::set<std::string> repaired, left;
  // astropy expressions on the fixed file h (src[0] the input).
  std::vector<std::string> checks;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> kCases = {
      {"o2_full.fits", {}, {}, {}, {"len(h) == len(src[0])"}},
      {"o2_tol_revn1.fits", {}, {"REVN_CHANGED"}, {},
       {"all(x.header['OI_REVN'] == 2 for x in h[1:4] + h[5:8])",
        "h['OI_FLUX'].header['OI_REVN'] == 1 and h['OI_INSPOL'].header['OI_REVN'] == 1",
        "h['OI_CORR'].header['OI_REVN'] == 1"}},
      {"o2_tol_flux_no_revn.fits", {}, {"REVN_SET"}, {}, {"h['OI_FLUX'].header['OI_REVN'] == 1"}},
      {"o2_tol_flux_column.fits", {}, {"COLUMN_RENAMED"}, {},
       {"'FLUXDATA' in h['OI_FLUX'].columns.names and 'FLUX' not in h['OI_FLUX'].columns.names",
        "(h['OI_FLUX'].data['FLUXDATA'] == src[0]['OI_FLUX'].data['FLUX']).all()"}},
      {"xx_spectrum.fits", {}, {"TABLE_RENAMED"}, {"LEFT_VALUE"},
       {"h[5].name == 'OI_FLUX' and 'CALSTAT' not in h[5].header"}},
      {"o2_tol_spectrum.fits", {}, {"TABLE_RENAMED"}, {},
       {"[x.name for x in h][5:7] == ['OI_VIS2', 'OI_FLUX']"}},
      // A time of day is kept, as FITS allows.
      {"o2_tol_dateobs_time.fits", {}, {}, {},
       {"h['OI_VIS2'].header['DATE-OBS'] == '2023-03-05T02:10:33.500'"}},
      // MJD 60010.1 and on, of 2023-03-07.
      {"o2_tol_dateobs_empty.fits", {}, {"DATE_OBS_SET"}, {},
       {"all(x.header['DATE-OBS'] == '2023-03-07' for x in h[5:])"}},
      {"xx_dates.fits", {}, {"DATE_OBS_SET"}, {},
       {"[x.header['DATE-OBS'] for x in h[4:7]] == ['1998-03-05'] * 3"}},
      // An old DD/MM/YY that the table's MJD does not bear out is left.
      {"vd_date_obs_slashes.fits", {}, {}, {"LEFT_UNKNOWN"},
       {"h['OI_VIS'].header['DATE-OBS'] == '05/03/23'"}},
      {"o2_tol_narrow.fits", {}, {"STRING_WIDENED"}, {},
       {"h['OI_TARGET'].columns['TARGET'].format == '16A'",
        "h['OI_TARGET'].columns['SPECTYP'].format == '16A'",
        "h['OI_ARRAY'].columns['STA_NAME'].format == '16A'",
        "list(h['OI_TARGET'].data['TARGET']) == list(src[0]['OI_TARGET'].data['TARGET'])",
        "h['OI_TARGET'].columns.names == src[0]['OI_TARGET'].columns.names"}},
      {"xx_tform.fits", {}, {"TFORM_UPPER"}, {},
       {"h[5].header['TFORM2'] == 'D'", "h[5].header['TFORM11'] == 'I'",
        "h[5].columns['RAW_COUNTS'].bzero == 32768 and h[5].columns['RAW_COUNTS'].null == 5",
        "h[5].columns['RAW_COUNTS'].disp == 'I6'",
        "h[5].data['RAW_COUNTS'].tolist() == [100, 65535]"}},
      {"xx_units.fits", {}, {"UNIT_RESPELLED", "UNIT_SET"}, {"LEFT_UNKNOWN"},
       {"[h[1].columns[c].unit for c in ('EQUINOX', 'PMRA', 'PMDEC')] == ['yr', 'deg/yr', 'deg/yr']",
        "[h[5].columns[c].unit for c in ('TIME', 'INT_TIME', 'UCOORD', 'MJD')] == "
        "['s', 's', 'm', 'd']",
        "h[4].columns['VISPHI'].unit == 'deg' and h[4].columns['VISPHIERR'].unit == 'deg'",
        "h[6].columns['T3PHI'].unit == 'rad'"}},
      {"xx_words.fits", {}, {"VALUE_RESPELLED"}, {"LEFT_UNKNOWN"},
       {"h['OI_ARRAY'].header['FRAME'] == 'GEOCENTRIC'",
        "list(h['OI_TARGET'].data['VELDEF']) == ['OPTICAL', 'RADIO']",
        "list(h['OI_TARGET'].data['VELTYP']) == ['UNKNOWN', 'LSR']",
        "list(h['OI_TARGET'].data['CATEGORY']) == ['SCI', 'CAL']",
        "h['OI_VIS'].header['AMPTYP'] == 'absolute'"}},
      {"vd_frame_sky_r1.fits", {}, {}, {"LEFT_UNKNOWN"}, {"h[2].header['FRAME'] == 'SKY'"}},
      {"xx_ids.fits", {}, {"TARGETS_RENUMBERED", "STATIONS_RENUMBERED"}, {},
       {"h['OI_TARGET'].data['TARGET_ID'].tolist() == [1, 2]",
        "h['OI_ARRAY'].data['STA_INDEX'].tolist() == [1, 2, 3]",
        "h['OI_VIS2'].data['TARGET_ID'].tolist() == [1, 2, 1]",
        "h['OI_VIS2'].data['STA_INDEX'].tolist() == [[1, 2], [1, 3], [2, 3]]",
        // The station 5 that no array has is still none of its stations.
        "h['OI_T3'].data['STA_INDEX'].tolist()[2] == [1, 2, 6]",
        // A TNULL cell stays undefined.
        "h['OI_FLUX'].data['STA_INDEX'].tolist() == [1, 2, -1]",
        "h['OI_INSPOL'].data['STA_INDEX'].tolist() == [1, 2, 3]",
        "h['OI_INSPOL'].data['TARGET_ID'].tolist() == [1, 1, 1]"}},
      {"xx_ids_overflow.fits", {}, {}, {"LEFT_NUMBERS"},
       {"h[1].data['TARGET_ID'].tolist() == [0, 32767]", "h[4].data['TARGET_ID'].tolist() == [0]"}},
      {"vd_sta_index_zero.fits", {}, {"STATIONS_RENUMBERED"}, {},
       {"min(h['OI_ARRAY'].data['STA_INDEX']) == 1"}},
      {"xx_bare_primary.fits", {}, {"KEYWORD_SET"}, {"LEFT_KEY"},
       {"h[0].header['CONTENT'] == 'OIFITS2' and h[0].header['TELESCOP'] == 'VLTI'",
        "h[0].header['INSTRUME'] == 'SPECTRO_K' and h[0].header['OBJECT'] == 'MULTI'",
        "h[0].header['DATE-OBS'] == '2023-03-05' and 'INSMODE' not in h[0].header"}},
      {"xx_bare_primary.fits",
       {{"ORIGIN", "An Institute"}, {"OBSERVER", "Someone"}, {"INSMODE", "LOW"}},
       {"KEYWORD_SET"}, {},
       {"h[0].header['INSMODE'] == 'LOW' and h[0].header['ORIGIN'] == 'An Institute'",
        "sum(1 for c in h[0].header['HISTORY'] if 'revision 2' in c) == 1"}},
      {"xx_two_arrays.fits", {}, {"KEYWORD_SET"}, {"LEFT_KEY"},
       {"'ARRNAME' not in h['OI_VIS2'].header", "h[0].header['TELESCOP'] == 'MULTI'"}},
      {"xx_two_arrays.fits", {{"ARRNAME", "CHARA"}}, {"KEYWORD_SET", "ARRNAME_SET"}, {},
       {"h['OI_VIS2'].header['ARRNAME'] == 'CHARA'"}},
      {"vd_r2_object_named.fits", {}, {"KEYWORD_SET"}, {}, {"h[0].header['OBJECT'] == 'MULTI'"}},
      {"vd_veltyp_unknown.fits", {}, {}, {"LEFT_UNKNOWN"},
       {"h[1].data['VELTYP'][0] == 'UNKNOWN'"}},
      {"vd_revn_negative.fits", {}, {"REVN_SET"}, {}, {"h[5].header['OI_REVN'] == 1"}},
      {"vd_date_ctime.fits", {}, {}, {"LEFT_UNKNOWN"}, {}},
  };
  return kCases;
}

TEST(Fix, EachDeviationAloneIsRepairedOrNamed) {
  oitest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case &c = cases()[i];
    SCOPED_TRACE(c.fixture);
    File in = oixt::fixture(c.fixture);
    ASSERT_TRUE(in);
    Fixed x = fix(in.get(), c.keys);
    ASSERT_EQ(x.status, 0) << x.reports;
    EXPECT_EQ(ids_where(x.log.get(), false), c.repaired);
    EXPECT_EQ(ids_where(x.log.get(), true), c.left);
    const std::string out = oixt::write(x.file.get(), dir, std::to_string(i) + ".fits");
    std::vector<std::string> checks = c.checks;
    // One HISTORY card for each kind of repair, and none when nothing was.
    checks.push_back("len([c for c in h[0].header.get('HISTORY', []) if 'oiexchange fix' in c]) == " +
                     std::to_string(c.repaired.size()));
    EXPECT_EQ(oixt::check(out, {oitest::fixture(c.fixture)}, checks), "");
    pairs.emplace_back(oitest::fixture(c.fixture), out);
  }
  EXPECT_EQ(values_differ(pairs), "");
}

// What a fix leaves has one line each, saying what a person must decide.
TEST(Fix, WhatItLeavesItNamesOnceEach) {
  File in = oixt::fixture("vd_r2_no_insmode.fits");
  Fixed x = fix(in.get());
  ASSERT_EQ(x.status, 0);
  // OBSERVER holds an integer: it needs a text as INSMODE does.
  EXPECT_EQ(oixt::texts(x.log.get(), "LEFT_KEY"),
            "OBSERVER: revision 2 requires it in the primary header, and nothing in the file "
            "gives it\n"
            "INSMODE: revision 2 requires it in the primary header, and nothing in the file "
            "gives it\n");
  File gravity = oixt::fixture("xx_words.fits");
  Fixed w = fix(gravity.get());
  EXPECT_EQ(oixt::texts(w.log.get(), "LEFT_UNKNOWN"),
            "HDU 2 (OI_TARGET) column VELTYP: 'UNKNOWN' (row 1) is none of 'LSR', 'HELIOCEN', "
            "'BARYCENT', 'GEOCENTR', 'TOPOCENT', and which it means only a person can say\n");
}

TEST(Fix, EveryFixtureKeepsItsDataAndGainsNoBreach) {
  oitest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> pairs;
  int n = 0;
  for (const std::string &path : fixture_files()) {
    const std::string out = dir.file(std::to_string(n++) + ".fits");
    if (fixes_as_promised(path, out)) pairs.emplace_back(path, out);
  }
  EXPECT_GT(pairs.size(), 100u) << "the fixtures were not found";
  EXPECT_EQ(values_differ(pairs), "");
}

TEST(Fix, EveryCorpusFileKeepsItsDataAndGainsNoBreach) {
  OI_SKIP_WITHOUT_CORPUS();
  oitest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> pairs;
  int n = 0;
  for (const std::string &path : oitest::corpus_files()) {
    const std::string out = dir.file(std::to_string(n++) + ".fits");
    EXPECT_TRUE(fixes_as_promised(path, out)) << path;
    pairs.emplace_back(path, out);
  }
  EXPECT_EQ(values_differ(pairs), "");
}

// ---- Options and failures ----

TEST(Fix, OptionsAndFailures) {
  File two = oixt::fixture("xx_two_arrays.fits");
  // An ARRNAME no array has is the caller's mistake: nothing made, the
  // log untouched.
  {
    Fixed x = fix(two.get(), {{"ARRNAME", "NPOI"}});
    EXPECT_EQ(x.status, BAD_OPTION);
    EXPECT_FALSE(x.file);
    EXPECT_EQ(oi_transform_log_count(x.log.get()), 0);
    EXPECT_NE(x.reports.find("oi_fix: the ARRNAME 'NPOI'"), std::string::npos) << x.reports;
  }
  // A value given replaces the file's, and FOV and FOVTYPE come with the
  // options.
  {
    oixt::LogPtr log(oi_transform_log_new());
    oixt::ConvertOptions c(oi_convert_options_new());
    STATUS status = 0;
    oi_convert_options_set_key(c.get(), "TELESCOP", "CHARA+VLTI", &status);
    oi_convert_options_set_fov(c.get(), 0.5, "RADIUS", &status);
    oi_convert_options_set_lossy(c.get(), 1);
    FixOptions o(oi_fix_options_new());
    oi_fix_options_set_convert(o.get(), c.get(), &status);
    c.reset();
    oi_fix_options_set_log(o.get(), log.get());
    File in = oixt::fixture("o2_bare.fits");
    File out(oi_fix(in.get(), o.get(), &status));
    ASSERT_EQ(status, 0);
    EXPECT_STREQ(oi_hdu_key_string(oi_file_hdu(out.get(), 0), "TELESCOP", &status), "CHARA+VLTI");
    oi_hdu *array = oi_file_find(out.get(), OI_KIND_ARRAY, nullptr);
    EXPECT_TRUE(oi_table_find_column(array, "FOV") && oi_table_find_column(array, "FOVTYPE"));
    EXPECT_TRUE(oixt::has_id(log.get(), "COLUMN_ADDED"));
  }
  // NULL options are the defaults; a set status does nothing; no file
  // fails.
  {
    STATUS status = 0;
    File out(oi_fix(two.get(), nullptr, &status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out);
    status = KEY_NO_EXIST;
    EXPECT_EQ(oi_fix(two.get(), nullptr, &status), nullptr);
    EXPECT_EQ(status, KEY_NO_EXIST);
    oimt::Hushed hush;
    status = 0;
    EXPECT_EQ(oi_fix(nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, NULL_INPUT_PTR);
    EXPECT_EQ(oi_fix_options_set_convert(nullptr, nullptr, &status), NULL_INPUT_PTR);
  }
  // The input is never changed.
  {
    File in = oixt::fixture("xx_ids.fits");
    STATUS status = 0;
    const std::string before = oimt::serialise(in.get(), &status);
    Fixed x = fix(in.get());
    EXPECT_EQ(x.status, 0);
    EXPECT_TRUE(oimt::serialise(in.get(), &status) == before);
  }
}

// The fixed file is read back from its bytes: its notes are its own, and
// reading it back reports none of them (they are the file's, not news of
// the call).
TEST(Fix, TheNotesAreThoseOfTheFixedFile) {
  File in = oixt::fixture("md_tolerant.fits");
  auto notes = [](const oi_file *f) {
    std::set<std::string> out;
    for (int i = 0; i < oi_file_note_count(f); ++i) out.insert(oi_file_note_id(f, i));
    return out;
  };
  ASSERT_EQ(notes(in.get()).count("FLUX_COLUMN_NAME"), 1u);
  Fixed x = fix(in.get(), {{"ORIGIN", "O"}, {"OBSERVER", "O"}, {"INSMODE", "O"}});
  ASSERT_EQ(x.status, 0);
  EXPECT_EQ(notes(x.file.get()), (std::set<std::string>{"DATE_OBS_TIME", "TDIM_MISMATCH"}));
  EXPECT_EQ(x.reports, "");
}

}  // namespace
