// validate_internal.h -- what the validator's sources share: the rule
// table made from validate_rules.h, profiles, reports and their breaches,
// the run of one validation that the checks report into, and the ways the
// checks read the model.  Internal; never installed.
//
// A check is a function of a Validation: it walks what its rules concern
// (a kind of table, the header, the notes) once and adds a breach for each
// fault it finds.  The driver (validate.cpp) runs each check once, when one
// of its rules is on in the profile and applies to the file's revision;
// Validation::on tells a check which of its rules to look for.
//
// A breach goes where the validation sends it once it is complete (at the
// next add, or when its check returns): into the report, or to a sink that
// takes each as it is found.  A report keeps them in the order they are
// added, within the order of the checks, and sorts them into rule order at
// the end, keeping the order of each rule's breaches; their texts live in
// an arena owned by the report, so a breach handle points at them directly
// and the report stays valid after the file is freed.  A breach handed to
// a sink lives in the validation's scratch arena, which the next breach
// reuses: a validation holds one breach at a time, however many it finds.
#ifndef OIEXCHANGE_VALIDATE_INTERNAL_H
#define OIEXCHANGE_VALIDATE_INTERNAL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/check_sink.h"
#include "model/model_internal.h"
#include "oivalidate.h"
#include "validate/validate_rules.h"

namespace oi {

// ---- Rules ----

enum class Rule : int {
#define OI_RULE_ENUM(id, sev, lenient, revs, check, basis, text, why) id,
  OI_VALIDATOR_RULES(OI_RULE_ENUM)
#undef OI_RULE_ENUM
};

#define OI_RULE_COUNT(id, sev, lenient, revs, check, basis, text, why) +1
constexpr int kRuleCount = 0 OI_VALIDATOR_RULES(OI_RULE_COUNT);
#undef OI_RULE_COUNT

class Validation;
using CheckFn = void (*)(Validation &);

struct RuleInfo {
  const char *id;
  oi_severity severity;  // default profile
  oi_severity lenient;   // lenient profile
  unsigned revisions;    // OI_RULE_REVISION1 | OI_RULE_REVISION2
  CheckFn check;
  const char *basis;
  const char *text;
  const char *why;
};

const RuleInfo &rule_info(Rule r);
inline int rule_index(Rule r) { return static_cast<int>(r); }

// ---- The checks (one per group of rules of the table) ----

void check_six(Validation &v);
void check_primary(Validation &v);
void check_tables(Validation &v);
void check_keywords(Validation &v);
void check_columns(Validation &v);
void check_names(Validation &v);
void check_targets(Validation &v);
void check_stations(Validation &v);
void check_values(Validation &v);
void check_dates(Validation &v);
void check_correlations(Validation &v);
void check_polarisation(Validation &v);
void check_fits(Validation &v);
void check_notes(Validation &v);

// ---- Profiles ----

// A severity for every rule, and the number of breaches a report keeps,
// in all and of each rule.
struct Profile {
  oi_severity severity[kRuleCount];
  std::int64_t limit = 0;      // 0: every one
  std::int64_t ruleLimit = 0;  // 0: every one
};

// The profile of a name, or false for an unknown name.
bool make_profile(const char *name, Profile *pProfile);

// ---- Reports ----

// Texts that stay where they are: blocks are never moved or freed before
// the arena.
class Arena {
 public:
  const char *copy(const char *text, std::size_t n);
  const char *copy(const std::string &s) { return copy(s.data(), s.size()); }
  // Forgets every text, keeping one block of the usual size for the next.
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0, size_ = 0;  // of the last block
  bool firstUsual_ = false;          // the first block is of the usual size
};

// Where a validation's breaches go, each once it is complete.  The breach
// and its texts are the validation's until take returns.  take may throw
// (Error, std::bad_alloc): the validation fails.
class BreachSink {
 public:
  virtual void take(const oi_breach &b) = 0;
  // False for a sink of counts alone: no breach is made for it.
  virtual bool wants() const { return true; }

 protected:
  ~BreachSink() = default;
};

}  // namespace oi

// A located breach; texts in the report's arena, null where not applicable.
struct oi_breach {
  int rule;             // index into the rule table
  oi_severity severity;
  int hdu;              // index in the file, -1 for none
  int extver;           // 0 for none
  int channel;          // 1-based, 0 for none
  int card;             // 1-based, in its header, 0 for none
  std::int64_t row;     // 1-based, 0 for none
  const char *extname;
  const char *column;
  const char *found;
  const char *expected;
  const char *message;  // never null once the breach is complete
};

struct oi_report {
  int revision = 1;
  bool ranRule[oi::kRuleCount] = {};      // on for this file
  oi_severity severity[oi::kRuleCount] = {};  // of each rule, as run
  std::int64_t counts[4] = {0, 0, 0, 0};  // by severity, NOTE..NOT_FITS
  std::int64_t ruleCounts[oi::kRuleCount] = {};  // found, by rule
  std::int64_t ruleKept[oi::kRuleCount] = {};    // kept or handed on, by rule
  std::int64_t ruleLimit = 0;             // the profile's, 0 for none
  std::vector<oi_breach> breaches;        // kept ones
  oi::Arena arena;
  // The six checks as their exported functions report them, for the text
  // format: each check's result record, filled by the same sink
  // (level none and no pool when the check did not run).
  bool ran[oi::kCheckCount] = {};
  oi_check_result results[oi::kCheckCount] = {};
  oi_severity sixSeverity[oi::kCheckCount] = {};  // of their rules, as run

  oi_report() = default;
  oi_report(const oi_report &) = delete;
  oi_report &operator=(const oi_report &) = delete;
  ~oi_report();
};

struct oi_profile {
  oi::Profile p;
};

namespace oi {

// ---- A validation in progress ----

// Where in a table a breach lies.
struct Where {
  const char *column = nullptr;
  std::int64_t row = 0;     // 1-based, 0 for none
  int channel = 0;          // 1-based, 0 for none
  int card = 0;             // 1-based number of a header card, 0 for none
};

// Where a keyword's card lies: the 1-based number of card c of h's header.
Where at_card(const oi_hdu &h, const Card *c);

// Fills in the texts of the breach just added, when it is kept; a breach
// that is only counted ignores them, so a check formats nothing for it.
class BreachText {
 public:
  explicit BreachText(oi_breach *b, Arena *arena) : b_(b), arena_(arena) {}
  BreachText &found(const char *format, ...) __attribute__((format(printf, 2, 3)));
  BreachText &expected(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // The message is required: a kept breach always has one.
  void message(const char *format, ...) __attribute__((format(printf, 2, 3)));
  bool kept() const { return b_ != nullptr; }

 private:
  const char *text(const char *format, va_list args);
  oi_breach *b_;
  Arena *arena_;
};

class Validation {
 public:
  // Breaches go into report, or to sink when there is one.
  Validation(const oi_file &f, const Profile &profile, oi_report &report,
             BreachSink *sink = nullptr);

  const oi_file &file;
  const int revision;   // 1 or 2: the rules the file is held to

  // Whether the profile runs the rule for this file.
  bool on(Rule r) const { return on_[rule_index(r)]; }
  // The severity the profile gives the rule.
  oi_severity severity(Rule r) const { return profile_.severity[rule_index(r)]; }

  // Adds a breach of r in HDU h (null: the file as a whole) and returns
  // its texts to fill in, valid until the next add.  Does nothing when the
  // rule is off.
  BreachText add(Rule r, const oi_hdu *h, const Where &where = Where());
  // Hands on the breach added last, now complete (the driver, after each
  // check).
  void deliver();

  // Whether the model noted id for HDU h (and column, when not null).
  bool noted(const oi_hdu &h, const char *id, const char *column = nullptr) const;

  oi_report &report() { return report_; }

 private:
  const Profile &profile_;
  oi_report &report_;
  BreachSink *sink_;
  oi_breach pending_{};       // the breach added last, for the sink
  bool hasPending_ = false;
  Arena scratch_;             // its texts
  std::int64_t kept_ = 0;     // breaches kept or handed on
  bool on_[kRuleCount];
  std::vector<const char *> extnames_;  // per HDU, in the arena, lazily
  std::vector<std::vector<const Note *>> notes_;  // per HDU
};

// The revision a file is held to (see oivalidate.h).
int held_revision(const oi_file &f);

// Validates f: the breaches go to sink, or into the report when it is
// null.  The caller owns the report.
oi_report *validate(const oi_file &f, const Profile &profile, BreachSink *sink);

// ---- Reading the model ----

// The standard's table of an HDU's kind, or null for a table of no kind.
inline const StdTable *std_table(const oi_hdu &h) { return standard_table(h.kind); }

// The OI tables of a kind, in file order.
inline const std::vector<oi_hdu *> &tables(const oi_file &f, oi_kind kind) {
  return f.get_index().byKind[kind];
}

// Whether the kind is a data table (OI_VIS, OI_VIS2, OI_T3, OI_FLUX).
inline bool is_data_kind(oi_kind k) {
  return k == OI_KIND_VIS || k == OI_KIND_VIS2 || k == OI_KIND_T3 || k == OI_KIND_FLUX;
}

// Whether FITS gives the keyword a type in an HDU of h's kind, so that the
// FITS rules (FITS_KEYWORD_TYPE, DATE_FORMAT) judge its value's type.
bool fits_types_keyword(const oi_hdu &h, const std::string &key);

// A keyword's string value, when the header has one of string type.
const std::string *key_string(const oi_hdu &h, const char *key);

// A column's values as doubles (TSCAL/TZERO applied), nrows x repeat of
// them: the stored array itself when it is one of unscaled doubles, else
// the model's converted copy; null for a column that is no number.
const double *column_doubles(oi_column *c);
// A column's values as int64 (integers and logicals), or null.
const std::int64_t *column_ints(oi_column *c);

// A string cell without its trailing blanks, cut at a NUL.
std::string cell_string(const oi_column &c, std::int64_t row);

// The rows a rule walks: every row, but only the first of a table whose
// rows hold no bytes (NAXIS1 = 0).  Such rows are all the same, each
// breach of one the breach of every one, and a header of a few cards may
// count 2^40 of them.
inline std::int64_t walked_rows(const oi_hdu &h) {
  return h.rowLen == 0 && h.nrows > 0 ? 1 : h.nrows;
}

// The number of channels of the OI_WAVELENGTH a table names, or -1 when its
// INSNAME resolves nowhere.
std::int64_t table_nwave(const oi_hdu &h);

// Text from a file quoted for a message: 'value'.
std::string quoted(const std::string &s);

}  // namespace oi

#endif  // OIEXCHANGE_VALIDATE_INTERNAL_H
