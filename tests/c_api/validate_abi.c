/*
 * validate_abi.c -- the validator's header as a C99 caller sees it.
 *
 * Compiled as strict C99 with every warning an error, so oivalidate.h must
 * be plain C.  Every function is assigned to a pointer of its stated type,
 * so a changed signature fails to compile; then a file built in memory is
 * validated through the shared library, its breaches read and formatted.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oivalidate.h"
#include "c_check.h"

/* Checks the C interface in two stages: the table of function pointers first, then one small file
   pushed through three validations that share a single profile. The first validation stores its
   breach in a report, the second hands breaches to a callback, and the third writes them as text
   to another callback. The two callbacks only count, and main compares their totals with each
   other and with the counts in the reports. The stored report is read last, after the file and
   profile it came from are freed, so it has to stand on its own. */
static int check_signatures(void) {
  const char *(*severity_name)(oi_severity) = oi_severity_name;
  int (*rule_count)(void) = oi_rule_count;
  const char *(*rule_id)(int) = oi_rule_id;
  oi_severity (*rule_severity)(int) = oi_rule_severity;
  oi_severity (*rule_lenient)(int) = oi_rule_lenient_severity;
  unsigned (*rule_revisions)(int) = oi_rule_revisions;
  const char *(*rule_text)(int) = oi_rule_text;
  const char *(*rule_why)(int) = oi_rule_why;
  const char *(*rule_basis)(int) = oi_rule_basis;
  int (*rule_find)(const char *) = oi_rule_find;
  char *(*rules_format)(int, STATUS *) = oi_rules_format;
  oi_profile *(*profile_new)(const char *, STATUS *) = oi_profile_new;
  STATUS (*set_severity)(oi_profile *, const char *, oi_severity, STATUS *) =
      oi_profile_set_severity;
  oi_severity (*profile_severity)(const oi_profile *, const char *) = oi_profile_severity;
  void (*set_limit)(oi_profile *, int64_t) = oi_profile_set_limit;
  void (*set_rule_limit)(oi_profile *, int64_t) = oi_profile_set_rule_limit;
  void (*profile_free)(oi_profile *) = oi_profile_free;
  oi_report *(*validate)(const oi_file *, const oi_profile *, STATUS *) = oi_validate;
  oi_report *(*validate_to)(const oi_file *, const oi_profile *, oi_breach_sink, void *,
                            STATUS *) = oi_validate_to;
  oi_report *(*validate_write)(const oi_file *, const oi_profile *, int, const char *,
                               oi_text_sink, void *, STATUS *) = oi_validate_write;
  void (*report_free)(oi_report *) = oi_report_free;
  int (*report_revision)(const oi_report *) = oi_report_revision;
  int64_t (*report_count)(const oi_report *, oi_severity) = oi_report_count;
  oi_severity (*report_worst)(const oi_report *) = oi_report_worst;
  int64_t (*rule_count_of)(const oi_report *, int) = oi_report_rule_count;
  int64_t (*breach_count)(const oi_report *) = oi_report_breach_count;
  const oi_breach *(*breach)(const oi_report *, int64_t) = oi_report_breach;
  const char *(*breach_rule)(const oi_breach *) = oi_breach_rule;
  oi_severity (*breach_severity)(const oi_breach *) = oi_breach_severity;
  int (*breach_hdu)(const oi_breach *) = oi_breach_hdu;
  int (*breach_hdu_number)(const oi_breach *) = oi_breach_hdu_number;
  int (*breach_card)(const oi_breach *) = oi_breach_card;
  const char *(*breach_extname)(const oi_breach *) = oi_breach_extname;
  int (*breach_extver)(const oi_breach *) = oi_breach_extver;
  const char *(*breach_column)(const oi_breach *) = oi_breach_column;
  int64_t (*breach_row)(const oi_breach *) = oi_breach_row;
  int (*breach_channel)(const oi_breach *) = oi_breach_channel;
  const char *(*breach_found)(const oi_breach *) = oi_breach_found;
  const char *(*breach_expected)(const oi_breach *) = oi_breach_expected;
  const char *(*breach_message)(const oi_breach *) = oi_breach_message;
  char *(*format)(const oi_report *, int, const char *, STATUS *) = oi_report_format;
  /* Pointers of different types need one common type to share an array. Converting a function
     pointer this way is valid C as long as it is not called through the wrong type, and here the
     entries are only tested for null. */
  any_function all[] = {
      (any_function)severity_name,  (any_function)rule_count,      (any_function)rule_id,
      (any_function)rule_severity,  (any_function)rule_lenient,    (any_function)rule_revisions,
      (any_function)rule_text,      (any_function)rule_why,        (any_function)rule_find,
      (any_function)rules_format,
      (any_function)profile_new,    (any_function)set_severity,    (any_function)profile_severity,
      (any_function)set_limit,      (any_function)profile_free,    (any_function)validate,
      (any_function)report_free,    (any_function)report_revision, (any_function)report_count,
      (any_function)report_worst,   (any_function)breach_count,    (any_function)breach,
      (any_function)breach_rule,    (any_function)breach_severity, (any_function)breach_hdu,
      (any_function)breach_extname, (any_function)breach_extver,   (any_function)breach_column,
      (any_function)breach_row,     (any_function)breach_channel,  (any_function)breach_found,
      (any_function)breach_expected, (any_function)breach_message, (any_function)format,
      (any_function)set_rule_limit, (any_function)validate_to,     (any_function)validate_write,
      (any_function)rule_count_of,  (any_function)rule_basis,      (any_function)breach_hdu_number,
      (any_function)breach_card,
  };
  size_t i, missing = 0;
  for (i = 0; i < sizeof all / sizeof all[0]; ++i)
    if (!all[i]) ++missing;
  /* Zero means that every entry has an address. */
  return (int)missing;
}

/* A sink in C: counts what it is handed. */
static int count_breach(const oi_breach *b, void *context) {
  /* The context is the caller's int, so it must point to one. A breach without a message is not
     counted, which would make the totals compared in main disagree. */
  if (oi_breach_message(b)) ++*(int *)context;
  return 0;
}

/* Counts line ends rather than calls, so the total does not depend on how the writer splits its
   text: "a\nb\n" adds 2 whether it arrives whole or in pieces. The count adds up over calls, so
   the caller must start it at zero. */
static int count_newlines(const char *text, void *context) {
  for (; *text; ++text)
    if (*text == '\n') ++*(int *)context;
  return 0;
}

int main(void) {
  STATUS status = 0;
  oi_file *f;
  oi_profile *p;
  oi_report *r;
  const oi_breach *b;
  char *json;

  CHECK(check_signatures() == 0);
  /* A lone OI_VIS2 of revision 2: no OI_TARGET, no OI_WAVELENGTH, ... */
  f = oi_file_new(&status);
  oi_file_add_oi_table(f, OI_KIND_VIS2, 2, 1, 2, -1, &status);
  p = oi_profile_new("strict", &status);
  /* With a limit of 1 the report keeps one breach, while its severity counts still cover the
     others; both are checked at the end. */
  oi_profile_set_limit(p, 1);
  r = oi_validate(f, p, &status);
  CHECK(status == 0 && r != NULL);
  {
    int handed = 0, lines = 0;
    oi_report *counted;
    /* Changing the profile here must not disturb r, which was made under the old limit and is
       still expected to hold one breach. */
    oi_profile_set_limit(p, 0);
    oi_profile_set_rule_limit(p, 1);
    counted = oi_validate_to(f, p, count_breach, &handed, &status);
    CHECK(status == 0 && counted != NULL && oi_report_breach_count(counted) == 0);
    /* The upper bound is inclusive because of the added 1: counts of 5 and 1 would accept 2 to 6
       breaches handed over. */
    CHECK(handed > 1 && handed < oi_report_count(counted, OI_SEVERITY_NOT_OIFITS) +
                                     oi_report_count(counted, OI_SEVERITY_NOT_FITS) + 1);
    /* Released before the pointer is reused for the next report. */
    oi_report_free(counted);
    /* File and profile are unchanged since the callback run, so the same number of breaches is
       expected, plus one further line: 4 handed over means 5 newlines. */
    counted = oi_validate_write(f, p, OI_FORMAT_JSONL, "memory", count_newlines, &lines,
                                &status);
    CHECK(status == 0 && counted != NULL && lines == handed + 1);
    /* Rules are looked up by name, so the test does not depend on their index. */
    CHECK(oi_report_rule_count(counted, oi_rule_find("TARGET_TABLE_COUNT")) == 1);
    oi_report_free(counted);
  }
  oi_file_free(f);
  oi_profile_free(p);
  CHECK(oi_report_revision(r) == 2);
  CHECK(oi_report_breach_count(r) == 1);
  CHECK(oi_report_count(r, OI_SEVERITY_NOT_OIFITS) > 1);
  /* The new table's DATE-OBS is empty: no FITS date. */
  CHECK(oi_report_worst(r) == OI_SEVERITY_NOT_FITS);
  /* Borrowed from r: it is read before r is freed and is not released itself. */
  b = oi_report_breach(r, 0);
  CHECK(b != NULL && oi_rule_find(oi_breach_rule(b)) >= 0);
  /* The index starts at 0 and the number at 1, so index 0 is HDU number 1. */
  CHECK(oi_breach_hdu_number(b) == oi_breach_hdu(b) + 1);
  CHECK(strlen(oi_breach_message(b)) > 0);
  json = oi_report_format(r, OI_FORMAT_JSON, "memory", &status);
  /* The 17 characters run through the comma after the label, so only the start of the text is
     fixed. The null test comes first because strncmp must not be given a null pointer. */
  CHECK(status == 0 && json != NULL && strncmp(json, "{\"file\":\"memory\",", 17) == 0);
  free(json);
  oi_report_free(r);
  CHECK(strcmp(oi_severity_name(OI_SEVERITY_NOT_FITS), "not_fits") == 0);
  /* Tests for equality, not for one bit, so a rule that also applied to another revision would
     fail. */
  CHECK(oi_rule_revisions(oi_rule_find("PRIMARY_CONTENT")) == OI_RULE_REVISION2);
  /* Reduced to 0 or 1 because POSIX systems keep only the low eight bits of an exit status: 256
     would read as success. */
  return failures ? 1 : 0;
}
