/*
 * oix_criteria.c -- the criteria options that oix filter and oix export
 * share (--target, --exclude-target, ... --drop-flagged, --only-flagged),
 * each made into an oi_filter_criteria.  Wavelengths are given in
 * micrometres and held in metres, as EFF_WAVE holds them.
 */
#include <math.h>
#include <string.h>

#include "oix.h"

/* Notes the criterion given, and whether its negation was given too. */
static void note_given(const criterion_option *c) {
  criteria_args *a = c->args;
  /* Stored before the clash test, so that both spellings are at hand when the second form arrives. */
  a->names[c->which][c->exclude] = c->name;
  /* given is 0 for not seen, 1 for the plain form and 2 for the negated one. With --target A then
     --exclude-target B it holds 1 while 1 + exclude is 2, which is a clash. Only the first clash
     is kept, and criteria_end reports it once parsing is over. */
  if (a->given[c->which] && a->given[c->which] != 1 + c->exclude && !a->clash) {
    a->clash = 1;
    a->clashName = a->names[c->which][0];
    a->otherName = a->names[c->which][1];
  }
  if (!a->given[c->which]) a->given[c->which] = 1 + c->exclude;
  if (c->exclude) {
    STATUS status = 0;
    oi_filter_criteria_negate(a->criteria, c->which, 1, &status);
  }
}

static const char *take_criterion_name(void *context, const char *value) {
  const criterion_option *c = context;
  STATUS status = 0;
  note_given(c);
  oi_filter_criteria_add_name(c->args->criteria, c->which, value, &status);
  return status ? "cannot take the name" : NULL;
}

/* MIN:MAX, an end left out for no bound, MIN <= MAX. */
static const char *take_criterion_range(void *context, const char *value) {
  const criterion_option *c = context;
  const char *colon = strchr(value, ':');
  if (!colon) return "no range (MIN:MAX)";
  /* An end left out keeps its infinity: "2.0:" gives 2.0 to INFINITY, and ":" alone bounds
     nothing. */
  double min = -INFINITY, max = INFINITY;
  char *low = g_strndup(value, (gsize)(colon - value));
  const int ok = (!*low || parse_number(low, &min)) && (!colon[1] || parse_number(colon + 1, &max));
  g_free(low);
  if (!ok || min > max) return "no range (MIN:MAX, numbers with MIN <= MAX)";
  /* Must come before note_given, which sets given and would make a first range look like a second.
     A range in the opposite form is not counted here, as note_given records that as a clash. */
  if (c->args->given[c->which] == 1 + c->exclude && !c->args->twice) c->args->twice = c->name;
  note_given(c);
  /* A wavelength of 2.0:2.4 is stored as 2.0e-6 to 2.4e-6 metres, and an infinite end stays
     infinite. MJD and baseline pass unscaled. */
  const double scale = c->which == OI_FILTER_WAVELENGTH ? 1e-6 : 1.0;
  STATUS status = 0;
  oi_filter_criteria_set_range(c->args->criteria, c->which, min * scale, max * scale, &status);
  return status ? "no range the library takes" : NULL;
}

/* Fills specs with a plain and an "exclude-" entry for each criterion, then the two flag options,
   and returns how many it wrote. No end entry is added: the caller appends its own options and the
   terminator from that index, as cmd_export does. The entries point into *a, so it must stay in
   place until parsing is done. Returns -1 when the criteria cannot be allocated. */
int criteria_begin(criteria_args *a, option_spec *specs) {
  static const struct {
    const char *name;
    oi_filter_criterion which;
  } kCriteria[] = {{"target", OI_FILTER_TARGET},        {"insname", OI_FILTER_INSNAME},
                   {"arrname", OI_FILTER_ARRNAME},      {"mjd", OI_FILTER_MJD},
                   {"wavelength", OI_FILTER_WAVELENGTH}, {"baseline", OI_FILTER_BASELINE}};
  memset(a, 0, sizeof *a);
  a->criteria = oi_filter_criteria_new();
  if (!a->criteria) return -1;
  int k = 0;
  for (int i = 0; i < CRITERIA_NAMED; ++i)
    for (int exclude = 0; exclude < 2; ++exclude, ++k) {
      snprintf(a->optionNames[k], sizeof a->optionNames[k], "%s%s", exclude ? "exclude-" : "",
               kCriteria[i].name);
      a->options[k] = (criterion_option){a, kCriteria[i].which, exclude, a->optionNames[k]};
      /* Relies on the order of the enum: the criteria from OI_FILTER_MJD on take a range, those
         before it a name. */
      const int ranged = kCriteria[i].which >= OI_FILTER_MJD;
      specs[k] = (option_spec){0, a->optionNames[k], NULL,
                               ranged ? take_criterion_range : take_criterion_name,
                               &a->options[k]};
    }
  specs[k++] = (option_spec){0, "drop-flagged", &a->dropFlagged, NULL, NULL};
  specs[k++] = (option_spec){0, "only-flagged", &a->onlyFlagged, NULL, NULL};
  return k;
}

/* Runs after parsing, for the checks that need all the options at once. On an error the criteria
   are not freed here, so the caller still has to release them. */
int criteria_end(const char *command, criteria_args *a) {
  char message[128];
  if (a->clash) {
    snprintf(message, sizeof message, "--%s and --%s cannot be given together", a->clashName,
             a->otherName);
    return usage_error(command, message);
  }
  if (a->twice) {
    snprintf(message, sizeof message, "--%s given twice (a range is one MIN:MAX)", a->twice);
    return usage_error(command, message);
  }
  if (a->dropFlagged && a->onlyFlagged)
    return usage_error(command, "--drop-flagged and --only-flagged cannot be given together");
  STATUS status = 0;
  /* Both options use the one flagged criterion: --drop-flagged sets it as it is, --only-flagged
     sets it and negates it. */
  oi_filter_criteria_set_flagged(a->criteria, a->dropFlagged || a->onlyFlagged);
  oi_filter_criteria_negate(a->criteria, OI_FILTER_FLAGGED, a->onlyFlagged, &status);
  return EXIT_OK;
}
