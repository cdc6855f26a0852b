// transform_options.cpp -- the log and the option handles of the
// transforms (oitransform.h): made, set, listed and released.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/boundary.h"
#include "transform/transform_internal.h"

namespace oi {

// The message is formatted into a fixed 1024-byte buffer, so a longer one is cut to 1023
// characters, still terminated. The arguments must match the format as for printf. The entry goes
// into this log's own list and reaches the caller's log only through commit().
void Log::add(int input, const char *id, const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  entries_.push_back(LogEntry{id, text, input});
}

// Moves the other log's entries to the end of this one in their order, stamping each with the
// given input number in place of the one it had. The other log is left empty and can be filled
// again.
void Log::take(Log &other, int input) {
  for (LogEntry &e : other.entries_) {
    e.input = input;
    entries_.push_back(std::move(e));
  }
  other.entries_.clear();
}

// Hands the collected entries to the target log, after those it already holds. With no target
// nothing happens and the entries stay here. A second call adds nothing twice, because the list is
// emptied at the end.
void Log::commit() {
  if (!target_) return;
  // Room for all entries is made before the first is moved: if memory runs out, it does so here,
  // with both lists still whole, and the push_backs below need no reallocation.
  target_->entries.reserve(target_->entries.size() + entries_.size());
  for (LogEntry &e : entries_) target_->entries.push_back(std::move(e));
  entries_.clear();
}

namespace {

// Primary keywords a conversion may be given besides the standard's: the
// array of data tables that name none.
bool convertible_key(const char *key) {
  if (std::strcmp(key, "ARRNAME") == 0) return true;
  const StdTable &p = standard_primary();
  // CONTENT is turned away although it is a standard primary keyword, so a caller cannot set it
  // through the options.
  return standard_keyword(p, key) != nullptr && std::strcmp(key, "CONTENT") != 0;
}

// Keywords whose value a revision-2 file must hold, so that an empty one
// gives it nothing: the mandatory primary keywords, and ARRNAME, which a
// revision-2 data table must have.  Blanks alone are empty too: trailing
// blanks of a FITS string are no part of it.
bool must_be_given(const char *key) {
  if (std::strcmp(key, "ARRNAME") == 0) return true;
  const StdKeyword *k = standard_keyword(standard_primary(), key);
  return k && need_in(k->rev1, k->rev2, 2) == Need::Mandatory;
}

// Only the space character counts: "" and "   " are blank, a lone tab is not.
bool blank(const char *text) { return text[std::strspn(text, " ")] == '\0'; }

// Common bounds check of the log accessors: a null log, a negative index or one past the end gives
// null. The sign is tested before the cast, which would turn -1 into a huge index.
const LogEntry *entry(const oi_transform_log *log, int index) {
  if (!log || index < 0 || static_cast<std::size_t>(index) >= log->entries.size())
    return nullptr;
  return &log->entries[static_cast<std::size_t>(index)];
}

// A criterion as the number a C caller passed: any int may arrive, and
// an enumeration holding none of its values must not be read as one.
int criterion(const oi_filter_criterion *which) {
  int v = 0;
  static_assert(sizeof *which <= sizeof v, "criteria are ints");
  std::memcpy(&v, which, sizeof *which);
  return v;
}

// exact_name(a) == exact_name(b) and loose_name(a) == loose_name(b) of
// transform_tables.cpp, without making a string.
bool same_exact_name(const char *a, const char *b) {
  std::size_t na = std::strlen(a), nb = std::strlen(b);
  while (na && a[na - 1] == ' ') --na;
  while (nb && b[nb - 1] == ' ') --nb;
  // Only trailing blanks were dropped, so "VEGA  " equals "VEGA" but " VEGA" does not, and case
  // counts. A name of blanks alone equals the empty one.
  return na == nb && std::memcmp(a, b, na) == 0;
}

// Walks both names at once, passing over white space wherever it stands and ignoring case: "alf
// Ori" and "ALFORI " are equal.
bool same_loose_name(const char *a, const char *b) {
  for (;;) {
    while (*a && std::isspace(static_cast<unsigned char>(*a))) ++a;
    while (*b && std::isspace(static_cast<unsigned char>(*b))) ++b;
    // White space has been skipped by now, so an end here is a real one. The names match only if
    // both end together; "HD 1" against "HD 10" stops here with a '0' left over.
    if (!*a || !*b) return !*a && !*b;
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
      return false;
    ++a;
    ++b;
  }
}

bool name_criterion(int which) {
  return which == OI_FILTER_TARGET || which == OI_FILTER_INSNAME || which == OI_FILTER_ARRNAME;
}

bool range_criterion(int which) {
  return which == OI_FILTER_MJD || which == OI_FILTER_WAVELENGTH || which == OI_FILTER_BASELINE;
}

}  // namespace

}  // namespace oi

using oi::fail;
using oi::model_call_status;

extern "C" {

oi_transform_log *oi_transform_log_new(void) noexcept {
  // The allocation may throw, and an exception leaving a noexcept function ends the program; it is
  // therefore made inside the boundary helper.
  return oi::boundary_pointer("oi_transform_log_new", [] { return new oi_transform_log(); });
}

void oi_transform_log_free(oi_transform_log *log) noexcept { delete log; }

void oi_transform_log_clear(oi_transform_log *log) noexcept {
  // Swapping with an empty vector gives the storage back too, which clear() would not have to do.
  // Strings obtained earlier from this log are invalid afterwards.
  if (log) std::vector<oi::LogEntry>().swap(log->entries);
}

int oi_transform_log_count(const oi_transform_log *log) noexcept {
  return log ? static_cast<int>(log->entries.size()) : 0;
}

// The string belongs to the log entry. It must not be freed, and it should be copied if it is
// needed after the log is next added to, cleared or freed.
const char *oi_transform_log_id(const oi_transform_log *log, int index) noexcept {
  const oi::LogEntry *e = oi::entry(log, index);
  return e ? e->id.c_str() : nullptr;
}

const char *oi_transform_log_text(const oi_transform_log *log, int index) noexcept {
  const oi::LogEntry *e = oi::entry(log, index);
  return e ? e->text.c_str() : nullptr;
}

// Gives -1 where there is no such entry.
int oi_transform_log_input(const oi_transform_log *log, int index) noexcept {
  const oi::LogEntry *e = oi::entry(log, index);
  return e ? e->input : -1;
}

oi_convert_options *oi_convert_options_new(void) noexcept {
  return oi::boundary_pointer("oi_convert_options_new", [] { return new oi_convert_options(); });
}

void oi_convert_options_free(oi_convert_options *o) noexcept { delete o; }

STATUS oi_convert_options_set_key(oi_convert_options *o, const char *key, const char *value,
                                  STATUS *pStatus) noexcept {
  return model_call_status("oi_convert_options_set_key", pStatus, [&] {
    // The checks rely on fail() not returning: the lines after each use what it has just tested.
    // Nothing in the options changes until all of them have passed.
    if (!o || !key || !value) fail(NULL_INPUT_PTR, "no options, keyword or value given");
    if (!oi::convertible_key(key))
      fail(BAD_OPTION, "%s is no keyword of a revision-2 primary header (nor ARRNAME)", key);
    if (oi::must_be_given(key) && oi::blank(value))
      fail(BAD_OPTION, "%s is given no value: a revision-2 file must have one", key);
    std::string text;
    if (!oi::format_string(value, &text))
      fail(BAD_KEYCHAR, "%s: the value holds characters a header cannot", key);
    // The card is built only to learn whether keyword and value fit one, and is then dropped. It
    // is built from the formatted text, while the options keep the value as the caller gave it.
    oi::Card probe;
    if (!oi::make_value_card(key, text, true, "", false, &probe))
      fail(NUM_OVERFLOW, "%s = '%s' does not fit a card", key, value);
    for (auto &k : o->keys)
      if (k.first == key) {
        // A keyword set twice keeps its place in the list and takes the newer value, so the list
        // never holds a keyword twice. The return leaves the lambda only.
        k.second = value;
        return;
      }
    o->keys.emplace_back(key, value);
  });
}

STATUS oi_convert_options_set_fov(oi_convert_options *o, double fov, const char *fovtype,
                                  STATUS *pStatus) noexcept {
  return model_call_status("oi_convert_options_set_fov", pStatus, [&] {
    if (!o || !fovtype) fail(NULL_INPUT_PTR, "no options or FOVTYPE given");
    // The finiteness test is needed besides the comparison, since NaN <= 0.0 is false and would
    // pass.
    if (!std::isfinite(fov) || fov <= 0.0)
      fail(BAD_OPTION, "FOV %g: a field of view is a positive number of arcsec", fov);
    const oi::StdColumn *c =
        oi::standard_column(*oi::standard_table(OI_KIND_ARRAY), "FOVTYPE");
    // The permitted words come from the standard's FOVTYPE column of the array table, not from a
    // list kept here.
    if (!oi::in_word_list(c->values, fovtype))
      fail(BAD_OPTION, "FOVTYPE '%s' is neither 'FWHM' nor 'RADIUS'", fovtype);
    o->hasFov = true;
    o->fov = fov;
    o->fovtype = fovtype;
  });
}

void oi_convert_options_set_lossy(oi_convert_options *o, int lossy) noexcept {
  if (o) o->lossy = lossy != 0;
}

void oi_convert_options_set_log(oi_convert_options *o, oi_transform_log *log) noexcept {
  if (o) o->log = log;
}

oi_merge_options *oi_merge_options_new(void) noexcept {
  return oi::boundary_pointer("oi_merge_options_new", [] { return new oi_merge_options(); });
}

void oi_merge_options_free(oi_merge_options *o) noexcept { delete o; }

STATUS oi_merge_options_set_tolerance(oi_merge_options *o, double arcsec,
                                      STATUS *pStatus) noexcept {
  return model_call_status("oi_merge_options_set_tolerance", pStatus, [&] {
    if (!o) fail(NULL_INPUT_PTR, "no options given");
    // Zero is accepted, unlike for the field of view.
    if (!std::isfinite(arcsec) || arcsec < 0.0)
      fail(BAD_OPTION, "a tolerance of %g arcsec: it is a finite angle, 0 or more", arcsec);
    o->tolerance = arcsec;
  });
}

STATUS oi_merge_options_set_convert(oi_merge_options *o, const oi_convert_options *c,
                                    STATUS *pStatus) noexcept {
  return model_call_status("oi_merge_options_set_convert", pStatus, [&] {
    if (!o) fail(NULL_INPUT_PTR, "no options given");
    // The options are copied, so later changes to the caller's do not reach the merge; null
    // restores the defaults. The copy is finished before it is moved in, so a failure while
    // copying leaves the old settings standing.
    oi_convert_options copy = c ? *c : oi_convert_options();
    // The copy must not carry along a pointer to a log set on the caller's conversion options.
    copy.log = nullptr;
    o->convert = std::move(copy);
  });
}

void oi_merge_options_set_log(oi_merge_options *o, oi_transform_log *log) noexcept {
  if (o) o->log = log;
}

oi_filter_criteria *oi_filter_criteria_new(void) noexcept {
  return oi::boundary_pointer("oi_filter_criteria_new", [] { return new oi_filter_criteria(); });
}

void oi_filter_criteria_free(oi_filter_criteria *c) noexcept { delete c; }

STATUS oi_filter_criteria_add_name(oi_filter_criteria *c, oi_filter_criterion which,
                                   const char *name, STATUS *pStatus) noexcept {
  return model_call_status("oi_filter_criteria_add_name", pStatus, [&] {
    if (!c || !name) fail(NULL_INPUT_PTR, "no criteria or name given");
    const int w = oi::criterion(&which);
    if (!oi::name_criterion(w)) fail(BAD_OPTION, "criterion %d does not select by name", w);
    // Names add up over calls, and matching any one of them is enough. The check above also guards
    // the index, since w may be any int.
    c->names[w].push_back(name);
  });
}

STATUS oi_filter_criteria_set_range(oi_filter_criteria *c, oi_filter_criterion which,
                                    double min, double max, STATUS *pStatus) noexcept {
  return model_call_status("oi_filter_criteria_set_range", pStatus, [&] {
    if (!c) fail(NULL_INPUT_PTR, "no criteria given");
    const int w = oi::criterion(&which);
    if (!oi::range_criterion(w)) fail(BAD_OPTION, "criterion %d does not select by a range", w);
    // NaN needs its own test because min > max is false with it. Equal ends are allowed and select
    // a single value; an infinite end leaves that side open.
    if (std::isnan(min) || std::isnan(max) || min > max)
      fail(BAD_OPTION, "the range %g..%g is empty or not a range", min, max);
    // The ranges are stored from OI_FILTER_MJD on, which has slot 0, so the range criteria must
    // follow it in the enumeration without a gap. A second call replaces the range, where names
    // would accumulate.
    oi_filter_criteria::Range &r = c->ranges[w - OI_FILTER_MJD];
    r.set = true;
    r.min = min;
    r.max = max;
  });
}

void oi_filter_criteria_set_flagged(oi_filter_criteria *c, int on) noexcept {
  if (c) c->flagged = on != 0;
}

// Negation is kept apart from the names and ranges, so it may be set before or after them. It has
// no effect on a criterion that is not otherwise set.
STATUS oi_filter_criteria_negate(oi_filter_criteria *c, oi_filter_criterion which, int negate,
                                 STATUS *pStatus) noexcept {
  return model_call_status("oi_filter_criteria_negate", pStatus, [&] {
    if (!c) fail(NULL_INPUT_PTR, "no criteria given");
    const int w = oi::criterion(&which);
    if (w < OI_FILTER_TARGET || w > OI_FILTER_FLAGGED) fail(BAD_OPTION, "%d is no criterion", w);
    c->negate[w] = negate != 0;
  });
}

void oi_filter_criteria_set_log(oi_filter_criteria *c, oi_transform_log *log) noexcept {
  if (c) c->log = log;
}

// These decide as the filter's planning does (transform_filter.cpp): a
// name criterion compares INSNAME and ARRNAME exactly, trailing blanks
// aside, and target names also loosely, as merged targets are matched
// (exact_name, loose_name), here without making a string, so that a
// decision cannot fail.
int oi_filter_criteria_keeps_name(const oi_filter_criteria *c, oi_filter_criterion which,
                                  const char *name) noexcept {
  const int w = oi::criterion(&which);
  if (!oi::name_criterion(w)) return -1;
  if (!c || c->names[w].empty()) return 1;
  bool selected = false;
  for (std::size_t i = 0; name && !selected && i < c->names[w].size(); ++i) {
    const std::string &given = c->names[w][i];
    selected = oi::same_exact_name(given.c_str(), name) ||
               (w == OI_FILTER_TARGET && oi::same_loose_name(given.c_str(), name));
  }
  // The inequality acts as an exclusive or. With "HD 1" given as a target, "hd1" is selected
  // loosely and yields 1, or 0 when negated. A null name is never selected, so it is dropped, or
  // kept when negated.
  return selected != c->negate[w] ? 1 : 0;
}

int oi_filter_criteria_keeps_value(const oi_filter_criteria *c, oi_filter_criterion which,
                                   double value) noexcept {
  const int w = oi::criterion(&which);
  if (w == OI_FILTER_FLAGGED) {
    if (!c || !c->flagged) return 1;
    // With flagged on, a value of 0 is kept and any other dropped; negation turns this round.
    return (value == 0.0) != c->negate[w] ? 1 : 0;
  }
  if (!oi::range_criterion(w)) return -1;
  if (!c) return 1;
  const oi_filter_criteria::Range &r = c->ranges[w - OI_FILTER_MJD];
  if (!r.set) return 1;
  // Both ends belong to the range: for 1..2, the value 2 gives 1 and 2.5 gives 0, or the reverse
  // when negated. NaN fails both comparisons, so it counts as outside and is kept only under
  // negation.
  return (value >= r.min && value <= r.max) != c->negate[w] ? 1 : 0;
}

}  // extern "C"
