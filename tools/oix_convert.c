/*
 * oix_convert.c -- oix convert: a file in the other revision, over
 * oi_convert.
 */
#include "oix_transform.h"

/* Parses the command line into a revision, a lossy flag and a set of convert_values, then hands
   the work to run_transform. The conversion itself is reached through call_convert, which
   run_transform is given in a transform_job together with a convert_request as its context. One
   log is shared by the options and the job, so it is made before either and freed last. Nothing is
   read or written until the whole command line has been accepted. */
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

/* ---- oix convert ---- */

typedef struct {
  int revision;
  const oi_convert_options *options;
} convert_request;

/* Fits oi_convert to the callback form a transform_job takes. The count goes unused because
   cmd_convert passes a single input, so files[0] is the whole list. */
static oi_file *call_convert(const oi_file *const *files, int n, void *context,
                             STATUS *pStatus) {
  (void)n;
  const convert_request *r = context;
  return oi_convert(files[0], r->revision, r->options, pStatus);
}

static const char *take_revision(void *context, const char *value) {
  int *pRevision = context;
  /* The whole string is compared, so "12", "02" and an empty value are refused and *pRevision
     keeps what it had. For "2", '2' - '0' stores 2. As 0 is never stored, cmd_convert can read 0
     as the option not given. */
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
  /* Freed ahead of the early return below, so the usage errors and --help release it too. */
  g_free(values.keys);
  /* Help leaves result at EXIT_OK, so it needs its own test here. Past this line o is not NULL. */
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
