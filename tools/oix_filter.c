/*
 * oix_filter.c -- oix filter: what of a file the criteria keep, over
 * oi_filter.
 */
#include "oix_transform.h"

static const char kFilterUsage[] =
    "Usage: oix filter [OPTION]... [CRITERION]... IN OUT\n"
    "Write to the new file OUT what of the file IN the criteria keep.  A row\n"
    "of the data tables (OI_VIS, OI_VIS2, OI_T3, OI_FLUX) stays when every\n"
    "criterion given keeps it; a wavelength range cuts channels instead, from\n"
    "OI_WAVELENGTH and from every per-channel column of every table that\n"
    "names it (columns of no standard and VISREFMAP included).  OI_CORR and\n"
    "CORRINDX follow the data points that stay.  Tables left empty are\n"
    "dropped, and so are the OI_TARGET rows and the OI_ARRAY, OI_WAVELENGTH\n"
    "and OI_CORR tables that nothing left refers to (but for one OI_ARRAY,\n"
    "which a revision-2 file must have).  Without criteria OUT is a copy of\n"
    "IN.  The rules in full are in docs/transform.md.\n"
    "\n"
    "Criteria.  A name may be repeated (any of them); a range is MIN:MAX,\n"
    "both ends included, an end left out for no bound (\"2.0:\").\n"
    "      --target NAME       rows of the target NAME (blanks and case\n"
    "                          aside)\n"
    "      --insname NAME      tables of the instrument NAME\n"
    "      --arrname NAME      tables of the array NAME\n"
    "      --mjd MIN:MAX       rows whose MJD is in the range (days)\n"
    "      --wavelength MIN:MAX\n"
    "                          channels whose EFF_WAVE is in the range, in\n"
    "                          micrometres\n"
    "      --baseline MIN:MAX  rows whose projected baseline is in the range,\n"
    "                          in metres (of OI_T3 the longest of its three)\n"
    "      --drop-flagged      drop rows whose channels are all flagged\n"
    "Each criterion has a negation that keeps exactly what it drops:\n"
    "--exclude-target NAME, --exclude-insname NAME, --exclude-arrname NAME,\n"
    "--exclude-mjd MIN:MAX, --exclude-wavelength MIN:MAX (cuts the channels\n"
    "in the range), --exclude-baseline MIN:MAX, and --only-flagged (keeps\n"
    "only the rows whose channels are all flagged).  A criterion and its\n"
    "negation cannot be given together.\n"
    "\n"
    "What the filter dropped is printed, one line a table, \"IN: ID: what\".\n"
    "Criteria that keep no data at all are refused: nothing is written.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n" TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;

/* ---- oix filter ---- */

/* One criterion option: which criterion, negated or not. */
typedef struct filter_args filter_args;
typedef struct {
  filter_args *args;
  oi_filter_criterion which;
  int exclude;
  const char *name;   /* the option, for messages */
} criterion_option;

struct filter_args {
  oi_filter_criteria *criteria;
  int given[OI_FILTER_FLAGGED + 1]; /* 0, or 1 + exclude of the first given */
  int clash;                        /* a criterion and its negation */
  const char *twice;                /* a range given twice: its option */
  const char *clashName, *otherName;
  const char *names[OI_FILTER_FLAGGED + 1][2];
};

/* Notes the criterion given, and whether its negation was given too. */
static void note_given(const criterion_option *c) {
  filter_args *a = c->args;
  a->names[c->which][c->exclude] = c->name;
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
  double min = -INFINITY, max = INFINITY;
  char *low = g_strndup(value, (gsize)(colon - value));
  const int ok = (!*low || parse_number(low, &min)) && (!colon[1] || parse_number(colon + 1, &max));
  g_free(low);
  if (!ok || min > max) return "no range (MIN:MAX, numbers with MIN <= MAX)";
  if (c->args->given[c->which] == 1 + c->exclude && !c->args->twice) c->args->twice = c->name;
  note_given(c);
  /* Wavelengths are given in micrometres and held in metres. */
  const double scale = c->which == OI_FILTER_WAVELENGTH ? 1e-6 : 1.0;
  STATUS status = 0;
  oi_filter_criteria_set_range(c->args->criteria, c->which, min * scale, max * scale, &status);
  return status ? "no range the library takes" : NULL;
}

static oi_file *call_filter(const oi_file *const *files, int n, void *context,
                            STATUS *pStatus) {
  (void)n;
  return oi_filter(files[0], context, pStatus);
}

int cmd_filter(int argc, char **argv) {
  int help = 0, force = 0, dropFlagged = 0, onlyFlagged = 0;
  run_state run = {"filter", NULL, 0, 0, NULL, 0, 0};
  filter_args a;
  memset(&a, 0, sizeof a);
  a.criteria = oi_filter_criteria_new();
  oi_transform_log *log = oi_transform_log_new();
  if (!a.criteria || !log) {
    fputs("oix filter: out of memory\n", stderr);
    oi_filter_criteria_free(a.criteria);
    oi_transform_log_free(log);
    return EXIT_UNUSABLE;
  }
  static const struct {
    const char *name;
    oi_filter_criterion which;
  } kCriteria[] = {{"target", OI_FILTER_TARGET},        {"insname", OI_FILTER_INSNAME},
                   {"arrname", OI_FILTER_ARRNAME},      {"mjd", OI_FILTER_MJD},
                   {"wavelength", OI_FILTER_WAVELENGTH}, {"baseline", OI_FILTER_BASELINE}};
  enum { kNumCriteria = sizeof kCriteria / sizeof kCriteria[0] };
  const option_spec others[] = {{0, "drop-flagged", &dropFlagged, NULL, NULL},
                                {0, "only-flagged", &onlyFlagged, NULL, NULL},
                                TRANSFORM_REPORT_OPTIONS(&force, run)};
  enum { kNumOthers = sizeof others / sizeof others[0] };
  criterion_option options[2 * kNumCriteria];
  char names[2 * kNumCriteria][32];
  option_spec specs[2 * kNumCriteria + kNumOthers];
  int k = 0;
  for (int i = 0; i < kNumCriteria; ++i)
    for (int exclude = 0; exclude < 2; ++exclude, ++k) {
      snprintf(names[k], sizeof names[k], "%s%s", exclude ? "exclude-" : "", kCriteria[i].name);
      options[k] = (criterion_option){&a, kCriteria[i].which, exclude, names[k]};
      const int ranged = kCriteria[i].which >= OI_FILTER_MJD;
      specs[k] = (option_spec){0, names[k], NULL,
                               ranged ? take_criterion_range : take_criterion_name, &options[k]};
    }
  memcpy(specs + k, others, sizeof others);

  const int n = parse_options("filter", argc, argv, specs, &help);
  int result = EXIT_OK;
  char message[128];
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kFilterUsage, stdout);
  } else if (a.clash) {
    snprintf(message, sizeof message, "--%s and --%s cannot be given together", a.clashName,
             a.otherName);
    result = usage_error("filter", message);
  } else if (a.twice) {
    snprintf(message, sizeof message, "--%s given twice (a range is one MIN:MAX)", a.twice);
    result = usage_error("filter", message);
  } else if (dropFlagged && onlyFlagged) {
    result = usage_error("filter", "--drop-flagged and --only-flagged cannot be given together");
  } else if (n != 2) {
    result = usage_error("filter", n < 2 ? "IN and OUT are needed" : "only IN and OUT are expected");
  }
  if (result == EXIT_OK && !help) {
    STATUS status = 0;
    oi_filter_criteria_set_flagged(a.criteria, dropFlagged || onlyFlagged);
    oi_filter_criteria_negate(a.criteria, OI_FILTER_FLAGGED, onlyFlagged, &status);
    oi_filter_criteria_set_log(a.criteria, log);
    const transform_job job = {"filtered", call_filter, a.criteria, log, 1};
    result = run_transform(&run, force, argv, 1, argv[1], argv[0], &job);
  }
  oi_filter_criteria_free(a.criteria);
  oi_transform_log_free(log);
  return result;
}
