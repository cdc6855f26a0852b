// validate_report.cpp -- a validation report as text, as JSON or as JSON
// lines, made from a report or written as the validation goes.
//
// The text begins with the six checks exactly as oix check has always
// printed them, from the result records their rules filled (so their
// lines, counts and nine locations are those of oicheck.h); then a line
// for the other rules and one line per breach, at most the rule limit (20
// by default) per rule.  Text that comes from the file (names, values,
// messages, the checks' locations) has its control characters and bytes
// outside ASCII written as \xHH, so that a file can neither drive a
// terminal nor begin a line of the report; the file name given keeps its
// letters.
//
// The JSON object lists every kept breach, its counts after them, so that
// a writer can put each breach out as it is found and the counts once they
// are known; JSON lines give each breach a line and the counts a last one.
// Strings are escaped as JSON requires, and bytes outside ASCII from the
// file as \u00XX (a FITS header is ASCII: such a byte is no character of
// any known encoding); the file name keeps its valid UTF-8 sequences.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "validate/validate_internal.h"

namespace oi {

namespace {

constexpr int kTextPerRule = 20;

// A malloc block the caller frees, holding text.
char *malloc_copy(const std::string &text) {
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

// ---- Escaping ----

// The length of a valid UTF-8 sequence at s (not a C1 control), or 0.
std::size_t utf8_length(const unsigned char *s) {
  std::size_t n;
  if (s[0] >= 0xC2 && s[0] <= 0xDF)
    n = 2;
  else if (s[0] >= 0xE0 && s[0] <= 0xEF)
    n = 3;
  else if (s[0] >= 0xF0 && s[0] <= 0xF4)
    n = 4;
  else
    return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (s[0] == 0xC2 && s[1] < 0xA0) return 0;
  return n;
}

// Appends text for a terminal: bytes that could drive it as \xHH.  A name
// keeps its UTF-8 letters; newlines are kept where asked.
void put_text(std::string *out, const char *text, bool name, bool newlines = false) {
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s;) {
    if ((*s >= 0x20 && *s < 0x7F) || (*s == '\n' && newlines)) {
      out->push_back(static_cast<char>(*s++));
      continue;
    }
    const std::size_t n = name ? utf8_length(s) : 0;
    if (n) {
      out->append(reinterpret_cast<const char *>(s), n);
      s += n;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", *s++);
      out->append(hex);
    }
  }
}

// Appends a JSON string (or null).
void put_json(std::string *out, const char *text, bool name = false) {
  if (!text) {
    out->append("null");
    return;
  }
  out->push_back('"');
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s;) {
    const unsigned char c = *s;
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
      ++s;
    } else if (c >= 0x20 && c < 0x7F) {
      out->push_back(static_cast<char>(c));
      ++s;
    } else if (const std::size_t n = name ? utf8_length(s) : 0) {
      out->append(reinterpret_cast<const char *>(s), n);
      s += n;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out->append(hex);
      ++s;
    }
  }
  out->push_back('"');
}

void put_number(std::string *out, std::int64_t value, bool applies) {
  if (!applies) {
    out->append("null");
    return;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRId64, value);
  out->append(buf);
}

// ---- Text ----

const char *severity_words(oi_severity s) {
  switch (s) {
    case OI_SEVERITY_NOTE: return "note";
    case OI_SEVERITY_WARNING: return "warning";
    case OI_SEVERITY_NOT_OIFITS: return "not OIFITS";
    case OI_SEVERITY_NOT_FITS: return "not FITS";
    default: return "off";
  }
}

void put_prefix(std::string *out, const char *filename) {
  if (!filename) return;
  put_text(out, filename, true);
  out->append(": ");
}

// "HDU 5 OI_VIS2 EXTVER 2 column VIS2ERR row 3 channel 2", "HDU 3 OI_ARRAY
// card 12", "HDU 1 (the primary header)" (HDUs, cards, rows and channels
// counted from 1, as FITS numbers them), or "the file".
void put_where(std::string *out, const oi_breach &b) {
  if (b.hdu < 0) {
    out->append("the file");
  } else if (b.hdu == 0 && !b.extname) {
    out->append("HDU 1 (the primary header)");
  } else {
    out->append("HDU " + std::to_string(b.hdu + 1));
    if (b.extname) {
      out->push_back(' ');
      put_text(out, b.extname, false);
    }
    if (b.extver) out->append(" EXTVER " + std::to_string(b.extver));
  }
  if (b.card) out->append(" card " + std::to_string(b.card));
  if (b.column) {
    out->append(" column ");
    put_text(out, b.column, false);
  }
  if (b.row) out->append(" row " + std::to_string(b.row));
  if (b.channel) out->append(" channel " + std::to_string(b.channel));
}

void put_counts(std::string *out, int passed, int warned, int failed, int noted, int off) {
  out->append(std::to_string(passed) + " passed, " + std::to_string(warned) + " warning" +
              (warned == 1 ? "" : "s") + ", " + std::to_string(failed) + " failed");
  if (noted) out->append(", " + std::to_string(noted) + " with notes");
  if (off) out->append(", " + std::to_string(off) + " not run");
}

// The report of one of the six checks, as format_check_result gives it,
// with each location escaped on its own: a location quotes names of the
// file (a target's, an INSNAME), where a line feed would begin a line that
// is none of the report's.
void put_check_report(std::string *out, const oi_check_result &res, GString *block) {
  oi_check_result shown = res;  // the description and the pool are shared
  constexpr int kSlots = sizeof res.location / sizeof res.location[0];
  std::string escaped[kSlots];
  for (int k = 0; k < kSlots; ++k)
    if (res.location[k]) {
      put_text(&escaped[k], res.location[k], false);
      shown.location[k] = &escaped[k][0];
    }
  g_string_truncate(block, 0);
  append_check_report(shown, block);
  put_text(out, block->str, false, true);
}

// The six checks, as oix check prints them.
void put_six(std::string *out, const oi_report &r, const char *filename) {
  int passed = 0, warned = 0, failed = 0, noted = 0, off = 0;
  for (int i = 0; i < kCheckCount; ++i) {
    const oi_check_result &res = r.results[i];
    if (!r.ran[i])
      ++off;
    else if (res.numBreach == 0)
      ++passed;
    else if (r.sixSeverity[i] == OI_SEVERITY_NOTE)
      ++noted;
    else if (r.sixSeverity[i] == OI_SEVERITY_WARNING)
      ++warned;
    else
      ++failed;
  }
  put_prefix(out, filename);
  out->append(std::to_string(kCheckCount) + " checks: ");
  put_counts(out, passed, warned, failed, noted, off);
  out->push_back('\n');
  GString *block = g_string_new(nullptr);
  for (int i = 0; i < kCheckCount; ++i) {
    const oi_check_result &res = r.results[i];
    out->append(check_name(static_cast<CheckId>(i)));
    if (!r.ran[i]) {
      out->append(": not run\n");
      continue;
    }
    if (res.numBreach == 0) {
      out->append(": passed\n");
      continue;
    }
    const int level = r.sixSeverity[i];
    out->append(level == OI_SEVERITY_NOTE      ? ": note"
                : level == OI_SEVERITY_WARNING ? ": warning"
                                               : ": failed");
    out->append(" (level " + std::to_string(level) + ")\n");
    put_check_report(out, res, block);
  }
  g_string_free(block, TRUE);
}

std::string text_report(const oi_report &r, const char *filename) {
  std::string out;
  put_six(&out, r, filename);

  // The other rules: those that ran, by the severity they were run at
  // when they found anything.
  bool six[kRuleCount] = {};
  for (Rule s : {Rule::TARGET_NAME_UNIQUE, Rule::TARGET_PRESENT, Rule::STATION_PRESENT,
                 Rule::ERROR_NEGATIVE, Rule::T3AMP_NORMALISED, Rule::WAVELENGTH_ORDER})
    six[rule_index(s)] = true;
  int ran = 0, passed = 0, warned = 0, failed = 0, noted = 0;
  for (int i = 0; i < kRuleCount; ++i) {
    if (six[i] || !r.ranRule[i]) continue;
    ++ran;
    if (r.ruleCounts[i] == 0)
      ++passed;
    else if (r.severity[i] == OI_SEVERITY_NOTE)
      ++noted;
    else if (r.severity[i] == OI_SEVERITY_WARNING)
      ++warned;
    else
      ++failed;
  }
  put_prefix(&out, filename);
  out.append(std::to_string(ran) + " more rules: ");
  put_counts(&out, passed, warned, failed, noted, 0);
  out.push_back('\n');

  // The kept breaches are in rule order.
  const std::int64_t shown = r.ruleLimit > 0 ? r.ruleLimit : kTextPerRule;
  std::size_t at = 0;
  for (int i = 0; i < kRuleCount; ++i) {
    std::int64_t listed = 0;
    for (; at < r.breaches.size() && r.breaches[at].rule == i; ++at) {
      const oi_breach &b = r.breaches[at];
      if (six[i] || listed == shown) continue;
      ++listed;
      put_prefix(&out, filename);
      out.append(severity_words(b.severity));
      out.append(" " + std::string(oi_rule_id(i)) + ": ");
      put_where(&out, b);
      out.append(": ");
      put_text(&out, b.message, false);
      out.push_back('\n');
    }
    if (six[i] || r.ruleCounts[i] <= listed) continue;
    put_prefix(&out, filename);
    out.append(severity_words(r.severity[i]));
    out.append(" " + std::string(oi_rule_id(i)) + ": " + std::to_string(r.ruleCounts[i] - listed) +
               " more like these\n");
  }
  return out;
}

// ---- JSON ----

// The fields of a breach, "rule" to "message", without braces.
void put_breach_fields(std::string *out, const oi_breach &b) {
  out->append("\"rule\":");
  put_json(out, oi_rule_id(b.rule));
  out->append(",\"severity\":");
  put_json(out, oi_severity_name(b.severity));
  // Numbers as FITS counts them, from 1: the primary HDU is HDU 1.
  out->append(",\"hdu_number\":");
  put_number(out, b.hdu + 1, b.hdu >= 0);
  out->append(",\"extname\":");
  put_json(out, b.extname);
  out->append(",\"extver\":");
  put_number(out, b.extver, b.extver != 0);
  out->append(",\"card_number\":");
  put_number(out, b.card, b.card != 0);
  out->append(",\"column\":");
  put_json(out, b.column);
  out->append(",\"row_number\":");
  put_number(out, b.row, b.row != 0);
  out->append(",\"channel_number\":");
  put_number(out, b.channel, b.channel != 0);
  out->append(",\"found\":");
  put_json(out, b.found);
  out->append(",\"expected\":");
  put_json(out, b.expected);
  out->append(",\"message\":");
  put_json(out, b.message);
}

// "counts": {...}, "worst": ..., as the report has them.
void put_counts_json(std::string *out, const oi_report &r) {
  out->append("\"counts\":{");
  for (int s = OI_SEVERITY_NOTE; s <= OI_SEVERITY_NOT_FITS; ++s) {
    if (s > OI_SEVERITY_NOTE) out->push_back(',');
    put_json(out, oi_severity_name(static_cast<oi_severity>(s)));
    out->append(":" + std::to_string(r.counts[s]));
  }
  out->append("},\"worst\":");
  const oi_severity worst = oi_report_worst(&r);
  put_json(out, worst == OI_SEVERITY_OFF ? nullptr : oi_severity_name(worst));
}

// The JSON object up to its first breach, and from its last one.
void put_json_head(std::string *out, const char *filename, int revision) {
  out->append("{\"file\":");
  put_json(out, filename, true);
  out->append(",\"revision\":" + std::to_string(revision) + ",\"breaches\":[");
}

void put_json_tail(std::string *out, const oi_report &r) {
  out->append("],");
  put_counts_json(out, r);
  out->push_back('}');
}

// A breach of the JSON object, after as many as first says.
void put_json_breach(std::string *out, const oi_breach &b, bool first) {
  out->append(first ? "{" : ",{");
  put_breach_fields(out, b);
  out->push_back('}');
}

// A line of JSON lines: one breach, and the summary.
void put_jsonl_breach(std::string *out, const char *filename, const oi_breach &b) {
  out->append("{\"file\":");
  put_json(out, filename, true);
  out->push_back(',');
  put_breach_fields(out, b);
  out->append("}\n");
}

void put_jsonl_summary(std::string *out, const char *filename, const oi_report &r) {
  out->append("{\"file\":");
  put_json(out, filename, true);
  out->append(",\"revision\":" + std::to_string(r.revision) + ",");
  put_counts_json(out, r);
  out->append(",\"unlisted\":{");
  bool first = true;
  for (int i = 0; i < kRuleCount; ++i) {
    const std::int64_t unlisted = r.ruleCounts[i] - r.ruleKept[i];
    if (unlisted <= 0) continue;
    if (!first) out->push_back(',');
    first = false;
    put_json(out, oi_rule_id(i));
    out->append(":" + std::to_string(unlisted));
  }
  out->append("}}\n");
}

std::string json_report(const oi_report &r, const char *filename) {
  std::string out;
  put_json_head(&out, filename, r.revision);
  bool first = true;
  for (const oi_breach &b : r.breaches) {
    put_json_breach(&out, b, first);
    first = false;
  }
  put_json_tail(&out, r);
  return out;
}

std::string jsonl_report(const oi_report &r, const char *filename) {
  std::string out;
  for (const oi_breach &b : r.breaches) put_jsonl_breach(&out, filename, b);
  put_jsonl_summary(&out, filename, r);
  return out;
}

// ---- Writing as the validation goes ----

// Hands the caller's text sink each piece of a report.
class TextOut {
 public:
  TextOut(oi_text_sink sink, void *context) : sink_(sink), context_(context) {}
  void put(const std::string &text) {
    const int status = sink_(text.c_str(), context_);
    if (status) fail(status, "the caller's text sink stopped the report (status %d)", status);
  }

 private:
  oi_text_sink sink_;
  void *context_;
};

// Writes each breach of JSON or JSON lines as it comes; the head of the
// object waits for the first breach, so that a validation that fails
// before any has written nothing.
class WritingSink final : public BreachSink {
 public:
  WritingSink(TextOut &out, int format, const char *filename, int revision)
      : out_(out), format_(format), filename_(filename), revision_(revision) {}

  void take(const oi_breach &b) override {
    piece_.clear();
    if (format_ == OI_FORMAT_JSONL) {
      put_jsonl_breach(&piece_, filename_, b);
    } else {
      if (!begun_) put_json_head(&piece_, filename_, revision_);
      put_json_breach(&piece_, b, !begun_);
      begun_ = true;
    }
    out_.put(piece_);
  }

  void finish(const oi_report &r) {
    piece_.clear();
    if (format_ == OI_FORMAT_JSONL) {
      put_jsonl_summary(&piece_, filename_, r);
    } else {
      if (!begun_) put_json_head(&piece_, filename_, revision_);
      put_json_tail(&piece_, r);
      piece_.push_back('\n');
    }
    out_.put(piece_);
  }

 private:
  TextOut &out_;
  int format_;
  const char *filename_;
  int revision_;
  bool begun_ = false;
  std::string piece_;  // reused: its capacity is that of the longest breach
};

oi_report *write_report(const oi_file &f, const Profile &profile, int format,
                        const char *filename, TextOut &out) {
  std::unique_ptr<oi_report> r;
  if (format == OI_FORMAT_TEXT) {
    // The text lists the rules in order: a report keeps what it lists.
    Profile limited = profile;
    if (limited.ruleLimit <= 0) limited.ruleLimit = kTextPerRule;
    r.reset(validate(f, limited, nullptr));
    out.put(text_report(*r, filename));
  } else {
    WritingSink sink(out, format, filename, held_revision(f));
    r.reset(validate(f, profile, &sink));
    sink.finish(*r);
  }
  std::vector<oi_breach>().swap(r->breaches);
  return r.release();
}


// ---- The table of rules ----

std::string revisions_text(unsigned revisions) {
  if (revisions == (OI_RULE_REVISION1 | OI_RULE_REVISION2)) return "1, 2";
  return revisions == OI_RULE_REVISION1 ? "1" : "2";
}

oi_severity strict_severity(int i) {
  const oi_severity s = oi_rule_severity(i);
  return s == OI_SEVERITY_WARNING ? OI_SEVERITY_NOT_OIFITS : s;
}

std::string rules_text() {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "%-24s %-10s %-9s %s\n", "RULE", "SEVERITY", "REVISION",
                "WHAT IT ASKS");
  out += line;
  for (int i = 0; i < oi_rule_count(); ++i) {
    std::snprintf(line, sizeof line, "%-24s %-10s %-9s ", oi_rule_id(i),
                  oi_severity_name(oi_rule_severity(i)),
                  revisions_text(oi_rule_revisions(i)).c_str());
    out += line;
    out += oi_rule_text(i);
    out += "\n";
  }
  return out;
}

std::string rules_markdown() {
  std::string out =
      "# The validator's rules\n"
      "\n"
      "What `oi_validate` (`oivalidate.h`), `oix check` and the Python package check, rule by "
      "rule, in the order they run and are reported.  This page is made from the rule table "
      "of the library (`oix check --list-rules --format markdown`); a test fails when it "
      "differs from the table, so edit `src/validate/validate_rules.h` instead.\n"
      "\n"
      "Severities, from the least: `note` (information: never fails a file), `warning` "
      "(valid, but may cause problems for some readers), `not_oifits` (does not conform to "
      "the OIFITS standard), `not_fits` (does not conform to the FITS standard).  A file "
      "passes when nothing is worse than a warning.  The profiles: `default`; `strict`, "
      "where every warning is a breach of the standard; `lenient`, where what real files "
      "commonly do (the tolerances of the reader among them) is a warning or a note.  "
      "`--ignore RULE`, `--warn RULE` and `--error RULE` override one rule.\n"
      "\n"
      "A file is held to revision 2 when its primary header says `CONTENT = 'OIFITS2'` or "
      "one of its six classic tables says `OI_REVN` = 2 or more, to revision 1 otherwise; "
      "each rule applies to the revisions it lists.  The six checks of `oicheck.h` are the "
      "first six rules, run on the file's revision-1 view.\n"
      "\n"
      "Each rule rests on a clause of the standard, given under its heading.  A rule is "
      "`not_oifits` (`not_fits` for the FITS structure) only where its clause says shall, "
      "must or mandatory, or lists the values allowed, or where the file cannot hold its "
      "data otherwise; what the standard says should, a reading of this validator's own "
      "and the plausibility checks (normalised amplitudes, value ranges, orders) are "
      "warnings.  The *OIFITS 2 paper* is Duvert, Young and Hummel, A&A 597, A8 (2017): its "
      "table 2 is the primary header and its tables 3 to 11 are OI_TARGET, OI_ARRAY, "
      "OI_WAVELENGTH, OI_VIS, OI_VIS2, OI_T3, OI_FLUX, OI_CORR and OI_INSPOL, each table "
      "with the revision-1 columns and keywords it kept; the *OIFITS 1 paper* is Pauls, "
      "Young, Cotton and Monnier, PASP 117, 1255 (2005); *FITS 4.0* is the Definition of "
      "the Flexible Image Transport System, version 4.0 (IAU FITS Working Group, 2016), by "
      "section.\n"
      "\n"
      "| Rule | default | strict | lenient | revisions | what it asks |\n"
      "|---|---|---|---|---|---|\n";
  for (int i = 0; i < oi_rule_count(); ++i) {
    std::string anchor = oi_rule_id(i);  // headings' anchors are lower case
    for (char &c : anchor) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += std::string("| [`") + oi_rule_id(i) + "`](#" + anchor + ") | " +
           oi_severity_name(oi_rule_severity(i)) + " | " +
           oi_severity_name(strict_severity(i)) + " | " +
           oi_severity_name(oi_rule_lenient_severity(i)) + " | " +
           revisions_text(oi_rule_revisions(i)) + " | " + oi_rule_text(i) + " |\n";
  }
  for (int i = 0; i < oi_rule_count(); ++i)
    out += std::string("\n## ") + oi_rule_id(i) + "\n\n" + oi_rule_text(i) + ".\n\n" +
           oi_rule_why(i) + "\n\nRests on: " + oi_rule_basis(i) + ".\n";
  return out;
}

}  // namespace

}  // namespace oi

extern "C" {

char *oi_rules_format(int format, STATUS *pStatus) noexcept {
  return oi::model_call("oi_rules_format", pStatus, static_cast<char *>(nullptr), [&] {
    std::string text;
    if (format == OI_FORMAT_TEXT)
      text = oi::rules_text();
    else if (format == OI_FORMAT_MARKDOWN)
      text = oi::rules_markdown();
    else
      oi::fail(BAD_OPTION, "no format %d for the rules (text 0, markdown 2)", format);
    return oi::malloc_copy(text);
  });
}

char *oi_report_format(const oi_report *r, int format, const char *filename,
                       STATUS *pStatus) noexcept {
  return oi::model_call("oi_report_format", pStatus, static_cast<char *>(nullptr), [&] {
    if (!r) oi::fail(NULL_INPUT_PTR, "no report given");
    std::string text;
    if (format == OI_FORMAT_TEXT)
      text = oi::text_report(*r, filename);
    else if (format == OI_FORMAT_JSON)
      text = oi::json_report(*r, filename);
    else if (format == OI_FORMAT_JSONL)
      text = oi::jsonl_report(*r, filename);
    else
      oi::fail(BAD_OPTION, "no report format %d (text 0, JSON 1, JSON lines 3)", format);
    return oi::malloc_copy(text);
  });
}

oi_report *oi_validate_write(const oi_file *f, const oi_profile *p, int format,
                             const char *filename, oi_text_sink sink, void *context,
                             STATUS *pStatus) noexcept {
  return oi::model_call("oi_validate_write", pStatus, static_cast<oi_report *>(nullptr), [&] {
    if (!f || !sink) oi::fail(NULL_INPUT_PTR, "no file or no sink given");
    if (format != OI_FORMAT_TEXT && format != OI_FORMAT_JSON && format != OI_FORMAT_JSONL)
      oi::fail(BAD_OPTION, "no report format %d (text 0, JSON 1, JSON lines 3)", format);
    oi::Profile fallback;
    if (!p) oi::make_profile("default", &fallback);
    oi::TextOut out(sink, context);
    return oi::write_report(*f, p ? p->p : fallback, format, filename, out);
  });
}

}  // extern "C"
