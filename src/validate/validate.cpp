// validate.cpp -- the validator's driver and its C API: the rule table,
// profiles, the run of the checks over a file, and the report's breaches.
//
// oi_validate decides the revision the file is held to, then runs each
// check of the rule table once, in table order, when at least one of its
// rules is on: the profile does not turn it off and it applies to that
// revision.  Checks add breaches as they find them; each goes, once
// complete, into the report or to the caller's sink (oi_validate_to).  At
// the end the kept breaches of a report are put in rule order (a counting
// pass, keeping each rule's breaches in the order found); a sink has them
// in the order found.
#include "validate/validate_internal.h"

#include <cstdio>
#include <cstring>

namespace oi {

namespace {

constexpr unsigned R1 = OI_RULE_REVISION1;
constexpr unsigned R2 = OI_RULE_REVISION2;
constexpr unsigned R12 = OI_RULE_REVISION1 | OI_RULE_REVISION2;
constexpr oi_severity NOTE = OI_SEVERITY_NOTE;
constexpr oi_severity WARNING = OI_SEVERITY_WARNING;
constexpr oi_severity NOT_OIFITS = OI_SEVERITY_NOT_OIFITS;
constexpr oi_severity NOT_FITS = OI_SEVERITY_NOT_FITS;

// A rule's position here is its number throughout: rule_info reads the entry at rule_index(r),
// validate casts a position back to Rule, and the C API passes positions in and out. Entries must
// therefore stand in the order of the Rule enumerators.
const RuleInfo kRules[] = {
#define OI_RULE_ENTRY(id, sev, lenient, revs, check, basis, text, why) \
  {#id, sev, lenient, revs, check, basis, text, why},
    OI_VALIDATOR_RULES(OI_RULE_ENTRY)
#undef OI_RULE_ENTRY
};
// This proves the count only; an entry in the wrong place would still compile.
static_assert(sizeof kRules / sizeof kRules[0] == kRuleCount,
              "one entry per rule");

constexpr std::size_t kArenaBlock = 64 << 10;

}  // namespace

const RuleInfo &rule_info(Rule r) { return kRules[rule_index(r)]; }

// A null name means "default". An unknown name returns false before anything is written, so the
// caller's profile is left as it was.
bool make_profile(const char *name, Profile *pProfile) {
  if (!name) name = "default";
  const bool strict = std::strcmp(name, "strict") == 0;
  const bool lenient = std::strcmp(name, "lenient") == 0;
  if (!strict && !lenient && std::strcmp(name, "default") != 0) return false;
  for (int i = 0; i < kRuleCount; ++i) {
    oi_severity s = lenient ? kRules[i].lenient : kRules[i].severity;
    // Strict raises warnings alone: a rule that is a note in the table stays a note.
    if (strict && s == WARNING) s = NOT_OIFITS;
    pProfile->severity[i] = s;
  }
  // Zero means no limit, as Validation::add tests a limit only when it is above 0.
  pProfile->limit = 0;
  pProfile->ruleLimit = 0;
  return true;
}

// ---- Texts ----

const char *Arena::copy(const char *text, std::size_t n) {
  // The terminator counts too: with 6 bytes left, a text of 5 characters fits exactly and one of 6
  // opens a new block, leaving those 6 bytes unused. Earlier texts stay where they are, so
  // pointers already handed out remain valid until clear().
  if (n + 1 > size_ - used_) {
    const std::size_t size = n + 1 > kArenaBlock ? n + 1 : kArenaBlock;
    // The list grows first: a block is never made that it could not hold.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.emplace_back(new char[size]);
    // size_ describes the newest block only, so clear() needs this flag to know whether the first
    // block has kArenaBlock bytes and can be used again.
    if (blocks_.size() == 1) firstUsual_ = size == kArenaBlock;
    used_ = 0;
    size_ = size;
  }
  char *p = blocks_.back().get() + used_;
  std::memcpy(p, text, n);
  p[n] = '\0';
  used_ += n + 1;
  return p;
}

// Ends the life of every text copied so far. A first block of the usual size is kept, so that a
// sink's breaches, cleared one after another, normally cost no new allocation.
void Arena::clear() {
  if (blocks_.empty()) return;
  if (!firstUsual_) {
    blocks_.clear();
    used_ = size_ = 0;
    return;
  }
  blocks_.resize(1);
  used_ = 0;
  size_ = kArenaBlock;
}

// Formats into the stack buffer first and takes a heap string only for long texts. The result
// lives in the arena, as long as the breach's other texts.
const char *BreachText::text(const char *format, va_list args) {
  char buf[512];
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy, made beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  const char *out;
  // A formatting error yields an empty text, so the field is never set to null here.
  if (n < 0) {
    out = arena_->copy("", 0);
  } else if (static_cast<std::size_t>(n) < sizeof buf) {
    out = arena_->copy(buf, static_cast<std::size_t>(n));
  } else {
    // n leaves out the terminator: a text of 511 characters fits the buffer, while one of 512
    // comes here and needs 513 bytes.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, again);
    out = arena_->copy(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

// Does nothing when add() kept no breach, so checks can chain these calls without asking first.
BreachText &BreachText::found(const char *format, ...) {
  if (!b_) return *this;
  va_list args;
  va_start(args, format);
  b_->found = text(format, args);
  va_end(args);
  return *this;
}

BreachText &BreachText::expected(const char *format, ...) {
  if (!b_) return *this;
  va_list args;
  va_start(args, format);
  b_->expected = text(format, args);
  va_end(args);
  return *this;
}

// Replaces the rule's general text that add() put in as the message. It returns nothing, so it
// comes last in a chain.
void BreachText::message(const char *format, ...) {
  if (!b_) return;
  va_list args;
  va_start(args, format);
  b_->message = text(format, args);
  va_end(args);
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// ---- A validation ----

int held_revision(const oi_file &f) {
  // The file must have at least one HDU, as the first is read unconditionally.
  const oi_hdu &primary = *f.hdus[0];
  const std::string *content = key_string(primary, "CONTENT");
  if (content && *content == "OIFITS2") return 2;
  for (const auto &h : f.hdus) {
    const StdTable *t = std_table(*h);
    // Without the CONTENT keyword, a single table is enough to hold the whole file to revision 2,
    // but only one whose standard entry has a revn1 of 1.
    if (t && t->revn1 == 1 && h->revision >= 2) return 2;
  }
  return 1;
}

Validation::Validation(const oi_file &f, const Profile &profile, oi_report &report,
                       BreachSink *sink)
    : file(f), revision(held_revision(f)), profile_(profile), report_(report), sink_(sink) {
  const unsigned bit = revision == 2 ? R2 : R1;
  for (int i = 0; i < kRuleCount; ++i) {
    // A rule is on only if the profile keeps it and it applies to the file's revision. The report
    // records the same answer, so a count of 0 can be told from a rule that was not run.
    report.ranRule[i] = on_[i] =
        profile.severity[i] != OI_SEVERITY_OFF && (kRules[i].revisions & bit);
    report.severity[i] = profile.severity[i];
  }
  report.ruleLimit = profile.ruleLimit;
  extnames_.assign(f.hdus.size(), nullptr);
  notes_.resize(f.hdus.size());
  // Groups the file's notes by HDU so that noted() searches one HDU's list. Notes without an HDU,
  // or with an index past the list, are left out. The pointers refer to the file's own notes,
  // which must stay in place during the run.
  for (const Note &n : f.notes)
    if (n.hdu && static_cast<std::size_t>(n.hdu->index) < notes_.size())
      notes_[static_cast<std::size_t>(n.hdu->index)].push_back(&n);
  report.revision = revision;
}

// Counts the breach, then decides whether to keep it. The returned BreachText points at the stored
// breach and must be filled in before the next add(), which may move or overwrite that breach.
BreachText Validation::add(Rule r, const oi_hdu *h, const Where &where) {
  const int i = rule_index(r);
  if (!on_[i]) return BreachText(nullptr, nullptr);
  // The previous breach is complete only now. It must go out before the scratch arena is used
  // again, because delivery clears that arena.
  deliver();
  const oi_severity s = profile_.severity[i];
  ++report_.counts[s];
  ++report_.ruleCounts[i];
  // Both counts are already raised, so limits shorten the list but not the totals: with a
  // ruleLimit of 2 and five breaches of a rule, ruleCounts is 5 and ruleKept is 2.
  if ((profile_.limit > 0 && kept_ >= profile_.limit) ||
      (profile_.ruleLimit > 0 && report_.ruleKept[i] >= profile_.ruleLimit))
    return BreachText(nullptr, nullptr);
  if (sink_ && !sink_->wants()) return BreachText(nullptr, nullptr);
  ++kept_;
  ++report_.ruleKept[i];
  Arena &arena = sink_ ? scratch_ : report_.arena;
  oi_breach b{};
  b.rule = i;
  b.severity = s;
  b.hdu = -1;
  if (h) {
    b.hdu = h->index;
    b.extver = h->extver;
    if (sink_) {
      // The file outlives the breach handed on.
      b.extname = h->extname.empty() ? nullptr : h->extname.c_str();
    } else {
      // The name is copied once per HDU and shared by all its breaches, so the report does not
      // depend on the file staying alive.
      const char *&name = extnames_[static_cast<std::size_t>(h->index)];
      if (!name && !h->extname.empty()) name = report_.arena.copy(h->extname);
      b.extname = name;
    }
  }
  // A check may name the column by a text of its own, gone by the time the
  // breach is handed on.
  if (where.column) b.column = arena.copy(where.column, std::strlen(where.column));
  b.row = where.row;
  b.channel = where.channel;
  b.card = where.card;
  b.message = rule_info(r).text;  // until the check says more
  if (sink_) {
    pending_ = b;
    hasPending_ = true;
    return BreachText(&pending_, &scratch_);
  }
  report_.breaches.push_back(b);
  return BreachText(&report_.breaches.back(), &report_.arena);
}

// Called from add() and after each check.
void Validation::deliver() {
  if (!hasPending_) return;
  // Reset before the call because take() may leave through fail(); the same breach is then not
  // handed on twice.
  hasPending_ = false;
  sink_->take(pending_);
  // The texts go with the breach, so a sink that wants them after take() returns must copy them.
  scratch_.clear();
}

// A null column matches a note on any column.
bool Validation::noted(const oi_hdu &h, const char *id, const char *column) const {
  for (const Note *n : notes_[static_cast<std::size_t>(h.index)])
    if (n->id == id && (!column || n->column == column)) return true;
  return false;
}

namespace {

// Puts the kept breaches in rule order, each rule's in the order found.
void sort_by_rule(std::vector<oi_breach> *pBreaches) {
  // For breaches of rules 2, 0, 2 the counts are 0, 1, 0, 2 and their running sums 0, 1, 1, 3:
  // rule 0 starts at place 0 and rule 2 at place 1. The extra element takes the count of the last
  // rule.
  std::vector<std::size_t> start(kRuleCount + 1, 0);
  for (const oi_breach &b : *pBreaches) ++start[static_cast<std::size_t>(b.rule) + 1];
  for (int i = 0; i < kRuleCount; ++i) start[i + 1] += start[i];
  std::vector<oi_breach> sorted(pBreaches->size());
  // Each placement moves its rule's start on by one, which keeps equal rules in the order found.
  for (const oi_breach &b : *pBreaches) sorted[start[static_cast<std::size_t>(b.rule)]++] = b;
  pBreaches->swap(sorted);
}

}  // namespace

oi_report *validate(const oi_file &f, const Profile &profile, BreachSink *sink) {
  // Owned here until release(), so a check or sink that fails does not leak the report; on success
  // the caller owns it.
  auto report = std::make_unique<oi_report>();
  Validation v(f, profile, *report, sink);
  for (int i = 0; i < kRuleCount; ++i) {
    // Each check once: at its first rule, when any of its rules is on.
    bool first = true;
    // Rules that share a check function are recognised by its pointer, and the check runs at the
    // lowest of them.
    for (int k = 0; k < i; ++k)
      if (kRules[k].check == kRules[i].check) first = false;
    if (!first) continue;
    bool any = false;
    for (int k = i; k < kRuleCount; ++k)
      if (kRules[k].check == kRules[i].check && v.on(static_cast<Rule>(k))) any = true;
    if (any) {
      kRules[i].check(v);
      // Hands on the check's last breach, which no later add() may come to push out.
      v.deliver();
    }
  }
  // With a sink the list is empty and this changes nothing.
  sort_by_rule(&report->breaches);
  return report.release();
}

namespace {

// A caller's sink of oi_validate_to.
class CallerSink final : public BreachSink {
 public:
  CallerSink(oi_breach_sink sink, void *context) : sink_(sink), context_(context) {}
  void take(const oi_breach &b) override {
    const int status = sink_(&b, context_);
    // Any non-zero status ends the whole run and becomes the error status of oi_validate_to.
    if (status) fail(status, "the caller's breach sink stopped the validation (status %d)", status);
  }

 private:
  oi_breach_sink sink_;
  void *context_;
};

// The counts alone: no breach is formatted.
class CountingSink final : public BreachSink {
 public:
  void take(const oi_breach &) override {}
  // Makes add() stop after counting, so its breaches never become pending and take() has nothing
  // to do.
  bool wants() const override { return false; }
};

const oi_breach *breach_at(const oi_report *r, std::int64_t i) {
  // The sign is tested first, as a negative index would turn into a huge unsigned one.
  if (!r || i < 0 || static_cast<std::uint64_t>(i) >= r->breaches.size()) return nullptr;
  return &r->breaches[static_cast<std::size_t>(i)];
}

bool known_rule(int index) { return index >= 0 && index < kRuleCount; }

// A severity a C caller passes may be any int, and loading one outside the
// enumerators as an oi_severity is undefined in C++: it is read as the int
// it is.
int severity_value(const oi_severity &severity) {
  int value;
  static_assert(sizeof value == sizeof severity, "oi_severity is an int");
  std::memcpy(&value, &severity, sizeof value);
  return value;
}

}  // namespace

}  // namespace oi

oi_report::~oi_report() {
  // check_six initialises only the results of rules that are on, yet each one is freed here, so
  // the others must be fit to free from construction.
  for (oi_check_result &r : results) free_check_result(&r);
}

extern "C" {

const char *oi_severity_name(oi_severity severity) noexcept {
  static const char *const kNames[] = {"off", "note", "warning", "not_oifits", "not_fits"};
  const int s = oi::severity_value(severity);
  // Off is -1, hence the shift by one: a warning, 1, reads kNames[2]. Values outside the range
  // give an empty string, not null.
  return s >= OI_SEVERITY_OFF && s <= OI_SEVERITY_NOT_FITS ? kNames[s + 1] : "";
}

// ---- Rules ----

int oi_rule_count(void) noexcept { return oi::kRuleCount; }

const char *oi_rule_id(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].id : nullptr;
}

// Off is also the answer for an index out of range.
oi_severity oi_rule_severity(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].severity : OI_SEVERITY_OFF;
}

oi_severity oi_rule_lenient_severity(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].lenient : OI_SEVERITY_OFF;
}

unsigned oi_rule_revisions(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].revisions : 0u;
}

const char *oi_rule_text(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].text : nullptr;
}

const char *oi_rule_basis(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].basis : nullptr;
}

const char *oi_rule_why(int index) noexcept {
  return oi::known_rule(index) ? oi::kRules[index].why : nullptr;
}

// The match is exact, case included; a null or unknown id gives -1.
int oi_rule_find(const char *id) noexcept {
  if (!id) return -1;
  for (int i = 0; i < oi::kRuleCount; ++i)
    if (std::strcmp(oi::kRules[i].id, id) == 0) return i;
  return -1;
}

// ---- Profiles ----

oi_profile *oi_profile_new(const char *name, STATUS *pStatus) noexcept {
  return oi::model_call("oi_profile_new", pStatus, static_cast<oi_profile *>(nullptr), [&] {
    auto p = std::make_unique<oi_profile>();
    // A null name never fails here, so the message below always has a name to print.
    if (!oi::make_profile(name, &p->p))
      oi::fail(BAD_OPTION, "no profile '%s' (default, strict or lenient)", name);
    return p.release();
  });
}

STATUS oi_profile_set_severity(oi_profile *p, const char *rule, oi_severity severity,
                               STATUS *pStatus) noexcept {
  return oi::model_call_status("oi_profile_set_severity", pStatus, [&] {
    if (!p || !rule) oi::fail(NULL_INPUT_PTR, "no profile or rule given");
    const int i = oi_rule_find(rule);
    if (i < 0) oi::fail(BAD_OPTION, "no rule '%s'", rule);
    // Checked as an int before it is stored, because validation later uses the severity as an
    // index into the report's counts.
    const int s = oi::severity_value(severity);
    if (s < OI_SEVERITY_OFF || s > OI_SEVERITY_NOT_FITS)
      oi::fail(BAD_OPTION, "severity %d is none of -1 (off) to 3", s);
    p->p.severity[i] = severity;
  });
}

// Off may mean that the rule is off, that it is unknown, or that no profile was given.
oi_severity oi_profile_severity(const oi_profile *p, const char *rule) noexcept {
  const int i = oi_rule_find(rule);
  return p && i >= 0 ? p->p.severity[i] : OI_SEVERITY_OFF;
}

void oi_profile_set_limit(oi_profile *p, int64_t max) noexcept {
  // Zero and negative values both mean no limit.
  if (p) p->p.limit = max > 0 ? max : 0;
}

void oi_profile_set_rule_limit(oi_profile *p, int64_t max) noexcept {
  if (p) p->p.ruleLimit = max > 0 ? max : 0;
}

void oi_profile_free(oi_profile *p) noexcept { delete p; }

// ---- Validating ----

oi_report *oi_validate(const oi_file *f, const oi_profile *p, STATUS *pStatus) noexcept {
  return oi::model_call("oi_validate", pStatus, static_cast<oi_report *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    oi::Profile fallback;
    // The fallback is filled in only when it is used.
    if (!p) oi::make_profile("default", &fallback);
    return oi::validate(*f, p ? p->p : fallback, nullptr);
  });
}

// The report returned holds counts but no breaches. A null sink asks for the counts alone.
oi_report *oi_validate_to(const oi_file *f, const oi_profile *p, oi_breach_sink sink,
                          void *context, STATUS *pStatus) noexcept {
  return oi::model_call("oi_validate_to", pStatus, static_cast<oi_report *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    oi::Profile fallback;
    if (!p) oi::make_profile("default", &fallback);
    oi::CallerSink caller(sink, context);
    oi::CountingSink counting;
    // The cast gives both branches one pointer type, as the two sink classes are related only
    // through BreachSink.
    return oi::validate(*f, p ? p->p : fallback,
                        sink ? static_cast<oi::BreachSink *>(&caller) : &counting);
  });
}

void oi_report_free(oi_report *r) noexcept { delete r; }

int oi_report_revision(const oi_report *r) noexcept { return r ? r->revision : 0; }

int64_t oi_report_count(const oi_report *r, oi_severity severity) noexcept {
  const int s = oi::severity_value(severity);
  // Off is refused as well: as -1 it would index before the array.
  if (!r || s < OI_SEVERITY_NOTE || s > OI_SEVERITY_NOT_FITS) return 0;
  return r->counts[s];
}

oi_severity oi_report_worst(const oi_report *r) noexcept {
  if (!r) return OI_SEVERITY_OFF;
  // Goes by the counts, so a breach that a limit kept out of the list still matters.
  for (int s = OI_SEVERITY_NOT_FITS; s >= OI_SEVERITY_NOTE; --s)
    if (r->counts[s]) return static_cast<oi_severity>(s);
  return OI_SEVERITY_OFF;
}

int64_t oi_report_rule_count(const oi_report *r, int rule) noexcept {
  return r && oi::known_rule(rule) ? r->ruleCounts[rule] : 0;
}

// Only the breaches kept, which may be fewer than the counts add up to.
int64_t oi_report_breach_count(const oi_report *r) noexcept {
  return r ? static_cast<int64_t>(r->breaches.size()) : 0;
}

// Points into the report and is valid until oi_report_free; null for an index out of range.
const oi_breach *oi_report_breach(const oi_report *r, int64_t index) noexcept {
  return oi::breach_at(r, index);
}

const char *oi_breach_rule(const oi_breach *b) noexcept {
  return b ? oi::kRules[b->rule].id : nullptr;
}
oi_severity oi_breach_severity(const oi_breach *b) noexcept {
  return b ? b->severity : OI_SEVERITY_OFF;
}
int oi_breach_hdu(const oi_breach *b) noexcept { return b ? b->hdu : -1; }
// Counts from 1, so the primary HDU, index 0, is number 1, and 0 means the breach has no HDU.
int oi_breach_hdu_number(const oi_breach *b) noexcept { return b && b->hdu >= 0 ? b->hdu + 1 : 0; }
int oi_breach_card(const oi_breach *b) noexcept { return b ? b->card : 0; }
const char *oi_breach_extname(const oi_breach *b) noexcept { return b ? b->extname : nullptr; }
int oi_breach_extver(const oi_breach *b) noexcept { return b ? b->extver : 0; }
const char *oi_breach_column(const oi_breach *b) noexcept { return b ? b->column : nullptr; }
int64_t oi_breach_row(const oi_breach *b) noexcept { return b ? b->row : 0; }
int oi_breach_channel(const oi_breach *b) noexcept { return b ? b->channel : 0; }
// Null as well when the check gave no such text.
const char *oi_breach_found(const oi_breach *b) noexcept { return b ? b->found : nullptr; }
const char *oi_breach_expected(const oi_breach *b) noexcept { return b ? b->expected : nullptr; }
const char *oi_breach_message(const oi_breach *b) noexcept { return b ? b->message : nullptr; }

}  // extern "C"
