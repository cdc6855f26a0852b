/*
 * oix_merge.c -- oix merge: several files as one, over oi_merge.
 */
#include "oix_transform.h"

/* Parses the command line of oix merge, turns it into merge options and hands the inputs to
   run_transform, which claims OUT, reads, merges, writes and prints the log. The option callbacks
   store into locals of cmd_merge through their context pointers, and conversion values are checked
   before any file is touched. Usage errors return EXIT_USAGE; later results come from
   run_transform. */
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

/* ---- oix merge ---- */

static const char *take_output(void *context, const char *value) {
  const char **pOut = context;
  /* OUT starts as NULL, so a non-NULL value means -o was already given. The text returned is
     printed by take_value with the refused value after it, as in: a second OUT 'b.fits'. */
  if (*pOut) return "a second OUT";
  *pOut = value;
  return NULL;
}

static const char *take_tolerance(void *context, const char *value) {
  double *pTolerance = context;
  /* parse_number refuses NaN but lets infinity through, also from an overflow such as 1e999, so
     infinity is refused here. 0 is accepted. */
  if (!parse_number(value, pTolerance) || !(*pTolerance >= 0.0) || *pTolerance == INFINITY)
    return "no tolerance (arcsec, 0 or more)";
  return NULL;
}

/* Fits oi_merge to the call member of transform_job; context is the oi_merge_options built in
   cmd_merge. */
static oi_file *call_merge(const oi_file *const *files, int n, void *context,
                           STATUS *pStatus) {
  return oi_merge(files, n, context, pStatus);
}

int cmd_merge(int argc, char **argv) {
  int help = 0, force = 0;
  const char *out = NULL;
  /* Negative means --tolerance was not given, since 0 is a valid value; the library's default then
     stands. */
  double tolerance = -1.0;
  run_state run = {"merge", NULL, 0, 0, NULL, 0, 0};
  convert_values values = {NULL, 0, NULL, NULL};
  const option_spec specs[] = {{'o', "output", NULL, take_output, &out},
                               {0, "tolerance", NULL, take_tolerance, &tolerance},
                               CONVERT_VALUE_OPTIONS(&values),
                               TRANSFORM_REPORT_OPTIONS(&force, run)};
  /* The n operands now lie in argv[0] to argv[n - 1], which run_transform later takes as the
     inputs. */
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
    /* make_convert_options has already printed why. */
    result = EXIT_USAGE;
  }
  /* Only the array is owned: its strings point into argv. It is freed on every path, once the
     conversion options are built. */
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
  /* The merge fills the same log that the job gives run_transform to print. */
  oi_merge_options_set_log(o, log);
  /* The final 0 leaves keepsData off, so a merge without data tables is still written. */
  const transform_job job = {"merged", call_merge, o, log, 0};
  /* OUT is also the subject: failures of the merge, and log entries of no one input, are reported
     under its name. */
  result = run_transform(&run, force, argv, n, out, out, &job);
  oi_merge_options_free(o);
  oi_transform_log_free(log);
  return result;
}

