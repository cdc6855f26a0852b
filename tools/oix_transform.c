/*
 * oix_transform.c -- oix merge, filter and convert over oitransform.h,
 * each printing the library's log of what it did, and what the transforms
 * share (oix.h).
 */
#include "oix.h"

#define TRANSFORM_EXIT_TEXT                                                 \
  "Exit status: 0 on success, 1 when what the files hold stops the\n"       \
  "command (each reason on standard error; nothing is written), 2 when a\n" \
  "file cannot be read or OUT cannot be written (an existing OUT without\n" \
  "--force included), 64 when the command line is wrong.\n"

static const char kMergeUsage[] =
    "Usage: oix merge [OPTION]... -o OUT IN...\n"
    "Merge the files IN into a new file OUT, in their order.  Targets are\n"
    "unified and renumbered from 1, every TARGET_ID rewritten: a target of a\n"
    "later file is one of an earlier file when the names agree (blanks and\n"
    "case aside) and so do the positions, within --tolerance; the same name\n"
    "at positions farther apart stops the merge.  OI_ARRAY and OI_WAVELENGTH\n"
    "tables of equal content are kept once; one whose ARRNAME or INSNAME is\n"
    "taken by other content is renamed NAME_2, NAME_3, ..., with every\n"
    "reference to it.  The OI_CORR tables of one CORRNAME are joined, their\n"
    "indices and every CORRINDX shifted.  Every other HDU, and every column\n"
    "of no standard, is copied.  The primary header keeps the keywords the\n"
    "files agree on; TELESCOP, INSTRUME, OBSERVER, OBJECT, INSMODE and ORIGIN\n"
    "that differ become 'MULTI', DATE-OBS the earliest.  OUT is of the\n"
    "highest revision of the files: a revision-1 file in a revision-2 merge\n"
    "is converted first, as 'oix convert --revision 2' converts it, with the\n"
    "values of --key, --fov and --fovtype.  The rules in full are in\n"
    "docs/transform.md.\n"
    "\n"
    "What the merge did beyond copying (a table renamed, a target taken\n"
    "under another spelling, a column left out, ...) is printed, one line\n"
    "each, \"FILE: ID: what\", FILE the input it concerns, else OUT.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n"
    "  -o, --output OUT      the file to write (required)\n"
    "      --tolerance ARCSEC\n"
    "                        how far apart the positions of one target's\n"
    "                        name may be (default 1)\n"
    CONVERT_VALUES_TEXT TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;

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

static const char kConvertUsage[] =
    "Usage: oix convert --revision N [OPTION]... IN OUT\n"
    "Write the file IN in OIFITS revision N (1 or 2) to the new file OUT.\n"
    "To revision 2: CONTENT = 'OIFITS2', OI_REVN = 2, and each keyword that\n"
    "a revision-2 primary header needs, from --key, else from IN, else\n"
    "derived: DATE (now), DATE-OBS (the data tables'), TELESCOP, INSTRUME\n"
    "and OBJECT (the one array, instrument or target, or 'MULTI'); ARRNAME\n"
    "on the data tables when IN has one array.  ORIGIN, OBSERVER and INSMODE\n"
    "cannot be derived: a conversion that lacks a value fails, naming every\n"
    "one missing.\n"
    "To revision 1: what revision 1 cannot hold (OI_FLUX, OI_CORR and\n"
    "OI_INSPOL tables, columns such as CORRINDX_* and VISREFMAP, keywords\n"
    "such as AMPTYP) is dropped only with --lossy; without it the conversion\n"
    "fails, naming all of it.\n"
    "A file already in revision N is copied unchanged.  What the conversion\n"
    "did (values derived or given, what was dropped) is printed, one line\n"
    "each, \"IN: ID: what\".  The rules in full are in docs/transform.md.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n"
    "  -r, --revision N      1 or 2 (required)\n"
    "      --lossy           to revision 1: drop what it cannot hold\n"
    CONVERT_VALUES_TEXT TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;


/* ---- oix merge, filter and convert ---- */

/* The reason the library gives for refusing an option, as one line
   without the name of its function, gathered while the options are set. */
static void on_option_report(oi_report_kind kind, const char *text, void *context) {
  if (kind != OI_REPORT_ERROR) return;
  GString *reason = context;
  text = without_function(text);
  g_string_truncate(reason, 0);
  g_string_append_len(reason, text, (gssize)strcspn(text, "\n"));
}

/* What merge, convert and fix take for a conversion to revision 2
   (oix.h). */
const char *take_key(void *context, const char *value) {
  convert_values *v = context;
  const char *eq = strchr(value, '=');
  if (!eq || eq == value) return "no KEY=VALUE";
  v->keys = g_renew(const char *, v->keys, v->nkeys + 1);
  v->keys[v->nkeys++] = value;
  return NULL;
}
const char *take_fov(void *context, const char *value) {
  ((convert_values *)context)->fov = value;
  return NULL;
}
const char *take_fovtype(void *context, const char *value) {
  ((convert_values *)context)->fovtype = value;
  return NULL;
}

/* A number of the whole of text, finite or infinite but never NaN. */
static int parse_number(const char *text, double *pValue) {
  char *end;
  errno = 0;
  const double x = strtod(text, &end);
  if (end == text || *end || x != x || (errno == ERANGE && x == 0.0)) return 0;
  *pValue = x;
  return 1;
}

/* The conversion options the values ask for: NULL after a usage error
   (printed, with the library's reason). */
oi_convert_options *make_convert_options(const char *command, const convert_values *v) {
  if (!v->fov != !v->fovtype) {
    usage_error(command, "--fov and --fovtype go together");
    return NULL;
  }
  oi_convert_options *o = oi_convert_options_new();
  if (!o) {
    fprintf(stderr, "oix %s: out of memory\n", command);
    return NULL;
  }
  GString *reason = g_string_new("");
  void *oldContext;
  oi_report_handler old = oi_set_report_handler(on_option_report, reason, &oldContext);
  STATUS status = 0;
  const char *wrong = NULL;
  for (int i = 0; !status && i < v->nkeys; ++i) {
    const char *eq = strchr(v->keys[i], '=');
    char *key = g_strndup(v->keys[i], (gsize)(eq - v->keys[i]));
    wrong = "--key";
    oi_convert_options_set_key(o, key, eq + 1, &status);
    g_free(key);
  }
  double fov = 0.0;
  if (!status && v->fov) {
    wrong = "--fov";
    if (parse_number(v->fov, &fov)) {
      oi_convert_options_set_fov(o, fov, v->fovtype, &status);
    } else {
      status = BAD_OPTION;
      g_string_assign(reason, "a field of view is a number of arcsec");
    }
  }
  oi_set_report_handler(old, oldContext, NULL);
  if (status) {
    char *message = g_strdup_printf("%s: %s", wrong, reason->str);
    usage_error(command, message);
    g_free(message);
    oi_convert_options_free(o);
    o = NULL;
  }
  g_string_free(reason, TRUE);
  return o;
}

/* Prints a transform's log on standard output, a line an entry: "FILE:
   ID: what", FILE the input the entry concerns (inputs[i]), else whole. */
static void print_log(const oi_transform_log *log, char *const *inputs, int ninputs,
                      const char *whole) {
  for (int i = 0; i < oi_transform_log_count(log); ++i) {
    const int input = oi_transform_log_input(log, i);
    put_escaped(stdout, input >= 0 && input < ninputs ? inputs[input] : whole, 0, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_id(log, i), 1, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_text(log, i), 1, 0);
    fputc('\n', stdout);
  }
}

/* The exit status of a transform that returned nothing, its reasons
   reported (a line of oix's own when the library gave none). */
int transform_failed(run_state *run, const char *what, STATUS status) {
  if (status == MEMORY_ALLOCATION) {
    if (!run->nreasons) report_file(run, "out of memory while it is %s", what);
    return EXIT_UNUSABLE;
  }
  if (!run->nreasons) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    report_file(run, "cannot be %s: %s (CFITSIO status %d)", what, text, status);
  }
  return EXIT_FINDING;
}

static int data_tables(const oi_file *f) {
  static const oi_kind kData[] = {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX};
  int n = 0;
  for (size_t k = 0; k < sizeof kData / sizeof kData[0]; ++k) n += oi_file_kind_count(f, kData[k]);
  return n;
}

/* A transform of the files read, as merge, filter and convert call it. */
typedef oi_file *(*transform_call)(const oi_file *const *files, int n, void *context,
                                   STATUS *pStatus);

typedef struct {
  const char *what; /* "merged", "filtered", "converted" */
  transform_call call;
  void *context;
  const oi_transform_log *log;
  int keepsData;    /* an output without data is refused (a filter) */
} transform_job;

/* What merge, filter and convert share: claims OUT, reads every IN (each
   one that cannot be read reported), transforms them and writes OUT; the
   log is printed once OUT is written.  subject is the file that the
   transform's failures and the log's entries of no input name. */
static int run_transform(run_state *run, int force, char *const *inputs, int n,
                         const char *out, const char *subject, const transform_job *job) {
  watch_reports(run);
  run->path = out;
  destination d;
  if (claim_output(run, force, &d) != EXIT_OK) return EXIT_UNUSABLE;
  int result = EXIT_OK, data = 0;
  oi_file **files = g_new0(oi_file *, n);
  for (int i = 0; i < n; ++i) {
    run->path = inputs[i];
    files[i] = read_file(run, 0, NULL, 0);
    if (!files[i]) result = EXIT_UNUSABLE;
    else data += data_tables(files[i]);
  }
  oi_file *made = NULL;
  run->path = subject;
  if (result == EXIT_OK) {
    STATUS status = 0;
    run->reasons = 1;
    run->nreasons = 0;
    made = job->call((const oi_file *const *)files, n, job->context, &status);
    run->reasons = 0;
    if (!made) result = transform_failed(run, job->what, status);
  }
  if (made && job->keepsData && data && !data_tables(made)) {
    report_file(run, "the criteria keep no data; nothing written");
    result = EXIT_FINDING;
  }
  run->path = out;
  const int written = finish_output(run, result == EXIT_OK ? made : NULL, &d);
  if (result == EXIT_OK) result = written;
  if (result == EXIT_OK && !run->quiet) print_log(job->log, inputs, n, subject);
  oi_file_free(made);
  for (int i = 0; i < n; ++i) oi_file_free(files[i]);
  g_free(files);
  return result;
}

/* -- convert -- */

typedef struct {
  int revision;
  const oi_convert_options *options;
} convert_request;

static oi_file *call_convert(const oi_file *const *files, int n, void *context,
                             STATUS *pStatus) {
  (void)n;
  const convert_request *r = context;
  return oi_convert(files[0], r->revision, r->options, pStatus);
}

static const char *take_revision(void *context, const char *value) {
  int *pRevision = context;
  if (strcmp(value, "1") != 0 && strcmp(value, "2") != 0) return "no revision (1 or 2)";
  *pRevision = value[0] - '0';
  return NULL;
}

int cmd_convert(int argc, char **argv) {
  int help = 0, force = 0, lossy = 0, revision = 0;
  run_state run = {"convert", NULL, 0, 0, NULL, 0, 0};
  convert_values values = {NULL, 0, NULL, NULL};
  const option_spec specs[] = {{'r', "revision", NULL, take_revision, &revision},
                               {0, "lossy", &lossy, NULL, NULL},
                               CONVERT_VALUE_OPTIONS(&values),
                               TRANSFORM_REPORT_OPTIONS(&force, run)};
  const int n = parse_options("convert", argc, argv, specs, &help);
  int result = EXIT_OK;
  oi_convert_options *o = NULL;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kConvertUsage, stdout);
  } else if (!revision) {
    result = usage_error("convert", "--revision N is needed");
  } else if (n != 2) {
    result = usage_error("convert", n < 2 ? "IN and OUT are needed" : "only IN and OUT are expected");
  } else if (!(o = make_convert_options("convert", &values))) {
    result = EXIT_USAGE;
  }
  g_free(values.keys);
  if (n < 0 || help || result != EXIT_OK) return result;

  oi_transform_log *log = oi_transform_log_new();
  oi_convert_options_set_lossy(o, lossy);
  oi_convert_options_set_log(o, log);
  convert_request request = {revision, o};
  const transform_job job = {"converted", call_convert, &request, log, 0};
  result = log ? run_transform(&run, force, argv, 1, argv[1], argv[0], &job) : EXIT_UNUSABLE;
  oi_convert_options_free(o);
  oi_transform_log_free(log);
  return result;
}

/* -- filter -- */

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

/* -- merge -- */

static const char *take_output(void *context, const char *value) {
  const char **pOut = context;
  if (*pOut) return "a second OUT";
  *pOut = value;
  return NULL;
}

static const char *take_tolerance(void *context, const char *value) {
  double *pTolerance = context;
  if (!parse_number(value, pTolerance) || !(*pTolerance >= 0.0) || *pTolerance == INFINITY)
    return "no tolerance (arcsec, 0 or more)";
  return NULL;
}

static oi_file *call_merge(const oi_file *const *files, int n, void *context,
                           STATUS *pStatus) {
  return oi_merge(files, n, context, pStatus);
}

int cmd_merge(int argc, char **argv) {
  int help = 0, force = 0;
  const char *out = NULL;
  double tolerance = -1.0;
  run_state run = {"merge", NULL, 0, 0, NULL, 0, 0};
  convert_values values = {NULL, 0, NULL, NULL};
  const option_spec specs[] = {{'o', "output", NULL, take_output, &out},
                               {0, "tolerance", NULL, take_tolerance, &tolerance},
                               CONVERT_VALUE_OPTIONS(&values),
                               TRANSFORM_REPORT_OPTIONS(&force, run)};
  const int n = parse_options("merge", argc, argv, specs, &help);
  int result = EXIT_OK;
  oi_convert_options *c = NULL;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kMergeUsage, stdout);
  } else if (!out) {
    result = usage_error("merge", "-o OUT is needed");
  } else if (n == 0) {
    result = usage_error("merge", "no IN given");
  } else if (!(c = make_convert_options("merge", &values))) {
    result = EXIT_USAGE;
  }
  g_free(values.keys);
  if (n < 0 || help || result != EXIT_OK) return result;

  oi_merge_options *o = oi_merge_options_new();
  oi_transform_log *log = oi_transform_log_new();
  STATUS status = 0;
  if (o && tolerance >= 0.0) oi_merge_options_set_tolerance(o, tolerance, &status);
  if (o) oi_merge_options_set_convert(o, c, &status);
  oi_convert_options_free(c);
  if (!o || !log || status) {
    fputs("oix merge: out of memory\n", stderr);
    oi_merge_options_free(o);
    oi_transform_log_free(log);
    return EXIT_UNUSABLE;
  }
  oi_merge_options_set_log(o, log);
  const transform_job job = {"merged", call_merge, o, log, 0};
  result = run_transform(&run, force, argv, n, out, out, &job);
  oi_merge_options_free(o);
  oi_transform_log_free(log);
  return result;
}

